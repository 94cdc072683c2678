/*
 * Runs the resolution loop against in-memory repositories and also steps its states by hand. In
 * the fixture tests a starting Resolution goes through ResolutionProcess::apply into run0, which
 * fetches what is missing in batches on the thread pool until the state is done or the budget is
 * spent. The repository's fetch log then shows what was asked for, and the caches of the final
 * state show what was added or failed. The DriverStates tests need no pool: they hand results
 * straight to next0_ and look at the state that comes back. One fixture test changes a static
 * pruning setting and puts it back.
 */
#include "darezeva/core/resolution_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/core/validation.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/darezeva/core/resolution_graphs.h"
#include "tests/support/in_memory_repository.h"

namespace darezeva::core {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test_support::InMemoryRepository;
using test_support::mavenLikeProject;

// The name given to the builder, "test", comes back in the text of failed lookups, as in
// "org:gone:1 not found in test". The repository is shared by all runs a test makes with it, so
// its fetch log adds up over them.
std::shared_ptr<const InMemoryRepository> repositoryOf(const std::vector<Project>& projects) {
  InMemoryRepository::Builder builder("test");
  for (const Project& p : projects) builder.project(p);
  return builder.build();
}

// Takes its argument by value, so the caller's log keeps its own order. Sorting keeps a check from
// depending on the order in which fetches were logged.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Driver : public ::testing::Test {
 protected:
  // Blocks until the loop ends and returns the last state, done or not. The budget limits how many
  // states are examined, and a negative one lifts the limit. Tests that must show that the loop
  // ends by itself pass -1, since with a limit a loop that never settles would stop as well.
  Resolution run(const Resolution& initial, const std::shared_ptr<const InMemoryRepository>& repo,
                 std::int32_t budget = 200) {
    return ResolutionProcess::apply(initial).run0(batchOf(repo), budget).unsafeRun(pool_);
  }

  // Googletest builds a new fixture for each test, so runs within one test share these four
  // threads and separate tests do not.
  platform::ThreadPool pool_{4, platform::ThreadFactory("driver-test"), 1min};
};

TEST_F(Driver, ForcedAndReconciledVersionsAreTheOnlyOnesAskedFor) {
  // The roots app 1 and lib 1 bring util 1 and util 2 into one merge, which keeps util 2;
  // log is forced to 2. Neither util 1 nor log 1 (whose projects would bring in old 1) is
  // ever asked for.
  const auto repo = repositoryOf({
      mavenLikeProject(mod("org", "app"), "1", {dep("org", "util", "1"), dep("org", "log", "1")}),
      mavenLikeProject(mod("org", "lib"), "1", {dep("org", "util", "2")}),
      mavenLikeProject(mod("org", "util"), "1", {dep("org", "old", "1")}),
      mavenLikeProject(mod("org", "util"), "2", {}),
      mavenLikeProject(mod("org", "log"), "1", {dep("org", "old", "1")}),
      mavenLikeProject(mod("org", "log"), "2", {}),
      mavenLikeProject(mod("org", "old"), "1", {}),
  });
  // The forced module is not a root. It enters the graph as a dependency of app, which asks for
  // log 1, so the forced version has to replace that request before anything is fetched for it.
  const Resolution initial =
      Resolution::apply()
          .withRootDependencies({dep("org", "app", "1"), dep("org", "lib", "1")})
          .withForceVersions0({{mod("org", "log"), vc("2")}});
  const Resolution done = run(initial, repo);

  EXPECT_TRUE(done.isDone());
  EXPECT_TRUE(done.errors0().empty());
  EXPECT_TRUE(done.conflicts().empty());
  // The roots come first in their given order, then util and log in the order in which app lists
  // them, each with the version that was finally chosen.
  EXPECT_EQ(names(done.orderedDependencies0(false, true)),
            (std::vector<std::string>{"app:1", "lib:1", "util:2", "log:2"}));
  // The whole log is compared, not just searched, so a needless fetch of util 1, log 1 or old 1
  // would fail here, and so would asking twice for the same project.
  EXPECT_EQ(sorted(repo->fetchLog()),
            (std::vector<std::string>{"find0 org:app:1", "find0 org:lib:1", "find0 org:log:2",
                                      "find0 org:util:2"}));
  EXPECT_EQ(done.retainedVersions().at(mod("org", "util")).repr(), "2");
  EXPECT_EQ(done.reconciledVersions().at(mod("org", "log")).asString(), "2");
}

