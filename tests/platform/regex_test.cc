/*
 * Compiles regular expressions and checks two questions about each text: whether the whole of it
 * matches and whether some part does. Invalid expressions must fail at compilation with an error
 * that carries the reason, the position and the source.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/expect_error.h"

namespace platform {
namespace {

TEST(Regex, MatchesTheWholeTextAndFindsAPart) {
  struct Case {
    const char* source;
    const char* text;
    bool matches;
    bool found;
  };
  const Case cases[] = {
      {"b\\d+", "b12", true, true},
      {"b\\d+", "ab12c", false, true},
      {"(?<=a)b", "ab", false, true},
      {"(?<=a)b", "cb", false, false},
      {"x(?!y)", "xy", false, false},
      {"\\p{Lu}+",
       "\xC3\x80"
       "B",
       true, true},                         // "ÀB": one unit per letter
      {"^.$", "\xE2\x82\xAC", true, true},  // "€" is one character
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " on " + c.text);
    // For "(?<=a)b" on "ab" the match starts at index 1, so find succeeds while matches, which
    // must start at 0, fails.
    const Regex r = Regex::compile(c.source);
    EXPECT_EQ(r.source(), c.source);
    EXPECT_EQ(r.matches(c.text), c.matches);
    EXPECT_EQ(r.find(c.text), c.found);
  }
}

TEST(Regex, AnInvalidExpressionNamesThePositionAndTheSource) {
  // The maximum 1 lies below the minimum 2; index 6 is the end of the six-character source.
  EXPECT_THROW_MESSAGE((void)Regex::compile("a{2,1}"), RegexError,
                       "U_REGEX_MAX_LT_MIN in regular expression near index 6: a{2,1}");
  for (const char* bad : {"(", "[a-", "*"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)Regex::compile(bad), RegexError);
  }
}

}  // namespace
}  // namespace platform
