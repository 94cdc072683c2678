#include "darezeva/params/rule/module_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/darezeva/core/model_values.h"

namespace darezeva::params::rule {
namespace {

TEST(ModuleMatcher, PatternTable) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*", "", true},
      {"*", "anything", true},
      {"org", "org", true},
      {"org", "org2", false},
      {"org*", "org.x", true},
      {"*.x", "org.x", true},
      {"*.x", "org.y", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"", "", true},
      {"", "a", false},
      {"**", "ab", true},
      {"a*", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.text);
    EXPECT_EQ(ModuleMatcher::matchesPattern(c.pattern, c.text), c.matches);
  }
}

TEST(ModuleMatcher, BothPartsMustMatch) {
  using core::testing::mod;
  const ModuleMatcher m("org.*", "lib*");
  EXPECT_TRUE(m.matches(mod("org.a", "lib-core")));
  EXPECT_FALSE(m.matches(mod("org.a", "core")));
  EXPECT_FALSE(m.matches(mod("com.a", "lib")));
  EXPECT_TRUE(anyMatches({ModuleMatcher("x", "y"), m}, mod("org.b", "lib")));
  EXPECT_FALSE(anyMatches({}, mod("org.b", "lib")));
  EXPECT_EQ(m.toString(), "ModuleMatcher(org.*:lib*)");
}

}  // namespace
}  // namespace darezeva::params::rule
