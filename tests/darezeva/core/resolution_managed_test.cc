/*
 * Exercises Resolution::depsWithDependencyManagement0, which applies managed values to written
 * dependency entries and sets the overrides those entries hand down. Two tables feed it one entry
 * per row: the first varies who supplies the version and whether overrides are on or forced, the
 * second varies configuration, optional flag, exclusions and properties. The remaining tests cover
 * the optional flag, the variant filter and empty input. The expected overrides map matters as
 * much as the version, because it is what the entry carries further down the graph.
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

const Key kM = key("org", "m");
const MinimizedExclusions kExcludeX = excl({{"org", "x"}});
const MinimizedExclusions kExcludeY = excl({{"org", "y"}});

// Variant filter passed as the last argument of the calls below. A variant that holds no
// configuration, or one other than compile, is turned down, and managed entries under such a
// configuration are then not handed down.
bool compileOnly(const Variant& variant) {
  const auto* byConfiguration = variant.getIf<Variant::Configuration>();
  return byConfiguration != nullptr && byConfiguration->configuration() == Configuration::compile();
}

TEST(DepsWithDependencyManagement0, VersionsAndHandedDownOverridesFollowTheFlags) {
  struct Case {
    const char* name;
    Dependency written;
    // std::nullopt and an empty map differ. With nullopt, overrides are off: the managed 2.0
    // replaces the written 1.0 and nothing is handed down. With an empty map the written 1.0
    // stands unless force is set.
    std::optional<Overrides> requested;
    Overrides project;
    bool force;
    std::string expectedVersion;
    Overrides expectedHanded;
    MinimizedExclusions expectedExclusions = MinimizedExclusions::empty();
  };
  const Overrides at2 = managed({{kM, values("", "2.0")}});
  const Overrides at2Excluding = managed({{kM, values("", "2.0", false, false, kExcludeX)}});
  // In the first row the managed value holds nothing but a version, so once the written 1.0 wins
  // the whole entry disappears from the map. In the second the exclusions remain, so the entry
  // stays with an empty version. Where the requester manages exclusions alone, its missing version
  // is filled from the project, and that 2.0 then beats the written 1.0.
  const std::vector<Case> cases = {
      {"written wins, nothing left to hand down", dep("org", "m", "1.0"), Overrides::empty(), at2,
       false, "1.0", Overrides::empty()},
      {"written wins, handed down without its version", dep("org", "m", "1.0"), Overrides::empty(),
       at2Excluding, false, "1.0", managed({{kM, values("", "", false, false, kExcludeX)}}),
       kExcludeX},
      {"forced: managed version applied and handed down", dep("org", "m", "1.0"),
       Overrides::empty(), at2, true, "2.0", at2},
      {"overrides disabled: managed version, nothing handed", dep("org", "m", "1.0"), std::nullopt,
       at2, false, "2.0", Overrides::empty()},
      {"no written version, defaults", dep("org", "m", ""), Overrides::empty(), at2, false, "2.0",
       at2},
      {"no written version, forced", dep("org", "m", ""), Overrides::empty(), at2, true, "2.0",
       at2},
      {"no written version, overrides disabled", dep("org", "m", ""), std::nullopt, at2, false,
       "2.0", Overrides::empty()},
      {"the requester's version first", dep("org", "m", "1.0"), managed({{kM, values("", "3.0")}}),
       at2, false, "3.0", managed({{kM, values("", "3.0")}})},
      {"the requester manages exclusions only", dep("org", "m", "1.0"),
       managed({{kM, values("", "", false, false, kExcludeY)}}), at2, false, "2.0",
       managed({{kM, values("", "2.0", false, false, kExcludeY)}}), kExcludeY},
      {"another classifier is another key, handed down as it is", dep("org", "m", "1.0"),
       Overrides::empty(), managed({{key("org", "m", "jar", "tests"), values("", "2.0")}}), false,
       "1.0", managed({{key("org", "m", "jar", "tests"), values("", "2.0")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entries out = Resolution::depsWithDependencyManagement0(
        {entry("", c.written)}, {}, c.requested, c.project, c.force, compileOnly);
    // A wrong size ends the test here, before out[0] is read.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].second.versionConstraint().asString(), c.expectedVersion);
    EXPECT_EQ(out[0].second.overridesMap(), c.expectedHanded);
    EXPECT_EQ(out[0].second.minimizedExclusions(), c.expectedExclusions);
  }
}

TEST(DepsWithDependencyManagement0, ConfigurationOptionalExclusionsAndProperties) {
  const Overrides asTest = managed({{kM, values("test", "")}});
  const Overrides asOptional = managed({{kM, values("", "", true)}});
  const Overrides excluding = managed({{kM, values("", "", false, false, kExcludeX)}});
  // The placeholder is resolved with the properties passed to the call, so 4.0 must appear both in
  // the entry and in the map it hands down.
  const Overrides byProperty = managed({{kM, values("", "${m.version}")}});
  struct Case {
    const char* name;
    Resolution::DependencyEntry written;
    Overrides project;
    std::string expectedConfiguration;
    std::string expectedVersion;
    bool expectedOptional;
    MinimizedExclusions expectedExclusions;
    Overrides expectedHanded;
  };
  // In the exclusions row the entry ends up with X and Y together, while the map handed down keeps
  // the managed X alone. A managed configuration or optional flag changes the entry but leaves
  // nothing to hand down.
  const std::vector<Case> cases = {
      {"managed configuration fills an empty one", entry("", dep("org", "m", "1.0")), asTest,
       "test", "1.0", false, MinimizedExclusions::empty(), Overrides::empty()},
      {"a written configuration stays", entry("compile", dep("org", "m", "1.0")), asTest, "compile",
       "1.0", false, MinimizedExclusions::empty(), Overrides::empty()},
      {"managed optional turns the entry optional", entry("", dep("org", "m", "1.0")), asOptional,
       "", "1.0", true, MinimizedExclusions::empty(), Overrides::empty()},
      {"exclusions joined", entry("", dep("org", "m", "1.0", "", kExcludeY)), excluding, "", "1.0",
       false, kExcludeX.join(kExcludeY), excluding},
      {"a managed version by property", entry("", dep("org", "m", "")), byProperty, "", "4.0",
       false, MinimizedExclusions::empty(), managed({{kM, values("", "4.0")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entries out = Resolution::depsWithDependencyManagement0(
        {c.written}, {{"m.version", "4.0"}}, Overrides::empty(), c.project, false, compileOnly);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first.asConfiguration()->value(), c.expectedConfiguration);
    EXPECT_EQ(out[0].second.versionConstraint().asString(), c.expectedVersion);
    EXPECT_EQ(out[0].second.optional(), c.expectedOptional);
    EXPECT_EQ(out[0].second.minimizedExclusions(), c.expectedExclusions);
    EXPECT_EQ(out[0].second.overridesMap(), c.expectedHanded);
  }
}

TEST(DepsWithDependencyManagement0, OptionalIsNeverTurnedOffAndConfiguredEntriesHandedByVariant) {
  // The managed value below leaves its optional flag false, which must not clear a flag the entry
  // already has; management can turn it on, as the table above shows, but not off.
  Dependency optional = dep("org", "m", "1.0").withOptional(true);
  const Entries kept = Resolution::depsWithDependencyManagement0(
      {entry("", optional)}, {}, Overrides::empty(), managed({{kM, values("", "2.0")}}), false,
      compileOnly);
  EXPECT_TRUE(kept[0].second.optional());

  // A managed entry with a configuration is handed down only when the variant counts.
  const Overrides testScoped =
      managed({{kM, values("test", "2.0")}, {key("org", "n"), values("", "1")}});
  // Runs the same org:n entry under a given filter and returns its overrides, so the two checks
  // differ in nothing but the filter.
  const auto handed = [&](const Resolution::VariantFilter& keep) {
    return Resolution::depsWithDependencyManagement0({entry("compile", dep("org", "n", "1"))}, {},
                                                     Overrides::empty(), testScoped, false, keep)[0]
        .second.overridesMap();
  };
  EXPECT_FALSE(handed(compileOnly).contains(kM));
  // The handed value has an empty configuration: test decided whether kM passes the filter and is
  // then dropped.
  EXPECT_EQ(handed([](const Variant&) { return true; }).get(kM), values("", "2.0"));
}

TEST(DepsWithDependencyManagement0, NoEntriesGiveNoEntries) {
  // Managed entries do not create dependencies by themselves, even when forced.
  EXPECT_TRUE(Resolution::depsWithDependencyManagement0(
                  {}, {}, Overrides::empty(), managed({{kM, values("", "2.0")}}), true, compileOnly)
                  .empty());
}

}  // namespace
}  // namespace darezeva::core
