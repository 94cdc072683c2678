/*
 * Checks the interval type on containment, validity, intersection, printing and value equality. An
 * interval is two optional bounds plus an inclusive flag for each, built here from bracket text by
 * iv. Containment, validity and merging follow the version order, where 1.0 and 1.0.0 are the
 * same, while equality and printing go by the bounds as written.
 */
#include "darezeva/version/version_interval.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "interval_text.h"
#include "tests/support/expect_error.h"

namespace darezeva::version {
namespace {

using test_support::iv;

TEST(VersionInterval, Contains) {
  struct Case {
    std::string interval;
    std::string version;
    bool contains;
  };
  // Pre-releases sort before their release, so 2.0-SNAPSHOT lies inside [1.0,2.0) while 1.0-rc1
  // lies outside it. Build metadata does not move a version, so 1.0+build counts as 1.0. A missing
  // bound admits everything on its side, whatever its flag says.
  const std::vector<Case> cases = {
      {"[1.0,2.0)", "1.0", true},       {"[1.0,2.0)", "1.0.0", true},
      {"[1.0,2.0)", "1.0+build", true}, {"[1.0,2.0)", "1.0-rc1", false},
      {"[1.0,2.0)", "2.0", false},      {"[1.0,2.0)", "2.0-SNAPSHOT", true},
      {"(1.0,2.0]", "1.0", false},      {"(1.0,2.0]", "2.0", true},
      {"(,1.0]", "0.1", true},          {"[1.0,)", "99", true},
      {"(,)", "anything", true},        {"(,)", "", true},
      {"[,1.0)", "0.5", true},          {"[1.0,]", "5", true},
      {"(1.0,2.0)", "1.0.0", false},    {"(1.0,2.0)", "2.0-rc", true},
      {"[2.0,1.0]", "1.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval + " contains " + c.version);
    EXPECT_EQ(iv(c.interval).contains(Version(c.version)), c.contains);
  }
  EXPECT_TRUE(VersionInterval::zero().contains(Version("1.0-SNAPSHOT")));
}

TEST(VersionInterval, IsValid) {
  struct Case {
    std::string interval;
    bool valid;
  };
  // Two bounds must ascend, or compare equal with both ends inclusive. A missing bound must not be
  // flagged inclusive, which is why "[,1.0)" fails although contains still answers for it.
  const std::vector<Case> cases = {
      {"[1.0,2.0)", true},  {"[1.0,)", true},      {"(,1.0)", true},     {"(,)", true},
      {"[1.0,1.0]", true},  {"[1.0,1.0.0]", true}, {"[1.0,1.0)", false}, {"(1.0,1.0]", false},
      {"(1.0,1.0)", false}, {"[2.0,1.0]", false},  {"[,1.0)", false},    {"[,]", false},
      {"[1.0,]", false},    {"(1.0,2.0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    EXPECT_EQ(iv(c.interval).isValid(), c.valid);
  }
}

TEST(VersionInterval, Merge) {
  struct Case {
    std::string receiver;
    std::string other;
    std::string result;  // empty: no result
  };
  // The result takes the higher lower bound and the lower upper bound. On a tie the receiver's
  // text is kept and the end is inclusive only if both are: [1.0,2.0] with [1.0.0,2.0.0) gives
  // [1.0,2.0), so swapping the operands can change the text. Flags on missing bounds are cleared,
  // and an outcome that would be invalid gives no result.
  const std::vector<Case> cases = {
      {"[1.0,2.0)", "[1.5,3.0)", "[1.5,2.0)"},
      {"[1.0,2.0]", "[2.0,3.0]", "[2.0,2.0]"},
      {"[1.0,2.0)", "[2.0,3.0]", ""},
      {"(,1.0]", "[1.0,)", "[1.0,1.0]"},
      {"[1.0,2.0]", "(1.0,2.0)", "(1.0,2.0)"},
      {"[1.0,2.0]", "[1.0.0,2.0.0)", "[1.0,2.0)"},
      {"[1.0.0,2.0.0)", "[1.0,2.0]", "[1.0.0,2.0.0)"},
      {"(,)", "[1.0,2.0)", "[1.0,2.0)"},
      {"(,)", "(,)", "(,)"},
      {"[,2.0)", "(,)", "(,2.0)"},
      {"[1.0,)", "[,2.0)", "[1.0,2.0)"},
      {"[1.0,]", "(,)", "[1.0,)"},
      {"[2.0,3.0]", "[1.0,1.5]", ""},
      {"[2.0,1.0]", "(,)", ""},
      {"[1.5,3.0)", "[1.0,2.0)", "[1.5,2.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiver + " merge " + c.other);
    const auto merged = iv(c.receiver).merge(iv(c.other));
    if (c.result.empty()) {
      EXPECT_EQ(merged, std::nullopt);
    } else {
      // Must be an assertion that stops the test, because the next lines dereference the optional.
      ASSERT_TRUE(merged.has_value());
      EXPECT_EQ(merged->repr(), c.result);
      EXPECT_EQ(*merged, iv(c.result));
    }
  }
}

TEST(VersionInterval, ReprKeepsBoundsAsWritten) {
  // Reversed bounds and an inclusive flag on a missing bound are printed unchanged; repr does not
  // check or normalize.
  const std::vector<std::string> texts = {
      "[1.0,2.0)", "(,)", "[,)", "[1.0,1.0]", "(1.0.0,)", "[2.0,1.0]", "(,1.0-SNAPSHOT]"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(iv(text).repr(), text);
  }
  EXPECT_EQ(VersionInterval::zero().repr(), "(,)");
}

TEST(VersionInterval, RecordMembers) {
  EXPECT_EQ(VersionInterval::zero().toString(), "VersionInterval(None, None, false, false)");
  EXPECT_EQ(iv("[1.0,)").toString(), "VersionInterval(Some(Version(1.0)), None, true, false)");
  EXPECT_EQ(iv("(1.0,2.0]").toString(),
            "VersionInterval(Some(Version(1.0)), Some(Version(2.0)), false, true)");

  EXPECT_EQ(iv("[1.0,2.0)"), iv("[1.0,2.0)"));
  EXPECT_NE(iv("[1.0,2.0)"), iv("[1.0.0,2.0)"));  // textual bound equality
  EXPECT_NE(iv("[1.0,2.0)"), iv("(1.0,2.0)"));
  EXPECT_NE(iv("[1.0,2.0)"), iv("[1.0,2.0]"));
  EXPECT_NE(iv("(,2.0)"), iv("(2.0,)"));
  EXPECT_EQ(&VersionInterval::zero(), &VersionInterval::zero());

  EXPECT_EQ(iv("[1.0,2.0)").hashCode(), iv("[1.0,2.0)").hashCode());
  // Unequal values may in general share a hash. These checks pin that both flags, and the side on
  // which a bound sits, feed into it.
  EXPECT_NE(iv("[1.0,2.0)").hashCode(), iv("(1.0,2.0)").hashCode());
  EXPECT_NE(iv("[1.0,2.0)").hashCode(), iv("[1.0,2.0]").hashCode());
  EXPECT_NE(iv("(,1.0)").hashCode(), iv("(1.0,)").hashCode());

  const VersionInterval i = iv("[1.0,)");
  EXPECT_EQ(i.productPrefix(), "VersionInterval");
  EXPECT_EQ(i.productArity(), 4);
  // The bounds come first, then the two flags. The casts must name the stored types exactly:
  // optional versions for the bounds and plain bools for the flags.
  EXPECT_EQ(std::any_cast<std::optional<Version>>(i.productElement(0)), Version("1.0"));
  EXPECT_EQ(std::any_cast<std::optional<Version>>(i.productElement(1)), std::nullopt);
  EXPECT_TRUE(std::any_cast<bool>(i.productElement(2)));
  EXPECT_FALSE(std::any_cast<bool>(i.productElement(3)));
  EXPECT_THROW_MESSAGE((void)i.productElement(4), std::out_of_range, "4");
}

}  // namespace
}  // namespace darezeva::version
