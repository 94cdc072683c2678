/*
 * Checks which wanted versions count as conflicts in a finished resolution, and how each conflict
 * is worded. Conflict::compatible is tested by itself in a table. The other tests resolve small
 * in-memory graphs, pass the result to Conflict::conflicted, and look at the records it returns:
 * conflict() gives the plain values and repr() the printed tree of dependees. Two options steer
 * the search: whether excluded edges are listed, and how strictly versions are compared.
 */
#include "darezeva/graph/conflict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/version/version_interval.h"
#include "tests/darezeva/graph/graph_values.h"

namespace darezeva::graph {
namespace {

using namespace testing;
using util::Print;
using version::Version;
using version::VersionConstraint;
using Exclusions = Conflict::Exclusions;
using Compatibility = Conflict::Compatibility;

TEST(Conflict, CompatibleTable) {
  // The two flags match the brackets: 1.0 is included and 2.0 is not. The table expects 2.0 to
  // fail even with semVer on, so that option does not widen an interval.
  const VersionConstraint interval = VersionConstraint::fromInterval(
      "[1.0,2.0)", version::VersionInterval(Version("1.0"), Version("2.0"), true, false));
  struct Case {
    std::string label;
    VersionConstraint wanted;
    std::string retained;
    bool semVer;
    bool compatible;
  };
  // Without semVer the text of a plain version counts, so 1.0 and 1.0.0 do not match. With it,
  // 1.0.5 accepts the lower 1.0.1, which shares its first two numbers, but 1.0 does not accept
  // 1.2.
  const std::vector<Case> cases = {
      {"same text", vc("1.0"), "1.0", false, true},
      {"plain 1.0 against 1.2, exact", vc("1.0"), "1.2", false, false},
      {"plain 1.0 against 1.2, semVer", vc("1.0"), "1.2", true, false},
      {"1.0.5 wanted, 1.0.1 retained, semVer", vc("1.0.5"), "1.0.1", true, true},
      {"1.0.5 wanted, 1.0.1 retained, exact", vc("1.0.5"), "1.0.1", false, false},
      {"equal in the order but not in text, exact", vc("1.0"), "1.0.0", false, false},
      {"interval holds 1.5", interval, "1.5", false, true},
      {"interval excludes 2.0", interval, "2.0", true, false},
      {"single items compared as they stand, semVer", vc("1"), "1.0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Conflict::compatible(c.wanted, Version(c.retained), c.semVer), c.compatible);
  }
}

// With both apps as roots, grp:lib is asked for at 1.0 and at 2.0; 2.0 is retained and app:a is
// left unsatisfied. With app:b alone, the request for 1.0 never enters the resolution.
std::vector<Project> diamond() {
  return {projectOf("app", "a", "1.0", {dep("grp", "lib", "1.0")}),
          projectOf("app", "b", "3.0", {dep("grp", "lib", "2.0")}), projectOf("grp", "lib", "1.0"),
          projectOf("grp", "lib", "2.0")};
}

TEST(Conflict, NoConflictWhenEveryWantedVersionIsRetained) {
  const Resolution r = resolve({dep("app", "b", "3.0")}, diamond());
  EXPECT_TRUE(
      Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kPreferredVersion).empty());
  EXPECT_TRUE(Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kSemVer).empty());
}

TEST(Conflict, EvictedVersionIsAConflictRecord) {
  const Resolution r = resolve({dep("app", "a", "1.0"), dep("app", "b", "3.0")}, diamond());
  const std::vector<Conflict::Conflicted> found =
      Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kPreferredVersion);
  ASSERT_EQ(found.size(), 1u);
  const Conflict c = found[0].conflict();
  // 2.0 is the version kept and 1.0 the one app:a asked for. The last two arguments are the
  // dependee and its own constraint, which happens to be 1.0 as well.
  EXPECT_EQ(
      c, Conflict(mod("grp", "lib"), Version("2.0"), vc("1.0"), false, mod("app", "a"), vc("1.0")));
  // The constraint texts are taken from the constraints themselves, so this pins the shape of the
  // record and not how a constraint prints.
  EXPECT_EQ(c.toString(), "Conflict(grp:lib, Version(2.0), " +
                              c.wantedVersionConstraint().toString() + ", false, app:a, " +
                              c.dependeeVersionConstraint().toString() + ")");
  EXPECT_TRUE(c.toString().starts_with("Conflict(grp:lib, Version(2.0), VersionConstraint."));
  EXPECT_EQ(found[0].conflict(), c);
  EXPECT_EQ(found[0].toString(), "Conflicted(" + found[0].tree().toString() + ")");
}

