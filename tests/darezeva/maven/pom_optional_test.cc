// The optional configuration of POM projects, as the Maven repository asks for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "darezeva/core/variant.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/maven/pom.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

using core::Configuration;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::projectOf;
using testing::readStreaming;
using testing::withCoordinates;

// The tests build a project from POM text, hand it to addOptionalDependenciesInConfig and inspect
// both the dependency list and the configuration map that come back. Optional dependencies of the
// source configurations gain a non-optional copy under the target, and the target comes to extend
// those sources. The helpers below write the POM text, apply the step and flatten the result for
// comparison. The last test reaches the same outcome through postProcessProject. These two sources
// serve the tests that don't pass their own list.
const std::vector<Configuration> kFromConfigs = {Configuration(""), Configuration("default")};

// The project of a POM with these dependencies, given the optional configuration.
core::Project withOptional(std::string_view dependencies,
                           core::Project::Configurations configurations = {}) {
  // The text is pasted in unescaped, so callers pass ready markup. An empty string gives an empty
  // dependencies element, which suits the tests that look at the configurations alone.
  const core::Project project = projectOf(readStreaming(
      withCoordinates("<dependencies>" + std::string(dependencies) + "</dependencies>")));
  // The given map is put on the project before the step runs, so with the default argument the
  // result holds nothing but the entry for "optional".
  return Pom::addOptionalDependenciesInConfig(project.withConfigurations(std::move(configurations)),
                                              kFromConfigs, Configuration("optional"));
}

// (configuration, name, optional) of each entry.
std::vector<std::tuple<std::string, std::string, bool>> entries(const core::Project& project) {
  std::vector<std::tuple<std::string, std::string, bool>> out;
  for (const auto& [variant, dependency] : project.dependencies0()) {
    // A variant that is no configuration is shown as "?", so an unexpected kind of entry fails the
    // comparison instead of ending the test.
    out.emplace_back(variant.asConfiguration().value_or(Configuration("?")).value(),
                     dependency.module().name().value(), dependency.optional());
  }
  return out;
}

// Whatever is in `more` lands after the coordinates and inside the element, which is how a case
// adds a flag, a scope or a version.
std::string dependency(std::string_view name, std::string_view more = "") {
  return "<dependency><groupId>o</groupId><artifactId>" + std::string(name) + "</artifactId>" +
         std::string(more) + "</dependency>";
}