TEST_F(Driver, BudgetCountsStatesExamined) {
  const auto repo = repositoryOf({mavenLikeProject(mod("org", "a"), "1", {dep("org", "b", "1")}),
                                  mavenLikeProject(mod("org", "b"), "1", {})});
  const Resolution initial = Resolution::apply().withRootDependencies({dep("org", "a", "1")});

  SCOPED_TRACE("budget 0: the current state of apply, nothing fetched");
  // The process made by apply already holds a state and a list of missing projects before any
  // fetch. That state is what a run with no budget must return unchanged.
  const ResolutionProcess start = ResolutionProcess::apply(initial);
  ASSERT_NE(start.getIf<ResolutionProcess::Missing>(), nullptr);
  const Resolution none = run(initial, repo, 0);
  EXPECT_TRUE(none == start.current());
  EXPECT_TRUE(repo->fetchLog().empty());

  SCOPED_TRACE("budget 1: one fetch, its projects added, no further step");
  const Resolution one = run(initial, repo, 1);
  EXPECT_FALSE(one.isDone());
  EXPECT_TRUE(one.projectCache0().contains(pairOf("org", "a", "1")));
  // The project of a is cached, but the step that would work out the dependencies from it has not
  // been taken, so the set is still empty and b has not been asked for.
  EXPECT_TRUE(one.dependencySet().set().empty());
  // All runs here share one repository, so this exact match also needs the budget 0 run to have
  // logged nothing. The runs below add to the same log, which is why it is not compared again.
  EXPECT_EQ(repo->fetchLog(), (std::vector<std::string>{"find0 org:a:1"}));

  SCOPED_TRACE("negative budget: no limit");
  EXPECT_TRUE(run(initial, repo, -1).isDone());

  SCOPED_TRACE("a done state is done under any budget");
  const Resolution done = run(initial, repo);
  for (const std::int32_t budget : {0, 1, -1}) {
    // Nothing is missing from a finished state, so even budget 0 gives the done result, which is
    // the state after nextIfNoMissing and not the one passed in.
    EXPECT_TRUE(run(done, repo, budget) == done.nextIfNoMissing());
  }
}

TEST_F(Driver, FailedFetchesAreRecordedAndTheLoopGoesOn) {
  // Only a is in the repository. Its dependency gone is discovered after the first fetch, so the
  // failure happens in a later batch than the success.
  const auto repo =
      repositoryOf({mavenLikeProject(mod("org", "a"), "1", {dep("org", "gone", "1")})});
  const Resolution done =
      run(Resolution::apply().withRootDependencies({dep("org", "a", "1")}), repo, -1);
  EXPECT_TRUE(done.isDone());
  const Resolution::Errors errors = done.errors0();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, pairOf("org", "gone", "1"));
  EXPECT_EQ(errors[0].second, (std::vector<std::string>{"org:gone:1 not found in test"}));
  // The failed module keeps its place in the ordered dependencies. A caller has to look at errors0
  // to learn that there is no project behind it.
  EXPECT_EQ(names(done.orderedDependencies0(false, true)),
            (std::vector<std::string>{"a:1", "gone:1"}));
  // With a failed module in the graph retainedVersions throws instead of giving a partial answer,
  // while the accessors used above still work.
  EXPECT_THROW(static_cast<void>(done.retainedVersions()), std::runtime_error);
}

