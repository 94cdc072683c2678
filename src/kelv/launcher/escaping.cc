#include "kelv/launcher/escaping.h"

#include <cstdio>
#include <stdexcept>

#include "platform/unicode.h"
#include "platform/utf16.h"

namespace kelv::launcher {
namespace {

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
  unit = static_cast<char16_t>(static_cast<unsigned>(value) & 0xFFFFu);
  return true;
}

}  // namespace

void Escaping::escapeChar(char16_t unit, std::string& builder, bool unicode) {
  switch (unit) {
    case u'"':
      builder += "\\\"";
      return;
    case u'\\':
      builder += "\\\\";
      return;
    case u'\b':
      builder += "\\b";
      return;
    case u'\f':
      builder += "\\f";
      return;
    case u'\n':
      builder += "\\n";
      return;
    case u'\r':
      builder += "\\r";
      return;
    case u'\t':
      builder += "\\t";
      return;
    default:
      break;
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
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      escapeChar(byte, out, unicode);
      ++pos;
      continue;
    }
    const char32_t cp = platform::decodeUtf8(text, pos);
    if (!unicode) {
      platform::appendUtf8(out, cp);  // the character itself, pairs kept whole
    } else if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      escapeChar(static_cast<char16_t>(0xD800 + (v >> 10)), out, true);
      escapeChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), out, true);
    } else {
      escapeChar(static_cast<char16_t>(cp), out, true);
    }
  }
  out += '"';
  return out;
}

std::string Escaping::unliteralize(std::string_view literal) {
  const std::u16string units = platform::toUtf16(literal);
  const std::size_t n = units.size();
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
    switch (e) {
      case u'"':
        out += u'"';
        break;
      case u'\\':
        out += u'\\';
        break;
      case u'b':
        out += u'\b';
        break;
      case u'f':
        out += u'\f';
        break;
      case u'n':
        out += u'\n';
        break;
      case u'r':
        out += u'\r';
        break;
      case u't':
        out += u'\t';
        break;
      case u'u': {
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
      default:
        throw std::invalid_argument("Unknown escape sequence: \\" +
                                    platform::toUtf8(std::u16string_view(&e, 1)));
    }
    i += 2;
  }
  return platform::toUtf8(out);
}

}  // namespace kelv::launcher
