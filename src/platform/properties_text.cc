#include "platform/properties_text.h"

#include <algorithm>
#include <vector>

#include "platform/unicode.h"
#include "platform/utf16.h"

namespace platform {
namespace {

bool isBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\f'; }

// The characters of the text, decoded once.
std::vector<char32_t> decode(std::string_view bytes, PropertiesEncoding encoding) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  if (encoding == PropertiesEncoding::kLatin1) {
    for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  } else {
    std::size_t pos = 0;
    while (pos < bytes.size()) out.push_back(decodeUtf8(bytes, pos));
  }
  return out;
}

// Splits the characters into logical lines: comment and blank lines dropped,
// continuation lines joined (their leading blanks removed), each kept raw (escapes
// still in place).
template <class Char>
std::vector<std::basic_string<Char>> logicalLines(std::basic_string_view<Char> chars) {
  std::vector<std::basic_string<Char>> lines;
  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    // Skip the leading blanks of a natural line.
    while (i < n && isBlank(chars[i])) ++i;
    if (i >= n) break;
    if (chars[i] == '\n' || chars[i] == '\r') {
      ++i;
      continue;
    }
    const bool comment = chars[i] == '#' || chars[i] == '!';
    std::basic_string<Char> line;
    for (;;) {
      // Read to the end of this natural line.
      std::size_t start = i;
      while (i < n && chars[i] != '\n' && chars[i] != '\r') ++i;
      line.append(chars.begin() + static_cast<std::ptrdiff_t>(start),
                  chars.begin() + static_cast<std::ptrdiff_t>(i));
      // Consume the line end (\r, \n or \r\n).
      if (i < n && chars[i] == '\r') {
        ++i;
        if (i < n && chars[i] == '\n') ++i;
      } else if (i < n) {
        ++i;
      }
      if (comment) break;
      std::size_t backslashes = 0;
      for (auto it = line.rbegin(); it != line.rend() && *it == '\\'; ++it) ++backslashes;
      if (backslashes % 2 == 0) break;
      line.pop_back();  // the continuation backslash
      while (i < n && isBlank(chars[i])) ++i;
      if (i >= n) break;
    }
    if (!comment) lines.push_back(std::move(line));
  }
  return lines;
}

// Where the key of a logical line ends and where its value starts: the key runs to the
// first unescaped '=', ':' or blank; the value starts after the blanks, one '=' or ':'
// and the blanks after it.
template <class Char>
std::pair<std::size_t, std::size_t> separate(std::basic_string_view<Char> line) {
  std::size_t k = 0;
  bool escaped = false;
  for (; k < line.size(); ++k) {
    const Char c = line[k];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '=' || c == ':' || isBlank(c)) break;
  }
  std::size_t v = k;
  while (v < line.size() && isBlank(line[v])) ++v;
  if (v < line.size() && (line[v] == '=' || line[v] == ':')) {
    ++v;
    while (v < line.size() && isBlank(line[v])) ++v;
  }
  return {k, v};
}

// Resolves the escapes of a key or value into UTF-16 units, then UTF-8. A text of ASCII
// characters without a backslash (nearly every key and value) is its own UTF-8 and is
// copied as it is.
std::string unescape(std::u32string_view raw) {
  if (std::all_of(raw.begin(), raw.end(), [](char32_t c) { return c < 0x80 && c != '\\'; })) {
    return std::string(raw.begin(), raw.end());
  }
  std::u16string units;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char32_t c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      c = raw[++i];
      if (c == 'u') {
        if (i + 4 >= raw.size()) {
          throw PropertiesSyntaxError("Malformed \\uxxxx encoding.");
        }
        int v = 0;
        for (int k = 1; k <= 4; ++k) {
          const int h = hexDigitValue(raw[i + static_cast<std::size_t>(k)]);
          if (h < 0) throw PropertiesSyntaxError("Malformed \\uxxxx encoding.");
          v = v * 16 + h;
        }
        i += 4;
        units.push_back(static_cast<char16_t>(v));
        continue;
      }
      if (c == 't')
        c = '\t';
      else if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
      else if (c == 'f')
        c = '\f';
    }
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return toUtf8(units);
}

// The same for ASCII text.
std::string unescape(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  return unescape(std::u32string(raw.begin(), raw.end()));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readPropertiesEntries(
    std::string_view bytes, PropertiesEncoding encoding) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::map<std::string, std::size_t, std::less<>> places;
  const auto add = [&](std::string key, std::string value) {
    if (const auto it = places.find(key); it != places.end()) {
      entries[it->second].second = std::move(value);
    } else {
      places.emplace(key, entries.size());
      entries.emplace_back(std::move(key), std::move(value));
    }
  };
  const auto addLines = [&]<class Char>(std::basic_string_view<Char> chars) {
    for (const std::basic_string<Char>& line : logicalLines(chars)) {
      const std::basic_string_view<Char> view(line);
      const auto [k, v] = separate(view);
      add(unescape(view.substr(0, k)), unescape(view.substr(v)));
    }
  };
  // ASCII text (the build's own files) is the same characters in both encodings: it is
  // split into lines as it is, without decoding it first.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    addLines(bytes);
  } else {
    const std::vector<char32_t> chars = decode(bytes, encoding);
    addLines(std::u32string_view(chars.data(), chars.size()));
  }
  return entries;
}

std::map<std::string, std::string> readPropertiesText(std::string_view bytes,
                                                      PropertiesEncoding encoding) {
  std::map<std::string, std::string> table;
  for (auto& [key, value] : readPropertiesEntries(bytes, encoding))
    table[std::move(key)] = std::move(value);
  return table;
}

}  // namespace platform
