#include "darezeva/params/rule/strict.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "darezeva/error/conflict/unsatisfied_rule.h"
#include "platform/hashing.h"
#include "tests/darezeva/graph/graph_values.h"

namespace darezeva::params::rule {
namespace {

using namespace graph::testing;

// app:a asks for grp:lib 1.0, app:b for 2.0 and other:x 1 (app:c for 2); 2.0 and 2 win.
Resolution evicting(const Resolution& start = Resolution::apply()) {
  return resolve(
      {dep("app", "a", "1.0"), dep("app", "b", "3.0"), dep("app", "c", "1")},
      {projectOf("app", "a", "1.0", {dep("grp", "lib", "1.0"), dep("other", "x", "1")}),
       projectOf("app", "b", "3.0", {dep("grp", "lib", "2.0")}),
       projectOf("app", "c", "1", {dep("other", "x", "2")}), projectOf("grp", "lib", "1.0"),
       projectOf("grp", "lib", "2.0"), projectOf("other", "x", "1"), projectOf("other", "x", "2")},
      start);
}

const std::string kLibText =
    "\ngrp:lib:2.0 (1.0 wanted)\n"
    "└─ app:a:1.0 wants grp:lib:1.0\n"
    "   └─ app:a:1.0";
const std::string kOtherText =
    "\nother:x:2 (1 wanted)\n"
    "└─ app:a:1.0 wants other:x:1\n"
    "   └─ app:a:1.0";

std::vector<std::string> evictedModules(const Strict& rule, const Resolution& r) {
  std::vector<std::string> out;
  for (const auto& c : rule.evicted(r)) out.push_back(c.conflict().module().repr());
  return out;
}

TEST(Strict, ResolutionWithoutConflictsPassesInEveryMode) {
  const Resolution r = resolve(
      {dep("app", "b", "3.0")},
      {projectOf("app", "b", "3.0", {dep("grp", "lib", "2.0")}), projectOf("grp", "lib", "2.0")});
  const Strict rule;
  EXPECT_FALSE(rule.check(r).has_value());
  for (const RuleResolution mode :
       {RuleResolution::Fail, RuleResolution::Warn, RuleResolution::TryResolve}) {
    SCOPED_TRACE(toString(mode));
    EXPECT_TRUE(std::holds_alternative<Rule::Unchanged>(rule.enforce(r, mode)));
  }
}

TEST(Strict, EvictedDependenciesTextWithAndWithoutColour) {
  const Resolution r = evicting();
  const auto rule = std::make_shared<const Strict>();
  ASSERT_EQ(evictedModules(*rule, r), (std::vector<std::string>{"grp:lib", "other:x"}));
  const Strict::EvictedDependencies plain(rule, rule->evicted(r),
                                          platform::MapEnvironment{{"INSIDE_EMACS", "t"}});
  EXPECT_EQ(plain.message(), "Unsatisfied rule " + rule->toString() +
                                 ": Found evicted dependencies:\n" + kLibText + "\n" + kOtherText +
                                 "\n");
  EXPECT_EQ(plain.toString(),
            "darezeva.params.rule.Strict.EvictedDependencies: " + plain.message());
  EXPECT_EQ(plain.rule().get(), rule.get());

  const Strict::EvictedDependencies colored(rule, rule->evicted(r), platform::MapEnvironment{});
  EXPECT_NE(colored.message().find("grp:lib:\x1b[31m2.0\x1b[0m (1.0 wanted)\n"), std::string::npos);
  EXPECT_NE(colored.message().find("app:a:1.0 \x1b[31mwants other:x:1\x1b[0m"), std::string::npos);
}

TEST(Strict, EnforceInFailWarnAndTryResolveModes) {
  const Resolution r = evicting();
  const Strict rule;
  {
    SCOPED_TRACE("Warn");
    const Rule::Outcome outcome = rule.enforce(r, RuleResolution::Warn);
    const auto* reported = std::get_if<Rule::Reported>(&outcome);
    ASSERT_NE(reported, nullptr);
    const auto* evicted =
        dynamic_cast<const Strict::EvictedDependencies*>(reported->conflict.get());
    ASSERT_NE(evicted, nullptr);
    EXPECT_EQ(evicted->evicted().size(), 2u);
  }
  {
    SCOPED_TRACE("Fail");
    const Rule::Outcome outcome = rule.enforce(r, RuleResolution::Fail);
    const auto* failed = std::get_if<Rule::Failed>(&outcome);
    ASSERT_NE(failed, nullptr);
    const auto* strict = dynamic_cast<const error::conflict::StrictRule*>(failed->error.get());
    ASSERT_NE(strict, nullptr);
    const auto& finding = strict->conflict();
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(strict->message(),
              "Rule " + rule.toString() + " not satisfied: " + finding->toString());
    EXPECT_EQ(strict->cause().get(), static_cast<const std::exception*>(finding.get()));
    EXPECT_EQ(strict->toString(), "darezeva.error.conflict.StrictRule: " + strict->message());
    EXPECT_TRUE(strict->resolution().isSameInstance(r));
    EXPECT_EQ(strict->rule()->toString(), rule.toString());
  }
  {
    SCOPED_TRACE("TryResolve");
    const Rule::Outcome outcome = rule.enforce(r, RuleResolution::TryResolve);
    const auto* failed = std::get_if<Rule::Failed>(&outcome);
    ASSERT_NE(failed, nullptr);
    const auto* unsatisfiable = dynamic_cast<const Strict::UnsatisfiableRule*>(failed->error.get());
    ASSERT_NE(unsatisfiable, nullptr);
    const auto& finding = unsatisfiable->conflict();
    EXPECT_EQ(unsatisfiable->message(), finding->message());
    EXPECT_EQ(unsatisfiable->cause().get(), static_cast<const std::exception*>(finding.get()));
    EXPECT_TRUE(unsatisfiable->message().starts_with("Unsatisfied rule Strict("));
    EXPECT_EQ(unsatisfiable->toString(),
              "darezeva.params.rule.Strict.UnsatisfiableRule: " + unsatisfiable->message());
  }
}

TEST(Strict, ForcedVersionExemption) {
  struct Case {
    std::string label;
    std::string forced;
    bool ignoreIfForcedVersion;
    std::vector<std::string> evicted;
  };
  const std::vector<Case> cases = {
      {"forced to the retained version", "2.0", true, {"other:x"}},
      {"forced to the retained version, exemption off", "2.0", false, {"grp:lib", "other:x"}},
      // Forcing drives the reconciliation, so the retained version is the forced one and
      // app:b's wish for 2.0 is exempted too.
      {"forced to the evicted version", "1.0", true, {"other:x"}},
      {"forced to a range holding the retained version", "[1.0,3.0)", true, {"other:x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Resolution r =
        evicting(Resolution::apply().withForceVersions0({{mod("grp", "lib"), vc(c.forced)}}));
    EXPECT_EQ(evictedModules(Strict().withIgnoreIfForcedVersion(c.ignoreIfForcedVersion), r),
              c.evicted);
  }
  // Forced to 1.0, the module is retained at 1.0 and app:b's 2.0 is the evicted one.
  const Resolution r =
      evicting(Resolution::apply().withForceVersions0({{mod("grp", "lib"), vc("1.0")}}));
  const auto evicted = Strict().withIgnoreIfForcedVersion(false).evicted(r);
  ASSERT_FALSE(evicted.empty());
  EXPECT_EQ(evicted[0].conflict().dependeeModule(), mod("app", "b"));
  EXPECT_EQ(evicted[0].conflict().version0().repr(), "1.0");
}

TEST(Strict, CoverageByMatchers) {
  const Resolution r = evicting();
  struct Case {
    std::string label;
    Strict rule;
    std::vector<std::string> evicted;
  };
  const std::vector<Case> cases = {
      {"everything by default", Strict(), {"grp:lib", "other:x"}},
      {"excluded organisation", Strict().withExclude({ModuleMatcher("grp", "*")}), {"other:x"}},
      {"include is not consulted by default",
       Strict().withInclude({ModuleMatcher("grp", "*")}),
       {"grp:lib", "other:x"}},
      {"only the included modules",
       Strict({.include = {ModuleMatcher("*", "x")}, .includeByDefault = false}),
       {"other:x"}},
      {"exclude is not consulted without the default",
       Strict({.include = {ModuleMatcher("*", "*")},
               .exclude = {ModuleMatcher("grp", "lib")},
               .includeByDefault = false}),
       {"grp:lib", "other:x"}},
      {"nothing included", Strict({.includeByDefault = false}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(evictedModules(c.rule, r), c.evicted);
    EXPECT_EQ(c.rule.check(r).has_value(), !c.evicted.empty());
  }
}

TEST(Strict, SemVerComparesTheFirstTwoItems) {
  const Resolution r =
      resolve({dep("app", "a", "1"), dep("app", "b", "1")},
              {projectOf("app", "a", "1", {dep("grp", "lib", "1.0.1")}),
               projectOf("app", "b", "1", {dep("grp", "lib", "1.0.5")}),
               projectOf("grp", "lib", "1.0.1"), projectOf("grp", "lib", "1.0.5")});
  EXPECT_EQ(evictedModules(Strict(), r), (std::vector<std::string>{"grp:lib"}));
  EXPECT_TRUE(evictedModules(Strict().withSemVer(true), r).empty());
}

TEST(Strict, RecordView) {
  const Strict a({.include = {ModuleMatcher("g", "*")},
                  .exclude = {ModuleMatcher("x", "y")},
                  .ignoreIfForcedVersion = false,
                  .semVer = true});
  EXPECT_EQ(a.toString(),
            "Strict(Set(ModuleMatcher(g:*)), Set(ModuleMatcher(x:y)), true, false, true)");
  EXPECT_EQ(a, Strict({.include = {ModuleMatcher("g", "*"), ModuleMatcher("g", "*")},
                       .exclude = {ModuleMatcher("x", "y")},
                       .ignoreIfForcedVersion = false,
                       .semVer = true}));
  EXPECT_NE(a, a.withSemVer(false));
  EXPECT_EQ(a.hashCode(), Strict(a).hashCode());
  std::uint32_t h = 17u + static_cast<std::uint32_t>(platform::textHash("Strict"));
  for (const std::int32_t f :
       {ModuleMatcher("g", "*").hashCode(), ModuleMatcher("x", "y").hashCode(),
        platform::hashBool(true), platform::hashBool(false), platform::hashBool(true)}) {
    h = 37u * h + static_cast<std::uint32_t>(f);
  }
  EXPECT_EQ(a.hashCode(), static_cast<std::int32_t>(37u * h));
  EXPECT_EQ(Strict().toString(), "Strict(Set(), Set(), true, true, false)");
  EXPECT_EQ(toString(RuleResolution::Fail), "Fail");
  EXPECT_EQ(toString(RuleResolution::Warn), "Warn");
  EXPECT_EQ(toString(RuleResolution::TryResolve), "TryResolve");
}

}  // namespace
}  // namespace darezeva::params::rule