TEST_F(Driver, ParentsFetchedInTheSameBatchAreAddedFirst) {
  // child -> parent -> grand, all roots, so all three come in the first batch.
  const Project grand = mavenLikeProject(mod("org", "grand"), "1", {});
  const Project parent =
      withParent(mavenLikeProject(mod("org", "parent"), "1", {}), "org", "grand", "1");
  const Project child =
      withParent(mavenLikeProject(mod("org", "child"), "1", {}), "org", "parent", "1");
  const auto repo = repositoryOf({grand, parent, child});
  // The roots are listed child first, the reverse of the order in which they can be completed:
  // grand must be there before parent, and parent before child. Adding them simply in root order
  // would meet each child before its parent.
  const Resolution done =
      run(Resolution::apply().withRootDependencies(
              {dep("org", "child", "1"), dep("org", "parent", "1"), dep("org", "grand", "1")}),
          repo, 50);
  EXPECT_TRUE(done.isDone());
  EXPECT_TRUE(done.errors0().empty());
  EXPECT_EQ(done.projectCache0().size(), 3u);
  // The nested fetches ask again for what the batch already held.
  const auto log = repo->fetchLog();
  EXPECT_GT(std::count(log.begin(), log.end(), "find0 org:grand:1"), 1);
}

TEST_F(Driver, CyclesAmongFetchedProjectsFailWithTheirPath) {
  struct Case {
    const char* name;
    std::vector<Project> projects;
    std::vector<Dependency> roots;
    // The complete set of expected failures. Their number is compared with the size of the error
    // cache, so a project that fails without being listed here breaks the case.
    std::vector<std::pair<ModuleVersion, std::string>> errors;
  };
  const Project p = withParent(mavenLikeProject(mod("org", "p"), "1", {}), "org", "q", "1");
  const Project q = withParent(mavenLikeProject(mod("org", "q"), "1", {}), "org", "p", "1");
  // Points into the cycle of p and q but is not on it, so it must not fail with them.
  const Project r = withParent(mavenLikeProject(mod("org", "r"), "1", {}), "org", "p", "1");
  const Project b1 =
      project("org", "b1", "1").withDependencyManagement0({entry("import", dep("org", "b2", "1"))});
  const Project b2 =
      project("org", "b2", "1").withDependencyManagement0({entry("import", dep("org", "b1", "1"))});
  const Project app = mavenLikeProject(mod("org", "app"), "1", {})
                          .withDependencyManagement0({entry("import", dep("org", "b1", "1"))});
  // Each message gives the path as seen from the project that failed: it starts and ends with that
  // project, so p and q get the same cycle turned differently.
  const std::string prefix = "Cycle in parents and imported dependency management: ";
  const std::vector<Case> cases = {
      {"parents, one fetched after the other",
       {p, q},
       {dep("org", "p", "1")},
       {{pairOf("org", "p", "1"), prefix + "org:p:1 -> org:q:1 -> org:p:1"},
        {pairOf("org", "q", "1"), prefix + "org:q:1 -> org:p:1 -> org:q:1"}}},
      {"parents in one batch, with a child outside the cycle",
       {p, q, r},
       {dep("org", "r", "1"), dep("org", "p", "1"), dep("org", "q", "1")},
       {{pairOf("org", "p", "1"), prefix + "org:p:1 -> org:q:1 -> org:p:1"},
        {pairOf("org", "q", "1"), prefix + "org:q:1 -> org:p:1 -> org:q:1"}}},
      {"bills of materials importing each other",
       {b1, b2, app},
       {dep("org", "app", "1")},
       {{pairOf("org", "b1", "1"), prefix + "org:b1:1 -> org:b2:1 -> org:b1:1"},
        {pairOf("org", "b2", "1"), prefix + "org:b2:1 -> org:b1:1 -> org:b2:1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution done =
        run(Resolution::apply().withRootDependencies(c.roots), repositoryOf(c.projects), -1);
    EXPECT_TRUE(done.isDone());
    for (const auto& [pair, message] : c.errors) {
      const auto* messages = done.errorCache().find(pair);
      ASSERT_NE(messages, nullptr);
      EXPECT_EQ(*messages, std::vector<std::string>{message});
      // A project is either cached or failed. If a member of the cycle stood in both caches, it
      // could still be used as a parent or import.
      EXPECT_FALSE(done.projectCache0().contains(pair));
    }
    // In the second case the two entries are p and q, so the check on the roots below can only
    // hold for r if r is in the project cache.
    EXPECT_EQ(done.errorCache().size(), c.errors.size());
    // What waits for the cycle is added once the cycle has failed.
    for (const Dependency& root : c.roots) {
      const auto pair = root.moduleVersionConstraint();
      EXPECT_TRUE(done.projectCache0().contains(pair) || done.errorCache().contains(pair));
    }
  }
}

TEST_F(Driver, ResolutionBomsThatImportEachOtherEndDoneWithoutRoots) {
  const Project b1 =
      project("org", "b1", "1").withDependencyManagement0({entry("import", dep("org", "b2", "1"))});
  const Project b2 =
      project("org", "b2", "1").withDependencyManagement0({entry("import", dep("org", "b1", "1"))});
  // The bill of materials is set on the resolution itself here, not imported by a project. Its
  // failure keeps the root out of the dependency set, yet the state is done, so isDone alone does
  // not tell that the roots were resolved.
  const Resolution done =
      run(Resolution::apply()
              .withRootDependencies({dep("org", "a", "1")})
              .withBoms({BomDependency(mod("org", "b1"), vc("1"), Configuration(""), false)}),
          repositoryOf({b1, b2}), -1);
  EXPECT_TRUE(done.isDone());
  EXPECT_TRUE(done.dependencySet().set().empty());
  EXPECT_TRUE(done.errorCache().contains(pairOf("org", "b1", "1")));
}

// The pruning loop completes each fetched project once per run, and a run taken again reuses
// what an earlier one completed. A state of that loop that adds the very fetched project
// again, over other parents, imports or settings than those it was completed from, completes
// it again: as a state that never met it does.
TEST_F(Driver, AFetchedProjectIsCompletedAgainWhenWhatItWasCompletedFromDiffers) {
  const Resolution::OverridesPruning saved = Resolution::overridesPruning();
  Resolution::setOverridesPruning(Resolution::OverridesPruning::Always);
  // The three sources of the child's completion are kept apart: parent manages m, grand defines
  // the property kind, and bom manages n. Each can then be swapped alone in the cases below.
  const Project parent =
      withParent(mavenLikeProject(mod("org", "parent"), "1", {}), "org", "grand", "1")
          .withDependencyManagement0({entry("compile", dep("org", "m", "1"))});
  const Project grand =
      mavenLikeProject(mod("org", "grand"), "1", {}).withProperties({{"kind", "grand"}});
  const Project bom = mavenLikeProject(mod("org", "bom"), "1", {})
                          .withDependencyManagement0({entry("compile", dep("org", "n", "1"))});
  // The dependency on m has no version and the packaging is a placeholder, so both need values
  // from further up. The placeholder reaches two levels, through parent to grand, and becomes
  // "grand".
  const Project child =
      withParent(mavenLikeProject(mod("org", "child"), "1", {dep("org", "m", "")}), "org", "parent",
                 "1")
          .withPackagingOpt(Type("${kind}"))
          .withDependencyManagement0({entry("import", dep("org", "bom", "1")),
                                      entry("", dep("org", "o", "")),
                                      entry("", dep("org", "o", "2"))});
  // The child as fetched: what the loop completed.
  struct Fetched {
    // The callback that writes child runs as part of the fetch on pool threads, hence the lock.
    // Both the callback and the test hold the struct through a shared pointer.
    std::mutex lock;
    std::optional<Project> child;
  };
  const auto fetched = std::make_shared<Fetched>();
  const ResolutionProcess::BatchFetch fetch =
      [inner = batchOf(
           repositoryOf({grand, parent, bom, child, mavenLikeProject(mod("org", "m"), "1", {}),
                         mavenLikeProject(mod("org", "n"), "1", {})})),
       fetched](const std::vector<ModuleVersion>& wave) {
        // Passes the entries on unchanged and only keeps a copy of the child as it came from the
        // repository, before completion. That very project is needed later, because a completion
        // is kept for the project it was made from.
        return inner(wave).map([fetched](const ResolutionProcess::ResultEntries& entries) {
          const std::lock_guard guard(fetched->lock);
          for (const auto& [pair, result] : entries) {
            if (result && pair == pairOf("org", "child", "1")) fetched->child = result->second;
          }
          return entries;
        });
      };
  const Resolution done =
      ResolutionProcess::apply(Resolution::apply().withRootDependencies({dep("org", "child", "1")}))
          .run0(fetch, 200)
          .unsafeRun(pool_);
  // Put back before the first ASSERT, since a failing ASSERT leaves the test at once and would
  // otherwise carry the setting over into other tests.
  Resolution::setOverridesPruning(saved);
  const ModuleVersion childPair = pairOf("org", "child", "1");
  const Resolution::ProjectEntry* cachedChild = done.projectCache0().find(childPair);
  ASSERT_NE(cachedChild, nullptr);
  ASSERT_EQ(cachedChild->second.packagingOpt()->value(), "grand");
  ASSERT_TRUE(fetched->child.has_value());
  // Returns the completed project by value. The name must be one that the run has cached, because
  // the result of find is used directly.
  const auto cachedAs = [&](const std::string& name) {
    return done.projectCache0().find(pairOf("org", name, "1"))->second;
  };
  // Manages m at version 2 where the completed parent had 1, and leaves all else alone. The next
  // two do the same for n in the import and for kind in the grandparent.
  const Project otherParent =
      cachedAs("parent").withOverrides(managed({{key("org", "m"), values("compile", "2")}}));
  const Project otherBom =
      cachedAs("bom").withOverrides(managed({{key("org", "n"), values("compile", "2")}}));
  const Project otherGrand = cachedAs("grand").withProperties({{"kind", "other"}});

  struct Case {
    std::string name;
    std::vector<Project> cache;
    std::function<Resolution(const Resolution&)> settings;
  };
  const auto same = [](const Resolution& r) { return r; };
  // In "another grandparent" the direct parent is the same as before, so a check that compared
  // only the parent would wrongly reuse the old completion. The last three cases keep all projects
  // and change only settings of the resolution.
  const std::vector<Case> cases = {
      {"another parent", {cachedAs("grand"), otherParent, cachedAs("bom")}, same},
      {"another grandparent", {otherGrand, cachedAs("parent"), cachedAs("bom")}, same},
      {"another import", {cachedAs("grand"), cachedAs("parent"), otherBom}, same},
      {"no parent", {cachedAs("grand"), cachedAs("bom")}, same},
      {"no import", {cachedAs("grand"), cachedAs("parent")}, same},
      {"extra properties",
       {cachedAs("grand"), cachedAs("parent"), cachedAs("bom")},
       [](const Resolution& r) {
         return r.withExtraProperties({{"kind", "extra"}});
       }},
      {"forced properties",
       {cachedAs("grand"), cachedAs("parent"), cachedAs("bom")},
       [](const Resolution& r) {
         return r.withForceProperties({{"kind", "forced"}});
       }},
      {"overrides not composed",
       {cachedAs("grand"), cachedAs("parent"), cachedAs("bom")},
       [](const Resolution& r) { return r.withEnableDependencyOverrides(false); }},
  };
  // Adds the child as fetched, not the completed one from the cache, and returns what the cache
  // then holds for it. Starting from the completed child would leave no placeholder or missing
  // version to fill in.
  const auto added = [&](const Resolution& r) {
    return r.addToProjectCache0({{childPair, {nullptr, *fetched->child}}})
        .projectCache0()
        .find(childPair)
        ->second;
  };
  // Clears the two caches but keeps the rest of the finished state. A reuse seen after this can
  // therefore not come from the project cache.
  const auto emptied = [](const Resolution& r) {
    return r.withProjectCache0({}).withErrorCache({});
  };
  // Over the very projects it was completed from, the completion is the one kept. (Each
  // case below keeps its own completion in its place.)
  const Project kept =
      added(cached(emptied(done), {cachedAs("grand"), cachedAs("parent"), cachedAs("bom")}));
  // Checks for the same instance, not for an equal value: a completion done afresh would be equal
  // too and would not show that the earlier one was reused.
  EXPECT_TRUE(kept.isSameInstance(cachedChild->second));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference result comes from a state that has never met this child, so it cannot contain
    // anything left over from the earlier run.
    const Project fresh = added(c.settings(cached(c.cache)));
    const Project again = added(c.settings(cached(emptied(done), c.cache)));
    EXPECT_EQ(again, fresh);
    // Makes sure that the case really changes the outcome. Without it, a change with no effect
    // would let a wrongly reused completion pass the check above.
    EXPECT_NE(again, cachedChild->second);
  }
}

TEST(DriverStates, RecordForms) {
  const Resolution r = Resolution::apply();
  // With no roots there is nothing to fetch, so apply goes to Done directly. The state it holds is
  // r after nextIfNoMissing.
  const ResolutionProcess done = ResolutionProcess::apply(r);
  ASSERT_NE(done.getIf<ResolutionProcess::Done>(), nullptr);
  EXPECT_EQ(done.productPrefix(), "Done");
  EXPECT_EQ(done.productArity(), 1);
  EXPECT_EQ(done.toString(), "Done(" + r.nextIfNoMissing().toString() + ")");
  // Worked out in unsigned 32-bit arithmetic, where overflow wraps around, and turned into a
  // signed value only at the end. In signed arithmetic the overflow would be undefined.
  EXPECT_EQ(done.hashCode(),
            static_cast<std::int32_t>(79031519u * 37u +
                                      37u * static_cast<std::uint32_t>(done.current().hashCode())));
  EXPECT_THROW(static_cast<void>(done.productElement(1)), std::out_of_range);

  const ResolutionProcess missing =
      ResolutionProcess::apply(r.withRootDependencies({dep("org", "a", "1")}));
  const auto* m = missing.getIf<ResolutionProcess::Missing>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->missing0(), (std::vector<ModuleVersion>{pairOf("org", "a", "1")}));
  // The three elements are the missing pairs, the current state and the continuation. The last has
  // no readable form and is printed as "<function>".
  EXPECT_EQ(missing.productArity(), 3);
  EXPECT_EQ(missing.toString().rfind("Missing(List((org:a,", 0), 0u) << missing.toString();
  EXPECT_TRUE(missing.toString().ends_with(", <function>)"));
  // apply continues every state it makes with the same function.
  const ResolutionProcess again =
      ResolutionProcess::apply(r.withRootDependencies({dep("org", "a", "1")}));
  EXPECT_TRUE(again.getIf<ResolutionProcess::Missing>()->cont() == m->cont());
  // Equality covers the continuation too. Two processes made by separate calls of apply can only
  // be equal because both hold the same function.
  EXPECT_TRUE(again == missing);
  EXPECT_FALSE(again == done);

  // Even an empty list of results leads to a Continue with the same continuation, not back to
  // Missing.
  const ResolutionProcess next = m->next0_({});
  const auto* step = next.getIf<ResolutionProcess::Continue>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(next.productPrefix(), "Continue");
  EXPECT_TRUE(step->cont() == m->cont());
}

// A batch of fetched projects whose parents are cached and that can find no import enters
// the state at once; it must hold what adding its projects one after another in the batch's
// order makes, completion included (the parent's properties and managed entries, and a
// profile's). A batch holding a project with a profile, which may find imports, is added
// one project after another. A pair that comes twice in a batch is refused either way.
TEST(DriverStates, ABatchNothingWaitsForHoldsItsProjectsAddedOneAfterAnother) {
  const Project parent = mavenLikeProject(mod("org", "p"), "1", {})
                             .withProperties({{"v", "3"}})
                             .withDependencyManagement0({entry("compile", dep("org", "x", "2"))});
  const Project a = withParent(
      mavenLikeProject(mod("org", "a"), "1", {dep("org", "x", ""), dep("org", "y", "${v}")}),
      "org", "p", "1");
  const Project b =
      withParent(mavenLikeProject(mod("org", "b"), "1", {dep("org", "x", "1")}), "org", "p", "1");
  const Project c = mavenLikeProject(mod("org", "c"), "1", {dep("org", "y", "1")});
  // The value of w is defined only inside the profile, so this project cannot be completed without
  // looking at its profiles.
  const Project withProfile = withProfiles(
      mavenLikeProject(mod("org", "d"), "1", {dep("org", "y", "${w}")}),
      {activeProfile("on", {}, {}, {{"w", "4"}})});
  // The parent completed, as the driver adds it.
  const Resolution r =
      Resolution::apply()
          .withRootDependencies({dep("org", "a", "1"), dep("org", "b", "1"), dep("org", "c", "1"),
                                 dep("org", "d", "1")})
          .addToProjectCache0({{ownPair(parent), {nullptr, parent}}});
  // A continuation made for this test, so that finding it in the next state shows that next0_
  // hands on the one it was given.
  const ResolutionProcess::Cont cont(
      [](const Resolution& state) { return ResolutionProcess::apply(state); });
  // The second batch is out of name order to show that the batch's own order counts, and the last
  // has the profile in the middle, between two projects without one. All of them contain a, which
  // the lookup further down relies on.
  for (const std::vector<Project>& batch :
       {std::vector<Project>{a, b, c}, std::vector<Project>{c, a}, std::vector<Project>{a},
        std::vector<Project>{a, withProfile, b}}) {
    std::vector<ModuleVersion> pairs;
    ResolutionProcess::ResultEntries results;
    Resolution oneByOne = r;
    for (const Project& p : batch) {
      pairs.push_back(ownPair(p));
      results.emplace_back(ownPair(p), Repository::FoundProject(nullptr, p));
      // Builds the expected state by adding one project at a time, each to the result of the one
      // before, starting from the same r that the batch starts from.
      oneByOne = oneByOne.addToProjectCache0({{ownPair(p), {nullptr, p}}});
    }
    SCOPED_TRACE(batch.size());
    const ResolutionProcess next = ResolutionProcess::Missing(pairs, r, cont).next0_(results);
    const auto* step = next.getIf<ResolutionProcess::Continue>();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->cont() == cont);
    EXPECT_TRUE(step->current() == oneByOne);
    // One more than the batch, for the parent that was cached beforehand.
    EXPECT_EQ(step->current().projectCache0().size(), batch.size() + 1);
    // Completed against the parent: its managed entry, its property.
    const Resolution::ProjectEntry* found = step->current().projectCache0().find(ownPair(a));
    ASSERT_NE(found, nullptr);
    const Project& completed = found->second;
    // The parent's entry for x is the only one, as a manages nothing itself. The property v with
    // value 3 is likewise found in a only through the parent.
    EXPECT_EQ(completed.overrides().size(), 1U);
    EXPECT_NE(std::find(completed.properties().begin(), completed.properties().end(),
                        std::pair<std::string, std::string>("v", "3")),
              completed.properties().end());
    EXPECT_EQ(completed, oneByOne.projectCache0().find(ownPair(a))->second);
  }
  // The first round, c, a, a, has no profile and takes the path that enters the batch at once. The
  // second, with d twice, takes the path that adds projects singly. Only the results repeat the
  // pair; the list of missing pairs names it once.
  for (const Project& second : {a, withProfile}) {
    ResolutionProcess::ResultEntries twice;
    twice.emplace_back(ownPair(c), Repository::FoundProject(nullptr, c));
    twice.emplace_back(ownPair(second), Repository::FoundProject(nullptr, second));
    twice.emplace_back(ownPair(second), Repository::FoundProject(nullptr, second));
    const ResolutionProcess::Missing missing({ownPair(c), ownPair(second)}, r, cont);
    EXPECT_THROW(static_cast<void>(missing.next0_(twice)), AssertionError);
  }
}

TEST(DriverStates, AllFailedBatchContinuesWithTheErrors) {
  const ResolutionProcess missing =
      ResolutionProcess::apply(Resolution::apply().withRootDependencies({dep("org", "a", "1")}));
  const auto* m = missing.getIf<ResolutionProcess::Missing>();
  ResolutionProcess::ResultEntries results;
  // A failed fetch arrives as the unexpected value of its entry, and its messages must reach the
  // error cache word for word.
  results.emplace_back(pairOf("org", "a", "1"), std::unexpected(Messages{"no"}));
  // No project is added here, but the recorded error still changes the state, so the process
  // continues instead of asking for the same pair again.
  const ResolutionProcess next = m->next0_(results);
  const auto* step = next.getIf<ResolutionProcess::Continue>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step->current().errorCache().find(pairOf("org", "a", "1")), Messages{"no"});
  EXPECT_TRUE(step->cont() == m->cont());
}

}  // namespace
}  // namespace darezeva::core