TEST(Conflict, ReprWithAndWithoutColours) {
  const Resolution r = resolve({dep("app", "a", "1.0"), dep("app", "b", "3.0")}, diamond());
  const std::vector<Conflict::Conflicted> found =
      Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kPreferredVersion);
  ASSERT_EQ(found.size(), 1u);
  // The tree reads from the conflict up to its cause. app:a:1.0 stands twice because it is itself
  // declared at the root: the inner line is that declaration.
  EXPECT_EQ(found[0].repr(Print::Colors::plain()),
            "\ngrp:lib:2.0 (1.0 wanted)\n"
            "└─ app:a:1.0 wants grp:lib:1.0\n"
            "   └─ app:a:1.0");
  // Red (code 31) marks the retained version and the unmet wish, each closed by a reset. Without
  // the escapes the text equals the plain one.
  EXPECT_EQ(found[0].repr(Print::Colors::colored()),
            "\ngrp:lib:\x1b[31m2.0\x1b[0m (1.0 wanted)\n"
            "└─ app:a:1.0 \x1b[31mwants grp:lib:1.0\x1b[0m\n"
            "   └─ app:a:1.0");
}

TEST(Conflict, RootDeclarationNotSatisfiedIsItsOwnConflict) {
  // The root asks for 1.0, a dependency pulls 2.0 in and wins.
  const std::vector<Project> projects = {projectOf("app", "a", "1.0", {dep("grp", "lib", "2.0")}),
                                         projectOf("grp", "lib", "1.0"),
                                         projectOf("grp", "lib", "2.0")};
  const Resolution r = resolve({dep("grp", "lib", "1.0"), dep("app", "a", "1.0")}, projects);
  const std::vector<Conflict::Conflicted> found =
      Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kSemVer);
  // app:a gets the 2.0 it asked for, so only the root's own request for 1.0 is unmet. No project
  // stands behind that request, so the dependee is grp:lib itself.
  ASSERT_EQ(found.size(), 1u);
  const Conflict c = found[0].conflict();
  EXPECT_EQ(c.module(), mod("grp", "lib"));
  EXPECT_EQ(c.dependeeModule(), mod("grp", "lib"));
  EXPECT_EQ(c.wantedVersionConstraint(), vc("1.0"));
  EXPECT_EQ(c.version0(), Version("2.0"));
}

TEST(Conflict, ExcludedDependeesAreMarkedInTheText) {
  // app:a reaches d:d directly and also through f:f, where an exclusion cuts it off. The direct
  // edge keeps d:d in the resolution, so its wish for m:m:1 can clash with the 2 wanted by app:c.
  const std::vector<Project> projects = {
      projectOf("app", "a", "1",
                {dep("f", "f", "1", "", core::testing::excl({{"d", "d"}})), dep("d", "d", "1")}),
      projectOf("f", "f", "1", {dep("d", "d", "1")}),
      projectOf("d", "d", "1", {dep("m", "m", "1")}),
      projectOf("app", "c", "1", {dep("m", "m", "2")}),
      projectOf("m", "m", "1"),
      projectOf("m", "m", "2")};
  const Resolution r = resolve({dep("app", "a", "1"), dep("app", "c", "1")}, projects);
  const std::vector<Conflict::Conflicted> found =
      Conflict::conflicted(r, Exclusions::kListed, Compatibility::kPreferredVersion);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].repr(Print::Colors::plain()),
            "\nm:m:2 (1 wanted)\n"
            "└─ d:d:1 wants m:m:1\n"
            "   ├─ app:a:1\n"
            "   │  └─ app:a:1\n"
            "   └─ (excluded by) f:f:1\n"
            "      └─ app:a:1\n"
            "         └─ app:a:1");
  // Yellow (code 33) covers the bracketed words only; the module after them stays uncoloured.
  EXPECT_NE(found[0].repr(Print::Colors::colored()).find("\x1b[33m(excluded by)\x1b[0m f:f:1"),
            std::string::npos);
  // Without the exclusions the excluded edge does not exist.
  const std::vector<Conflict::Conflicted> plain =
      Conflict::conflicted(r, Exclusions::kSkipped, Compatibility::kPreferredVersion);
  // The conflict over m:m remains, as the direct edge from app:a still leads to d:d. Only the
  // branch through f:f goes.
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].repr(Print::Colors::plain()).find("excluded"), std::string::npos);
}

}  // namespace
}  // namespace darezeva::graph
