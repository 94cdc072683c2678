/*
 * Tests which retained versions count as compatible with a wanted constraint, and the colour
 * triples used for terminal output. The compatibility table runs each row through one call,
 * covering constraints made from a plain text and from an interval. The colour tests check the
 * escape sequences, the two shared instances that a flag chooses between, and the record-like view
 * with its text, hash and elements.
 */
#include "darezeva/util/print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/version/version_constraint.h"
#include "darezeva/version/version_interval.h"
#include "platform/hashing.h"

namespace darezeva::util {
namespace {

using version::Version;
using version::VersionConstraint;
using version::VersionInterval;

// One row: the label goes into the trace of a failure, and retained stays a text until the loop
// makes a Version of it.
struct CompatibleCase {
  std::string label;
  VersionConstraint wanted;
  std::string retained;
  bool compatible;
};

TEST(Print, CompatibleVersionsTable) {
  const VersionConstraint interval = VersionConstraint::fromInterval(
      "[1.0,2.0)", VersionInterval(Version("1.0"), Version("2.0"), true, false));
  // An interval constraint with no bounds and no preferred version has nothing to compare with, so
  // even 1.0 is expected to be incompatible.
  const VersionConstraint noPreferred =
      VersionConstraint::fromInterval("(,)", VersionInterval::zero());
  // Plain constraints compare the first two dot-separated parts as texts: 1.0 accepts 1.0.5, but
  // not 1.0-M1, whose second part is 0-M1. A single part equals only a single part, so 1 does not
  // accept 1.0.
  const std::vector<CompatibleCase> cases = {
      {"same first two parts", VersionConstraint::Lazy("1.0"), "1.0.5", true},
      {"second part differs", VersionConstraint::Lazy("1.0"), "1.1", false},
      {"first part differs", VersionConstraint::Lazy("1.0"), "2.0", false},
      {"equal texts", VersionConstraint::Lazy("1.2.3"), "1.2.3", true},
      {"qualifier in the second part counts", VersionConstraint::Lazy("1.0"), "1.0-M1", false},
      {"single part against two parts", VersionConstraint::Lazy("1"), "1.0", false},
      {"single parts equal", VersionConstraint::Lazy("2"), "2", true},
      {"trailing dot dropped", VersionConstraint::Lazy("1.0."), "1.0.7", true},
      {"inside an interval", interval, "1.9.9", true},
      {"upper bound excluded", interval, "2.0", false},
      {"lower bound included", interval, "1.0", true},
      {"no interval and no preferred version", noPreferred, "1.0", false},
      {"the empty constraint", VersionConstraint::Lazy(""), "1.0", false},
  };
  for (const CompatibleCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Print::compatibleVersions(c.wanted, Version(c.retained)), c.compatible);
  }
}

TEST(Print, ColorsAreTheAnsiSequencesOrEmptyTexts) {
  const Print::Colors& colored = Print::Colors::colored();
  EXPECT_EQ(colored.red(), "\x1b[31m");
  EXPECT_EQ(colored.yellow(), "\x1b[33m");
  EXPECT_EQ(colored.reset(), "\x1b[0m");
  const Print::Colors& plain = Print::Colors::plain();
  EXPECT_EQ(plain, Print::Colors("", "", ""));
  // Addresses are compared, not values: the flag must hand out the same two shared objects.
  EXPECT_EQ(&Print::Colors::of(true), &colored);
  EXPECT_EQ(&Print::Colors::of(false), &plain);
  EXPECT_NE(colored, plain);
}

TEST(Print, ColorsRecordView) {
  const Print::Colors colors("r", "y", "0");
  EXPECT_EQ(colors.toString(), "Colors(r, y, 0)");
  EXPECT_EQ(Print::Colors::plain().toString(), "Colors(, , )");
  // The hash starts from 17 plus the type name's hash, then takes 37 times itself plus each
  // field's hash. One more multiplication by 37 closes it. Unsigned arithmetic lets it wrap, and
  // the cast to signed comes last.
  std::uint32_t h = 17u + static_cast<std::uint32_t>(platform::textHash("Colors"));
  for (const char* t : {"r", "y", "0"})
    h = 37u * h + static_cast<std::uint32_t>(platform::textHash(t));
  EXPECT_EQ(colors.hashCode(), static_cast<std::int32_t>(37u * h));
  EXPECT_EQ(Print::Colors::productArity(), 3);
  EXPECT_EQ(std::any_cast<std::string>(colors.productElement(1)), "y");
  // Elements count from 0, so 3 is the first index past the end.
  EXPECT_THROW((void)colors.productElement(3), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::util
