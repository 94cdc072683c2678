/*
 * Checks how withDependencyManagement completes a project from the projects cached in a
 * Resolution. Completion substitutes properties in the version and packaging, merges the project's
 * entries with those of active profiles and of the cached parent, and turns managed entries and
 * imported BOMs into overrides. Each test puts the parents and BOMs to be found into a state with
 * cached, then passes the project under test to that state. Dependency lists are compared in order
 * through printed, because the order of own and inherited entries is part of the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/engine_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Dereferences asConfiguration() without a check, so each entry must stand under a configuration.
// The text leaves out the organization and the classifier; a test that depends on one of them has
// to look at the entry itself.
std::vector<std::string> printed(const Entries& entries) {
  std::vector<std::string> out;
  for (const auto& [variant, d] : entries) {
    out.push_back(variant.asConfiguration()->value() + " " + d.module().name().value() + ":" +
                  d.versionConstraint().asString());
  }
  return out;
}

// Entries of one list do not replace each other: b stays both under compile and under test. Only a
// later list pushes out an entry of an earlier one.
TEST(AddDependencies, LaterListsReplaceEarlierOnesByKey) {
  const Entries project = {entry("compile", dep("org", "a", "1")),
                           entry("compile", dep("org", "b", "1")),
                           entry("test", dep("org", "b", "2"))};
  const Entries first = {entry("compile", dep("org", "a", "p1")),
                         entry("compile", dep("org", "c", "p1"))};
  const Entries second = {entry("compile", dep("org", "c", "p2"))};
  EXPECT_EQ(printed(Resolution::addDependencies({project})),
            (std::vector<std::string>{"compile a:1", "compile b:1", "test b:2"}));
  // The last list comes out first. c:p2 replaces c:p1 of the list before it, a:p1 replaces the
  // project's a:1, and the two entries of b, which no later list names, close the result.
  EXPECT_EQ(printed(Resolution::addDependencies({project, first, second})),
            (std::vector<std::string>{"compile c:p2", "compile a:p1", "compile b:1", "test b:2"}));
}

TEST(WithDependencyManagement, AProjectAloneLosesItsImportsAndGainsItsOverrides) {
  // The BOM carries finished overrides, but its version for x is still a reference. It has to
  // become 5, the BOM's version; read against the importing project it would give 1.2.
  const Project bom =
      project("org", "bom", "5")
          .withOverrides(managed({{key("org", "x"), values("", "${project.version}")}}));
  // Two references need the project's own properties: ${rev} gives version 1.2 and ${kind} gives
  // packaging bundle. The import of the BOM stands among the plain dependencies, not the managed
  // ones, and must be honoured there too.
  const Project p = project("org", "p", "${rev}")
                        .withProperties({{"rev", "1.2"}, {"kind", "bundle"}})
                        .withPackagingOpt(Type("${kind}"))
                        .withDependencies0({entry("compile", dep("org", "a", "1")),
                                            entry("import", dep("org", "bom", "5"))})
                        .withDependencyManagement0({entry("compile", dep("org", "m", "3"))});
  const Project done = cached({bom}).withDependencyManagement(p);
  EXPECT_EQ(done.version0().repr(), "1.2");
  EXPECT_EQ(done.packagingOpt()->value(), "bundle");
  // The import entry is used up by the import, so only a remains. The managed list is emptied as
  // well, since its entry m now lives in the overrides.
  EXPECT_EQ(printed(done.dependencies0()), (std::vector<std::string>{"compile a:1"}));
  EXPECT_TRUE(done.dependencyManagement0().empty());
  EXPECT_EQ(done.properties(), p.properties());
  // Own entries first; the BOM's version is its own, not the importer's.
  EXPECT_EQ(done.overrides(), managed({{key("org", "m"), values("compile", "3")},
                                       {key("org", "x"), values("", "5")}}));

  // A reference that no property defines stays in the version as written instead of failing or
  // becoming empty.
  const Project undefined = project("org", "q", "${revision}");
  EXPECT_EQ(Resolution::apply().withDependencyManagement(undefined).version0().repr(),
            "${revision}");
}

// A project none of whose entries can import (each under a configuration as written, none
// "import") and whose version and packaging hold no reference keeps what it writes: its
// entries unsubstituted and in order, repeated keys included, then the cached parent's it
// does not replace; its version and packaging; its managed entries as overrides.
TEST(WithDependencyManagement, AProjectThatNeedsNoPropertiesKeepsWhatItWrites) {
  // The parent declares a, which the child also declares, and c, which it does not. Only c:p can
  // therefore be inherited.
  const Project parent = project("org", "parent", "1")
                             .withDependencies0({entry("compile", dep("org", "a", "p")),
                                                 entry("compile", dep("org", "c", "p"))});
  // The module a appears twice, under compile and under test, and both entries must survive. The
  // version ${v} would turn into 9 if the entries were substituted, because the property v is
  // defined on the project below.
  const Entries own = {entry("compile", dep("org", "a", "${v}")),
                       entry("test", dep("org", "a", "2")), entry("runtime", dep("org", "b", "1"))};
  struct Case {
    const char* name;
    std::optional<Type> packaging;
    bool parentCached;
    std::vector<std::string> dependencies;
  };
  // The expected text keeps ${v} literally, which is how the test shows that the entries were not
  // substituted.
  const std::vector<std::string> alone = {"compile a:${v}", "test a:2", "runtime b:1"};
  const std::vector<std::string> inherited = {"compile a:${v}", "test a:2", "runtime b:1",
                                              "compile c:p"};
  const Case cases[] = {
      {"no packaging, no parent", std::nullopt, false, alone},
      {"a packaging, no parent", Type("bundle"), false, alone},
      {"a packaging and a cached parent", Type("maven-plugin"), true, inherited},
      {"no packaging, a cached parent", std::nullopt, true, inherited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case names a parent. The "no parent" cases only leave it out of the cache, so they also
    // show that completion goes on without a parent it cannot find.
    Project p = withParent(project("org", "p", "1.0-x"), "org", "parent", "1")
                    .withProperties({{"v", "9"}})
                    .withDependencies0(own)
                    .withDependencyManagement0({entry("compile", dep("org", "m", "3"))});
    if (c.packaging) p = p.withPackagingOpt(c.packaging);
    const Resolution state = c.parentCached ? cached({parent}) : Resolution::apply();
    const Project done = state.withDependencyManagement(p);
    EXPECT_EQ(done.version0(), p.version0());
    EXPECT_EQ(done.packagingOpt(), c.packaging);
    EXPECT_EQ(printed(done.dependencies0()), c.dependencies);
    EXPECT_TRUE(done.dependencyManagement0().empty());
    // Managed entries become overrides in each of the cases, so skipping the substitution must not
    // skip this step.
    EXPECT_EQ(done.overrides(), managed({{key("org", "m"), values("compile", "3")}}));
  }
}

TEST(WithDependencyManagement, ProfilesReplaceTheProjectsEntriesByKey) {
  // Both active profiles set a, and the later one wins: a:1 becomes a:2 through "one" and a:3
  // through "two". The inactive profile's b:7 must have no effect. The BOM is imported from a
  // profile's managed entries, not from the project's own.
  const Project p = withProfiles(
      project("org", "p", "1")
          .withDependencies0(
              {entry("compile", dep("org", "a", "1")), entry("compile", dep("org", "b", "1"))}),
      {activeProfile("one", {{Configuration("compile"), dep("org", "a", "2")}}, {}, {}),
       activeProfile("two", {{Configuration("compile"), dep("org", "a", "3")}},
                     {{Configuration("import"), dep("org", "bom", "1")},
                      {Configuration("compile"), dep("org", "m", "9")}},
                     {{"x", "profile"}}),
       inactiveProfile("off", {{Configuration("compile"), dep("org", "b", "7")}}, {})});
  const Project bom =
      project("org", "bom", "1").withOverrides(managed({{key("org", "n"), values("", "4")}}));
  const Project done = cached({bom}).withDependencyManagement(p);
  EXPECT_EQ(printed(done.dependencies0()),
            (std::vector<std::string>{"compile a:3", "compile b:1"}));
  // The overrides join the active profile's own managed entry, m at 9, with what its import brings
  // in, n at 4. The import entry itself does not become an override.
  EXPECT_EQ(done.overrides(), managed({{key("org", "m"), values("compile", "9")},
                                       {key("org", "n"), values("", "4")}}));
  // The project writes no properties, so x can only come from the active profile.
  EXPECT_EQ(done.properties(), (Project::Properties{{"x", "profile"}}));
}

TEST(WithDependencyManagement, ParentDataFollowsTheProjectsOwn) {
  // The property x is set at both levels, to "grand" here and to "parent" below, so the results
  // show which level each step reads.
  const Project grand = project("org", "grand", "1").withProperties({{"x", "grand"}});
  const Project parent = withParent(project("org", "parent", "1"), "org", "grand", "1")
                             .withProperties({{"x", "parent"}, {"revision", "8"}})
                             .withDependencies0({entry("compile", dep("org", "a", "p"))})
                             .withOverrides(managed({{key("org", "m"), values("", "1.2")},
                                                     {key("org", "n"), values("", "1.0")}}));
  // The child defines neither revision nor x, so its version depends wholly on its ancestors. Its
  // managed entry for m leaves the version empty, while the one for n gives a version that
  // competes with the parent's.
  const Project child =
      withParent(project("org", "child", "${revision}-${x}"), "org", "parent", "1")
          .withDependencies0({entry("compile", dep("org", "a", "c"))})
          .withDependencyManagement0(
              {entry("compile", dep("org", "m", "")), entry("compile", dep("org", "n", "2.0"))});
  const Resolution state = cached({grand, parent});
  // The chain's properties as a map: the farther ancestor's value wins.
  const Project done = state.withDependencyManagement(child);
  // revision exists only in the parent and gives 8; x exists in both ancestors and gives "grand".
  // The completed properties checked below still hold the parent's x, so the two lookups follow
  // different rules and must not be merged into one.
  EXPECT_EQ(done.version0().repr(), "8-grand");
  // The child's entry of a key replaces the parent's.
  EXPECT_EQ(printed(done.dependencies0()), (std::vector<std::string>{"compile a:c"}));
  // The completed properties: the parent's (as completed), then the child's own.
  EXPECT_EQ(done.properties(), parent.properties());
  // The child's entry for m has no version, so the parent's 1.2 fills the gap. For n both sides
  // have one, and the child's 2.0 beats the parent's 1.0.
  EXPECT_EQ(done.overrides().get(key("org", "m"))->versionConstraint().asString(), "1.2");
  EXPECT_EQ(done.overrides().get(key("org", "n"))->versionConstraint().asString(), "2.0");
}

TEST(WithDependencyManagement, AChildsEntriesReplaceTheInheritedOnesOfTheirKeys) {
  // Gives a dependency a classifier and an empty type, which makes a second entry for module a
  // that differs from the first by its classifier only.
  const auto withClassifier = [](const Dependency& d, const std::string& classifier) {
    return d.withAttributes(Attributes::apply(Type::empty(), Classifier(classifier)));
  };
  // The grandparent's entries reach the child through the completed parent.
  const Project grand = project("org", "grand", "1")
                            .withDependencies0({entry("compile", dep("org", "d", "g")),
                                                entry("compile", dep("org", "e", "g"))});
  const Project parent =
      withParent(project("org", "parent", "1"), "org", "grand", "1")
          .withDependencies0({entry("compile", dep("org", "a", "p")),
                              entry("compile", dep("org", "b", "p")),
                              entry("compile", withClassifier(dep("org", "a", "p"), "tests")),
                              entry("compile", dep("org", "c", "p"))});
  // The configuration does not take part in the match: "provided a" pushes out the parent's
  // "compile a". c appears twice here, under compile and under test, and both must be kept.
  const Project child =
      withParent(project("org", "child", "1"), "org", "parent", "1")
          .withDependencies0(
              {entry("compile", dep("org", "c", "c1")), entry("provided", dep("org", "a", "c")),
               entry("test", dep("org", "c", "c2")), entry("compile", dep("org", "e", "c"))});
  // The inner call completes the parent with only the grandparent cached. The outer state then
  // holds that result, whose dependencies already include d:g and e:g. The order matters: the
  // child must meet the completed parent, not the one written above.
  const Resolution state = cached({grand, cached({grand}).withDependencyManagement(parent)});
  const Project done = state.withDependencyManagement(child);
  // Every entry of the child stays, repeated keys too; the inherited entries of those
  // keys go, another classifier being another key; the rest keep their order.
  EXPECT_EQ(printed(done.dependencies0()),
            (std::vector<std::string>{"compile c:c1", "provided a:c", "test c:c2", "compile e:c",
                                      "compile b:p", "compile a:p", "compile d:g"}));
  // printed shows only "compile a:p" for this entry. The classifier proves that the survivor is
  // the "tests" artifact and that the plain a was the one replaced.
  EXPECT_EQ(done.dependencies0()[5].second.publication().classifier().value(), "tests");
}

TEST(WithDependencyManagement, RepeatedManagedKeysComposeOnlyWithOverridesEnabled) {
  // Both entries have the same key. The first has no version and the second has 2.0, so composing
  // them gives 2.0.
  const Project p = project("org", "p", "1")
                        .withDependencyManagement0(
                            {entry("", dep("org", "m", "")), entry("", dep("org", "m", "2.0"))});
  EXPECT_EQ(Resolution::apply().withDependencyManagement(p).overrides(),
            managed({{key("org", "m"), values("", "2.0")}}));
  // With overrides disabled the result is empty, so even the 2.0 is not carried over.
  EXPECT_TRUE(Resolution::apply()
                  .withEnableDependencyOverrides(false)
                  .withDependencyManagement(p)
                  .overrides()
                  .isEmpty());
}

TEST(WithDependencyManagement, ImportsByPropertyAndStrictImportsAreGlobal) {
  const Project bom =
      project("org", "bom", "1").withOverrides(managed({{key("org", "n"), values("", "4")}}));
  // The configuration is recognised as an import only after substitution: ${scope} becomes
  // "import" through the project's property.
  const Project byProperty =
      project("org", "p", "1")
          .withProperties({{"scope", "import"}})
          .withDependencyManagement0({entry("${scope}", dep("org", "bom", "1"))});
  const Project done = cached({bom}).withDependencyManagement(byProperty);
  // Imported, and, compared as written, also kept among its own entries.
  EXPECT_EQ(done.overrides(), managed({{key("org", "bom"), values("${scope}", "1")},
                                       {key("org", "n"), values("", "4")}}));

  // The same BOM as above, but its entry endorses strict versions. The override it brings for n
  // then differs from the plain import only in the last argument of values, which turns from its
  // default to true.
  const Project strict =
      project("org", "s", "1")
          .withDependencyManagement0(
              {entry("import", dep("org", "bom", "1").withEndorseStrictVersions(true))});
  EXPECT_EQ(cached({bom}).withDependencyManagement(strict).overrides(),
            managed({{key("org", "n"), values("", "4", false, true)}}));
}

TEST(WithDependencyManagement, AProjectThatIsItsOwnParentCompletesAsIfItHadNone) {
  // The project names its own coordinates as its parent. Completion must not wait for that parent,
  // inherit from it or follow it round in a circle.
  const Project self = withParent(project("org", "self", "1"), "org", "self", "1")
                           .withProperties({{"v", "2"}})
                           .withDependencies0({entry("compile", dep("org", "a", "${v}"))});
  const Resolution state = Resolution::apply();
  // It asks for its own pair, which it never waits for, so the driver adds it at once.
  EXPECT_EQ(state.dependencyManagementRequirements0(self).size(), 1u);
  EXPECT_TRUE(state.dependencyManagementMissing0(self).empty());
  const Project done = state.withDependencyManagement(self);
  // The entry is there once, not doubled by inheritance, and keeps ${v} as written although v is
  // defined.
  EXPECT_EQ(printed(done.dependencies0()), (std::vector<std::string>{"compile a:${v}"}));
  EXPECT_EQ(done.properties(), self.properties());
  // Once cached, its chain of parents is still empty.
  const Resolution withSelf = cached({done});
  // The lookup can now find the named parent, which is the project itself. A walk that kept
  // following that link would not reach an end, so toVector returning at all is part of the check.
  EXPECT_TRUE(Resolution::parents(done, withSelf.projectCacheLookup()).toVector().empty());
}

}  // namespace
}  // namespace darezeva::core
