/*
 * Takes Resolution states from their root dependencies to a done state and checks what each step
 * and the finished state report. Some tests put projects in the cache by hand with cached() and
 * step through nextIfNoMissing or nextNoMissingUnsafe; others call resolved(), which runs the
 * driver over an in-memory repository. A step or an added project gives a new state, and the
 * earlier one stays usable for comparison. Derived lists may be handed on between states, so
 * expectAsRebuilt compares them with those of a state that has to compute them from its fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "darezeva/core/validation.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/darezeva/core/resolution_graphs.h"
#include "tests/support/expect_error.h"
#include "tests/support/in_memory_repository.h"

namespace darezeva::core {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test_support::InMemoryRepository;
using test_support::mavenLikeProject;

Project pom(const std::string& name, const std::string& version,
            const std::vector<Dependency>& dependencies) {
  return mavenLikeProject(mod("org", name), version, dependencies);
}

// Sorted "name:version" of the members.
std::vector<std::string> namesOf(const DependencySet::Set& set) {
  // Sorting lets tests compare with a fixed list whatever order the set iterates in. Versions stay
  // in the text, so two versions of one module would give two entries.
  std::vector<std::string> out = names(Resolution::Dependencies(set.begin(), set.end()));
  std::sort(out.begin(), out.end());
  return out;
}

// The state reached from `roots` over the projects, fetching synchronously.
Resolution resolved(const std::vector<Dependency>& roots, const std::vector<Project>& projects,
                    const Resolution& base = Resolution::apply()) {
  InMemoryRepository::Builder builder("test");
  builder.synchronous();
  for (const Project& p : projects) builder.project(p);
  platform::ThreadPool pool(1, platform::ThreadFactory("step-test"), 1min);
  // The second argument of run0 is the budget of rounds, here far more than these small graphs
  // use. A run that used it up would come back not done, which callers can check with isDone. The
  // pool has to outlive unsafeRun and nothing more.
  return ResolutionProcess::apply(base.withRootDependencies(roots))
      .run0(batchOf(builder.build()), 100)
      .unsafeRun(pool);
}

TEST(ResolutionStep, FirstStates) {
  // A scoped trace lasts to the end of its block, so a failure in the last section prints all
  // three messages.
  SCOPED_TRACE("no roots: done at once");
  EXPECT_TRUE(Resolution::apply().isDone());

  SCOPED_TRACE("an uncached root is missing, and no step is taken");
  const Resolution start = Resolution::apply().withRootDependencies({dep("org", "a", "1")});
  EXPECT_EQ(
      std::vector<ModuleVersion>(start.missingFromCache().begin(), start.missingFromCache().end()),
      std::vector<ModuleVersion>{pairOf("org", "a", "1")});
  EXPECT_TRUE(start.nextIfNoMissing().isSameInstance(start));
  EXPECT_FALSE(start.isDone());

  SCOPED_TRACE("its project cached, the steps go on to a done state");
  const Resolution withA = cached(start, {pom("a", "1", {dep("org", "b", "1")})});
  const Resolution next = withA.nextIfNoMissing();
  // a enters the set and its project then brings b 1. That project is not cached, so the steps
  // stop with b among the missing pairs and not yet in the set.
  EXPECT_EQ(namesOf(next.dependencySet().set()), (std::vector<std::string>{"a:1"}));
  EXPECT_TRUE(next.missingFromCache().contains(pairOf("org", "b", "1")));
  const Resolution leaf = cached(start, {pom("a", "1", {})}).nextIfNoMissing();
  EXPECT_TRUE(leaf.isDone());
}

TEST(ResolutionStep, UnreachableDependenciesLeaveOneStepAfterTheirBringer) {
  // A 1 brings B, B brings C; A is then forced to 2, which brings nothing.
  const Resolution done =
      resolved({dep("org", "a", "1")}, {pom("a", "1", {dep("org", "b", "1")}), pom("a", "2", {}),
                                        pom("b", "1", {dep("org", "c", "1")}), pom("c", "1", {})});
  ASSERT_TRUE(done.isDone());
  const Resolution forced = done.withForceVersions0({{mod("org", "a"), vc("2")}});
  // nextNoMissingUnsafe takes a single step, working from what the members of the current set
  // bring. b was brought by a 1 alone, so it goes now; c is still brought by b, a member when the
  // step began, and so stays until the second step.
  const Resolution first = forced.nextNoMissingUnsafe();
  EXPECT_EQ(namesOf(first.dependencySet().set()), (std::vector<std::string>{"a:2", "c:1"}));
  const Resolution second = first.nextNoMissingUnsafe();
  EXPECT_EQ(namesOf(second.dependencySet().set()), (std::vector<std::string>{"a:2"}));
}

TEST(ResolutionStep, ReverseDependenciesAndConflicts) {
  // Both roots bring b 1, but they ask for x in [1,2) and [3,4), ranges with no version in common.
  // Both x projects bring y, so y would appear in the set if either x were expanded.
  const Resolution done =
      resolved({dep("org", "a", "1"), dep("org", "c", "1")},
               {pom("a", "1", {dep("org", "b", "1"), dep("org", "x", "[1,2)")}),
                pom("c", "1", {dep("org", "b", "1"), dep("org", "x", "[3,4)")}), pom("b", "1", {}),
                pom("x", "1", {dep("org", "y", "1")}), pom("x", "3", {dep("org", "y", "1")})});
  const auto& reverse = done.reverseDependencies();
  std::vector<std::string> keys;
  for (const auto& [key, bringers] : reverse) {
    keys.push_back(key.module().name().value());
    // This comparison runs only when b is a key, which the check of the collected keys below makes
    // sure of. The roots a and c are not keys, since nothing brings them.
    if (key.module() == mod("org", "b")) {
      EXPECT_EQ(names(bringers), (std::vector<std::string>{"a:", "c:"}));
    }
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "x"}));
  // x cannot be reconciled: it stays in the set, is listed, and brings nothing in.
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(done.conflicts().size(), 2u);
  EXPECT_FALSE(done.reconciledVersions().contains(mod("org", "x")));
  for (const Dependency& d : done.dependencySet().set()) EXPECT_NE(d.module(), mod("org", "y"));
  // a, b and c once each, and x twice, once for each range, make five.
  EXPECT_EQ(done.dependencySet().set().size(), 5u);
}

TEST(ResolutionStep, StepsPerCallAreCapped) {
  // Every project of a long chain already cached: one call stops at the cap, and the
  // driver charges each capped round to its budget.
  std::vector<Project> chain;
  // Tied to the cap instead of a fixed number, so the chain stays longer than one call can walk if
  // the cap is changed.
  constexpr int kLength = Resolution::kMaxStepsPerCall + 50;
  for (int i = 0; i < kLength; ++i) {
    std::vector<Dependency> next;
    if (i + 1 < kLength) next.push_back(dep("org", "c" + std::to_string(i + 1), "1"));
    chain.push_back(pom("c" + std::to_string(i), "1", next));
  }
  const Resolution start =
      cached(Resolution::apply().withRootDependencies({dep("org", "c0", "1")}), chain);
  const Resolution capped = start.nextIfNoMissing();
  // The two conditions together identify a capped call: no project is missing, so fetching is not
  // what stopped it, yet the state is not done.
  EXPECT_TRUE(capped.missingFromCache().empty());
  EXPECT_FALSE(capped.isDone());
  const ResolutionProcess state = ResolutionProcess::apply(start);
  const auto* missing = state.getIf<ResolutionProcess::Missing>();
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->missing0().empty());
  platform::ThreadPool pool(1, platform::ThreadFactory("cap-test"), 1min);
  // No repository is needed, because the whole chain is in the cache and the rounds have only
  // steps to take.
  const auto fetch = batchOf(ResolutionProcess::Repositories{});
  // One round is too few for a chain longer than the cap; five are enough. Both runs start from
  // the same unchanged state.
  EXPECT_FALSE(state.run0(fetch, 1).unsafeRun(pool).isDone());
  const Resolution done = state.run0(fetch, 5).unsafeRun(pool);
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(done.dependencySet().set().size(), static_cast<std::size_t>(kLength));
}

TEST(ResolutionStep, FetchResultsEnterTheState) {
  const Resolution start = Resolution::apply().withRootDependencies({dep("org", "a", "1")});
  const Resolution once = start.addToErrorCache0({{pairOf("org", "a", "1"), {"first"}}});
  const Resolution twice = once.addToErrorCache0({{pairOf("org", "a", "1"), {"second"}}});
  // A later error for the same pair replaces the earlier messages instead of adding to them.
  EXPECT_EQ(*twice.errorCache().find(pairOf("org", "a", "1")), Messages{"second"});

  const Project a = pom("a", "1", {}).withProperties({{"kept", "p"}, {"forced", "p"}});
  // extra is set in the state alone, kept in the project alone and forced in both. The completed
  // project lists the extra property ahead of its own, and the forced value replaces the
  // project's, so forced goes from p to f.
  const Resolution withProperties =
      start.withExtraProperties({{"extra", "e"}}).withForceProperties({{"forced", "f"}});
  const Resolution added =
      withProperties.addToProjectCache0({{pairOf("org", "a", "1"), {nullptr, a}}});
  const Project& completed = added.projectCache0().find(pairOf("org", "a", "1"))->second;
  const Project::Properties expected = {{"extra", "e"}, {"kept", "p"}, {"forced", "f"}};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), completed.properties().begin()));
  // A pair enters the project cache once. A second project for it raises an assertion error naming
  // the pair and does not overwrite the entry.
  EXPECT_TRUE(test_support::throwsWithMessage<AssertionError>(
      [&] {
        static_cast<void>(added.addToProjectCache0({{pairOf("org", "a", "1"), {nullptr, a}}}));
      },
      "assertion failed: Projects already added in resolution: (org:a," +
          platform::printed(vc("1")) + ")"));
}

// The values of `state` against those of the same state made afresh by a setter, which has
// nothing earlier to build them from.
void expectAsRebuilt(const Resolution& state) {
  // Setting the roots to what they already are changes no field but gives a separate state. It has
  // to live to the end of the function, since rebuilt refers to a value it holds.
  const Resolution fresh = state.withRootDependencies(state.rootDependencies());
  EXPECT_EQ(state.transitiveDependencies(), fresh.transitiveDependencies());
  const Resolution::Merged& next = state.nextDependenciesAndConflicts();
  const Resolution::Merged& rebuilt = fresh.nextDependenciesAndConflicts();
  EXPECT_EQ(next.merged, rebuilt.merged);
  EXPECT_EQ(next.conflicts, rebuilt.conflicts);
  using Versions = std::vector<std::pair<Module, version::VersionConstraint>>;
  // Copying the versions to vectors makes the comparison cover the iteration order as well as the
  // pairs.
  EXPECT_EQ(Versions(next.versions.begin(), next.versions.end()),
            Versions(rebuilt.versions.begin(), rebuilt.versions.end()));
}

TEST(ResolutionStep, ADependencyExpandedBeforeItsProjectArrivedIsExpandedOnceItIs) {
  // b is in the dependency set before its project is cached: it brings nothing until
  // then, and the state that adds the project lists what it brings.
  const Resolution start =
      cached(Resolution::apply()
                 .withRootDependencies({dep("org", "a", "1")})
                 .withDependencySet(DependencySet::empty().add(
                     std::vector<Dependency>{dep("org", "a", "1"), dep("org", "b", "1")})),
             {pom("a", "1", {dep("org", "c", "1")}), pom("c", "1", {})});
  // Of the two members only a has a cached project, so the list holds just what a brings. Placing
  // b in the set by hand makes this state reachable without a fetch.
  EXPECT_EQ(names(start.transitiveDependencies()), (std::vector<std::string>{"c:1"}));
  const Resolution added =
      start.addToProjectCache0(
          {{pairOf("org", "b", "1"), {nullptr, pom("b", "1", {dep("org", "d", "1")})}}});
  EXPECT_EQ(names(added.transitiveDependencies()), (std::vector<std::string>{"c:1", "d:1"}));
  expectAsRebuilt(added);
  // x is neither in the set nor brought by a member, so recording its error must leave the list as
  // it was, d 1 included.
  const Resolution failedToo = added.addToErrorCache0({{pairOf("org", "x", "1"), {"not found"}}});
  EXPECT_EQ(names(failedToo.transitiveDependencies()), (std::vector<std::string>{"c:1", "d:1"}));
  expectAsRebuilt(failedToo);
}

// The missing pairs of `state`, in order, as "name:version".
std::vector<std::string> missingOf(const Resolution& state) {
  std::vector<std::string> out;
  for (const auto& [module, constraint] : state.missingFromCache()) {
    out.push_back(module.name().value() + ":" + constraint.asString());
  }
  return out;
}

TEST(ResolutionStep, AProjectNoBringerWaitsForLeavesTheListAndTheMergeAsTheyWere) {
  // a brings c; b is in the set too, and neither b's project nor c's is cached. c's
  // project changes nothing a current dependency brings: the state that adds it holds the
  // very list and merge of the one before, and c leaves the missing pairs. b's project
  // then brings d, and both are found again.
  const Resolution start =
      cached(Resolution::apply()
                 .withRootDependencies({dep("org", "a", "1")})
                 .withDependencySet(DependencySet::empty().add(
                     std::vector<Dependency>{dep("org", "a", "1"), dep("org", "b", "1")})),
             {pom("a", "1", {dep("org", "c", "1")})});
  EXPECT_EQ(missingOf(start), (std::vector<std::string>{"b:1", "c:1"}));
  const Resolution withC =
      start.addToProjectCache0({{pairOf("org", "c", "1"), {nullptr, pom("c", "1", {})}}});
  // Addresses are compared, not contents: an equal list in another object would fail. This holds
  // the new state to sharing the earlier results instead of computing them again.
  EXPECT_EQ(&withC.transitiveDependencies(), &start.transitiveDependencies());
  EXPECT_EQ(&withC.nextDependenciesAndConflicts(), &start.nextDependenciesAndConflicts());
  EXPECT_EQ(missingOf(withC), (std::vector<std::string>{"b:1"}));
  expectAsRebuilt(withC);
  // expectAsRebuilt does not look at the missing pairs, so they are compared with those of a
  // rebuilt state here.
  EXPECT_EQ(missingOf(withC.withRootDependencies(withC.rootDependencies())), missingOf(withC));

  const Resolution withB = withC.addToProjectCache0(
      {{pairOf("org", "b", "1"), {nullptr, pom("b", "1", {dep("org", "d", "1")})}}});
  // Both states are alive, so different addresses mean separate objects. b is a member and now has
  // a project; sharing the old list would leave d out.
  EXPECT_NE(&withB.transitiveDependencies(), &withC.transitiveDependencies());
  EXPECT_NE(&withB.nextDependenciesAndConflicts(), &withC.nextDependenciesAndConflicts());
  EXPECT_EQ(names(withB.transitiveDependencies()), (std::vector<std::string>{"c:1", "d:1"}));
  EXPECT_EQ(missingOf(withB), (std::vector<std::string>{"d:1"}));
  expectAsRebuilt(withB);
  EXPECT_EQ(missingOf(withB.withRootDependencies(withB.rootDependencies())), missingOf(withB));
}

TEST(ResolutionStep, TheErrorOfADependencyNoLongerReachedIsNotCarriedOn) {
  // lib, whose project has variants only, is asked for in a configuration none of them
  // stands for: its part of the list is empty, with an error. Once the roots no longer
  // reach it the list is the same, and the error is gone.
  Project::Variants variants;
  variants.emplace(Variant::Attributes("runtimeElements"),
                   Project::VariantAttributes{{"org.gradle.category", "library"},
                                              {"org.gradle.usage", "java-runtime"}});
  const Project lib = project("org", "lib", "1").withVariants(variants);
  const Resolution start =
      cached(Resolution::apply()
                 .withRootDependencies({dep("org", "a", "1")})
                 .withDependencySet(DependencySet::empty().add(
                     std::vector<Dependency>{dep("org", "a", "1"), dep("org", "lib", "1", "test")})),
             {pom("a", "1", {}), lib});
  // The errors are the first part of the pair, whatever the order in the name suggests.
  ASSERT_EQ(start.transitiveDependenciesAndErrors().first.size(), 1u);
  EXPECT_TRUE(start.transitiveDependencies().empty());
  const Resolution next = start.nextNoMissingUnsafe();
  EXPECT_EQ(namesOf(next.dependencySet().set()), (std::vector<std::string>{"a:1"}));
  // The list is empty before and after the step, so a state that decided by the list alone what to
  // hand on would still carry the error of lib.
  EXPECT_TRUE(next.transitiveDependenciesAndErrors().first.empty());
  EXPECT_TRUE(next.transitiveDependencies().empty());
  expectAsRebuilt(next);
}

TEST(ResolutionStep, AGlobalOverrideBroughtInALaterStepReconcilesAnEarlierModuleAgain) {
  // The first merge holds the roots alone and m keeps its version; the next brings c,
  // which carries a global entry for m from a's project, and m is reconciled with it.
  const Overrides global = managed({{key("org", "m"), values("", "2", false, true)}});
  const Resolution start = cached(
      Resolution::apply().withRootDependencies({dep("org", "m", "1"), dep("org", "a", "1")}),
      {pom("m", "1", {}), pom("m", "2", {}), pom("c", "1", {}),
       pom("a", "1", {dep("org", "c", "1")}).withOverrides(global)});
  // The dependency set is still empty, so a's project has brought nothing into the merge and m
  // keeps the 1 its root asks for.
  EXPECT_EQ(start.nextDependenciesAndConflicts().versions.at(mod("org", "m")), vc("1"));
  const Resolution first = start.nextNoMissingUnsafe();
  expectAsRebuilt(first);
  // a is now a member and brings c with the entry for m, which names 2. Reusing the earlier result
  // for m would leave it at 1 and fail here.
  EXPECT_NE(first.nextDependenciesAndConflicts().versions.at(mod("org", "m")), vc("1"));
  expectAsRebuilt(first.nextNoMissingUnsafe());
}

TEST(ResolutionViews, VersionsConfigurationsAndErrors) {
  // One graph covers three unusual cases: gone has no project in the repository, x is asked for in
  // disjoint ranges by a and by b, and v has a variant. The run still finishes, because a pair
  // with a recorded error is no longer missing.
  const Resolution done = resolved(
      {dep("org", "a", "1")},
      {pom("a", "1",
           {dep("org", "b", "1"), dep("org", "gone", "1"), dep("org", "x", "[1,2)"),
            dep("org", "v", "1")}),
       pom("b", "1", {dep("org", "x", "[3,4)")}), pom("x", "1", {}), pom("x", "3", {}),
       test_support::emptyProject(mod("org", "v"), "1")
           .withVariants({{Variant::Attributes("runtime"), Project::VariantAttributes()}})});
  ASSERT_TRUE(done.isDone());
  EXPECT_TRUE(test_support::throwsWithMessage<std::runtime_error>(
      [&] { static_cast<void>(done.configsOf(dep("org", "x", "1"))); },
      "No reconciled version found for org:x"));
  // The strict view needs a cached project and stops at gone. The loose one goes without and
  // reports the 1 that gone was reconciled to.
  EXPECT_TRUE(test_support::throwsWithMessage<std::runtime_error>(
      [&] { static_cast<void>(done.retainedVersions()); },
      "Cannot find org:gone:1 in projectCache"));
  EXPECT_EQ(done.retainedVersionsLoose().at(mod("org", "gone")).repr(), "1");
  EXPECT_EQ(done.retainedVersionsLoose().at(mod("org", "b")).repr(), "1");
  // The answer is an empty set for a module whose project is not cached, and no value for v, which
  // has a variant. b is asked for at 7 although 1 was resolved, so the lookup goes by the
  // reconciled version of the module and not by the one passed in.
  EXPECT_EQ(done.configsOf(dep("org", "gone", "1")), Resolution::ConfigurationSet{});
  EXPECT_EQ(done.configsOf(dep("org", "v", "1")), std::nullopt);
  EXPECT_EQ(done.configsOf(dep("org", "b", "7"))->size(), 4u);

  const Dependency b = dep("org", "b", "[1,5)");
  // With all four flags off the very same dependency comes back. Turning on the second replaces
  // the range [1,5) by the reconciled version 1.
  EXPECT_TRUE(done.updated(b, false, false, false, false).isSameInstance(b));
  EXPECT_EQ(done.updated(b, false, true, false, false).versionConstraint().asString(), "1");
  EXPECT_EQ(done.updated(b, true, true, false, true).versionConstraint().asString(), "1");

  const Resolution::Errors errors = done.errors0();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().first, pairOf("org", "gone", "1"));
  std::vector<std::string> failed;
  // The conflict on x does not count as an error here; the one entry is the pair whose project
  // could not be found.
  for (const auto& [pair, messages] : errors) failed.push_back(pair.first.name().value());
  EXPECT_EQ(failed, std::vector<std::string>{"gone"});
}

TEST(OrderedDependencies, BreadthFirstWithoutRepeats) {
  struct Case {
    const char* name;
    std::vector<Dependency> roots;
    std::vector<Project> projects;
    std::vector<std::string> expected;
  };
  // In the diamond, going depth first would give a, b, d, c, so the expected a, b, c, d tells the
  // two orders apart; d appears once though b and c both bring it. The cycle ends because a is
  // already listed when b brings it. In the last row the second root excludes org:z and so asks
  // for no more than the first, which covers it.
  const std::vector<Case> cases = {
      {"no roots", {}, {}, {}},
      {"diamond",
       {dep("org", "a", "1")},
       {pom("a", "1", {dep("org", "b", "1"), dep("org", "c", "1")}),
        pom("b", "1", {dep("org", "d", "1")}), pom("c", "1", {dep("org", "d", "1")}),
        pom("d", "1", {})},
       {"a:1", "b:1", "c:1", "d:1"}},
      {"a root also brought by another",
       {dep("org", "a", "1"), dep("org", "b", "1")},
       {pom("a", "1", {dep("org", "b", "1")}), pom("b", "1", {})},
       {"a:1", "b:1"}},
      {"a cycle",
       {dep("org", "a", "1")},
       {pom("a", "1", {dep("org", "b", "1")}), pom("b", "1", {dep("org", "a", "1")})},
       {"a:1", "b:1"}},
      {"a root covered by an earlier one",
       {dep("org", "a", "1"), dep("org", "a", "1", "", excl({{"org", "z"}}))},
       {pom("a", "1", {})},
       {"a:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution done = resolved(c.roots, c.projects);
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(names(done.orderedDependencies0(false, true)), c.expected);
    EXPECT_EQ(names(done.orderedDependencies0(false, false)), c.expected);
  }
}

TEST(OrderedDependencies, ArtifactsAskForTheDependencysOwnClassifier) {
  const Publication jar = Publication::apply("lib", Type("jar"), Extension("jar"), Classifier(""));
  const Publication tests =
      Publication::apply("lib", Type("test-jar"), Extension("jar"), Classifier("tests"));
  const Publication sources =
      Publication::apply("lib", Type("src"), Extension("jar"), Classifier("sources"));
  const Project p = pom("lib", "1", {});
  // The publications are the one argument not taken from p: lib offers a plain jar, tests and
  // sources, all under compile, so the configuration cannot decide between them.
  const Project lib =
      Project::apply(p.module(), p.version0(), p.dependencies0(), p.configurations(), p.parent0(),
                     p.dependencyManagement0(), p.properties(), p.profiles(), p.versions(),
                     p.snapshotVersioning(), p.packagingOpt(), p.relocated(), p.actualVersionOpt0(),
                     {{Configuration("compile"), jar},
                      {Configuration("compile"), tests},
                      {Configuration("compile"), sources}},
                     p.info(), p.overrides(), p.variants(), p.variantPublications());
  const Dependency testsDep = dep("org", "lib", "1")
                                  .withPublication(Publication::apply(
                                      "", Type("test-jar"), Extension(""), Classifier("tests")));
  const Resolution done = resolved({testsDep}, {lib});
  const auto urls = [](const Resolution::Artifacts& artifacts) {
    std::vector<std::string> out;
    for (const auto& [dependency, publication, artifact] : artifacts) out.push_back(artifact.url());
    return out;
  };
  const std::string base = "memory://test/org/lib/1/lib-1";
  // With no classifiers asked for, the dependency's own decides: tests comes alone, without the
  // plain jar or the sources.
  EXPECT_EQ(urls(done.dependencyArtifacts0(std::nullopt, std::nullopt, true)),
            std::vector<std::string>{base + "-tests.jar"});
  // Classifiers asked for are added to the dependency's own, so sources follows tests while the
  // plain jar is still left out.
  EXPECT_EQ(urls(done.dependencyArtifacts0(std::vector<Classifier>{Classifier("sources")},
                                           std::nullopt, false)),
            (std::vector<std::string>{base + "-tests.jar", base + "-sources.jar"}));
  EXPECT_TRUE(resolved({}, {}).dependencyArtifacts0(std::nullopt, std::nullopt, true).empty());
}

}  // namespace
}  // namespace darezeva::core
