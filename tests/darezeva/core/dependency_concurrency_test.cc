// Derived values of fresh dependencies and overrides asked for first by many threads at
// once, and the lifetime of values whose derived values are the values themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/overrides.h"
#include "model_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

constexpr int kThreads = 16;

// Runs `body` on kThreads threads released together and returns their results.
template <class T>
std::vector<T> onAllThreads(const std::function<T()>& body) {
  // Each thread writes its own optional, so no lock is needed. A plain vector<bool> would pack
  // neighbouring results into shared words and make those writes race. The optional also allows a
  // T without a default constructor.
  std::vector<std::optional<T>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. The other captures are
    // references to locals, which stay valid since the threads are joined before the function
    // returns.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = body();
    });
  }
  // Joining makes the threads' writes visible here. Reading the results any earlier would be a
  // race.
  for (std::thread& t : threads) t.join();
  std::vector<T> out;
  for (auto& r : results) out.push_back(std::move(*r));
  return out;
}

// A dependency no other test has made, with a version, exclusions and overrides.
Dependency freshDependency(const std::string& name) {
  // The name must be new for each use: equal dependencies share one instance, and a live one may
  // already hold its derived values, which would upset the counts. Version, exclusions and
  // overrides are all set so that clearing any one of them gives a different dependency.
  return dep("concurrency", name, "1.0", "compile", excl({{"x", "*"}}))
      .withOverridesMap(Overrides::apply(DmMap{{key("o", name), values("", "1")}}));
}

