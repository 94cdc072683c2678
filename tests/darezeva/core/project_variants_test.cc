// Variant choice, relocated variants and the configuration each variant stands for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/project.h"
#include "model_values.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using namespace testing;
using test_support::emptyProject;
using AttributesBased = VariantSelector::AttributesBased;
using M = VariantMatcher;
using Kind = error::VariantError::Kind;

// The expected messages below spell this name and the usage name out as literals, so a change to
// either constant has to be made there too.
constexpr const char* kCategory = "org.gradle.category";
constexpr const char* kUsage = "org.gradle.usage";

Variant::Attributes named(const std::string& name) { return Variant::Attributes(name); }

// Entries go in one by one in the order given. The retained-variants test depends on that order,
// while the error messages in the choice table list variants sorted by name whatever the order
// here.
Project::Variants variantsOf(
    const std::vector<std::pair<std::string, Project::VariantAttributes>>& entries) {
  Project::Variants out;
  for (const auto& [name, attributes] : entries) out.emplace(named(name), attributes);
  return out;
}

AttributesBased selector(VariantSelector::Matchers matchers) {
  return AttributesBased(std::move(matchers));
}

// A module-metadata bill of materials: dependency constraints, no dependencies.
Project bom(const Project::Variants& variants) {
  // The constraint stays under "platform" whichever variants are passed in. The project has no
  // dependencies until a caller adds some, and one row of the choice table adds one to show that
  // the second attempt is then not made.
  return emptyProject(mod("org", "bom"), "1.0")
      .withDependencyManagement0({{Variant(named("platform")), dep("org", "managed", "2.0")}})
      .withVariants(variants);
}

// One row of the choice table. When chosen is set, only the variant name is checked, and kind and
// message keep their defaults unread. When it is nullopt, both the kind and the whole message must
// match.
struct ChoiceCase {
  std::string label;
  Project project;
  AttributesBased selector;
  std::optional<std::string> chosen;  // else the error below
  Kind kind = Kind::kNoVariantFound;
  std::string message = {};
};

