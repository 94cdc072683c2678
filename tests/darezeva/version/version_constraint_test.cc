/*
 * Checks how a version constraint is assembled from an interval, a preferred version and a latest
 * status, and how it is rendered back to text. Constraints are built either from ready parts
 * through the factories, or from bare text through Lazy, which works out its parts when one of
 * them is first read. Most tests walk a table in which iv turns bracket text into an interval,
 * with "E" meaning the interval of the empty constraint. Text decides equality and hashing, while
 * the compare key decides ordering, so the two can disagree. Lazy objects remember that they were
 * parsed, so the order of the calls matters in the tests that look at isParsed.
 */
#include "darezeva/version/version_constraint.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/version/version_parse.h"
#include "interval_text.h"
#include "tests/support/expect_error.h"

namespace darezeva::version {
namespace {

using test_support::iv;

// Maps an empty table cell to no preferred version. A row can therefore not ask for a preferred
// Version(""), which is a different value from none.
std::optional<Version> pv(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return Version(text);
}

TEST(VersionConstraint, GenerateString) {
  struct Case {
    std::string interval;
    std::string preferred;  // empty: none
    std::optional<Latest> latest;
    std::string text;
  };
  // The unbounded interval is left out whenever a preferred version or a latest status can stand
  // for the constraint, and is printed when there is neither. Other intervals come first, joined
  // by "&" to the rest, and ";" separates the preferred version from the status. "E" alone gives
  // empty text, but with 1.0 it gives "(,)&1.0", because it prints like the unbounded interval
  // without being equal to it.
  const std::vector<Case> cases = {
      {"(,)", "1.0", std::nullopt, "1.0"},
      {"(,)", "", Latest::Release, "latest.release"},
      {"(,)", "1.0", Latest::Release, "1.0;latest.release"},
      {"(,)", "", std::nullopt, "(,)"},
      {"[1.0,2.0)", "", std::nullopt, "[1.0,2.0)"},
      {"[1.0,2.0)", "1.5", std::nullopt, "[1.0,2.0)&1.5"},
      {"[1.0,2.0)", "1.5", Latest::Stable, "[1.0,2.0)&1.5;latest.stable"},
      {"E", "", std::nullopt, ""},
      {"E", "1.0", std::nullopt, "(,)&1.0"},
      {"[2.0,1.0]", "", Latest::Integration, "[2.0,1.0]&latest.integration"},
      {"(,)", "1.0.0", std::nullopt, "1.0.0"},  // the preferred text as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval + " " + c.preferred);
    // The static call and the built object must agree, since from takes no text and has to derive
    // the stored one from the parts.
    EXPECT_EQ(VersionConstraint::generateString(iv(c.interval), pv(c.preferred), c.latest), c.text);
    const auto built = VersionConstraint::from(iv(c.interval), pv(c.preferred), c.latest);
    EXPECT_EQ(built.asString(), c.text);
    EXPECT_EQ(built.generateString(), c.text);
    EXPECT_EQ(built.interval(), iv(c.interval));
    EXPECT_EQ(built.preferred(), pv(c.preferred));
    EXPECT_EQ(built.latest(), c.latest);
  }
}

TEST(VersionConstraint, Factories) {
  // "0" is a real version here and keeps its text, unlike the zero-length version below, which
  // yields the shared empty constraint.
  const auto zeroVersion = VersionConstraint::fromVersion(Version("0"));
  EXPECT_EQ(zeroVersion.asString(), "0");
  EXPECT_EQ(zeroVersion.preferred(), Version("0"));
  EXPECT_EQ(zeroVersion.interval(), VersionInterval::zero());
  EXPECT_EQ(zeroVersion.latest(), std::nullopt);

  EXPECT_TRUE(
      VersionConstraint::fromVersion(Version("")).isSameInstance(VersionConstraint::empty()));
  // The text argument decides: when it is empty, the 1.0 passed beside it is dropped.
  EXPECT_TRUE(VersionConstraint::fromPreferred("", Version("1.0"))
                  .isSameInstance(VersionConstraint::empty()));
  // Only the length counts as empty.
  const auto blanks = VersionConstraint::fromPreferred("  ", Version("  "));
  EXPECT_FALSE(blanks.isSameInstance(VersionConstraint::empty()));
  EXPECT_EQ(blanks.preferred(), Version("  "));

  const auto interval = VersionConstraint::fromInterval("[1,2)", iv("[1,2)"));
  EXPECT_EQ(interval.asString(), "[1,2)");
  EXPECT_EQ(interval.interval(), iv("[1,2)"));
  EXPECT_EQ(interval.preferred(), std::nullopt);

  const auto latest = VersionConstraint::fromLatest("latest.release", Latest::Release);
  EXPECT_EQ(latest.interval(), VersionInterval::zero());
  EXPECT_EQ(latest.latest(), Latest::Release);
  EXPECT_EQ(latest.preferred(), std::nullopt);
}

TEST(VersionConstraint, EmptyConstant) {
  const auto& empty = VersionConstraint::empty();
  EXPECT_EQ(empty.asString(), "");
  EXPECT_EQ(empty.preferred(), std::nullopt);
  EXPECT_EQ(empty.latest(), std::nullopt);
  // Both intervals print as "(,)", yet they differ: the empty constraint has an exclusive upper
  // bound whose version text is empty. Printed text cannot tell them apart, so compare the values.
  EXPECT_NE(empty.interval(), VersionInterval::zero());
  EXPECT_EQ(empty.interval().repr(), "(,)");
  EXPECT_EQ(empty.interval(), iv("E"));
  // These qualifiers sort before the empty version, so they fall under the upper bound.
  for (const char* below : {"alpha", "SNAPSHOT", "min", "0-rc"}) {
    SCOPED_TRACE(below);
    EXPECT_TRUE(empty.interval().contains(Version(below)));
  }
  // The empty version itself is out because the bound is exclusive, and 1.0 is out because it
  // sorts higher.
  for (const char* notBelow : {"0", "", "1.0", "ga"}) {
    SCOPED_TRACE(notBelow);
    EXPECT_FALSE(empty.interval().contains(Version(notBelow)));
  }
  EXPECT_TRUE(empty.isValid());
  EXPECT_EQ(empty.compareKey(), Version(""));
  EXPECT_EQ(empty.generateString(), "");
  EXPECT_EQ(empty.toString(),
            "VersionConstraint.Eager(, VersionInterval(None, Some(Version()), false, false), None, "
            "None)");
  EXPECT_TRUE(VersionConstraint::empty().isSameInstance(VersionConstraint::empty()));
}

TEST(VersionConstraint, PrintedForms) {
  EXPECT_EQ(VersionParse::eagerVersionConstraint("1.0").toString(),
            "VersionConstraint.Eager(1.0, VersionInterval(None, None, false, false), "
            "Some(Version(1.0)), None)");
  EXPECT_EQ(VersionParse::eagerVersionConstraint("latest.stable").toString(),
            "VersionConstraint.Eager(latest.stable, VersionInterval(None, None, false, false), "
            "None, Some(Stable))");
  // The same object prints in two ways, depending on whether a part has been read, so the first
  // toString check has to come before the interval call.
  const VersionConstraint::Lazy lazy("[1.0,2.0)");
  EXPECT_EQ(lazy.toString(), "VersionConstraint.Lazy([1.0,2.0), [unparsed])");
  EXPECT_FALSE(lazy.isParsed());  // printing never parses
  (void)lazy.interval();
  EXPECT_TRUE(lazy.isParsed());
  EXPECT_EQ(lazy.toString(),
            "VersionConstraint.Lazy([1.0,2.0), VersionInterval(Some(Version(1.0)), "
            "Some(Version(2.0)), true, false), None, None)");
}

TEST(VersionConstraint, EqualityAndHashAreOnTextAlone) {
  const VersionConstraint::Lazy lazy("1.0");
  const auto eager = VersionConstraint::fromVersion(Version("1.0"));
  EXPECT_TRUE(lazy == eager);
  EXPECT_EQ(lazy.hashCode(), eager.hashCode());
  EXPECT_FALSE(lazy.isParsed());  // equality and hashing do not parse
  // Same text, different parts: still equal.
  EXPECT_TRUE(VersionConstraint::fromInterval("x", iv("[1,2)")) ==
              VersionConstraint::fromLatest("x", Latest::Stable));
  // 1.0 and 1.0.0 are unequal as text but compare as 0, so a zero from compare does not imply
  // equality. Comparing needs the key and therefore parses, which equality and hashing did not.
  const VersionConstraint::Lazy other("1.0.0");
  EXPECT_FALSE(lazy == other);
  EXPECT_NE(lazy.hashCode(), other.hashCode());
  EXPECT_EQ(lazy.compare(other), 0);
  EXPECT_TRUE(lazy.isParsed());
}

TEST(VersionConstraint, IsValid) {
  struct Case {
    VersionConstraint constraint;
    bool valid;
  };
  // A constraint needs a valid interval and a preferred version that does not pass the upper end.
  // Falling below the lower end is accepted: 0.5 is fine with [1.0,2.0), while 2.0 fails on the
  // exclusive bound. 2.0.0 fits [1.0,2.0] because it compares equal to 2.0. Under "E" even
  // 1.0-alpha is too high, but a bare alpha is not.
  const std::vector<Case> cases = {
      {VersionConstraint::Lazy("1.0"), true},
      {VersionConstraint::Lazy("[2.0,1.0]"), false},
      {VersionConstraint::Lazy("[,2.0)"), false},
      {VersionConstraint::Lazy("latest.release"), true},
      {VersionConstraint::empty(), true},
      {VersionConstraint::from(iv("[1.0,2.0)"), Version("2.5"), std::nullopt), false},
      {VersionConstraint::from(iv("[1.0,2.0)"), Version("2.0"), std::nullopt), false},
      {VersionConstraint::from(iv("[1.0,2.0]"), Version("2.0.0"), std::nullopt), true},
      {VersionConstraint::from(iv("[1.0,2.0)"), Version("0.5"), std::nullopt), true},
      {VersionConstraint::from(iv("E"), Version("1.0"), std::nullopt), false},
      {VersionConstraint::from(iv("E"), Version("1.0-alpha"), std::nullopt), false},
      {VersionConstraint::from(iv("E"), Version("alpha"), std::nullopt), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constraint.toString());
    EXPECT_EQ(c.constraint.isValid(), c.valid);
  }
}

TEST(VersionConstraint, CompareByKey) {
  struct Case {
    std::string left;
    std::string right;
    int result;
    std::string leftKey;
  };
  // The key is the preferred version or the interval's lower bound, and the empty version when
  // there is neither. An upper bound is not used, so "(,1.0]" ties with the empty text. Results
  // are not limited to -1, 0 and 1, so callers should look at the sign.
  const std::vector<Case> cases = {
      {"[1.0,2.0)", "1.0", 0, "1.0"},
      {"latest.release", "(,1.0]", 0, ""},
      {"(,1.0]", "", 0, ""},
      {"1.0", "2.0", -1, "1.0"},
      {"[1.5,)", "1.2", 1, "1.5"},
      {"1.0-foo", "1.0-bar", 4, "1.0-foo"},  // the version order's own value
      {"1.2+", "1.2", 0, "1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " vs " + c.right);
    const VersionConstraint::Lazy left(c.left);
    const VersionConstraint::Lazy right(c.right);
    EXPECT_EQ(left.compare(right), c.result);
    EXPECT_EQ(left.compareTo(right), c.result);
    EXPECT_EQ(left.compareKey(), Version(c.leftKey));
    EXPECT_EQ(&left.compareKey(), &left.compareKey());  // computed once and kept
  }
}

TEST(VersionConstraint, LazyParsesOnFirstNeedAndKeepsTheResult) {
  const VersionConstraint::Lazy lazy("[1.0,2.0)&1.5");
  EXPECT_EQ(lazy.asString(), "[1.0,2.0)&1.5");
  EXPECT_FALSE(lazy.isParsed());
  // A generated text parses as a preferred version with the whole text.
  EXPECT_EQ(lazy.preferred(), Version("[1.0,2.0)&1.5"));
  // Generated text does not round-trip: from with [1.0,2.0) and 1.5 writes exactly this string,
  // but reading it back loses the bounds and leaves the unbounded interval.
  EXPECT_EQ(lazy.interval(), VersionInterval::zero());
  EXPECT_TRUE(lazy.isParsed());
  EXPECT_EQ(&lazy.parsed(), &lazy.parsed());
  EXPECT_EQ(lazy.parsed().asString(), lazy.asString());
  // Parsing does not turn the object into an eager one; it stays Lazy and holds the eager form
  // beside its text.
  EXPECT_EQ(lazy.kind(), VersionConstraint::Kind::Lazy);
  EXPECT_EQ(lazy.parsed().kind(), VersionConstraint::Kind::Eager);
  // A copy shares the parsed form.
  const VersionConstraint copy = lazy;
  EXPECT_TRUE(copy.isParsed());
}

TEST(VersionConstraint, RecordElements) {
  const auto eager = VersionParse::eagerVersionConstraint("latest.release");
  EXPECT_EQ(eager.productPrefix(), "Eager");
  EXPECT_EQ(eager.productArity(), 4);
  // any_cast needs the exact stored type, so absent parts are read as an empty optional and not as
  // a bare Version or Latest.
  EXPECT_EQ(std::any_cast<std::string>(eager.productElement(0)), "latest.release");
  EXPECT_EQ(std::any_cast<VersionInterval>(eager.productElement(1)), VersionInterval::zero());
  EXPECT_EQ(std::any_cast<std::optional<Version>>(eager.productElement(2)), std::nullopt);
  EXPECT_EQ(std::any_cast<std::optional<Latest>>(eager.productElement(3)), Latest::Release);

  const VersionConstraint::Lazy lazy("1.0");
  EXPECT_EQ(lazy.productPrefix(), "Lazy");
  EXPECT_EQ(lazy.productArity(), 1);
  EXPECT_EQ(std::any_cast<std::string>(lazy.productElement(0)), "1.0");
  EXPECT_FALSE(lazy.isParsed());

  struct Case {
    VersionConstraint constraint;
    int index;
  };
  // Valid indexes run from 0 to arity minus one, so 4 is the first bad one for the eager form and
  // 1 for the lazy form. The exception message is just the index in decimal.
  for (const Case& c : std::vector<Case>{{eager, 4}, {eager, 17}, {eager, -1}, {lazy, 1}}) {
    SCOPED_TRACE(c.index);
    EXPECT_THROW_MESSAGE((void)c.constraint.productElement(c.index), std::out_of_range,
                         std::to_string(c.index));
  }
}

}  // namespace
}  // namespace darezeva::version
