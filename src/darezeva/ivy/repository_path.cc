#include "darezeva/ivy/repository_path.h"

#include <cstdio>

#include "platform/text.h"

namespace darezeva::ivy {
namespace {

bool isControl(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// The length of the separator at `pos` ("/", "\", "%2f", "%5c"), or 0.
std::size_t separatorAt(std::string_view text, std::size_t pos) {
  if (text[pos] == '/' || text[pos] == '\\') return 1;
  if (text[pos] == '%' && pos + 2 < text.size()) {
    const std::string code = platform::toLowerAscii(text.substr(pos + 1, 2));
    if (code == "2f" || code == "5c") return 3;
  }
  return 0;
}

// The segment with every "%2e" (any case) read as ".".
std::string decodedDots(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() &&
        platform::toLowerAscii(segment.substr(i + 1, 2)) == "2e") {
      out += '.';
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (isControl(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> pathOutsideRepository(std::string_view constStart,
                                                 std::string_view filled) {
  std::string_view rest = filled;
  const auto refusal = [&] { return "Path outside the repository: " + shown(rest); };
  if (!rest.starts_with(constStart)) return refusal();
  rest.remove_prefix(constStart.size());
  for (const char c : rest) {
    if (isControl(c)) return refusal();
  }

  // The start's last segment, unfinished, continues into the filled text.
  std::size_t unfinished = 0;
  for (std::size_t i = 0; i < constStart.size();) {
    const std::size_t length = separatorAt(constStart, i);
    i += length > 0 ? length : 1;
    if (length > 0) unfinished = i;
  }
  const std::string text = std::string(constStart.substr(unfinished)) + std::string(rest);

  long depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size();) {
    const std::size_t length = i < text.size() ? separatorAt(text, i) : 1;
    if (length == 0) {
      ++i;
      continue;
    }
    const std::string segment = decodedDots(std::string_view(text).substr(begin, i - begin));
    if (segment == "..") {
      if (--depth < 0) return refusal();
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    i += length;
    begin = i;
  }
  return std::nullopt;
}

}  // namespace darezeva::ivy