TEST(ProjectVariantFor, ChoiceTable) {
  // Has no variants of its own. Rows derive their project from it with withVariants, and the "no
  // variants at all" row uses it as it is.
  const Project lib = emptyProject(mod("org", "lib"), "1.0");
  // Its usage is java-api, so a selector asking for java-runtime still fails after its category
  // has been switched from library to platform.
  const Project::Variants platformOnly =
      variantsOf({{"platform", {{kCategory, "platform"}, {kUsage, "java-api"}}}});
  const AttributesBased library = selector({{kCategory, M::equalsLibrary()}});
  // Fails twice on a bill of materials holding platformOnly: first on the category, then on the
  // usage once the category is platform. The reported error therefore shows category=platform, the
  // selector of the second attempt.
  const AttributesBased libraryRuntime =
      selector({{kCategory, M::equalsLibrary()}, {kUsage, M::Equals("java-runtime")}});
  // k1 scores "x" 5 and "z" 0; k2 scores its one value 0.
  const AttributesBased weighted =
      selector({M::fromString("k1", "x|y1|y2|y3|y4|z"), {"k2", M::Equals("w")}});
  // An earlier alternative scores higher: "a" scores 1 and "b" scores 0. In the tie row v1 and v2
  // both reach one match with score 1, so v3 with "b" drops out of the message. The extra $x
  // attribute of v1, which the selector does not ask for, neither rejects it nor breaks the tie.
  const AttributesBased ab = selector({M::fromString("k", "a|b")});

  // In the first row "high-score" has one match with score 5 and "two-matched" has two matches
  // with score 0 + 0, so the second wins. The bill of materials rows show when a failed choice is
  // repeated with the platform category: the matcher must be the single value library, as
  // "library|x" keeps its own selector in the error, and the project must have no dependencies.
  const std::vector<ChoiceCase> cases = {
      {"the number of matched attributes decides before the score",
       lib.withVariants(variantsOf(
           {{"high-score", {{"k1", "x"}}}, {"two-matched", {{"k1", "z"}, {"k2", "w"}}}})),
       weighted, "two-matched"},
      {"rejected variants are not candidates",
       lib.withVariants(variantsOf({{"rejected", {{"k", "c"}}}, {"kept", {{"k", "b"}}}})), ab,
       "kept"},
      {"equal best scores are a tie, lower scores are not listed",
       lib.withVariants(variantsOf(
           {{"v2", {{"k", "a"}}}, {"v3", {{"k", "b"}}}, {"v1", {{"k", "a"}, {"$x", "1"}}}})),
       ab, std::nullopt, Kind::kFoundTooManyVariants,
       "Found too many variants in org:lib:1.0 for { k=a | b }:\n"
       "v1: {\n  k: a\n  $x: 1\n}\n"
       "v2: {\n  k: a\n}"},
      {"no variants at all", lib, ab, std::nullopt, Kind::kNoVariantFound,
       "No variant found in org:lib:1.0 for { k=a | b } among:\n"},
      {"no variant matches: every variant is listed, sorted by name",
       lib.withVariants(variantsOf({{"b", {{"k", "c"}}}, {"a", {{"k", "d"}}}})), ab, std::nullopt,
       Kind::kNoVariantFound,
       "No variant found in org:lib:1.0 for { k=a | b } among:\n"
       "a: {\n  k: d\n}\n"
       "b: {\n  k: c\n}"},
      {"no matchers and one variant", lib.withVariants(variantsOf({{"only", {{"k", "v"}}}})),
       AttributesBased::empty(), "only"},
      {"no matchers and two variants",
       lib.withVariants(variantsOf({{"second", {}}, {"first", {}}})), AttributesBased::empty(),
       std::nullopt, Kind::kFoundTooManyVariants,
       "Found too many variants in org:lib:1.0 for {  }:\n"
       "first: {\n}\n"
       "second: {\n}"},
      {"the found version and the module's attributes are reported",
       emptyProject(Module::apply(Organization("org"), ModuleName("lib"), {{"scala", "2.13"}}),
                    "1.0-SNAPSHOT")
           .withActualVersionOpt0(version::Version("1.0-20240101.000000-2")),
       ab, std::nullopt, Kind::kNoVariantFound,
       "No variant found in org:lib;scala=2.13:1.0-20240101.000000-2 for { k=a | b } among:\n"},
      {"a bill of materials asked for a library gives its platform", bom(platformOnly), library,
       "platform"},
      {"a failed second attempt reports the platform selector", bom(platformOnly), libraryRuntime,
       std::nullopt, Kind::kNoVariantFound,
       "No variant found in org:bom:1.0 for { org.gradle.category=platform, "
       "org.gradle.usage=java-runtime } among:\n"
       "platform: {\n  org.gradle.category: platform\n  org.gradle.usage: java-api\n}"},
      {"a category of several alternatives makes no second attempt", bom(platformOnly),
       selector({M::fromString(kCategory, "library|x")}), std::nullopt, Kind::kNoVariantFound,
       "No variant found in org:bom:1.0 for { org.gradle.category=library | x } among:\n"
       "platform: {\n  org.gradle.category: platform\n  org.gradle.usage: java-api\n}"},
      {"a project with a dependency is no bill of materials",
       bom(platformOnly).withDependencies0({{Variant(named("platform")), dep("o", "d", "1")}}),
       library, std::nullopt, Kind::kNoVariantFound,
       "No variant found in org:bom:1.0 for { org.gradle.category=library } among:\n"
       "platform: {\n  org.gradle.category: platform\n  org.gradle.usage: java-api\n}"},
      {"a category of several alternatives that names the platform matches at once",
       bom(platformOnly), selector({M::fromString(kCategory, "library|platform")}), "platform"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Project::VariantChoice choice = c.project.variantFor(c.selector);
    if (c.chosen) {
      // An ASSERT leaves the whole test at the first failure, so the value is not read from a
      // choice that holds an error. The rows after it are then not run.
      ASSERT_TRUE(choice.has_value()) << choice.error().what();
      EXPECT_EQ(choice->variantName(), *c.chosen);
    } else {
      ASSERT_FALSE(choice.has_value()) << choice->variantName();
      EXPECT_EQ(choice.error().kind(), c.kind);
      // The text is compared in full, including the line break after "among:" when there is
      // nothing to list and the missing one after the last closing brace.
      EXPECT_EQ(choice.error().what(), c.message);
    }
  }
}

TEST(ProjectVariantFor, RetainedVariantsKeepTheOrderOfTheVariantsWithTheirScores) {
  // "x" is dropped because its "z" is not among a|b. "b" has no "k" attribute at all, which is no
  // mismatch: it stays, with nothing matched.
  const Project p =
      emptyProject(mod("org", "lib"), "1")
          .withVariants(variantsOf(
              {{"c", {{"k", "b"}}}, {"x", {{"k", "z"}}}, {"a", {{"k", "a"}}}, {"b", {}}}));
  const std::vector<Project::RetainedVariant> retained =
      p.retainedVariantsFor(selector({M::fromString("k", "a|b")}));
  // Each pair is the number of matched attributes, then the score. "c" stays ahead of "a" although
  // {1, 1} beats {1, 0}, so callers must not take the first entry as the best one.
  EXPECT_EQ(retained, (std::vector<Project::RetainedVariant>{
                          {named("c"), {1, 0}}, {named("a"), {1, 1}}, {named("b"), {0, 0}}}));
}

TEST(ProjectIsRelocatedVariant, Table) {
  const Dependency target = dep("org", "moved", "1.0");
  // Each variant but "relocated" breaks one condition: "two" has two dependencies, listed apart
  // from each other, "capitals" has "TRUE" instead of "true", "plain" lacks the marker, and "none"
  // has the marker but no dependency.
  const Project p = emptyProject(mod("org", "old"), "1.0")
                        .withVariants(variantsOf({{"relocated", {{"$relocated", "true"}}},
                                                  {"two", {{"$relocated", "true"}}},
                                                  {"capitals", {{"$relocated", "TRUE"}}},
                                                  {"plain", {{"k", "v"}}},
                                                  {"none", {{"$relocated", "true"}}}}))
                        .withDependencies0({{Variant(named("two")), dep("o", "a", "1")},
                                            {Variant(named("relocated")), target},
                                            {Variant(named("capitals")), target},
                                            {Variant(named("plain")), target},
                                            {Variant(named("two")), dep("o", "b", "1")}});
  // The target is returned only for a variant marked exactly "true" with a single dependency. A
  // name the project does not have gives nullopt as well.
  const std::vector<std::pair<std::string, std::optional<Dependency>>> cases = {
      {"relocated", target},   {"two", std::nullopt},  {"capitals", std::nullopt},
      {"plain", std::nullopt}, {"none", std::nullopt}, {"unknown", std::nullopt},
  };
  for (const auto& [variant, expected] : cases) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(p.isRelocatedVariant(named(variant)), expected);
  }
}

