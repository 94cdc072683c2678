#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextHash, MatchesThePolynomialHashOverUtf16Units) {
  struct Case {
    std::string text;
    std::int32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"compile", 950491699},
      {"a", 97},
      {"Version", 2016261304},
      // U+00E9 is one unit, U+1F600 is the surrogate pair D83D DE00.
      {"\xC3\xA9", 0xE9},
      {"\xF0\x9F\x98\x80", 31 * 0xD83D + 0xDE00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textHash(c.text), c.hash);
    EXPECT_EQ(textHash(toUtf16(c.text)), c.hash);
  }
}

TEST(TextHash, BlockedAsciiStepsAgreeWithUnitByUnitHashing) {
  // Every length up to 13 and a non-ASCII character at every position, so the
  // four-byte ASCII steps meet each possible remainder and boundary.
  const std::string ascii = "org.example.g";
  for (std::size_t len = 0; len <= ascii.size(); ++len) {
    const std::string plain = ascii.substr(0, len);
    SCOPED_TRACE(plain);
    EXPECT_EQ(textHash(plain), textHash(toUtf16(plain)));
    for (std::size_t at = 0; at <= len; ++at) {
      for (const char* wide : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF"}) {
        const std::string mixed = plain.substr(0, at) + wide + plain.substr(at);
        SCOPED_TRACE(at);
        EXPECT_EQ(textHash(mixed), textHash(toUtf16(mixed)));
      }
    }
  }
  EXPECT_EQ(textHash("org.example.group"), textHash(u"org.example.group"));
}

TEST(Utf16, LengthCountsUnitsNotBytes) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
}

TEST(Utf16, RoundTripsThroughUtf16) {
  for (std::string s : {"", "abc", "1.0-\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80x"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(toUtf8(toUtf16(s)), s);
  }
}

TEST(Utf16, MalformedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(toUtf16("a\xFF"
                    "b"),
            u"a\uFFFDb");
  EXPECT_EQ(toUtf16("\xC3"), u"\uFFFD");  // truncated sequence
  EXPECT_EQ(toUtf16("\xC3"
                    "a"),
            u"\uFFFDa");                            // broken by an ASCII byte
  EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
  EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");   // lone surrogate
}

TEST(CompareUtf16, OrdersByUnitsThenLength) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"", "", 0},
      {"a", "b", -1},
      {"abc", "ab", 1},
      {"foo", "bar", 1},
      // U+FF5E (one unit FF5E) sorts above U+1F600 (units D83D DE00) in UTF-16 order,
      // although its code point is lower.
      {"x\xEF\xBD\x9E", "x\xF0\x9F\x98\x80", 1},
      {"\xC3\xA9", "\xC3\xA8", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const int r = compareUtf16(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    const int back = compareUtf16(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
  EXPECT_EQ(compareUtf16("foo", "bar"), 'f' - 'b');
  EXPECT_EQ(compareUtf16("foo", "foobar"), -3);
}

}  // namespace
}  // namespace platform
