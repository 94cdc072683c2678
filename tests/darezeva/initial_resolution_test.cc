#include "darezeva/initial_resolution.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/version/version_parse.h"
#include "platform/unicode.h"
#include "tests/support/projects.h"

namespace darezeva {
namespace {

using core::Dependency;
using core::Module;
using core::Resolution;
using params::ModuleMatchers;
using params::ResolutionParams;
using test_support::module;
using version::ConstraintReconciliation;
using version::VersionConstraint;

Dependency dep(const std::string& org, const std::string& name, const std::string& version) {
  return Dependency::apply(module(org, name), VersionConstraint::Lazy(version));
}

// A property table for one test: a Linux system on Java "21.0.2".
class InitialResolutionTest : public ::testing::Test {
 protected:
  InitialResolutionTest() {
    props_.set("os.name", "Linux");
    props_.set("os.arch", "amd64");
    props_.set("os.version", "6.1");
    props_.set("path.separator", ":");
    props_.set("java.version", "21.0.2");
  }
  Resolution initial(const ResolutionParams& params,
                     const std::vector<Dependency>& roots = {dep("org.example", "app", "1.0")},
                     const std::optional<Resolution::DependencyMapping>& mapping = std::nullopt) {
    return initialResolution(roots, params, std::nullopt, mapping, {}, props_);
  }
  std::vector<std::string> forced(const Resolution& r) {
    std::vector<std::string> out;
    for (const auto& [m, c] : r.forceVersions0()) out.push_back(m.repr() + "=" + c.asString());
    return out;
  }
  platform::SystemProperties props_;
};

TEST_F(InitialResolutionTest, DefaultsForceNothingAndReadTheSystem) {
  const std::vector<Dependency> roots = {dep("org.example", "app", "1.0"),
                                         dep("org.example", "lib", "2.0")};
  const Resolution r = initial(ResolutionParams(), roots);
  EXPECT_EQ(r.rootDependencies(), roots);
  EXPECT_TRUE(r.dependencySet().set().empty());
  EXPECT_TRUE(r.forceVersions0().empty());
  EXPECT_TRUE(r.conflicts().empty());
  EXPECT_FALSE(r.mapDependencies());
  EXPECT_FALSE(r.reconciliation0());
  EXPECT_FALSE(r.userActivations());
  core::Activation::PropertyMap all;
  for (const auto& [k, v] : props_.entries()) all.emplace(k, v);
  EXPECT_EQ(r.osInfo(), core::Activation::Os::fromProperties(all));
  EXPECT_EQ(r.jdkVersion0(), version::VersionParse::version("21.0.2"));
  EXPECT_EQ(r.defaultConfiguration().value(), "default(runtime)");
  EXPECT_EQ(r.defaultVariantAttributes(), ResolutionParams().finalDefaultVariantAttributes());
  EXPECT_FALSE(r.keepProvidedDependencies());
  EXPECT_FALSE(r.forceDepMgmtVersions());
  EXPECT_TRUE(r.enableDependencyOverrides());
  // The filter drops optional dependencies unless they are kept.
  ASSERT_TRUE(r.filter());
  const Dependency optional = dep("org.example", "opt", "1.0").withOptional(true);
  EXPECT_FALSE((*r.filter())(optional));
  EXPECT_TRUE((*r.filter())(dep("org.example", "req", "1.0")));
  const Resolution keeping = initial(ResolutionParams().withKeepOptionalDependencies(true));
  EXPECT_TRUE((*keeping.filter())(optional));
}

TEST_F(InitialResolutionTest, SystemOsAndJavaVersionOnlyWhenAsked) {
  const Resolution none =
      initial(ResolutionParams().withUseSystemOsInfo(false).withUseSystemJdkVersion(false));
  EXPECT_EQ(none.osInfo(), core::Activation::Os::empty());
  EXPECT_FALSE(none.jdkVersion0());
  const core::Activation::Os given = core::Activation::Os::apply("arm", {}, "given", "1");
  const Resolution set =
      initial(ResolutionParams().withOsInfoOpt(given).withJdkVersionOpt0(version::Version("11")));
  EXPECT_EQ(set.osInfo(), given);
  EXPECT_EQ(set.jdkVersion0(), version::Version("11"));
  props_.set("java.version", "21 (early access)");
  EXPECT_FALSE(initial(ResolutionParams()).jdkVersion0()) << "a text that is no version";
  props_.remove("java.version");
  EXPECT_FALSE(initial(ResolutionParams()).jdkVersion0());
}

// The system's description is the one of the whole table, whichever of its keys are
// set, beside keys of other meanings; a deferred value of another key stays uncomputed.
TEST_F(InitialResolutionTest, TheSystemOsIsTheOneOfTheWholePropertyTable) {
  const std::vector<std::pair<std::string, std::string>> osKeys = {{"os.name", "Windows 11"},
                                                                   {"os.arch", "AArch64"},
                                                                   {"os.version", "10.0"},
                                                                   {"path.separator", ";"}};
  for (unsigned present = 0; present < (1u << osKeys.size()); ++present) {
    platform::SystemProperties props;
    props.set("java.version", "21.0.2");
    props.set("user.home", "/home/someone");
    props.set("os.family", "unix");
    props.set("os", "Plan 9");
    props.set("os.name.extra", "Mac OS X");
    int computed = 0;
    props.setDeferred("user.dir", [&computed] {
      ++computed;
      return std::string("/work");
    });
    for (std::size_t k = 0; k < osKeys.size(); ++k) {
      if (present & (1u << k)) props.set(osKeys[k].first, osKeys[k].second);
    }
    const Resolution r = initialResolution({dep("org.example", "app", "1.0")}, ResolutionParams(),
                                           std::nullopt, std::nullopt, {}, props);
    EXPECT_EQ(computed, 0) << present;
    core::Activation::PropertyMap all;
    for (const auto& [k, v] : props.entries()) all.emplace(k, v);
    EXPECT_EQ(r.osInfo(), core::Activation::Os::fromProperties(all)) << present;
    EXPECT_EQ(r.osInfo().name().has_value(), (present & 1u) != 0) << present;
    EXPECT_EQ(r.osInfo().arch().has_value(), (present & 2u) != 0) << present;
    EXPECT_EQ(r.osInfo().version().has_value(), (present & 4u) != 0) << present;
    EXPECT_EQ(r.osInfo().families().empty(), (present & 9u) != 9u) << present;
  }
}

// Each resolve sees the values the table holds when it starts: a change between two,
// back and forth, and another table with other values.
TEST_F(InitialResolutionTest, TheSystemOsFollowsChangesOfTheTable) {
  struct Step {
    std::string key;
    std::optional<std::string> value;
    std::optional<std::string> name;
    std::optional<std::string> arch;
    std::optional<std::string> version;
  };
  const std::vector<Step> steps = {
      {"os.name", "Linux", "linux", "amd64", "6.1"},
      {"os.name", "Windows 11", "windows 11", "amd64", "6.1"},
      {"path.separator", ";", "windows 11", "amd64", "6.1"},
      {"os.arch", "AArch64", "windows 11", "aarch64", "6.1"},
      {"os.version", "10.0", "windows 11", "aarch64", "10.0"},
      {"os.version", std::nullopt, "windows 11", "aarch64", std::nullopt},
      {"os.name", std::nullopt, std::nullopt, "aarch64", std::nullopt},
      {"os.name", "Linux", "linux", "aarch64", std::nullopt},
      {"path.separator", ":", "linux", "aarch64", std::nullopt},
  };
  platform::SystemProperties other;
  other.set("os.name", "FreeBSD");
  other.set("path.separator", ":");
  const auto wholeTable = [](const platform::SystemProperties& table) {
    core::Activation::PropertyMap all;
    for (const auto& [k, v] : table.entries()) all.emplace(k, v);
    return core::Activation::Os::fromProperties(all);
  };
  std::set<std::string> familiesSeen;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key + "=" + step.value.value_or("(none)"));
    if (step.value) {
      props_.set(step.key, *step.value);
    } else {
      props_.remove(step.key);
    }
    for (int again = 0; again < 2; ++again) {
      const core::Activation::Os os = initial(ResolutionParams()).osInfo();
      EXPECT_EQ(os.name(), step.name);
      EXPECT_EQ(os.arch(), step.arch);
      EXPECT_EQ(os.version(), step.version);
      EXPECT_EQ(os, wholeTable(props_));
      familiesSeen.insert(os.families().begin(), os.families().end());
      const core::Activation::Os elsewhere =
          initialResolution({}, ResolutionParams(), std::nullopt, std::nullopt, {}, other).osInfo();
      EXPECT_EQ(elsewhere.name(), std::optional<std::string>("freebsd"));
      EXPECT_EQ(elsewhere, wholeTable(other));
    }
  }
  EXPECT_TRUE(familiesSeen.contains("dos") && familiesSeen.contains("unix") &&
              familiesSeen.contains("windows"));
}

