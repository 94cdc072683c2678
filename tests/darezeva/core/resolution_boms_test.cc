/*
 * Checks how a Resolution takes managed versions from BOM projects: which configurations of a BOM
 * are imported, how several BOMs are merged, when all of them count as present, and how the merged
 * entries reach the dependencies of a root. The helpers put BOM projects into the project cache,
 * and withBoms() names the ones to use, so a test normally needs both steps. The order given to
 * withBoms() matters, because earlier BOMs take precedence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/engine_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// An empty configuration is the default here; the configuration table below shows that it imports
// the same entries as "default(runtime)".
BomDependency bomOf(const std::string& name, const std::string& version,
                    const std::string& config = "") {
  return BomDependency(mod("org", name), vc(version), Configuration(config), false);
}

// A BOM whose "default" extends "runtime", which extends "compile".
Project bomProject(const std::string& name, const Overrides& overrides) {
  // The version is fixed at 2, so a reference made with bomOf() has to ask for "2" unless the test
  // changes the project's version. The "test" configuration stands outside the chain of the other
  // three.
  return project("org", name, "2")
      .withConfigurations({{Configuration("default"), {Configuration("runtime")}},
                           {Configuration("runtime"), {Configuration("compile")}},
                           {Configuration("compile"), {}},
                           {Configuration("test"), {}}})
      .withOverrides(overrides);
}

TEST(Boms, NoBomsAnywhere) {
  const Resolution state = Resolution::apply();
  EXPECT_TRUE(state.globalBomModuleVersions().empty());
  EXPECT_TRUE(state.allBomModuleVersions().empty());
  EXPECT_TRUE(state.hasAllBoms());
  EXPECT_TRUE(state.bomDepMgmtOverrides().isEmpty());
  EXPECT_TRUE(state.bomEntries({}).isEmpty());
}

TEST(Boms, ConfigurationsIncludedByTheImportedOne) {
  // Each entry is named after its configuration; "any" has none and is therefore imported in every
  // case.
  const Overrides overrides = managed({{key("org", "any"), values("", "1")},
                                       {key("org", "rt"), values("runtime", "1")},
                                       {key("org", "cp"), values("compile", "1")},
                                       {key("org", "ts"), values("test", "1")}});
  const Resolution state = cached({bomProject("bom", overrides)});
  struct Case {
    const char* config;
    std::vector<std::string> imported;
  };
  // From "default" the chain reaches runtime and compile, which gives any, rt and cp. From
  // "compile" it goes no further, so rt drops out. An unknown configuration is no error and still
  // brings in "any".
  const std::vector<Case> cases = {
      {"", {"any", "rt", "cp"}},  {"default(runtime)", {"any", "rt", "cp"}},
      {"compile", {"any", "cp"}}, {"test", {"any", "ts"}},
      {"unknown", {"any"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    std::vector<std::string> names;
    const Overrides imported = state.bomEntries({bomOf("bom", "2", c.config)});
    // The names are compared in the map's own order, which must be the order of declaration: "rt"
    // comes before "cp".
    for (const auto& [k, v] : imported.toMap()) {
      names.push_back(k.name().value());
    }
    EXPECT_EQ(names, c.imported);
  }
}

TEST(Boms, EarlierBomsWinAndVersionsTakeTheBomsProperties) {
  const Project first =
      bomProject("first", managed({{key("org", "m"), values("", "")},
                                   {key("org", "n"), values("", "${project.version}")}}));
  const Project firstWithExclusion = first.withOverrides(
      managed({{key("org", "m"), values("", "", false, false, excl({{"org", "x"}}))},
               {key("org", "n"), values("", "${project.version}")}}));
  const Project second =
      bomProject("second",
                 managed({{key("org", "m"), values("", "7")}, {key("org", "n"), values("", "8")}}))
          .withVersion0(version::Version("3"));
  // Both BOMs manage m and n, so the order of this list decides which entry takes precedence.
  const Resolution state =
      cached({firstWithExclusion, second}).withBoms({bomOf("first", "2"), bomOf("second", "3")});
  const Overrides merged = state.bomDepMgmtOverrides();
  // The first BOM wins over the "8" of the second, and its placeholder is filled with that BOM's
  // own version, 2.
  EXPECT_EQ(merged.get(key("org", "n"))->versionConstraint().asString(), "2");
  // The merge works within an entry: the first BOM leaves the version of m empty, so "7" comes
  // from the second, while the exclusion of the first is kept.
  EXPECT_EQ(merged.get(key("org", "m")), values("", "7", false, false, excl({{"org", "x"}})));
}

TEST(Boms, AllProjectsMustBeCached) {
  const Project bom = bomProject("bom", managed({{key("org", "m"), values("", "1")}}));
  const Resolution withBoms =
      Resolution::apply().withBoms({bomOf("bom", "2"), bomOf("other", "1")});
  EXPECT_FALSE(withBoms.hasAllBoms());
  // Having "other" recorded as failed does not stand in for its project, so the BOMs are still
  // incomplete although "bom" is cached.
  EXPECT_FALSE(failed(withBoms, {pairOf("org", "other", "1")})
                   .withProjectCache0(cached({bom}).projectCache0())
                   .hasAllBoms());
  const Resolution both = cached(withBoms, {bom, project("org", "other", "1")});
  EXPECT_TRUE(both.hasAllBoms());
  EXPECT_EQ(both.allBomModuleVersions().size(), 2u);
  // A BOM without its project contributes nothing.
  EXPECT_EQ(cached(withBoms, {bom}).bomDepMgmtOverrides(),
            managed({{key("org", "m"), values("", "1")}}));
}

TEST(Boms, ARootDependencyCarryingTheBomOverridesGetsItsManagedVersions) {
  const Project bom = bomProject("bom", managed({{key("org", "a"), values("", "5")}}));
  const Project lib = project("org", "lib", "1")
                          .withDependencies0({entry("compile", dep("org", "a", "1")),
                                              entry("compile", dep("org", "b", "1"))});
  const Resolution state = cached({bom, lib}).withBoms({bomOf("bom", "2")});
  // The managed versions are attached to the root dependency by hand here, and
  // finalDependencies0() then applies them to the dependencies of lib.
  const Dependency root =
      dep("org", "lib", "1", "compile").addOverrides(state.bomDepMgmtOverrides());
  const auto result = state.finalDependencies0(root);
  ASSERT_TRUE(result);
  ASSERT_EQ((*result)->size(), 2u);
  // The project asks for version 1 of a, and the managed entry raises it to 5. There is no entry
  // for b, so it stays at 1.
  EXPECT_EQ((**result)[0].versionConstraint().asString(), "5");
  EXPECT_EQ((**result)[1].versionConstraint().asString(), "1");
  // The managed entry travels further down with the dependencies.
  EXPECT_EQ((**result)[1].overridesMap(), managed({{key("org", "a"), values("", "5")}}));
}

}  // namespace
}  // namespace darezeva::core
