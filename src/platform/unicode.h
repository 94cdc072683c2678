// Unicode character classes and case mapping of single UTF-16 code units, and
// locale-independent lower-casing of whole texts. Backed by ICU, with ASCII fast paths.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Letter: general category Lu, Ll, Lt, Lm or Lo. A surrogate unit is never a letter.
bool isLetter(char16_t unit) noexcept;

// Decimal digit: general category Nd.
bool isDigit(char16_t unit) noexcept;

// isLetter or isDigit.
bool isLetterOrDigit(char16_t unit) noexcept;

// Space character: general category Zs, Zl or Zp (the blank and the no-break space among
// them; a tab is not one).
bool isSpaceChar(char32_t codePoint) noexcept;

// The decimal value (0-9) of an Nd unit, or -1.
int digitValue(char16_t unit) noexcept;

// The value (0-15) of an ASCII hexadecimal digit of either case, or -1.
constexpr int hexDigitValue(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Simple (one unit to one unit) case mappings of a single unit.
char16_t toLowerUnit(char16_t unit) noexcept;
char16_t toUpperUnit(char16_t unit) noexcept;
// The simple lower-case mapping of a whole code point (supplementary ones included).
char32_t toLowerCodePoint(char32_t codePoint) noexcept;

// Case-insensitive order over UTF-16 units: each differing unit folded to upper and
// then to lower case; the difference of the first differing folded units, else the
// difference of the lengths.
int compareUtf16IgnoreCase(std::string_view a, std::string_view b);

// The locale-independent (root locale) full lower-case mapping of a UTF-8 text.
std::string toLowerCase(std::string_view text);

}  // namespace platform
