/*
 * Classifies and case-maps characters, answering ASCII by plain comparison and asking ICU's
 * property functions about the rest. The functions for single units keep surrogates away from ICU,
 * because half of a pair is no character by itself. The case-insensitive comparison chains the two
 * unit mappings, while lower-casing a whole text goes through UTF-16 and ICU's string mapping,
 * which may change the length.
 */
#include "platform/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "platform/text.h"
#include "platform/utf16.h"

namespace platform {

bool isLetter(char16_t u) noexcept {
  if (u < 0x80) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  // The mask has just the bit of the character's category set, so one AND tests all five letter
  // categories.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(u));
  return (mask & (U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK | U_GC_LO_MASK)) != 0;
}

bool isDigit(char16_t u) noexcept {
  if (u < 0x80) return u >= '0' && u <= '9';
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  return u_charType(static_cast<UChar32>(u)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLetterOrDigit(char16_t u) noexcept { return isLetter(u) || isDigit(u); }

bool isSpaceChar(char32_t c) noexcept {
  if (c < 0x80) return c == ' ';
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0;
}

int digitValue(char16_t u) noexcept {
  if (u < 0x80) return (u >= '0' && u <= '9') ? u - '0' : -1;
  if (!isDigit(u)) return -1;
  return u_charDigitValue(static_cast<UChar32>(u));
}

char16_t toLowerUnit(char16_t u) noexcept {
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
  if (u >= 0xD800 && u <= 0xDFFF) return u;
  const UChar32 r = u_tolower(static_cast<UChar32>(u));
  // A mapping beyond 16 bits does not fit one unit, so the input is kept.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : u;
}

char16_t toUpperUnit(char16_t u) noexcept {
  if (u < 0x80) return (u >= 'a' && u <= 'z') ? char16_t(u - 32) : u;
  if (u >= 0xD800 && u <= 0xDFFF) return u;
  const UChar32 r = u_toupper(static_cast<UChar32>(u));
  return r <= 0xFFFF ? static_cast<char16_t>(r) : u;
}

char32_t toLowerCodePoint(char32_t c) noexcept {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

int compareUtf16IgnoreCase(std::string_view a, std::string_view b) {
  // Upper-casing first matters: U+017F (long s) becomes "S", then "s", and so equals "s";
  // lower-casing alone would leave it distinct.
  return compareUtf16Mapped(a, b, [](int u) {
    return static_cast<int>(toLowerUnit(toUpperUnit(static_cast<char16_t>(u))));
  });
}

std::string toLowerCase(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return toLowerAscii(text);
  std::u16string src = toUtf16(text);
  std::u16string dst(src.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(
        reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
        reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
    // On overflow `n` is the length needed, so the second attempt fits. Nine U+0130 each
    // lower-case to two units: 18 are needed, but the first buffer holds 9 + 8 = 17.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    dst.resize(static_cast<std::size_t>(n));
    return toUtf8(dst);
  }
  // ICU refused the text: fall back to unit-by-unit simple mapping.
  for (char16_t& u : src) u = toLowerUnit(u);
  return toUtf8(src);
}

}  // namespace platform
