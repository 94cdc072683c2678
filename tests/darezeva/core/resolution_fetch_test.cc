/*
 * Checks how the engine gets missing projects: it splits the wanted pairs into waves with one
 * constraint per module, asks the repositories in order, retries with fallback fetch functions,
 * and spreads a wide wave over threads. fetchAll passes the waves of uniqueModules to a batch
 * function, which fetch0 builds and which looks up each pair. The first tests use in-memory
 * repositories with a log of what they were asked; the later ones use FetchingRepository, which
 * really goes through the fetch function. The thread tests make reads wait for each other, so that
 * work done one after another shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "platform/thread_name.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/support/counting_executor.h"
#include "tests/support/in_memory_repository.h"

namespace darezeva::core {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test_support::InMemoryRepository;
using version::Latest;
using version::Version;
using version::VersionConstraint;
using version::VersionInterval;
using Messages = std::vector<std::string>;

const Module kLib = mod("org", "lib");

// The text leaves out the organization, so pairs compared through it should differ in module name
// or version.
std::vector<std::string> printed(const std::vector<ModuleVersion>& wave) {
  std::vector<std::string> out;
  for (const auto& [module, constraint] : wave) {
    out.push_back(module.name().value() + ":" + constraint.asString());
  }
  return out;
}

// Builds a listing whose first version is the one that the latest.integration test expects to be
// picked, such as 3.0 for the repository "lying". The second version is left blank and the update
// time is absent.
Versions listing(const std::string& latest, const std::vector<std::string>& available) {
  std::vector<Version> versions;
  for (const std::string& v : available) versions.emplace_back(v);
  return Versions::apply(Version(latest), Version(""), versions, std::nullopt);
}

Repository::Fetch failingWith(const std::string& label) {
  return [label](const util::Artifact& artifact) {
    return util::EitherT<std::string, std::string>::FromEither::apply(
        std::unexpected(label + " " + artifact.url()));
  };
}

Repository::Fetch succeeding() {
  return [](const util::Artifact&) { return util::EitherT<std::string, std::string>::point("ok"); };
}

// Reads the descriptor of every version through the fetch function it is given: the
// project when the fetch succeeds, the fetch's own text when it fails.
class FetchingRepository final : public Repository {
 public:
  explicit FetchingRepository(std::string name) : name_(std::move(name)) {}

  ProjectLookup find0(const Module& module, const Version& version,
                      const Fetch& fetch) const override {
    // The callback below may run after find0 has returned, so it holds the repository through a
    // shared pointer. shared_from_this needs an object that a shared_ptr already owns, which is
    // why the tests create this class with make_shared.
    auto self = std::static_pointer_cast<const ArtifactSource>(shared_from_this());
    const Project found = test_support::emptyProject(module, version.repr());
    // map runs its function on success only, so a failed fetch passes its own text on as the error
    // of the lookup.
    return fetch(util::Artifact::apply("memory://" + name_ + "/" + version.repr()))
        .map([self, found](const std::string&) { return FoundProject(self, found); });
  }
  // Listings fail in this repository, so it suits fixed versions but not latest.integration.
  ListingLookup versions(const Module&, const Fetch&) const override {
    return ListingLookup::FromEither::apply(std::unexpected("no listing"));
  }
  Artifacts artifacts(const Dependency&, const Project&,
                      const std::optional<std::vector<Classifier>>&) const override {
    return {};
  }
  bool equals(const ArtifactSource& other) const override { return this == &other; }
  std::string toString() const override { return "FetchingRepository(" + name_ + ")"; }

 private:
  std::string name_;
};

class FetchMissing : public ::testing::Test {
 protected:
  // Runs one lookup to its end on the pool and returns the result. The primary fetch function
  // fails on each call, so a success needs either a repository that answers without fetching, as
  // the in-memory ones do, or one of the functions in fetchs.
  ResolutionProcess::FetchResult one(const ResolutionProcess::Repositories& repositories,
                                     const VersionConstraint& constraint,
                                     const ResolutionProcess::Fetches& fetchs = {}) {
    return ResolutionProcess::fetchOne(repositories, kLib, constraint, failingWith("primary"),
                                       fetchs)
        .run()
        .unsafeRun(pool_);
  }

  platform::ThreadPool pool_{4, platform::ThreadFactory("fetch-test"), 1min};
};

TEST(UniqueModules, WavesHoldOneConstraintPerModule) {
  struct Case {
    const char* name;
    std::vector<ModuleVersion> pairs;
    std::vector<std::vector<std::string>> waves;
  };
  const ModuleVersion a1 = pairOf("org", "a", "1"), a2 = pairOf("org", "a", "2"),
                      a3 = pairOf("org", "a", "3"), b = pairOf("org", "b", "1");
  // No input gives one empty wave, not zero waves. In the third case a has three constraints: the
  // first wave takes the greatest, a:3, at the place where a first appeared, together with b:1;
  // a:2 and a:1 follow in waves of their own. A repeated equal pair is no second constraint, so
  // both copies stay in the same wave.
  const std::vector<Case> cases = {
      {"empty", {}, {{}}},
      {"no module twice", {b, a2}, {{"b:1", "a:2"}}},
      {"greatest first", {a1, b, a3, a2}, {{"a:3", "b:1"}, {"a:2"}, {"a:1"}}},
      {"the same pair twice", {a1, b, a1}, {{"a:1", "b:1", "a:1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> waves;
    for (const auto& wave : ResolutionProcess::uniqueModules(c.pairs))
      waves.push_back(printed(wave));
    EXPECT_EQ(waves, c.waves);
  }
}

TEST_F(FetchMissing, FetchAllHandsTheWavesOverOneAfterAnother) {
  std::mutex lock;
  std::vector<std::vector<std::string>> calls;
  // Records each wave and answers each pair with a failure that has no messages. The captures are
  // references to locals, which is sound because unsafeRun returns only after the task has
  // finished.
  const ResolutionProcess::BatchFetch batch = [&](const std::vector<ModuleVersion>& wave) {
    {
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back(printed(wave));
    }
    ResolutionProcess::ResultEntries entries;
    for (const ModuleVersion& pair : wave) {
      entries.emplace_back(pair, std::unexpected(Messages{}));
    }
    return util::Task<ResolutionProcess::ResultEntries>::point(entries);
  };
  const auto none = ResolutionProcess::fetchAll({}, batch).unsafeRun(pool_);
  EXPECT_TRUE(none.empty());
  // Even without pairs the batch function is called once, with the empty wave.
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{}}));

  calls.clear();
  const auto all =
      ResolutionProcess::fetchAll(
          {pairOf("org", "a", "1"), pairOf("org", "a", "2"), pairOf("org", "b", "1")}, batch)
          .unsafeRun(pool_);
  // The two constraints of a fall into separate calls, the greater version first. The results
  // follow the order of the waves, not of the input, and failed entries are kept.
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"a:2", "b:1"}, {"a:1"}}));
  std::vector<ModuleVersion> order;
  for (const auto& [pair, result] : all) order.push_back(pair);
  EXPECT_EQ(printed(order), (std::vector<std::string>{"a:2", "b:1", "a:1"}));
}

TEST_F(FetchMissing, RepositoriesInOrderTheFirstSuccessWinning) {
  const auto r1 = InMemoryRepository::Builder("r1").build();
  const auto r2 =
      InMemoryRepository::Builder("r2").project(test_support::emptyProject(kLib, "1.0")).build();
  const auto r3 =
      InMemoryRepository::Builder("r3").project(test_support::emptyProject(kLib, "1.0")).build();
  // Both r2 and r3 have version 1.0. r1 fails first, r2 answers, and the empty log of r3 shows
  // that the search stopped there.
  const auto found = one({r1, r2, r3}, vc("1.0"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.get(), r2.get());
  EXPECT_EQ(r1->fetchLog(), (Messages{"find0 org:lib:1.0"}));
  EXPECT_EQ(r2->fetchLog(), (Messages{"find0 org:lib:1.0"}));
  EXPECT_TRUE(r3->fetchLog().empty());

  const auto none = one({r1, r3}, vc("2.0"));
  ASSERT_FALSE(none);
  // When all repositories fail, there is one message for each, in the order they were asked.
  EXPECT_EQ(none.error(), (Messages{"org:lib:2.0 not found in r1", "org:lib:2.0 not found in r3"}));
  // Without repositories the lookup still ends as a failure, with an empty list of messages, not
  // as a success or an exception.
  EXPECT_FALSE(one({}, vc("1.0")).has_value());
  EXPECT_TRUE(one({}, vc("1.0")).error().empty());
}

TEST_F(FetchMissing, LaterFetchFunctionsOnlyAfterAFailedPassAndOnlyTheLastPassSpeaks) {
  const auto r1 = std::make_shared<const FetchingRepository>("r1");
  const auto r2 = std::make_shared<const FetchingRepository>("r2");
  // Three passes run over both repositories: primary, then second, then third. The errors of the
  // first two passes are dropped, so only the two messages of the third remain.
  const auto failed = one({r1, r2}, vc("1.0"), {failingWith("second"), failingWith("third")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (Messages{"third memory://r1/1.0", "third memory://r2/1.0"}));

  // The primary pass fails for both repositories. The next function succeeds, so r1 wins as the
  // first repository of that pass.
  const auto found = one({r1, r2}, vc("1.0"), {succeeding(), failingWith("unused")});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.get(), r1.get());
}

TEST_F(FetchMissing, LatestIntegrationReadsEveryListing) {
  const VersionConstraint latest = VersionConstraint::Lazy("latest.integration");
  // Asks for the latest integration version within [1.0,2.0): 1.0 is included and 2.0 is not.
  const VersionConstraint bounded =
      VersionConstraint::from(VersionInterval(Version("1.0"), Version("2.0"), true, false),
                              std::nullopt, Latest::Integration);
  const auto at = [](const std::string& v) { return test_support::emptyProject(kLib, v); };
  const auto empty = InMemoryRepository::Builder("empty").versions(kLib, listing("", {})).build();
  const auto broken =
      InMemoryRepository::Builder("broken").versionsError(kLib, "listing failed").build();
  const auto old = InMemoryRepository::Builder("old").project(at("1.5")).build();
  const auto newer = InMemoryRepository::Builder("newer").project(at("2.5")).build();
  const auto newerToo = InMemoryRepository::Builder("newer2").project(at("2.5")).build();
  // This listing announces 3.0, but the repository holds no such project, so picking the version
  // works and reading it fails.
  const auto lying =
      InMemoryRepository::Builder("lying").versions(kLib, listing("3.0", {"3.0"})).build();

  const auto nothing = one({empty, broken}, latest);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(),
            (Messages{"No latest integration version found in memory://empty/org/lib/",
                      "listing failed"}));
  // With no version to pick, only the listing is read and no project is asked for.
  EXPECT_EQ(empty->fetchLog(), (Messages{"versions org:lib"}));

  const auto greatest = one({old, newer, newerToo}, latest);
  ASSERT_TRUE(greatest);
  // newer and newerToo both offer 2.5, and the earlier repository wins the tie. The logs of the
  // others hold the listing only, so the project is read just from the chosen repository.
  EXPECT_EQ(greatest->first.get(), newer.get());
  EXPECT_EQ(greatest->second.version0().repr(), "2.5");
  EXPECT_EQ(newerToo->fetchLog(), (Messages{"versions org:lib"}));
  EXPECT_EQ(old->fetchLog(), (Messages{"versions org:lib"}));

  // The greatest version is chosen before the interval is applied. 2.5 wins over 1.5 and is then
  // rejected, and the search does not go back to 1.5 although it lies in the interval; the
  // messages call it "not retained".
  const auto outside = one({old, newer, empty}, bounded);
  ASSERT_FALSE(outside);
  EXPECT_EQ(
      outside.error(),
      (Messages{"Latest integration Version(1.5) from memory://old/org/lib/ not retained",
                "Latest integration Version(2.5) from memory://newer/org/lib/ not in [1.0,2.0)",
                "No latest integration version found in memory://empty/org/lib/"}));

  const auto missing = one({old, lying, empty}, latest);
  ASSERT_FALSE(missing);
  // 3.0 is chosen and cannot be read, and again there is no step back to 1.5. The error list keeps
  // one place for each repository, with empty text for those that were not chosen.
  EXPECT_EQ(missing.error(), (Messages{"", "org:lib:3.0 not found in lying", ""}));
}

TEST_F(FetchMissing, LatestReleaseTakesThePlainPath) {
  // Unlike latest.integration, latest.release does not compare the listings. The first repository
  // that can answer wins, so the result is 1.0 although the second one offers 2.0.
  const auto old = InMemoryRepository::Builder("old")
                       .versions(kLib, Versions::apply(Version("1.0"), Version("1.0"),
                                                       {Version("1.0")}, std::nullopt))
                       .project(test_support::emptyProject(kLib, "1.0"))
                       .build();
  const auto newer = InMemoryRepository::Builder("newer")
                         .versions(kLib, Versions::apply(Version("2.0"), Version("2.0"),
                                                         {Version("2.0")}, std::nullopt))
                         .project(test_support::emptyProject(kLib, "2.0"))
                         .build();
  const auto found = one({old, newer}, VersionConstraint::Lazy("latest.release"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second.version0().repr(), "1.0");
  // The second repository is not even asked for its listing.
  EXPECT_TRUE(newer->fetchLog().empty());
}

TEST_F(FetchMissing, TheBatchFetchAsksEachPairOnceRepositoriesInOrder) {
  const auto r1 = InMemoryRepository::Builder("r1")
                      .project(test_support::emptyProject(mod("org", "a"), "1"))
                      .build();
  const auto r2 = InMemoryRepository::Builder("r2")
                      .project(test_support::emptyProject(mod("org", "a"), "2"))
                      .project(test_support::emptyProject(mod("org", "b"), "1"))
                      .build();
  // r1 holds only a:1, and r2 holds the other two pairs. Each pair can be found, but a:2 and b:1
  // only after r1 has failed.
  const auto batch = ResolutionProcess::fetch0({r1, r2}, failingWith("primary"), {});
  const auto entries =
      ResolutionProcess::fetchAll(
          {pairOf("org", "a", "1"), pairOf("org", "b", "1"), pairOf("org", "a", "2")}, batch)
          .unsafeRun(pool_);
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& [pair, result] : entries) {
    SCOPED_TRACE(pair.first.repr() + ":" + pair.second.asString());
    EXPECT_TRUE(result);
  }
  // Sorted copies are compared, because the order of the reads is not what this test fixes. What
  // counts is how often each pair was asked for: r1 once for each of the three, r2 only for the
  // two that r1 lacks.
  std::vector<std::string> log1 = r1->fetchLog(), log2 = r2->fetchLog();
  std::sort(log1.begin(), log1.end());
  std::sort(log2.begin(), log2.end());
  EXPECT_EQ(log1, (Messages{"find0 org:a:1", "find0 org:a:2", "find0 org:b:1"}));
  EXPECT_EQ(log2, (Messages{"find0 org:a:2", "find0 org:b:1"}));
}

// What the reads of a wave saw: each read's thread, and whether it met the reads it was
// made to wait for.
struct Reads {
  // Guards both fields below while reads are running. The tests read them without the lock after
  // the batch has finished.
  std::mutex lock;
  std::vector<std::string> threads;
  int alone = 0;
};

// A fetch function whose first `together` reads wait, each on its thread, until all of
// them have begun (for a bounded time: a read left alone is counted, not stuck, and once
// one has waited in vain the others do not wait); later reads pass at once. Every read
// succeeds.
Repository::Fetch meetingReads(int together, const std::shared_ptr<Reads>& reads) {
  // Kept behind a shared pointer because the fetch function may be copied; all copies must count
  // their arrivals in the same meeting.
  struct Meeting {
    std::mutex lock;
    std::condition_variable everyone;
    int arrived = 0;
    bool late = false;
  };
  auto meeting = std::make_shared<Meeting>();
  return [together, reads, meeting](const util::Artifact&) {
    // The waiting sits inside the mapped task, so it happens when the read runs. Waiting in the
    // fetch function itself would block whichever thread puts the tasks together.
    return util::EitherT<std::string, std::string>(
        util::Task<int>::point(0).map([together, reads, meeting](int) {
          bool met = true;
          {
            std::unique_lock hold(meeting->lock);
            // Only the arrival that completes the group wakes the others. Later reads find the
            // count already high enough and pass without waiting.
            if (++meeting->arrived == together) meeting->everyone.notify_all();
            // late is tested first, so after one failed wait the remaining reads skip theirs and
            // are counted as alone at once. Without that, reads run one after another could each
            // cost 20 seconds.
            met = !meeting->late && meeting->everyone.wait_for(hold, 20s, [&] {
              return meeting->arrived >= together;
            });
            if (!met) meeting->late = true;
          }
          // The meeting's lock is released before this one is taken, so the two are not held
          // together.
          const std::lock_guard hold(reads->lock);
          reads->threads.push_back(platform::currentThreadName());
          if (!met) ++reads->alone;
          return util::Either<std::string, std::string>("read");
        }));
  };
}

// n pairs of n modules.
std::vector<ModuleVersion> waveOf(std::size_t n) {
  std::vector<ModuleVersion> wave;
  // The module names differ, so the whole list can serve as one wave and goes straight to the
  // batch function without uniqueModules.
  for (std::size_t i = 0; i < n; ++i) wave.push_back(pairOf("org", "m" + std::to_string(i), "1"));
  return wave;
}

TEST(BatchFetchThreads, TheReadsOfAWideWaveRunAtOnceOnOneThreadPerGroupOfPairs) {
  const auto pool = std::make_shared<platform::ThreadPool>(4, platform::ThreadFactory("wide"), 1min);
  test_support::CountingExecutor counted(pool);
  const std::string caller = platform::currentThreadName();
  constexpr std::size_t k = ResolutionProcess::kPairsPerThread;
  struct Case {
    std::size_t pairs;
    int threads;
  };
  // The number of threads is the number of pairs divided by k, rounded up: k + 1 pairs need a
  // second thread for one extra pair, and 3 * k pairs fill three groups. The pool of four threads
  // can hold either case.
  for (const Case c : {Case{k + 1, 2}, Case{3 * k, 3}}) {
    SCOPED_TRACE(c.pairs);
    // The executor is shared by both cases, so each case counts its jobs as a difference.
    const int jobsBefore = counted.jobs();
    auto reads = std::make_shared<Reads>();
    const auto repository = std::make_shared<const FetchingRepository>("r");
    // The first c.threads reads wait for one another. If the batch used fewer threads, they could
    // not all arrive, and reads would be counted as alone.
    const auto batch = ResolutionProcess::fetch0({repository}, meetingReads(c.threads, reads), {});
    const std::vector<ModuleVersion> wave = waveOf(c.pairs);
    const auto entries = batch(wave).unsafeRunJoining(counted);
    ASSERT_EQ(entries.size(), wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) {
      // The results must come back in the order of the wave, although different threads read them.
      EXPECT_EQ(entries[i].first, wave[i]) << i;
      ASSERT_TRUE(entries[i].second) << i;
      EXPECT_EQ(entries[i].second->second.module(), wave[i].first) << i;
    }
    // Each of the first reads met the others: they ran at the same time.
    EXPECT_EQ(reads->alone, 0);
    // The set drops repeated names and so counts the distinct threads that read. This catches a
    // batch that uses too many threads, which the meeting alone would not notice.
    const std::set<std::string> threads(reads->threads.begin(), reads->threads.end());
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(c.threads));
    // Started on a thread of the pool, which hands one job to each further thread.
    EXPECT_FALSE(threads.contains(caller));
    // The job that starts the batch also reads a group, so two threads mean two jobs and three
    // threads mean three.
    EXPECT_EQ(counted.jobs() - jobsBefore, c.threads);
  }
}

TEST(BatchFetchThreads, ANarrowWaveIsReadOnTheCallingThreadWithoutAJob) {
  const auto pool =
      std::make_shared<platform::ThreadPool>(4, platform::ThreadFactory("narrow"), 1min);
  test_support::CountingExecutor counted(pool);
  const std::string caller = platform::currentThreadName();
  // The last size is the limit: k pairs still form one group, while one more, as tested above,
  // brings in a second thread.
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, ResolutionProcess::kPairsPerThread}) {
    SCOPED_TRACE(n);
    auto reads = std::make_shared<Reads>();
    const auto repository = std::make_shared<const FetchingRepository>("r");
    // Nothing to wait for: a read meets itself.
    const auto batch = ResolutionProcess::fetch0({repository}, meetingReads(1, reads), {});
    const std::vector<ModuleVersion> wave = waveOf(n);
    // unsafeRunJoining lets the calling thread do the work itself, so a wave of one group needs no
    // help from the pool.
    const auto entries = batch(wave).unsafeRunJoining(counted);
    ASSERT_EQ(entries.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(entries[i].first, wave[i]) << i;
    // There is exactly one read for each pair, and each of them ran on the caller.
    EXPECT_EQ(reads->threads, std::vector<std::string>(n, caller));
    // The count is not reset between the sizes, so zero here covers the earlier rounds as well.
    EXPECT_EQ(counted.jobs(), 0);
  }
}

}  // namespace
}  // namespace darezeva::core
