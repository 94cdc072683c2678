#include "darezeva/params/resolution_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "darezeva/internal/defaults.h"
#include "darezeva/params/rule/strict.h"
#include "tests/support/projects.h"

namespace darezeva::params {
namespace {

using rule::ModuleMatcher;
using rule::RuleResolution;
using version::ConstraintReconciliation;
using version::VersionConstraint;

ModuleMatchers matching(const std::string& org, const std::string& name) {
  return ModuleMatchers::only({ModuleMatcher(org, name)});
}

TEST(ModuleMatchers, IncludeByDefaultConsultsOnlyExcludeElseOnlyInclude) {
  const core::Module libA = test_support::module("org.example", "lib-a");
  const core::Module other = test_support::module("org.other", "lib");
  struct Case {
    std::string name;
    ModuleMatchers matchers;
    bool a;
    bool b;
  };
  const std::vector<Case> cases = {
      {"all", ModuleMatchers::all(), true, true},
      {"only org.example:*", matching("org.example", "*"), true, false},
      {"all but lib-*", ModuleMatchers({ModuleMatcher("*", "lib-*")}, {}, true), false, true},
      {"include ignored by default",
       ModuleMatchers({ModuleMatcher("org.example", "*")}, {ModuleMatcher("org.example", "*")},
                      true),
       false, true},
      {"nothing included", ModuleMatchers({}, {}, false), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.matchers.matches(libA), c.a);
    EXPECT_EQ(c.matchers.matches(other), c.b);
  }
}

TEST(ResolutionParams, DefaultsOfTheRecord) {
  const ResolutionParams p;
  EXPECT_FALSE(p.keepOptionalDependencies());
  EXPECT_EQ(p.maxIterations(), 200);
  EXPECT_TRUE(p.forceVersion0().empty());
  EXPECT_TRUE(p.forcedProperties().empty());
  EXPECT_TRUE(p.profiles().empty());
  EXPECT_FALSE(p.scalaVersionOpt0());
  EXPECT_FALSE(p.forceScalaVersionOpt());
  EXPECT_FALSE(p.typelevel());
  EXPECT_TRUE(p.rules().empty());
  EXPECT_TRUE(p.reconciliation0().empty());
  EXPECT_TRUE(p.properties().empty());
  EXPECT_TRUE(p.exclusions().empty());
  EXPECT_FALSE(p.osInfoOpt());
  EXPECT_FALSE(p.jdkVersionOpt0());
  EXPECT_TRUE(p.useSystemOsInfo());
  EXPECT_TRUE(p.useSystemJdkVersion());
  EXPECT_EQ(p.defaultConfiguration().value(), "default(runtime)");
  EXPECT_FALSE(p.overrideFullSuffixOpt());
  EXPECT_FALSE(p.keepProvidedDependencies());
  EXPECT_FALSE(p.forceDepMgmtVersions());
  EXPECT_FALSE(p.enableDependencyOverrides());
  EXPECT_FALSE(p.defaultVariantAttributes());
  EXPECT_FALSE(p.renderModuleVersion());
  EXPECT_EQ(p.toString(),
            "ResolutionParams(false, 200, Map(), Map(), Set(), None, None, false, List(), List(), "
            "List(), Set(), None, None, true, true, Configuration(default(runtime)), None, None, "
            "None, None, None, None)");
}

TEST(ResolutionParams, DerivedValuesOfTheDefaults) {
  const ResolutionParams p;
  EXPECT_TRUE(p.actualRules().empty());
  EXPECT_TRUE(p.actualReconciliation().empty());
  EXPECT_FALSE(p.doForceScalaVersion());
  EXPECT_FALSE(p.doOverrideFullSuffix());
  EXPECT_EQ(p.selectedScalaVersionConstraint(), internal::Defaults::scalaVersionConstraint0());
  const std::optional<core::VariantSelector::AttributesBased> equivalent =
      core::VariantSelector::ConfigurationBased(core::Configuration("default(runtime)"))
          .equivalentAttributesSelector();
  EXPECT_EQ(p.finalDefaultVariantAttributes(),
            equivalent.value_or(core::VariantSelector::AttributesBased::empty()));
  const core::VariantSelector::AttributesBased given =
      core::VariantSelector::AttributesBased::empty();
  EXPECT_EQ(p.withDefaultConfiguration(core::Configuration("no-such-config"))
                .finalDefaultVariantAttributes(),
            core::VariantSelector::ConfigurationBased(core::Configuration("no-such-config"))
                .equivalentAttributesSelector()
                .value_or(core::VariantSelector::AttributesBased::empty()));
  EXPECT_EQ(p.withDefaultVariantAttributes(given).finalDefaultVariantAttributes(), given);
}

// Every configuration, the default one among them, gives the selector of its own
// equivalent, whichever was asked before it.
TEST(ResolutionParams, DefaultVariantAttributesFollowTheDefaultConfiguration) {
  const std::vector<std::string> configurations = {
      "default(runtime)", "compile", "runtime", "default",          "default(compile)",
      "import",           "test",    "",        "default(runtime)", "Default(runtime)"};
  for (const std::string& configuration : configurations) {
    const ResolutionParams p =
        ResolutionParams().withDefaultConfiguration(core::Configuration(configuration));
    const core::VariantSelector::AttributesBased expected =
        core::VariantSelector::ConfigurationBased(core::Configuration(configuration))
            .equivalentAttributesSelector()
            .value_or(core::VariantSelector::AttributesBased::empty());
    EXPECT_EQ(p.finalDefaultVariantAttributes(), expected) << configuration;
    EXPECT_EQ(p.finalDefaultVariantAttributes().matchers(), expected.matchers()) << configuration;
  }
  EXPECT_TRUE(ResolutionParams()
                  .withDefaultConfiguration(core::Configuration("test"))
                  .finalDefaultVariantAttributes()
                  .isEmpty());
  EXPECT_FALSE(ResolutionParams().finalDefaultVariantAttributes().isEmpty());
  EXPECT_NE(ResolutionParams().finalDefaultVariantAttributes(),
            ResolutionParams()
                .withDefaultConfiguration(core::Configuration("compile"))
                .finalDefaultVariantAttributes());
}

TEST(ResolutionParams, ScalaVersionForcingAndFullSuffix) {
  const ResolutionParams p;
  const VersionConstraint v = VersionConstraint::Lazy("2.12.18");
  EXPECT_TRUE(p.withScalaVersionOpt0(v).doForceScalaVersion());
  EXPECT_EQ(p.withScalaVersionOpt0(v).selectedScalaVersionConstraint(), v);
  EXPECT_FALSE(p.withScalaVersionOpt0(v).withForceScalaVersionOpt(false).doForceScalaVersion());
  EXPECT_TRUE(p.withForceScalaVersionOpt(true).doForceScalaVersion());
  EXPECT_TRUE(p.withOverrideFullSuffixOpt(true).doOverrideFullSuffix());
  EXPECT_FALSE(p.withOverrideFullSuffixOpt(false).doOverrideFullSuffix());
}

TEST(ResolutionParams, StrictAndSemVerReconciliationBecomeFailingStrictRules) {
  const ModuleMatchers m1 = matching("org.one", "*");
  const ModuleMatchers m2 = matching("org.two", "*");
  const ModuleMatchers m3 = matching("org.three", "*");
  const rule::Strict own = rule::Strict().withIgnoreIfForcedVersion(false);
  const ResolutionParams p = ResolutionParams()
                                 .withRules({{own.share(), RuleResolution::Warn}})
                                 .withReconciliation0({{m1, &ConstraintReconciliation::Strict},
                                                       {m2, &ConstraintReconciliation::Default},
                                                       {m3, &ConstraintReconciliation::SemVer}});
  const ResolutionParams::Reconciliations actual = p.actualReconciliation();
  ASSERT_EQ(actual.size(), 3u);
  EXPECT_EQ(actual[0].first, m1);
  EXPECT_EQ(actual[1].first, m2);
  EXPECT_EQ(actual[2].first, m3);
  for (const auto& entry : actual) EXPECT_EQ(entry.second, &ConstraintReconciliation::Default);

  const ResolutionParams::Rules& rules = p.actualRules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].first, p.rules()[0].first);
  EXPECT_EQ(rules[0].second, RuleResolution::Warn);
  const auto* strict1 = dynamic_cast<const rule::Strict*>(rules[1].first.get());
  const auto* strict3 = dynamic_cast<const rule::Strict*>(rules[2].first.get());
  ASSERT_NE(strict1, nullptr);
  ASSERT_NE(strict3, nullptr);
  EXPECT_EQ(rules[1].second, RuleResolution::Fail);
  EXPECT_EQ(rules[2].second, RuleResolution::Fail);
  EXPECT_EQ(strict1->include(), m1.include());
  EXPECT_FALSE(strict1->includeByDefault());
  EXPECT_FALSE(strict1->semVer());
  EXPECT_EQ(strict3->include(), m3.include());
  EXPECT_TRUE(strict3->semVer());
  // The rule covers exactly the modules its matchers match.
  EXPECT_TRUE(strict1->covers(test_support::module("org.one", "x")));
  EXPECT_FALSE(strict1->covers(test_support::module("org.two", "x")));
  EXPECT_EQ(&p.actualRules(), &rules) << "kept after the first call";
}

