/*
 * Checks Resolution::merge0, which groups dependencies by module, reconciles the version
 * constraints of a group and returns the merged dependencies, the conflicts and the chosen
 * constraint per module. Forced versions and global overrides carried by other dependencies feed
 * into the same step, and the tests pin which of them wins. Most comparisons go through texts(),
 * which prints module and constraint, so results are compared as ordered lists. CountingRule shows
 * when the reconciliation rule is consulted at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"

namespace darezeva::core {
namespace {

using testing::dep;
using testing::key;
using testing::mod;
using testing::values;
using testing::vc;
using version::ConstraintReconciliation;

// A dependency carrying one global override entry for org:name at `version`.
Dependency withGlobalOverride(const Dependency& d, const std::string& org, const std::string& name,
                              const std::string& version) {
  // The last argument marks the entry as global, which lets it constrain org:name dependencies
  // elsewhere in the input and not just those below d.
  return d.withOverridesMap(Overrides::apply(
      DependencyManagement::Map{{key(org, name), values("", version, false, true)}}));
}

// Keeps the order and the repeats but drops fields such as the optional flag, so a test that cares
// about those must read the dependency itself.
std::vector<std::string> texts(const Resolution::Dependencies& dependencies) {
  std::vector<std::string> out;
  for (const Dependency& d : dependencies) {
    out.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
  }
  return out;
}

// A rule function that counts how often it is asked.
struct CountingRule {
  // Shared, because the function handed to merge0 may be copied: each copy holds this pointer and
  // adds to the one counter the test reads.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Resolution::Reconciliation function() const {
    // The lambda spells out its reference return type. Otherwise it would deduce a value, and the
    // ReconcilerByMod test, which compares addresses, could not hold.
    return Resolution::Reconciliation(
        [calls = calls](const Module&) -> const ConstraintReconciliation& {
          calls->fetch_add(1);
          return ConstraintReconciliation::Strict;
        });
  }
};

TEST(Merge0, EmptyInputGivesNothing) {
  const auto merged = Resolution::merge0({}, {}, std::nullopt, false);
  EXPECT_TRUE(merged.conflicts.empty());
  EXPECT_TRUE(merged.merged.empty());
  EXPECT_TRUE(merged.versions.empty());
}

TEST(Merge0, ReconcilesEachModuleOrReportsItsConflict) {
  struct Case {
    std::string name;
    Resolution::Dependencies input;
    std::vector<std::string> conflicts;
    std::vector<std::string> merged;
    std::vector<std::pair<std::string, std::string>> versions;
  };
  // Merging changes constraints and not the number of entries: 1.0 and 2.0 come back as two
  // entries at 2.0. A conflict lists the dependencies with the constraints they were written with
  // and leaves the module out of versions, while b:y still merges. A global override counts as one
  // more constraint, so 2.0 with 3.0 gives 3.0, and [1.0,2.0) with [5.0,6.0) fails although a
  // single dependency names a:x.
  const std::vector<Case> cases = {
      {"two versions: the greater wins",
       {dep("a", "x", "1.0"), dep("a", "x", "2.0")},
       {},
       {"a:x:2.0", "a:x:2.0"},
       {{"a:x", "2.0"}}},
      {"disjoint intervals conflict",
       {dep("a", "x", "[1.0,2.0)"), dep("b", "y", "3.0"), dep("a", "x", "[3.0,4.0)")},
       {"a:x:[1.0,2.0)", "a:x:[3.0,4.0)"},
       {"b:y:3.0"},
       {{"b:y", "3.0"}}},
      {"equal dependencies stay repeated",
       {dep("a", "x", "1.0"), dep("a", "x", "1.0")},
       {},
       {"a:x:1.0", "a:x:1.0"},
       {{"a:x", "1.0"}}},
      {"a global override joins the constraints",
       {withGlobalOverride(dep("o", "p", "1.0"), "a", "x", "3.0"), dep("a", "x", "2.0")},
       {},
       {"o:p:1.0", "a:x:3.0"},
       {{"o:p", "1.0"}, {"a:x", "3.0"}}},
      {"a global override that cannot be reconciled makes a single dependency a conflict",
       {withGlobalOverride(dep("o", "p", "1.0"), "a", "x", "[5.0,6.0)"),
        dep("a", "x", "[1.0,2.0)")},
       {"a:x:[1.0,2.0)"},
       {"o:p:1.0"},
       {{"o:p", "1.0"}}},
      {"overrides for a module nobody names add nothing",
       {withGlobalOverride(dep("o", "p", "1.0"), "z", "z", "9.0")},
       {},
       {"o:p:1.0"},
       {{"o:p", "1.0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings must give the same lists, so a row whose group order depends on the flag
    // cannot go into this table.
    for (const bool preserveOrder : {false, true}) {
      const auto result = Resolution::merge0(c.input, {}, std::nullopt, preserveOrder);
      EXPECT_EQ(texts(result.conflicts), c.conflicts);
      EXPECT_EQ(texts(result.merged), c.merged);
      std::vector<std::pair<std::string, std::string>> versions;
      // Copied in the order the container yields, so the order of the expected pairs in a row
      // counts too.
      for (const auto& [module, constraint] : result.versions) {
        versions.emplace_back(module.repr(), constraint.asString());
      }
      EXPECT_EQ(versions, c.versions);
    }
  }
}

TEST(Merge0, ASingleDependencyComesBackItselfWithoutAskingTheRule) {
  const CountingRule rule;
  const Dependency single = dep("a", "x", "[1.0,2.0)");
  const auto result = Resolution::merge0({single}, {}, rule.function(), false);
  ASSERT_EQ(result.merged.size(), 1u);
  // Identity, not equality: a lone dependency with no override is returned as it is instead of
  // being rebuilt.
  EXPECT_TRUE(result.merged.front().isSameInstance(single));
  EXPECT_EQ(result.versions.at(mod("a", "x")), single.versionConstraint());
  EXPECT_EQ(rule.calls->load(), 0);

  // With a second constraint the rule is asked once for the module, not once per dependency. Since
  // 1.5 lies in [1.0,2.0), both entries carry the joined constraint.
  const auto two = Resolution::merge0({single, dep("a", "x", "1.5")}, {}, rule.function(), false);
  EXPECT_EQ(rule.calls->load(), 1);
  EXPECT_EQ(texts(two.merged),
            (std::vector<std::string>{"a:x:[1.0,2.0)&1.5", "a:x:[1.0,2.0)&1.5"}));
}

TEST(Merge0, ForcedVersionsWinByModuleThenAnyOrganizationThenAnyName) {
  // a:b matches both *:b and a:*, and must get 2.0, which shows that a wildcard organization is
  // tried before a wildcard name. x:b also matches *:b, but the exact module comes first and gives
  // 1.0.
  const Resolution::ForceVersions forced = {
      {mod("x", "b"), vc("1.0")}, {mod("*", "b"), vc("2.0")}, {mod("a", "*"), vc("3.0")}};
  struct Case {
    Dependency input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {dep("x", "b", "9"), "x:b:1.0"}, {dep("y", "b", "9"), "y:b:2.0"},
      {dep("a", "b", "9"), "a:b:2.0"}, {dep("a", "c", "9"), "a:c:3.0"},
      {dep("q", "c", "9"), "q:c:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto result = Resolution::merge0({c.input}, forced, std::nullopt, false);
    EXPECT_EQ(texts(result.merged), (std::vector<std::string>{c.expected}));
  }
}

TEST(Merge0, AForcedModuleNeverConflictsAndIgnoresOverrides) {
  const CountingRule rule;
  const Resolution::ForceVersions forced = {{mod("a", "x"), vc("5.0")}};
  // Without forcing, a:x would fail twice over: its two intervals are disjoint, and the override
  // carried by o:p asks for [7,8).
  const Resolution::Dependencies input = {
      dep("a", "x", "[1.0,2.0)"), withGlobalOverride(dep("o", "p", "1.0"), "a", "x", "[7,8)"),
      dep("a", "x", "[3.0,4.0)").withOptional(true)};
  const auto result = Resolution::merge0(input, forced, rule.function(), true);
  EXPECT_TRUE(result.conflicts.empty());
  EXPECT_EQ(texts(result.merged), (std::vector<std::string>{"a:x:5.0", "a:x:5.0", "o:p:1.0"}));
  // Every other field stays as it was.
  EXPECT_TRUE(result.merged[1].optional());
  EXPECT_EQ(result.versions.at(mod("a", "x")).asString(), "5.0");
  // The rule is not asked although two dependencies name a:x, because the forced version replaces
  // reconciliation for that module.
  EXPECT_EQ(rule.calls->load(), 0);
}

TEST(Merge0, ModulesWithAttributesAreTheirOwnGroups) {
  const Module plain = mod("a", "x");
  const Module scala = Module::apply(Organization("a"), ModuleName("x"), {{"scalaVersion", "3"}});
  const Dependency onScala = Dependency::apply(scala, vc("[1.0,2.0)"));
  // The plain a:x is forced to 9.0, which must not leak into the group with attributes. That group
  // would conflict if the [5.0,6.0) override reached it; left alone, [1.0,2.0) and 1.5 agree.
  const Resolution::Dependencies input = {
      withGlobalOverride(dep("a", "x", "[5.0,6.0)"), "a", "x", "[5.0,6.0)"), onScala,
      Dependency::apply(scala, vc("1.5"))};
  // The override reaches a:x only; the module with attributes reconciles on its own.
  const auto result = Resolution::merge0(input, {{plain, vc("9.0")}}, std::nullopt, true);
  EXPECT_TRUE(result.conflicts.empty());
  EXPECT_EQ(texts(result.merged),
            (std::vector<std::string>{"a:x:9.0", "a:x;scalaVersion=3:[1.0,2.0)&1.5",
                                      "a:x;scalaVersion=3:[1.0,2.0)&1.5"}));
  // A forced version does apply to a module with attributes when its key has the same attributes.
  const auto forcedWithAttributes =
      Resolution::merge0({onScala}, {{scala, vc("4.0")}}, std::nullopt, false);
  EXPECT_EQ(texts(forcedWithAttributes.merged),
            (std::vector<std::string>{"a:x;scalaVersion=3:4.0"}));
}

TEST(Merge0, PreserveOrderListsGroupsByFirstAppearance) {
  // The second a:x comes after b:y in the input, yet it is listed with its group, at the place
  // where a:x first appeared.
  const Resolution::Dependencies input = {dep("a", "x", "1.0"), dep("b", "y", "1.0"),
                                          dep("a", "x", "1.1")};
  const auto result = Resolution::merge0(input, {}, std::nullopt, true);
  EXPECT_EQ(texts(result.merged), (std::vector<std::string>{"a:x:1.1", "a:x:1.1", "b:y:1.0"}));
}

TEST(Merge0, TheGreatestVersionDoesNotDependOnInputOrder) {
  // A strict cycle of the version order: each is below the next, the last below the first.
  std::vector<std::string> versions = {"1-0", "1-final-final-1", "1-final-0-M1"};
  // next_permutation visits all six orders only when it starts from the sorted one. This sort
  // compares plain text and has nothing to do with the version order.
  std::sort(versions.begin(), versions.end());
  std::optional<std::string> chosen;
  do {
    SCOPED_TRACE(versions[0] + " " + versions[1] + " " + versions[2]);
    Resolution::Dependencies input;
    for (const std::string& v : versions) input.push_back(dep("a", "x", v));
    const auto result = Resolution::merge0(input, {}, std::nullopt, false);
    ASSERT_EQ(result.versions.size(), 1u);
    const std::string got = result.versions.begin()->second.asString();
    // The first order sets the reference. The test does not say which of the three should win,
    // just that the other five orders agree with it.
    if (!chosen) chosen = got;
    EXPECT_EQ(got, *chosen);
  } while (std::next_permutation(versions.begin(), versions.end()));
}

// Compares addresses, so the function must return the shared rule object itself and not a copy of
// it.
TEST(ReconcilerByMod, TheFunctionOrTheDefaultRule) {
  EXPECT_EQ(&Resolution::reconcilerByMod(mod("a", "x"), std::nullopt),
            &ConstraintReconciliation::Default);
  const CountingRule rule;
  EXPECT_EQ(&Resolution::reconcilerByMod(mod("a", "x"), rule.function()),
            &ConstraintReconciliation::Strict);
}

}  // namespace
}  // namespace darezeva::core
