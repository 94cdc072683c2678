/*
 * Writes text as a double-quoted literal with backslash escapes and reads such a literal back.
 * Both directions share one table of short escapes. Reading works on UTF-16 units and converts to
 * UTF-8 only at the end, so a character written as two escapes is joined again. Malformed literals
 * raise std::invalid_argument.
 */
#include "kelv/launcher/escaping.h"

#include <cstdio>
#include <stdexcept>

#include "platform/unicode.h"
#include "platform/utf16.h"

namespace kelv::launcher {
namespace {

// The units written as a backslash and a letter, with their letters: both directions of
// the escaping read this one table.
struct ShortEscape {
  char16_t unit;
  char letter;
};
constexpr ShortEscape kShortEscapes[] = {{u'"', '"'},  {u'\\', '\\'}, {u'\b', 'b'}, {u'\f', 'f'},
                                         {u'\n', 'n'}, {u'\r', 'r'},  {u'\t', 't'}};

void appendUnicodeEscape(std::string& builder, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  builder += buf;
}

// Reads the four units after "\u" as a base-16 number with an optional sign; the
// unit is the number's low 16 bits (a negative number in two's complement).
bool parseHex4(std::u16string_view digits, char16_t& unit) {
  std::size_t i = 0;
  bool negative = false;
  // The sign takes one of the four places, so "+041" is 0x41.
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    i = 1;
  }
  if (i == digits.size()) return false;
  int value = 0;
  for (; i < digits.size(); ++i) {
    const int d = platform::hexDigitValue(digits[i]);
    if (d < 0) return false;
    value = value * 16 + d;
  }
  if (negative) value = -value;
  // The mask wraps negative numbers: "-001" gives -1 and so the unit 0xFFFF.
  unit = static_cast<char16_t>(static_cast<unsigned>(value) & 0xFFFFu);
  return true;
}

}  // namespace

void Escaping::escapeChar(char16_t unit, std::string& builder, bool unicode) {
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.unit == unit) {
      builder += '\\';
      builder += escape.letter;
      return;
    }
  }
  if (unit < 0x20 || (unit >= 0x7F && unicode)) {
    appendUnicodeEscape(builder, unit);
  } else if (unit < 0x7F) {
    builder += static_cast<char>(unit);
  } else {
    platform::appendUtf8(builder, unit);
  }
}

std::string Escaping::literalize(std::string_view text, bool unicode) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  if (unicode) {
    platform::forEachUtf16Unit(text, [&](char16_t unit) { escapeChar(unit, out, true); });
  } else {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte < 0x80) {
        escapeChar(byte, out, false);
        ++pos;
      } else {
        // Decoding moves `pos` past the whole sequence, which is what advances the loop here.
        platform::appendUtf8(out, platform::decodeUtf8(text, pos));  // pairs kept whole
      }
    }
  }
  out += '"';
  return out;
}

std::string Escaping::unliteralize(std::string_view literal) {
  const std::u16string units = platform::toUtf16(literal);
  const std::size_t n = units.size();
  // The length check rejects a lone quotation mark, which would otherwise count as both the
  // opening and the closing one.
  if (n < 2 || units.front() != u'"' || units.back() != u'"') {
    throw std::invalid_argument("Invalid input: not a properly quoted literalized string");
  }
  const std::size_t end = n - 1;  // index of the closing quotation mark
  std::u16string out;
  out.reserve(n);
  std::size_t i = 1;
  while (i < end) {
    const char16_t c = units[i];
    if (c != u'\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 == end) throw std::invalid_argument("Invalid escape at end of string");
    const char16_t e = units[i + 1];
    if (e == u'u') {
      if (i + 6 > end) throw std::invalid_argument("Incomplete unicode escape");
      const std::u16string_view digits(units.data() + i + 2, 4);
      char16_t unit = 0;
      if (!parseHex4(digits, unit)) {
        throw std::invalid_argument("Invalid unicode escape: \\u" + platform::toUtf8(digits));
      }
      out += unit;
      i += 6;
      continue;
    }
    const ShortEscape* escape = nullptr;
    // Only the table's letters are accepted, so a backslash before "/" raises.
    for (const ShortEscape& candidate : kShortEscapes) {
      if (static_cast<char16_t>(candidate.letter) == e) escape = &candidate;
    }
    if (escape == nullptr) {
      throw std::invalid_argument("Unknown escape sequence: \\" +
                                  platform::toUtf8(std::u16string_view(&e, 1)));
    }
    out += escape->unit;
    i += 2;
  }
  return platform::toUtf8(out);
}

}  // namespace kelv::launcher