// Copies depend on both the flag and the scope: an optional dependency under compile, runtime,
// test or provided stays as it is, because those are not among the sources. The original entry
// keeps its place and its flag in either case.
TEST(PomOptionalConfig, CopiesOptionalDependenciesOfTheSourceConfigurations) {
  struct Case {
    std::string name;
    std::string dependencies;
    std::vector<std::tuple<std::string, std::string, bool>> expected;
  };
  const std::string optional = "<optional>true</optional>";
  // In the last case four entries a, b, a, c become seven: the originals in order, then copies of
  // a, a and c. The repeated a is copied twice, and b is left out because it is not optional.
  const Case cases[] = {
      {"no optional dependency",
       dependency("a") + dependency("b", "<scope>default</scope>"),
       {{"", "a", false}, {"default", "b", false}}},
      {"optional without scope",
       dependency("a", optional),
       {{"", "a", true}, {"optional", "a", false}}},
      {"optional in default",
       dependency("a", optional + "<scope>default</scope>"),
       {{"default", "a", true}, {"optional", "a", false}}},
      {"optional in other scopes",
       dependency("c", optional + "<scope>compile</scope>") +
           dependency("r", optional + "<scope>runtime</scope>") +
           dependency("t", optional + "<scope>test</scope>") +
           dependency("p", optional + "<scope>provided</scope>"),
       {{"compile", "c", true},
        {"runtime", "r", true},
        {"test", "t", true},
        {"provided", "p", true}}},
      {"copies follow every given entry, in order",
       dependency("a", optional) + dependency("b") + dependency("a", optional) +
           dependency("c", optional),
       {{"", "a", true},
        {"", "b", false},
        {"", "a", true},
        {"", "c", true},
        {"optional", "a", false},
        {"optional", "a", false},
        {"optional", "c", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Project project = withOptional(c.dependencies);
    EXPECT_EQ(entries(project), c.expected);
    // This holds for the first case too: "optional" extends "default" even when no dependency was
    // copied.
    EXPECT_THAT(project.configurations(), ElementsAre(Pair(Configuration("optional"),
                                                           ElementsAre(Configuration("default")))));
  }
}

TEST(PomOptionalConfig, CopiesDifferOnlyInTheOptionalFlag) {
  const core::Project project = withOptional(
      dependency("a",
                 "<optional>true</optional><version>[1,2)</version><type>test-jar</type>"
                 "<exclusions><exclusion><groupId>x</groupId></exclusion></exclusions>"));
  // The checks below index the second entry, so the test must stop here if the copy is absent.
  ASSERT_EQ(project.dependencies0().size(), 2u);
  const core::Dependency& original = project.dependencies0()[0].second;
  EXPECT_EQ(project.dependencies0()[1].second, original.withOptional(false));
  // Equality alone would accept a separate object. This also requires the copy to be the very
  // instance that withOptional returns for the same values.
  EXPECT_TRUE(project.dependencies0()[1].second.isSameInstance(original.withOptional(false)));
}

TEST(PomOptionalConfig, AddsTheSourcesAfterTheExistingParents) {
  struct Case {
    std::string name;
    core::Project::Configurations configurations;
    std::vector<Configuration> parents;
  };
  // With "compile" already a parent, "default" goes after it. With "default" already listed first,
  // it is neither repeated nor moved. An entry of another configuration stays as given, even when
  // that configuration is itself a source.
  const Case cases[] = {
      {"optional extended compile",
       {{Configuration("optional"), {Configuration("compile")}}},
       {Configuration("compile"), Configuration("default")}},
      {"default listed once",
       {{Configuration("optional"), {Configuration("default"), Configuration("compile")}}},
       {Configuration("default"), Configuration("compile")}},
      {"other entries untouched",
       {{Configuration("compile"), {}}, {Configuration("default"), {Configuration("compile")}}},
       {Configuration("default")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Project project = withOptional("", c.configurations);
    core::Project::Configurations expected = c.configurations;
    // The expected map is the given one with only the entry for "optional" set, so a change to
    // another entry would fail the comparison.
    expected.insert_or_assign(Configuration("optional"), c.parents);
    EXPECT_EQ(project.configurations(), expected);
  }
}

TEST(PomOptionalConfig, FollowsTheOrderOfTheSources) {
  const core::Project project = projectOf(readStreaming(withCoordinates("")));
  const core::Project result = Pom::addOptionalDependenciesInConfig(
      project, {Configuration("runtime"), Configuration(""), Configuration("compile")},
      Configuration("optional"));
  // Three sources yield two parents: "runtime" and "compile" keep the order of the argument, and
  // the empty configuration between them is not listed as a parent.
  EXPECT_EQ(result.configurations().at(Configuration("optional")),
            (std::vector{Configuration("runtime"), Configuration("compile")}));
}

TEST(PomOptionalConfig, NeverCopiesAttributeVariants) {
  // Held by value, since the project it is taken from is a temporary that ends with this
  // statement.
  const core::Dependency optional =
      projectOf(
          readStreaming(withCoordinates(
              "<dependencies>" + dependency("a", "<optional>true</optional>") + "</dependencies>")))
          .dependencies0()[0]
          .second;
  // The attribute variants carry the same names as the two sources, so a match by name alone would
  // copy both entries.
  const core::Project project =
      projectOf(readStreaming(withCoordinates("")))
          .withDependencies0({{core::Variant::Attributes(""), optional},
                              {core::Variant::Attributes("default"), optional}});
  const core::Project result =
      Pom::addOptionalDependenciesInConfig(project, kFromConfigs, Configuration("optional"));
  EXPECT_EQ(result.dependencies0(), project.dependencies0());
}

// The repository's projects: the default configurations with "optional" extending
// "default", one map shared by every project, and the optional dependencies of "default"
// and of the empty configuration copied under "optional".
TEST(PomOptionalConfig, TheRepositorysProjectsShareOneConfigurationMap) {
  const core::Project plain = MavenRepositoryInternal::postProcessProject(projectOf(
      readStreaming(withCoordinates("<dependencies>" + dependency("a") + "</dependencies>"))));
  const core::Project optional =
      MavenRepositoryInternal::postProcessProject(projectOf(readStreaming(withCoordinates(
          "<dependencies>" + dependency("b", "<optional>true</optional>") +
          dependency("c", "<optional>true</optional><scope>test</scope>") + "</dependencies>"))));
  core::Project::Configurations expected = MavenRepositoryInternal::defaultConfigurations();
  // Only this entry may differ from the default configurations.
  expected[Configuration("optional")] = {Configuration("default")};
  EXPECT_EQ(plain.configurations(), expected);
  // Compares addresses, not contents: two projects read from different POMs must refer to the same
  // map object.
  EXPECT_EQ(&plain.configurations(), &optional.configurations());
  EXPECT_THAT(entries(plain), ElementsAre(std::tuple("", "a", false)));
  // Only b gains a copy; c is optional as well, but its scope "test" is not a source.
  EXPECT_THAT(entries(optional),
              ElementsAre(std::tuple("", "b", true), std::tuple("test", "c", true),
                          std::tuple("optional", "b", false)));
}

}  // namespace
}  // namespace darezeva::maven
