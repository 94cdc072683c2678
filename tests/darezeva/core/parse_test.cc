/*
 * Checks which configuration texts Parse::withFallbackConfig splits into a main part and a
 * fallback, and which it leaves unsplit. One table pairs each text with its expected parts, and
 * one loop runs it, so a new form needs just a new row. The predefined defaultCompile
 * configuration then goes through the same call.
 */
#include "darezeva/core/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace darezeva::core {
namespace {

struct Case {
  std::string text;
  // The main part comes first, the fallback second; nullopt means that the text must not split. An
  // empty part still counts as a split, so "()" expects two empty strings.
  std::optional<std::pair<std::string, std::string>> expected;
};

TEST(Parse, WithFallbackConfigSplitsMainAndFallback) {
  using P = std::pair<std::string, std::string>;
  const std::vector<Case> cases = {
      {"compile(default)", P{"compile", "default"}},
      {"default(runtime)", P{"default", "runtime"}},
      {"(default)", P{"", "default"}},
      {"compile()", P{"compile", ""}},
      {"()", P{"", ""}},
      {"compile", std::nullopt},
      {"", std::nullopt},
      {"compile(default)x", std::nullopt},
      {"compile(def(ault))", std::nullopt},
      {"comp(ile(default)", std::nullopt},
      {"comp)ile(default)", std::nullopt},
      {"a(b)(c)", std::nullopt},
      {"compile(default", std::nullopt},
      {")", std::nullopt},
      {"compile (default)", P{"compile ", "default"}},
      {" a ( b ) ", std::nullopt},
      // One line terminator after the closing parenthesis is allowed.
      {"compile(default)\n", P{"compile", "default"}},
      {"compile(default)\r", P{"compile", "default"}},
      {"compile(default)\r\n", P{"compile", "default"}},
      {"compile(default)\xC2\x85", P{"compile", "default"}},
      {"compile(default)\xE2\x80\xA8", P{"compile", "default"}},
      {"compile(default)\xE2\x80\xA9", P{"compile", "default"}},
      {"compile(default)\n\n", std::nullopt},
      {"compile(default)\n\r", std::nullopt},
      {"compile(default) ", std::nullopt},
      // Line breaks elsewhere are ordinary characters.
      {"com\npile(de\rfault)", P{"com\npile", "de\rfault"}},
      {"\xC3\xA9t\xC3\xA9(\xF0\x9F\x98\x80)", P{"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("text: " + tc.text);
    const auto result = Parse::withFallbackConfig(Configuration(tc.text));
    // The continue keeps rows without a split away from the dereferences below.
    if (!tc.expected) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    // ASSERT leaves the whole test, since reading an empty optional is undefined; later rows then
    // do not run.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first, Configuration(tc.expected->first));
    EXPECT_EQ(result->second, Configuration(tc.expected->second));
  }
  // Here default is the main part and compile the fallback, despite the order of the words in the
  // method's name.
  const auto split = Parse::withFallbackConfig(Configuration::defaultCompile());
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first, Configuration::default_());
  EXPECT_EQ(split->second, Configuration::compile());
}

}  // namespace
}  // namespace darezeva::core