// Resolves on several threads at once, each with a table of its own, each see their own.
TEST_F(InitialResolutionTest, ConcurrentResolvesEachSeeTheirOwnTable) {
  const std::vector<std::string> names = {"Linux", "Windows 10", "Mac OS X", "FreeBSD"};
  std::vector<std::unique_ptr<platform::SystemProperties>> tables;
  for (const std::string& name : names) {
    auto table = std::make_unique<platform::SystemProperties>();
    table->set("os.name", name);
    table->set("path.separator", name.starts_with("Windows") ? ";" : ":");
    tables.push_back(std::move(table));
  }
  std::vector<int> wrong(names.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < names.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::optional<std::string> expected = platform::toLowerCase(names[t]);
      for (int i = 0; i < 200; ++i) {
        const Resolution r =
            initialResolution({}, ResolutionParams(), std::nullopt, std::nullopt, {}, *tables[t]);
        if (r.osInfo().name() != expected) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(names.size(), 0));
}

TEST_F(InitialResolutionTest, ScalaForcingByTheMajorVersionOfTheConstraint) {
  struct Case {
    std::string version;
    bool typelevel;
    std::vector<std::string> forced;
  };
  const std::vector<Case> cases = {
      {"3.3.1",
       false,
       {"org.scala-lang:scala3-library_3=3.3.1", "org.scala-lang:scala3-compiler_3=3.3.1"}},
      {"2.13.12",
       false,
       {"org.scala-lang:scala-library=2.13.12", "org.scala-lang:scala-compiler=2.13.12",
        "org.scala-lang:scala-reflect=2.13.12", "org.scala-lang:scalap=2.13.12"}},
      {"[2.12,2.13)",
       true,
       {"org.typelevel:scala-library=[2.12,2.13)", "org.typelevel:scala-compiler=[2.12,2.13)",
        "org.typelevel:scala-reflect=[2.12,2.13)", "org.typelevel:scalap=[2.12,2.13)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const Resolution r = initial(ResolutionParams()
                                     .withScalaVersionOpt0(VersionConstraint::Lazy(c.version))
                                     .withTypelevel(c.typelevel));
    EXPECT_EQ(forced(r), c.forced);
    EXPECT_TRUE(r.mapDependencies());
  }
  EXPECT_TRUE(forced(initial(ResolutionParams()
                                 .withScalaVersionOpt0(VersionConstraint::Lazy("3.3.1"))
                                 .withForceScalaVersionOpt(false)))
                  .empty());
}

TEST_F(InitialResolutionTest, TheScalaForcingWinsOverAForcedVersionOfTheSameModule) {
  const Resolution r =
      initial(ResolutionParams()
                  .withForceVersion0({{module("org.scala-lang", "scala-library"),
                                       VersionConstraint::Lazy("2.11.0")},
                                      {module("org.example", "lib"), VersionConstraint::Lazy("5")}})
                  .withScalaVersionOpt0(VersionConstraint::Lazy("2.13.12")));
  EXPECT_EQ(forced(r),
            (std::vector<std::string>{"org.scala-lang:scala-library=2.13.12", "org.example:lib=5",
                                      "org.scala-lang:scala-compiler=2.13.12",
                                      "org.scala-lang:scala-reflect=2.13.12",
                                      "org.scala-lang:scalap=2.13.12"}));
}

TEST_F(InitialResolutionTest, TheMappingSwapsToTypelevelBeforeTheRequestsOwnMapping) {
  std::vector<std::string> seen;
  const Resolution::DependencyMapping own([&seen](const Dependency& d) {
    seen.push_back(d.module().repr());
    return d;
  });
  const Resolution r = initial(ResolutionParams().withTypelevel(true), {}, own);
  ASSERT_TRUE(r.mapDependencies());
  const Dependency mapped =
      (*r.mapDependencies())(dep("org.scala-lang", "scala-library-all", "2.12.1"));
  EXPECT_EQ(mapped.module(), module("org.typelevel", "scala-library-all"));
  EXPECT_EQ(seen, std::vector<std::string>{"org.typelevel:scala-library-all"});
  const Dependency other = dep("org.example", "scala-library", "1");
  EXPECT_EQ((*r.mapDependencies())(other), other);
  // Only the request's own mapping: that very function.
  EXPECT_TRUE(initial(ResolutionParams(), {}, own).mapDependencies()->isSameInstance(own));
}

TEST_F(InitialResolutionTest, ProfileSwitches) {
  const Resolution r = initial(ResolutionParams().withProfiles({"x", "!y", "z", "!z"}));
  ASSERT_TRUE(r.userActivations());
  const Resolution::UserActivations& a = *r.userActivations();
  EXPECT_EQ(a.size(), 3u);
  EXPECT_TRUE(a.at("x"));
  EXPECT_FALSE(a.at("y"));
  EXPECT_TRUE(a.at("z")) << "a name both with and without \"!\" is on";
}

TEST_F(InitialResolutionTest, ReconciliationIsDecidedOncePerModule) {
  const Resolution r = initial(ResolutionParams().withReconciliation0(
      {{ModuleMatchers::only({params::rule::ModuleMatcher("org.example", "*")}),
        &ConstraintReconciliation::Strict},
       {ModuleMatchers::all(), &ConstraintReconciliation::Default}}));
  ASSERT_TRUE(r.reconciliation0());
  const Resolution::Reconciliation& f = *r.reconciliation0();
  // Strict entries are enforced by rules afterwards: the engine reconciles by Default.
  EXPECT_EQ(&f(module("org.example", "a")), &ConstraintReconciliation::Default);
  EXPECT_EQ(&f(module("org.example", "a")), &ConstraintReconciliation::Default);
  EXPECT_EQ(&f(module("org.other", "b")), &ConstraintReconciliation::Default);
}

TEST_F(InitialResolutionTest, AFreshStateIsTheOneEverySetterMakesOnAnEmptyBase) {
  // Without a base only the settings that differ from a fresh state's are set; with a
  // fresh state given as the base every one is. Both give the same state.
  const std::vector<Dependency> roots = {dep("org.example", "app", "1.0")};
  const core::Resolution::Boms boms = {core::BomDependency(
      module("org.example", "bom"), VersionConstraint::Lazy("1"), core::Configuration(), false)};
  struct Case {
    const char* name;
    ResolutionParams params;
    core::Resolution::Boms boms;
  };
  const std::vector<Case> cases = {
      {"defaults", ResolutionParams(), {}},
      {"no system values",
       ResolutionParams().withUseSystemOsInfo(false).withUseSystemJdkVersion(false),
       {}},
      {"forced versions",
       ResolutionParams().withForceVersion0(
           {{module("org.example", "lib"), VersionConstraint::Lazy("5")}}),
       {}},
      {"scala forcing and typelevel",
       ResolutionParams()
           .withScalaVersionOpt0(VersionConstraint::Lazy("2.13.12"))
           .withTypelevel(true),
       {}},
      {"profiles", ResolutionParams().withProfiles({"x", "!y"}), {}},
      {"properties",
       ResolutionParams()
           .withProperties({{"a", "1"}, {"a", "2"}})
           .withForcedProperties({{"b", "3"}}),
       {}},
      {"configuration and flags",
       ResolutionParams()
           .withDefaultConfiguration(core::Configuration("compile"))
           .withKeepProvidedDependencies(true)
           .withForceDepMgmtVersions(true)
           .withEnableDependencyOverrides(false),
       {}},
      {"flags set to their defaults",
       ResolutionParams()
           .withKeepProvidedDependencies(false)
           .withForceDepMgmtVersions(false)
           .withEnableDependencyOverrides(true),
       {}},
      {"reconciliation",
       ResolutionParams().withReconciliation0(
           {{ModuleMatchers::all(), &ConstraintReconciliation::SemVer}}),
       {}},
      {"bills of materials", ResolutionParams(), boms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution fresh =
        initialResolution(roots, c.params, std::nullopt, std::nullopt, c.boms, props_);
    const Resolution set =
        initialResolution(roots, c.params, Resolution::apply(), std::nullopt, c.boms, props_);
    EXPECT_EQ(fresh.toString(), set.toString());
    EXPECT_EQ(fresh.rootDependencies(), roots);
    EXPECT_EQ(fresh.forceVersions0(), set.forceVersions0());
    EXPECT_EQ(fresh.osInfo(), set.osInfo());
    EXPECT_EQ(fresh.jdkVersion0(), set.jdkVersion0());
    EXPECT_EQ(fresh.userActivations(), set.userActivations());
    EXPECT_EQ(fresh.extraProperties(), set.extraProperties());
    EXPECT_EQ(fresh.forceProperties(), set.forceProperties());
    EXPECT_EQ(fresh.defaultConfiguration(), set.defaultConfiguration());
    EXPECT_EQ(fresh.defaultVariantAttributes(), set.defaultVariantAttributes());
    EXPECT_EQ(fresh.keepProvidedDependencies(), set.keepProvidedDependencies());
    EXPECT_EQ(fresh.forceDepMgmtVersions(), set.forceDepMgmtVersions());
    EXPECT_EQ(fresh.enableDependencyOverrides(), set.enableDependencyOverrides());
    EXPECT_EQ(fresh.boms(), set.boms());
    EXPECT_EQ(fresh.reconciliation0().has_value(), set.reconciliation0().has_value());
    EXPECT_EQ(fresh.mapDependencies().has_value(), set.mapDependencies().has_value());
    ASSERT_TRUE(fresh.filter());
  }
}

TEST_F(InitialResolutionTest, AGivenBaseKeepsItsOtherFields) {
  const Resolution base = Resolution::apply().withDefaultConfiguration(core::Configuration("x"));
  const core::Resolution::Boms boms = {core::BomDependency(
      module("org.example", "bom"), VersionConstraint::Lazy("1"), core::Configuration(), false)};
  const Resolution r =
      initialResolution({}, ResolutionParams().withEnableDependencyOverrides(false), base,
                        std::nullopt, boms, props_);
  EXPECT_EQ(r.defaultConfiguration().value(), "default(runtime)");
  EXPECT_FALSE(r.enableDependencyOverrides());
  EXPECT_EQ(r.boms(), boms);
  EXPECT_TRUE(r.bomDependencies().empty());
}

}  // namespace
}  // namespace darezeva
