/*
 * Checks three small text helpers on UTF-8 input: trimming, strict parsing of decimal numbers and
 * lower-casing of ASCII. The tables concentrate on the edges, such as the characters next to a
 * range, the limits of the integer types and bytes beyond ASCII.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(Text, TrimRemovesCharactersUpToU0020AtBothEnds) {
  // Bytes from 0x80 up must not pass for small values, as they would in a comparison of signed
  // chars; the cases with U+00A0 and U+3000 would then lose bytes.
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\t\r\n\x1F x\x01", "x"},
      {std::string("\0a\0", 3), "a"},
      {" \x20\x20 ", ""},
      {"\x21!\x21", "\x21!\x21"},  // "!" is U+0021
      {"\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F"},  // DEL is kept
      {"\xC2\xA0"
       "a\xC2\xA0",
       "\xC2\xA0"
       "a\xC2\xA0"},                                               // U+00A0 is not trimmed
      {"\xE3\x80\x80 \xE3\x80\x80", "\xE3\x80\x80 \xE3\x80\x80"},  // nor U+3000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
  // Holds trim to being usable in constant expressions; a change that broke this would stop the
  // build.
  static_assert(trim("  x ") == "x");
}

TEST(Text, ParseDecimalTakesASignedDecimalThatFillsTheText) {
  // Text that overflows gives no value rather than a clamped one: the largest value parses and one
  // more does not. The minimum has no positive counterpart in its type, so it cannot be parsed by
  // negating a positive result. A single sign is allowed, but blanks, a trailing zero byte and
  // digits of other scripts are not.
  const struct {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"123\n", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDecimal<std::int64_t>(c.text), c.value);
  }
  // The limits follow the type asked for: 2147483648 fits 64 bits but not 32.
  EXPECT_EQ(parseDecimal<std::int32_t>("2147483647"), INT32_MAX);
  EXPECT_EQ(parseDecimal<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseDecimal<std::int32_t>("2147483648"), std::nullopt);
  EXPECT_EQ(parseDecimal<std::int32_t>("-2147483649"), std::nullopt);
}

TEST(Text, ToLowerAsciiChangesOnlyTheAsciiLetters) {
  EXPECT_EQ(toLowerAscii(""), "");
  EXPECT_EQ(toLowerAscii("AbC\xC3\x89"), "abc\xC3\x89");  // É stays
  // These sit directly before A, after Z, before a and after z, so a range off by one would change
  // one of them.
  EXPECT_EQ(toLowerAscii("@AZ[`az{"), "@az[`az{");        // the neighbours of the letters
  EXPECT_EQ(toLowerAscii("FILE:"), "file:");
  EXPECT_EQ(toLowerAscii("\xC4\xB0I"), "\xC4\xB0i");  // U+0130 is not ASCII
}

}  // namespace
}  // namespace platform