TEST(ResolutionParams, EqualityAndHashOverTheFieldsOnly) {
  const ResolutionParams base = ResolutionParams().withReconciliation0(
      {{matching("org.one", "*"), &ConstraintReconciliation::Strict}});
  const ResolutionParams same = ResolutionParams().withReconciliation0(
      {{matching("org.one", "*"), &ConstraintReconciliation::Strict}});
  (void)base.actualRules();
  EXPECT_EQ(base, same);
  EXPECT_EQ(base.hashCode(), same.hashCode());
  EXPECT_EQ(base.toString(), same.toString());

  const ResolutionParams::RenderModuleVersion render(
      [](const core::Module& m, const std::string& v) { return m.repr() + "@" + v; });
  struct Case {
    std::string name;
    ResolutionParams changed;
  };
  const ResolutionParams d;
  const std::vector<Case> cases = {
      {"keepOptionalDependencies", d.withKeepOptionalDependencies(true)},
      {"maxIterations", d.withMaxIterations(0)},
      {"forceVersion0",
       d.withForceVersion0({{test_support::module("a", "b"), VersionConstraint::Lazy("1")}})},
      {"forcedProperties", d.withForcedProperties({{"k", "v"}})},
      {"profiles", d.withProfiles({"p"})},
      {"scalaVersionOpt0", d.withScalaVersionOpt0(VersionConstraint::Lazy("3.3.1"))},
      {"forceScalaVersionOpt", d.withForceScalaVersionOpt(false)},
      {"typelevel", d.withTypelevel(true)},
      {"rules", d.withRules({{rule::Strict().share(), RuleResolution::Fail}})},
      {"reconciliation0",
       d.withReconciliation0({{ModuleMatchers::all(), &ConstraintReconciliation::SemVer}})},
      {"properties", d.withProperties({{"k", "v"}})},
      {"exclusions", d.withExclusions({{core::Organization("a"), core::ModuleName("*")}})},
      {"osInfoOpt", d.withOsInfoOpt(core::Activation::Os::empty())},
      {"jdkVersionOpt0", d.withJdkVersionOpt0(version::Version("17"))},
      {"useSystemOsInfo", d.withUseSystemOsInfo(false)},
      {"useSystemJdkVersion", d.withUseSystemJdkVersion(false)},
      {"defaultConfiguration", d.withDefaultConfiguration(core::Configuration("compile"))},
      {"overrideFullSuffixOpt", d.withOverrideFullSuffixOpt(false)},
      {"keepProvidedDependencies", d.withKeepProvidedDependencies(false)},
      {"forceDepMgmtVersions", d.withForceDepMgmtVersions(false)},
      {"enableDependencyOverrides", d.withEnableDependencyOverrides(true)},
      {"defaultVariantAttributes",
       d.withDefaultVariantAttributes(core::VariantSelector::AttributesBased::empty())},
      {"renderModuleVersion", d.withRenderModuleVersion(render)},
  };
  ASSERT_EQ(cases.size(), 23u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.changed, d);
    EXPECT_NE(c.changed.hashCode(), d.hashCode());
    EXPECT_NE(c.changed.toString(), d.toString());
  }
  // Rules compare by their fields; functions by identity.
  EXPECT_EQ(d.withRules({{rule::Strict().share(), RuleResolution::Fail}}),
            d.withRules({{rule::Strict().share(), RuleResolution::Fail}}));
  EXPECT_EQ(d.withRenderModuleVersion(render), d.withRenderModuleVersion(render));
}

}  // namespace
}  // namespace darezeva::params
