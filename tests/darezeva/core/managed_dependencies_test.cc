/*
 * Covers how dependencies turn into managed entries, how those entries are collected in a map, and
 * how an entry turns back into a dependency. Going in, a key is taken from the module and
 * publication and the values from the rest, then both are added to an ordered map with or without
 * composing. Going back, key and values together give an interned dependency. The tests lean on
 * the order of the map's entries as well as on their contents.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_management.h"
#include "darezeva/core/validation.h"
#include "model_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// An empty publication type counts as jar, so the first two cases get jar although none is set.
// The publication's name and extension take no part: the last case has the name "n" and its key is
// still o, n, pom.
TEST(ManagedDependencies, KeyFromADependency) {
  struct Case {
    Publication publication;
    Key expected;
  };
  const std::vector<Case> cases = {
      {Publication::empty(), key("o", "n", "jar", "")},
      {Publication::apply("", Type(), Extension(), Classifier("sources")),
       key("o", "n", "jar", "sources")},
      {Publication::apply("n", Type("pom"), Extension("pom"), Classifier()), key("o", "n", "pom")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publication.toString());
    const Dependency d = dep("o", "n", "1").withPublication(c.publication);
    EXPECT_EQ(Key::from(d), c.expected);
    // The key is reachable from the dependency itself too, and both ways have to agree.
    EXPECT_EQ(Key::from(d), d.depManagementKey());
  }
}

// The configuration of the values comes from the argument and not from the dependency: a selects
// compile, yet its values say test.
TEST(ManagedDependencies, ValuesIgnoreOverridesSelectorAndPublication) {
  const Dependency a = dep("o", "n", "1.0", "compile", excl({{"x", "*"}})).withOptional(true);
  // Differs from a in selector, publication and overrides, the three things that values leave out.
  const Dependency b =
      a.withVariantSelector(configSelector("runtime"))
          .withPublication(Publication::apply("p", Type("t"), Extension("e"), Classifier("c")))
          .withOverridesMap(Overrides::apply(DmMap{{key("o", "a"), values("", "1")}}));
  const Values va = Values::from(Configuration("test"), a);
  EXPECT_EQ(va, Values::from(Configuration("test"), b));
  EXPECT_EQ(va, values("test", "1.0", true, false, excl({{"x", "*"}})));
  // The constraint object is shared with the dependency rather than built again from its text.
  EXPECT_TRUE(va.versionConstraint().isSameInstance(a.versionConstraint()));

  // The entry is just the key and the values computed separately above, put together as a pair.
  const auto [k, v] = DependencyManagement::entry(Configuration("test"), a);
  EXPECT_EQ(k, a.depManagementKey());
  EXPECT_EQ(v, va);
}

// With composing off the first entry of a key stays untouched; with it on, later entries fill in
// what the first one leaves empty.
TEST(ManagedDependencies, AddDependencies) {
  const DmMap initial{{key("o", "x"), values("", "1")}};
  // Adding nothing hands back the very same map, even with composing on.
  EXPECT_TRUE(DependencyManagement::addDependencies(initial, {}, true).isSameInstance(initial));

  // The first two dependencies share a key because configuration and version are not part of it.
  // The first has no version, which is the gap composing can fill.
  const std::vector<DependencyManagement::ManagedDependency> managed = {
      {Configuration("compile"), dep("o", "n", "")},
      {Configuration("runtime"), dep("o", "n", "1.2")},
      {Configuration(""), dep("o", "other", "3")},
  };
  const DmMap kept = DependencyManagement::addDependencies(DmMap::empty(), managed, false);
  EXPECT_EQ(*kept.find(key("o", "n")), values("compile", ""));
  const DmMap composed = DependencyManagement::addDependencies(DmMap::empty(), managed, true);
  // The configuration stays compile as it was already set, and only the empty version is taken
  // from the second dependency, giving compile with 1.2.
  EXPECT_EQ(*composed.find(key("o", "n")), values("compile", "1.2"));
  EXPECT_EQ(composed.size(), 2u);
  EXPECT_EQ(composed.begin()->first, key("o", "n"));
}

// Over a map that already holds entries: a key it holds keeps its entry, completed by the
// dependency's only when composing; new keys follow the map's, in the dependencies' order.
TEST(ManagedDependencies, AddDependenciesOverAMap) {
  // Each held entry has one gap: the first lacks a configuration, the second a version.
  const DmMap initial{{key("o", "held"), values("", "1")}, {key("o", "other"), values("test", "")}};
  // Held and other meet entries already in the map, while new comes twice in this list, so a later
  // duplicate has to give way to an earlier dependency as well.
  const std::vector<DependencyManagement::ManagedDependency> managed = {
      {Configuration("compile"), dep("o", "new", "2")},
      {Configuration("runtime"), dep("o", "held", "9", "", excl({{"x", "*"}}))},
      {Configuration(""), dep("o", "other", "3").withOptional(true)},
      {Configuration("test"), dep("o", "new", "5")},
      {Configuration(""), dep("o", "last", "4")},
  };
  struct Case {
    bool compose;
    std::vector<std::pair<Key, Values>> expected;
  };
  // When composing, held takes runtime and the exclusion but keeps version 1 over 9, and other
  // keeps test but takes version 3 and becomes optional. The second new, at version 5, changes
  // nothing since configuration and version were already set.
  const std::vector<Case> cases = {
      {false,
       {{key("o", "held"), values("", "1")},
        {key("o", "other"), values("test", "")},
        {key("o", "new"), values("compile", "2")},
        {key("o", "last"), values("", "4")}}},
      {true,
       {{key("o", "held"), values("runtime", "1", false, false, excl({{"x", "*"}}))},
        {key("o", "other"), values("test", "3", true)},
        {key("o", "new"), values("compile", "2")},
        {key("o", "last"), values("", "4")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compose);
    const DmMap made = DependencyManagement::addDependencies(initial, managed, c.compose);
    // Copied into a vector so that the comparison covers the order of the entries too.
    std::vector<std::pair<Key, Values>> entries(made.begin(), made.end());
    EXPECT_EQ(entries, c.expected);
    // The same as adding the entries one by one.
    std::vector<DependencyManagement::Entry> one;
    for (const auto& [config, dependency] : managed) {
      one.push_back(DependencyManagement::entry(config, dependency));
    }
    // Printed forms are compared, which again makes the order count.
    EXPECT_EQ(made.toString(), DependencyManagement::add(initial, one, c.compose).toString());
    // The map given is left as it was.
    EXPECT_EQ(initial.size(), 2u);
    EXPECT_EQ(*initial.find(key("o", "held")), values("", "1"));
  }
}

// The managed configuration becomes the selector, and the key's type and classifier become a
// publication with no name or extension. Transitive, empty overrides and unendorsed strict
// versions are what the values do not supply.
TEST(ManagedDependencies, FakeDependency) {
  const Values v = values("compile", "1.0", true, true, excl({{"x", "*"}}));
  const Dependency d = v.fakeDependency(key("org", "lib", "test-jar", "tests"));
  EXPECT_TRUE(d.module().isSameInstance(mod("org", "lib")));
  EXPECT_EQ(d.versionConstraint().asString(), "1.0");
  EXPECT_EQ(d.variantSelector(), configSelector("compile"));
  EXPECT_EQ(d.minimizedExclusions(), excl({{"x", "*"}}));
  EXPECT_TRUE(d.publication().isSameInstance(
      Publication::apply("", Type("test-jar"), Extension(), Classifier("tests"))));
  EXPECT_TRUE(d.optional());
  EXPECT_TRUE(d.transitive());
  EXPECT_TRUE(d.overridesMap().isSameInstance(Overrides::empty()));
  EXPECT_FALSE(d.endorseStrictVersions());
  // Interned: the same entry gives the same dependency.
  EXPECT_TRUE(d.isSameInstance(v.fakeDependency(key("org", "lib", "test-jar", "tests"))));
  // The global flag does not reach the dependency.
  EXPECT_TRUE(
      d.isSameInstance(v.withGlobal(false).fakeDependency(key("org", "lib", "test-jar", "tests"))));

  // A slash is rejected in the version as well as in the organisation, so a managed entry with
  // either one cannot become a dependency.
  EXPECT_THROW((void)values("", "1/2").fakeDependency(key("o", "n")), AssertionError);
  EXPECT_THROW((void)values("", "1").fakeDependency(key("o/p", "n")), AssertionError);
}

}  // namespace
}  // namespace darezeva::core