TEST(DependencyConcurrency, EachClearedCopyIsComputedOnceAndShared) {
  struct Case {
    const char* name;
    std::function<Dependency(const Dependency&)> derive;
  };
  const std::vector<Case> cases = {
      {"clearVersion", [](const Dependency& d) { return d.clearVersion(); }},
      {"clearExclusions", [](const Dependency& d) { return d.clearExclusions(); }},
      {"clearOverrides", [](const Dependency& d) { return d.clearOverrides(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dependency d = freshDependency(std::string("cleared-") + c.name);
    // The counter is shared by all dependencies, so only the difference counts. It is read after d
    // is built, which keeps work done during construction out of it.
    const std::size_t before = Dependency::derivedComputations();
    const std::vector<Dependency> results = onAllThreads<Dependency>([&] { return c.derive(d); });
    // This count is the real proof. Equal dependencies are one instance anyway, so the identity
    // check below could pass even if all sixteen threads had computed the copy.
    EXPECT_EQ(Dependency::derivedComputations() - before, 1u);
    for (const Dependency& r : results) EXPECT_TRUE(r.isSameInstance(results.front()));
    EXPECT_FALSE(results.front().isSameInstance(d));
  }
}

TEST(DependencyConcurrency, KeyAndPropertyTestAreComputedOnce) {
  const Dependency d = freshDependency("key");
  std::size_t before = Dependency::derivedComputations();
  // Addresses are compared rather than values, since equal keys at different addresses would mean
  // that more than one was made.
  const std::vector<const Key*> keys =
      onAllThreads<const Key*>([&] { return &d.depManagementKey(); });
  EXPECT_EQ(Dependency::derivedComputations() - before, 1u);
  for (const Key* k : keys) EXPECT_EQ(k, keys.front());

  before = Dependency::derivedComputations();
  // The answer here is false, which must still count as computed. If false were taken for "not yet
  // known", later callers would compute it again and the difference would exceed one.
  const std::vector<bool> flags = onAllThreads<bool>([&] { return d.hasProperties(); });
  EXPECT_EQ(Dependency::derivedComputations() - before, 1u);
  for (bool f : flags) EXPECT_FALSE(f);
}

TEST(DependencyDerivedValue, OneThreadComputesWhileTheOthersWaitAndAFailureLeavesItUnset) {
  // A value with an empty state of its own and one without (kept in an optional).
  platform::OnceValue<int> number;
  platform::OnceValue<DependencyManagement::Key> keyed;
  std::atomic<int> numberRuns{0};
  std::atomic<int> keyRuns{0};
  int failures = 0;
  // The first round throws out of get and must leave the value unset; the second then computes and
  // stores 0. Since 0 is also what a default int holds, the last check of the test shows that it
  // is kept as a real value.
  for (const bool fail : {true, false}) {
    try {
      number.get([&]() -> int {
        if (fail) throw std::runtime_error("not now");
        return 0;
      });
    } catch (const std::runtime_error&) {
      ++failures;
    }
  }
  EXPECT_EQ(failures, 1);
  // A separate object is needed for the race because number already holds its value.
  platform::OnceValue<int> fresh;
  const std::vector<int> numbers = onAllThreads<int>([&] {
    return fresh.get([&] {
      numberRuns.fetch_add(1);
      // The pause keeps the computation running long enough for other threads to arrive and find
      // it unfinished.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return 42;
    });
  });
  const std::vector<std::string> keys = onAllThreads<std::string>([&] {
    return keyed
        .get([&] {
          keyRuns.fetch_add(1);
          return key("o", "n");
        })
        .toString();
  });
  EXPECT_EQ(numberRuns.load(), 1);
  EXPECT_EQ(keyRuns.load(), 1);
  for (int n : numbers) EXPECT_EQ(n, 42);
  for (const std::string& k : keys) EXPECT_EQ(k, key("o", "n").toString());
  // The value computed after the failure is the one kept.
  EXPECT_EQ(number.get([] { return 7; }), 0);
}

TEST(DependencyConcurrency, RacingFactoriesReturnOneInstance) {
  // No dependency is made beforehand, so the threads compete to create the first one. All must end
  // up with the winner's instance.
  const std::vector<Dependency> results =
      onAllThreads<Dependency>([] { return freshDependency("racing-factory"); });
  for (const Dependency& r : results) EXPECT_TRUE(r.isSameInstance(results.front()));
}

Overrides freshOverrides(const std::string& name) {
  // One entry is global and the other is not. The local entry makes both derived views differ from
  // the whole, so neither can simply be the receiver.
  return Overrides::apply(DmMap{{key("concurrency", name), values("", "1", false, true)},
                                {key("concurrency", name + "-local"), values("", "2")}});
}

TEST(OverridesConcurrency, EachViewIsComputedOnceAndShared) {
  struct Case {
    const char* name;
    std::function<Overrides(const Overrides&)> derive;
  };
  const std::vector<Case> cases = {
      {"global", [](const Overrides& o) { return o.global(); }},
      {"enforceGlobalStrictVersions",
       [](const Overrides& o) { return o.enforceGlobalStrictVersions(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Overrides o = freshOverrides(c.name);
    const std::size_t before = Overrides::derivedComputations();
    const std::vector<Overrides> results = onAllThreads<Overrides>([&] { return c.derive(o); });
    EXPECT_EQ(Overrides::derivedComputations() - before, 1u);
    for (const Overrides& r : results) EXPECT_TRUE(r.isSameInstance(results.front()));
    EXPECT_FALSE(results.front().isSameInstance(o));
  }

  // The hash is derived on demand as well and takes part in the same counter, so sixteen calls may
  // add just one computation.
  const Overrides o = freshOverrides("hash");
  const std::size_t before = Overrides::derivedComputations();
  const std::vector<std::int32_t> hashes = onAllThreads<std::int32_t>([&] { return o.hashCode(); });
  EXPECT_EQ(Overrides::derivedComputations() - before, 1u);
  for (std::int32_t h : hashes) EXPECT_EQ(h, o.toMap().hashCode());
}

TEST(OverridesConcurrency, RacingMergesOfOnePairGiveOneValue) {
  const Overrides first = freshOverrides("merge-first");
  const Overrides second = freshOverrides("merge-second");
  // Every thread merges the pair twice, and a pair of its own in between.
  std::atomic<int> next{0};
  const std::vector<Overrides> results = onAllThreads<Overrides>([&] {
    const Overrides merged = Overrides::add({first, second});
    // The atomic counter gives each thread a different name, hence a pair that no other thread
    // merges.
    const Overrides own = freshOverrides("merge-own-" + std::to_string(next++));
    // Each side brings two keys with names of their own, so the merged map has 2 + 2 = 4 entries.
    EXPECT_EQ(Overrides::add({first, own}).toMap().size(), 4u);
    // The repeat comes after another merge, so the result for the first pair must still be found
    // when a different pair has come in between.
    EXPECT_TRUE(Overrides::add({first, second}).isSameInstance(merged));
    return merged;
  });
  for (const Overrides& r : results) EXPECT_TRUE(r.isSameInstance(results.front()));
  EXPECT_EQ(results.front().toMap().size(), 4u);
}

TEST(DerivedValueLifetime, DependenciesThatAreTheirOwnClearedCopiesAreFreed) {
  const std::size_t before = Dependency::internedCount();
  {
    // With no version, exclusions or overrides to remove, each cleared copy is the dependency
    // itself. If it cached itself through an owning reference, it would keep itself alive and the
    // count after the scope would stay one too high.
    const Dependency d = dep("lifetime", "self", "");
    EXPECT_TRUE(d.clearVersion().isSameInstance(d));
    EXPECT_TRUE(d.clearExclusions().isSameInstance(d));
    EXPECT_TRUE(d.clearOverrides().isSameInstance(d));
    EXPECT_EQ(Dependency::internedCount(), before + 1);
  }
  EXPECT_EQ(Dependency::internedCount(), before);
  {
    // A chain of cleared copies (each cached by the one before) goes with its head.
    const Dependency d = freshDependency("lifetime-chain");
    const Dependency bare = d.clearVersion().clearExclusions().clearOverrides();
    EXPECT_TRUE(bare.clearVersion().isSameInstance(bare));
    // Clearing in the opposite order passes through other intermediate copies but must arrive at
    // the same instance.
    EXPECT_TRUE(d.clearOverrides().clearExclusions().clearVersion().isSameInstance(bare));
  }
  EXPECT_EQ(Dependency::internedCount(), before);
}

TEST(DerivedValueLifetime, OverridesThatAreTheirOwnViewsAreFreed) {
  const std::size_t before = Overrides::liveCount();
  {
    // With only a global entry, both views are the object itself, which is the case where a
    // self-reference could keep it alive.
    const Overrides all =
        Overrides::apply(DmMap{{key("lifetime", "a"), values("", "1", false, true)}});
    EXPECT_TRUE(all.global().isSameInstance(all));
    EXPECT_TRUE(all.enforceGlobalStrictVersions().isSameInstance(all));
    const Overrides mixed = freshOverrides("lifetime-mixed");
    // Here the derived view is its own global view, so the self-reference sits one level below the
    // object that caches it.
    EXPECT_TRUE(mixed.enforceGlobalStrictVersions().global().isSameInstance(
        mixed.enforceGlobalStrictVersions()));
    // The exact number of live objects is left open; being above the start shows that the counter
    // moves, so the return to the start below means something.
    EXPECT_GT(Overrides::liveCount(), before);
  }
  EXPECT_EQ(Overrides::liveCount(), before);
}

}  // namespace
}  // namespace darezeva::core
