#include "darezeva/version/version_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interval_text.h"

namespace darezeva::version {
namespace {

using test_support::iv;

TEST(VersionParse, Version) {
  struct Case {
    std::string input;
    std::optional<std::string> text;  // none: no version
  };
  const std::vector<Case> cases = {
      {"1.0.2", "1.0.2"},
      {"  1.0-M1  ", "1.0-M1"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1.0 beta", std::nullopt},
      {"1.0.*", std::nullopt},
      {"2.13.0_RC1+build.5", "2.13.0_RC1+build.5"},
      {"1.0-\u00E9", "1.0-\u00E9"},
      {"\t\n1.0\r\x01", "1.0"},
      {"\u00A01.0", std::nullopt},  // other Unicode spaces are not trimmed
      {"1,0", std::nullopt},
      {"[1.0]", std::nullopt},
      {"1/0", std::nullopt},
      {"1:0", std::nullopt},
      {"\u0661.\u0662", "\u0661.\u0662"},
      {"1.0-\U0001D400", std::nullopt},  // a letter outside the BMP is two surrogate units
      {"-._+", "-._+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto v = VersionParse::version(c.input);
    if (!c.text) {
      EXPECT_EQ(v, std::nullopt);
    } else {
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->repr(), *c.text);
    }
  }
}

struct IntervalCase {
  std::string input;
  std::string interval;  // bracket text of the expected interval, empty: none
};

void expectInterval(const IntervalCase& c, const std::optional<VersionInterval>& result) {
  if (c.interval.empty()) {
    EXPECT_EQ(result, std::nullopt);
  } else {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, iv(c.interval));
  }
}

TEST(VersionParse, VersionInterval) {
  const std::vector<IntervalCase> cases = {
      {"[1.0,2.0)", "[1.0,2.0)"},
      {"(,1.0]", "(,1.0]"},
      {"[,1.0)", "[,1.0)"},
      {"[1.0,)", "[1.0,)"},
      {"[1.0]", "[1.0,1.0]"},
      {"(1.0)", ""},
      {"[1.0)", ""},
      {"(1.0]", ""},
      {"[0,1.0)", "(,1.0)"},  // empty version dropped, lower end excluded
      {"[1.0,0]", "[1.0,]"},  // dropped upper bound keeps its flag
      {"[ 1.0 , 2.0 ]", "[1.0,2.0]"},
      {" [1.0,2.0]", ""},
      {"[1.0,2.0] ", ""},
      {"[2.0,1.0]", "[2.0,1.0]"},
      {"[1.0,2.0,3.0]", ""},
      {"[0]", ""},
      {"[]", ""},
      {"[,]", "[,]"},
      {"(,)", "(,)"},
      {"[", ""},
      {"", ""},
      {"1.0", ""},
      {"[1.0 beta,2.0)", ""},
      {"[1.0,2.0 beta)", ""},
      {"[ ,2.0)", ""},  // a blank bound is not empty and is not a version
      {"[0.0,ga]", "(,]"},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.input);
    expectInterval(c, VersionParse::versionInterval(c.input));
  }
}

TEST(VersionParse, MultiVersionInterval) {
  const std::vector<IntervalCase> cases = {
      {"[1.0,2.0),[3.0,4.0)", "[3.0,4.0)"},
      {"[1.0],[2.0]", "[2.0,2.0]"},
      {"[1.0,2.0), [3.0,4.0)", ""},
      {"[1.0,2.0),[3.0,4.0", ""},
      {"1.0", ""},
      {"[1.0,2.0)", "[1.0,2.0)"},
      {"(,1.0],[1.2,)", "[1.2,)"},
      {"[1,2),(3,4),[5,6]", "[5,6]"},
      {"garbage),[5,6]", ""},         // one opening bracket against two closing ones
      {"[1.0,2.0),[3.0,4.0),x", ""},  // the last piece is not an interval
      {"[a),[b]", "[b,b]"},           // earlier pieces are not read
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.input);
    expectInterval(c, VersionParse::multiVersionInterval(c.input));
  }
}

TEST(VersionParse, IvyLatestSubRevisionInterval) {
  const std::vector<IntervalCase> cases = {
      {"1.2+", "[1.2,1.2.max]"},
      {"1.2.+", "[1.2,1.2.max]"},
      {"1.2-+", "[1.2,1.2-max]"},
      {"+", ""},
      {".+", ""},
      {"-+", ""},
      {"1.2..+", ""},
      {"1.2-.+", ""},
      {"1.2", ""},
      {"", ""},
      {"1.2 +", ""},  // the blank stays inside the upper bound's text
      {" 1.2+", "[1.2,1.2.max]"},
      {"a+", "[a,a.max]"},
      {"1+1+", ""},  // the items test fails: the upper bound's metadata swallows .max
      {"1.0 beta+", ""},
      {"1\n2+", ""},   // "." matches no line terminator
      {"1.2\n+", ""},  // a final line terminator is matched, but is then not a version
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.input);
    expectInterval(c, VersionParse::ivyLatestSubRevisionInterval(c.input));
  }
}

TEST(VersionParse, EagerVersionConstraint) {
  struct Case {
    std::string input;
    std::string interval;  // bracket text, "E" for the empty constraint's interval
    std::optional<std::string> preferred;
    std::optional<Latest> latest;
  };
  const std::vector<Case> cases = {
      {"", "E", std::nullopt, std::nullopt},
      {"latest.integration", "(,)", std::nullopt, Latest::Integration},
      {"latest.stable", "(,)", std::nullopt, Latest::Stable},
      {"1.2+", "[1.2,1.2.max]", std::nullopt, std::nullopt},
      {"[1.0,2.0),[3.0,4.0)", "[3.0,4.0)", std::nullopt, std::nullopt},
      {"[1.0,2.0)", "[1.0,2.0)", std::nullopt, std::nullopt},
      {"1.0", "(,)", "1.0", std::nullopt},
      {"  ", "(,)", "  ", std::nullopt},
      {" 1.0 ", "(,)", " 1.0 ", std::nullopt},
      {"[1.0", "(,)", "[1.0", std::nullopt},
      {"LATEST.RELEASE", "(,)", "LATEST.RELEASE", std::nullopt},
      {"[2.0,1.0]", "[2.0,1.0]", std::nullopt, std::nullopt},
      {"[1.0,2.0)&1.5", "(,)", "[1.0,2.0)&1.5", std::nullopt},
      {"1.0 beta", "(,)", "1.0 beta", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto constraint = VersionParse::eagerVersionConstraint(c.input);
    EXPECT_EQ(constraint.asString(), c.input);
    EXPECT_EQ(constraint.interval(), iv(c.interval));
    EXPECT_EQ(constraint.preferred(),
              c.preferred ? std::optional<Version>(Version(*c.preferred)) : std::nullopt);
    EXPECT_EQ(constraint.latest(), c.latest);
  }
  EXPECT_TRUE(VersionParse::eagerVersionConstraint("").isSameInstance(VersionConstraint::empty()));
}

}  // namespace
}  // namespace darezeva::version
