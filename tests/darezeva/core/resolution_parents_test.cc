/*
 * Checks how a Resolution walks a project's parents and works out which projects must be fetched
 * before its dependency management is known. Resolution::parents gives a lazy chain read from the
 * project cache, and isImport decides which entries bring in another project's management. On top
 * of these, dependencyManagementRequirements0 names what a project needs directly, and
 * dependencyManagementMissing0 follows cached projects to what is still unfetched. States are
 * built with the cached() and failed() helpers, and a failed pair counts as settled, so nothing
 * waits for it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/engine_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Returns a sorted set of texts such as org:bom:7, so the expectations do not depend on the order
// in which requirements are found.
std::set<std::string> printed(const Resolution::ModuleVersionSet& pairs) {
  std::set<std::string> out;
  for (const auto& [module, constraint] : pairs)
    out.insert(module.repr() + ":" + constraint.asString());
  return out;
}

// Iterating is what drives the parent lookups, so calling this walks the chain to its end.
std::vector<std::string> names(const ParentChain& chain) {
  std::vector<std::string> out;
  for (const Project& p : chain) out.push_back(p.module().name().value());
  return out;
}

// The version is a placeholder so that the result shows which properties were in reach: 7 comes
// from the parent, 3 from the project itself, 9 from an active profile, and the raw text stays
// when nothing defines it.
const Dependency kBom = dep("org", "bom", "${bom.version}");

// c names org:d as its parent, but d is not in the cache, so the chain from a ends at c and the
// chain from c is empty.
TEST(Parents, NearestFirstEndingAtTheFirstParentNotCached) {
  const Project a = withParent(project("org", "a", "1"), "org", "b", "1");
  const Project b = withParent(project("org", "b", "1"), "org", "c", "1");
  const Project c = withParent(project("org", "c", "1"), "org", "d", "1");
  const Resolution state = cached({a, b, c});
  EXPECT_EQ(names(Resolution::parents(a, state.projectCacheLookup())),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(names(Resolution::parents(c, state.projectCacheLookup())).empty());
  EXPECT_TRUE(
      names(Resolution::parents(project("org", "x", "1"), state.projectCacheLookup())).empty());
}

TEST(Parents, LooksUpOneParentPerStepOfTheWalk) {
  const Project a = withParent(project("org", "a", "1"), "org", "b", "1");
  const Project b = withParent(project("org", "b", "1"), "org", "c", "1");
  const Project c = project("org", "c", "1");
  const Resolution state = cached({a, b, c});
  int lookups = 0;
  // The function captures lookups and state by reference and is called while the chain is
  // iterated, so both must outlive the chain.
  const ParentChain chain = Resolution::parents(a, [&](const ModuleVersion& pair) {
    ++lookups;
    return state.projectCacheLookup()(pair);
  });
  // Building the chain looks nothing up. begin() fetches b and the first increment fetches c, one
  // lookup for each project reached.
  EXPECT_EQ(lookups, 0);
  auto it = chain.begin();
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(it->module().name().value(), "b");
  ++it;
  EXPECT_EQ(lookups, 2);
  // c names no parent, so this step arrives at the end.
  ++it;
  EXPECT_TRUE(it == chain.end());
}

// The starting project counts as part of the chain. From a the walk reaches b, whose parent is a
// again, and stops. From c it reaches a and b, and stops before a second a. A project that is its
// own parent has no parents at all.
TEST(Parents, StopsBeforeAPairAlreadyInTheChain) {
  const Project self = withParent(project("org", "self", "1"), "org", "self", "1");
  const Project a = withParent(project("org", "a", "1"), "org", "b", "1");
  const Project b = withParent(project("org", "b", "1"), "org", "a", "1");
  const Project c = withParent(project("org", "c", "1"), "org", "a", "1");
  const Resolution state = cached({self, a, b, c});
  EXPECT_TRUE(names(Resolution::parents(self, state.projectCacheLookup())).empty());
  EXPECT_EQ(names(Resolution::parents(a, state.projectCacheLookup())),
            (std::vector<std::string>{"b"}));
  EXPECT_EQ(names(Resolution::parents(c, state.projectCacheLookup())),
            (std::vector<std::string>{"a", "b"}));
}

TEST(Parents, DeepChainWalksOnceAndStopsAtAFarRepeat) {
  // p0 -> p1 -> ... -> p<n-1> -> p<n/2>: the repeat is far from the start and far from the
  // walk's last pair.
  constexpr int kDepth = 3000;
  const auto name = [](int i) { return "p" + std::to_string(i); };
  std::vector<Project> projects;
  for (int i = 0; i < kDepth; ++i) {
    // The last project, p2999, points back to p1500 instead of onwards, which closes a loop that
    // leaves out the first half.
    const int parent = i + 1 < kDepth ? i + 1 : kDepth / 2;
    projects.push_back(withParent(project("org", name(i), "1"), "org", name(parent), "1"));
  }
  const Resolution state = cached(projects);
  int lookups = 0;
  const ParentChain chain = Resolution::parents(projects[0], [&](const ModuleVersion& pair) {
    ++lookups;
    return state.projectCacheLookup()(pair);
  });
  std::vector<std::string> expected;
  // From p0 the walk must list p1 to p2999 once each, 2999 names, and stop when p2999 names p1500.
  for (int i = 1; i < kDepth; ++i) expected.push_back(name(i));
  EXPECT_EQ(names(chain), expected);
  // One lookup per parent reached; the repeat is told without one.
  EXPECT_EQ(lookups, kDepth - 1);
}

TEST(IsImport, ConfigurationOrAttributesEquivalentToImport) {
  // The two matcher sets use the same attribute key and differ in the value matched, so the
  // platform value alone decides the attribute rows below.
  VariantSelector::Matchers platform = {{"org.gradle.category", VariantMatcher::equalsPlatform()}};
  VariantSelector::Matchers library = {{"org.gradle.category", VariantMatcher::equalsLibrary()}};
  const Dependency plain = dep("org", "m", "1");
  const Dependency byPlatform =
      plain.withVariantSelector(VariantSelector::AttributesBased(platform));
  const Dependency byLibrary = plain.withVariantSelector(VariantSelector::AttributesBased(library));
  struct Case {
    const char* name;
    Variant variant;
    Dependency dependency;
    bool expected;
  };
  // For a configuration variant the name decides and the selector is ignored: import stays an
  // import even with a library selector. For an attributes variant the selector decides, and a
  // dependency with a plain configuration selector is not an import.
  const std::vector<Case> cases = {
      {"import configuration", cfg("import"), plain, true},
      {"compile configuration", cfg("compile"), plain, false},
      {"import configuration, attribute selector", cfg("import"), byLibrary, true},
      {"attributes with a configuration selector", Variant::Attributes("api"), plain, false},
      {"attributes with a platform selector", Variant::Attributes("api"), byPlatform, true},
      {"attributes with a library selector", Variant::Attributes("api"), byLibrary, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolution::isImport(c.variant, c.dependency), c.expected);
  }
}

TEST(DependencyManagementRequirements0, AConfigurationThatAFarParentMakesImportIsRequired) {
  // c -> b -> a; only a defines the property, so the whole chain is read.
  const Project a = project("org", "a", "1").withProperties({{"scope", "import"}});
  const Project b = withParent(project("org", "b", "1"), "org", "a", "1");
  // ${scope} becomes import only after reading through b to a. The compile entry for org:m shows
  // that ordinary dependencies are not required.
  const Project byProperty = withParent(project("org", "c", "1"), "org", "b", "1")
                                 .withDependencies0({entry("${scope}", dep("org", "bom", "4")),
                                                     entry("compile", dep("org", "m", "1"))});
  // The same BOM under compile, with the same parents, must not be required.
  const Project plain = withParent(project("org", "d", "1"), "org", "b", "1")
                            .withDependencies0({entry("compile", dep("org", "bom", "4"))});
  const Resolution state = cached({a, b});
  EXPECT_EQ(printed(state.dependencyManagementRequirements0(byProperty)),
            (std::set<std::string>{"org:bom:4"}));
  EXPECT_TRUE(state.dependencyManagementRequirements0(plain).empty());
  // Both parents are cached and the BOM is not, so what is missing equals what is required.
  EXPECT_EQ(printed(state.dependencyManagementMissing0(byProperty)),
            (std::set<std::string>{"org:bom:4"}));
}

TEST(DependencyManagementRequirements0, ParentFirstThenImportsReadWithProperties) {
  const Project parent =
      project("org", "parent", "1").withProperties({{"bom.version", "7"}, {"x", "parent"}});
  const Project child = withParent(project("org", "child", "1"), "org", "parent", "1")
                            .withDependencyManagement0(
                                {entry("import", kBom), entry("compile", dep("org", "m", "1"))})
                            .withProperties({{"x", "child"}});
  // Uses the same import as child but defines bom.version itself, so it can still be resolved when
  // the parent has failed.
  const Project orphan = withParent(project("org", "orphan", "1"), "org", "parent", "1")
                             .withDependencyManagement0({entry("import", kBom)})
                             .withProperties({{"bom.version", "3"}});
  // The inactive profile imports org:off, which must not turn up among the requirements.
  const Project activeImport = withProfiles(
      project("org", "p", "1"),
      {activeProfile("on", {}, {{Configuration("import"), dep("org", "on", "1")}}, {}),
       inactiveProfile("off", {{Configuration("import"), dep("org", "off", "1")}}, {})});
  const Project inDependencies =
      project("org", "d", "1").withDependencies0({entry("import", dep("org", "bom", "2"))});
  const Project profileProperty =
      withProfiles(project("org", "pp", "1").withDependencyManagement0({entry("import", kBom)}),
                   {activeProfile("on", {}, {}, {{"bom.version", "9"}})});
  struct Case {
    const char* name;
    Resolution state;
    Project project;
    std::set<std::string> expected;
  };
  // While the parent is unknown it is the sole requirement, because the version of the import may
  // depend on its properties. Once it is cached, ${bom.version} reads as 7. Once it has failed it
  // is no longer waited for and the project's own properties must do: orphan gets 3, while child
  // keeps the unresolved text in its requirement.
  const std::vector<Case> cases = {
      {"nothing", Resolution::apply(), project("org", "n", "1"), {}},
      {"parent unknown: the parent alone", Resolution::apply(), child, {"org:parent:1"}},
      {"parent cached: version from the parent", cached({parent}), child, {"org:bom:7"}},
      {"parent failed: own properties only",
       failed(Resolution::apply(), {ownPair(parent)}),
       orphan,
       {"org:bom:3"}},
      {"parent failed, reference undefined",
       failed(Resolution::apply(), {ownPair(parent)}),
       child,
       {"org:bom:${bom.version}"}},
      {"active profile only", Resolution::apply(), activeImport, {"org:on:1"}},
      {"import among the dependencies", Resolution::apply(), inDependencies, {"org:bom:2"}},
      {"version from an active profile's property",
       Resolution::apply(),
       profileProperty,
       {"org:bom:9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed(c.state.dependencyManagementRequirements0(c.project)), c.expected);
  }
}

TEST(DependencyManagementMissing0, WalksThroughCachedProjectsOnce) {
  // A project that names itself as parent must not wait for itself, or it could never be
  // completed.
  const Project self = withParent(project("org", "self", "1"), "org", "self", "1");
  // A cached parent was completed when it entered the cache: the child reads only its
  // own import entries, not those the parent still names.
  const Project parent = project("org", "parent", "1")
                             .withDependencyManagement0({entry("import", dep("org", "b1", "1"))});
  const Project child = withParent(project("org", "child", "1"), "org", "parent", "1");
  // Two cached projects importing each other, and both an unknown one.
  const Project x = project("org", "x", "1")
                        .withDependencyManagement0({entry("import", dep("org", "y", "1")),
                                                    entry("import", dep("org", "z", "1"))});
  const Project y = project("org", "y", "1")
                        .withDependencyManagement0({entry("import", dep("org", "x", "1")),
                                                    entry("import", dep("org", "z", "1"))});
  // From root the walk goes through cached x to y and z, then through y back to x, which was
  // already seen, and to z again. gone is known to have failed, so org:z:1 is the single pair left
  // to fetch, reported once.
  const Project root = project("org", "root", "1")
                           .withDependencyManagement0({entry("import", dep("org", "x", "1")),
                                                       entry("import", dep("org", "gone", "1"))});
  const Resolution state = failed(cached({parent, x, y}), {pairOf("org", "gone", "1")});
  struct Case {
    const char* name;
    Project project;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"own parent", self, {}},
      {"nothing required", project("org", "n", "1"), {}},
      {"a cached parent's own imports", child, {}},
      {"through a ring of cached imports, failed ones known", root, {"org:z:1"}},
      {"unknown parent", withParent(project("org", "c2", "1"), "org", "p2", "1"), {"org:p2:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed(state.dependencyManagementMissing0(c.project)), c.expected);
  }
}

TEST(DependencyManagementMissing0, ImportsWaitThroughNestedMissingStates) {
  // The child's import names its version by a property of its parent, and the BOM itself
  // imports another one: each fetch reveals what to wait for next.
  const Project parent = project("org", "parent", "1").withProperties({{"bom.version", "7"}});
  const Project child = withParent(project("org", "child", "1"), "org", "parent", "1")
                            .withDependencyManagement0({entry("import", kBom)});
  const Project bom = project("org", "bom", "7")
                          .withDependencyManagement0({entry("import", dep("org", "inner", "2"))});
  const Project inner = project("org", "inner", "2");

  Resolution state = Resolution::apply();
  // The project is completed against the state as it is at that moment, so its parent and imports
  // have to be settled before it is added.
  const auto add = [&](const Project& p) {
    state = cached(state, {state.withDependencyManagement(p)});
  };
  // The BOM is not reported yet: its version is defined in the parent, which has not been fetched.
  EXPECT_EQ(printed(state.dependencyManagementMissing0(child)),
            (std::set<std::string>{"org:parent:1"}));
  add(parent);
  EXPECT_EQ(printed(state.dependencyManagementMissing0(child)),
            (std::set<std::string>{"org:bom:7"}));
  // The BOM waits for its own import, and so does the child, through the cached BOM only.
  EXPECT_EQ(printed(state.dependencyManagementMissing0(bom)),
            (std::set<std::string>{"org:inner:2"}));
  // A failure settles the pair just as a fetch would, so the BOM has nothing left to wait for and
  // can be completed.
  state = failed(state, {pairOf("org", "inner", "2")});
  EXPECT_TRUE(state.dependencyManagementMissing0(bom).empty());
  add(bom);
  EXPECT_TRUE(state.dependencyManagementMissing0(child).empty());
  // Had the inner import not failed, the child would wait for it through the cached BOM.
  Resolution waiting = cached(Resolution::apply(), {parent, bom});
  // Here the BOM was put into the cache as written, still naming inner, and the child finds that
  // import by walking through it. Caching inner then clears the wait.
  EXPECT_EQ(printed(waiting.dependencyManagementMissing0(child)),
            (std::set<std::string>{"org:inner:2"}));
  waiting = cached(waiting, {inner});
  EXPECT_TRUE(waiting.dependencyManagementMissing0(child).empty());
}

}  // namespace
}  // namespace darezeva::core