TEST(ProjectDepMgmtEquivalentConfigurations, Table) {
  // A variant needs both a category and a usage to be mapped. java-runtime gives runtime and
  // java-api gives compile, for platform and library alike. The key with the trailing "!" counts
  // as the category too.
  const Project p =
      emptyProject(mod("org", "lib"), "1")
          .withVariants(variantsOf({
              {"platformRuntime", {{kCategory, "platform"}, {kUsage, "java-runtime"}}},
              {"libraryApi", {{kCategory, "library"}, {kUsage, "java-api"}}},
              {"noCategory", {{kUsage, "java-api"}}},
              {"platformWithoutUsage", {{kCategory, "platform"}}},
              {"exactPlatform", {{"org.gradle.category!", "platform"}, {kUsage, "java-api"}}},
          }));
  const Project::EquivalentConfigurations& equivalents = p.depMgmtEquivalentConfigurations();
  const std::vector<std::pair<std::string, std::optional<Configuration>>> cases = {
      {"platformRuntime", Configuration::runtime()},
      {"libraryApi", Configuration::compile()},
      {"noCategory", std::nullopt},
      {"platformWithoutUsage", std::nullopt},
      {"exactPlatform", Configuration::compile()},
  };
  for (const auto& [variant, expected] : cases) {
    SCOPED_TRACE(variant);
    const auto found = equivalents.find(named(variant));
    // A variant missing from the map is turned into nullopt, so mapped and unmapped rows share one
    // check.
    EXPECT_EQ(found == equivalents.end() ? std::nullopt : std::optional(found->second), expected);
  }
  // The look-ups above only probe known names; the size shows that the map holds no further entry.
  EXPECT_EQ(equivalents.size(), 3u);
  // The same address on a second call means the map is kept and handed out again, not rebuilt for
  // each call.
  EXPECT_EQ(&p.depMgmtEquivalentConfigurations(), &equivalents);
}

}  // namespace
}  // namespace darezeva::core
