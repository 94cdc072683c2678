/*
 * Lets sixteen threads work on one shared Resolution at a time to check the values it computes on
 * first use and its memo of final dependencies. One test counts computations and compares what
 * each thread saw; the other fills the memo from all threads and then copies the state.
 * Expectations on the totals run after runConcurrently has returned.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"
#include "tests/support/concurrency.h"

namespace darezeva::core {
namespace {

using testing::dep;

constexpr int kThreads = 16;

TEST(ResolutionConcurrency, SixteenFirstReadersComputeEachDerivedValueOnce) {
  std::vector<Dependency> dependencies;
  for (int i = 0; i < 50; ++i) dependencies.push_back(dep("org", "m" + std::to_string(i), "1.0"));
  const DependencySet set = DependencySet::empty().add(dependencies);
  for (int round = 0; round < 30; ++round) {
    // A new state in each round has computed nothing yet, so the threads race for the first read
    // again.
    const Resolution state = Resolution::apply().withDependencySet(set);
    const std::size_t before = Resolution::derivedComputations();
    std::vector<std::int32_t> hashes(kThreads);
    std::vector<const DependencySet::Set*> seen(kThreads);
    test_support::runConcurrently(kThreads, [&](int t) {
      // Half the threads read the values in the other order.
      if (t % 2 == 0) {
        hashes[t] = state.hashCode();
        seen[t] = &state.dependencies();
      } else {
        seen[t] = &state.dependencies();
        hashes[t] = state.hashCode();
      }
    });
    // The counter is shared by all states, so only its growth counts: one step for the hash code
    // and one for the dependency set.
    ASSERT_EQ(Resolution::derivedComputations() - before, 2u);
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(hashes[t], hashes[0]);
      // Compares addresses, so equal but separate sets would fail.
      ASSERT_EQ(seen[t], seen[0]);
    }
    ASSERT_EQ(seen[0]->size(), 50u);
  }
}

TEST(ResolutionConcurrency, TheMemoTakesWritesFromEveryThreadAndCopyWithCacheKeepsThem) {
  const Resolution state = Resolution::apply();
  test_support::runConcurrently(kThreads, [&](int t) {
    for (int i = 0; i < 100; ++i) {
      // Each thread writes 100 times but to 40 keys, and its number is the version, so threads do
      // not share keys: 16 * 40 = 640 entries.
      const Dependency d = dep("org", "m" + std::to_string(i % 40), std::to_string(t));
      const auto list = std::make_shared<const Resolution::Dependencies>(
          Resolution::Dependencies{dep("org", "x", std::to_string(i))});
      state.finalDependenciesCache0().put(d, list);
      const auto back = state.finalDependenciesCache0().get(d);
      ASSERT_TRUE(back.has_value());
    }
  });
  EXPECT_EQ(state.finalDependenciesCache0().size(), static_cast<std::size_t>(kThreads * 40));
  const Resolution next = state.copyWithCache({}, DependencySet::empty(), {}, {});
  EXPECT_EQ(next.finalDependenciesCache().size(), static_cast<std::size_t>(kThreads * 40));
}

}  // namespace
}  // namespace darezeva::core
