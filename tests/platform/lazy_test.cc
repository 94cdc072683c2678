#include "platform/lazy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(OnceValue, ComputesOnceUnderConcurrentFirstUse) {
  for (int round = 0; round < 50; ++round) {
    OnceValue<std::string> value;
    std::atomic<int> computations{0};
    std::vector<const std::string*> seen(8);
    test_support::runConcurrently(8, [&](int t) {
      seen[t] = &value.get([&] {
        computations.fetch_add(1);
        return std::string("computed");
      });
    });
    ASSERT_EQ(computations.load(), 1);
    for (const std::string* s : seen) {
      ASSERT_EQ(s, seen[0]);
      ASSERT_EQ(*s, "computed");
    }
    EXPECT_TRUE(value.isComputed());
  }
}

TEST(OnceValue, AFailedComputationStoresNothingAndReleasesTheLock) {
  OnceValue<int> value;
  int calls = 0;
  EXPECT_THROW(value.get([&]() -> int {
    ++calls;
    throw std::runtime_error("first");
  }),
               std::runtime_error);
  EXPECT_FALSE(value.isComputed());
  // Another thread gets the lock (a held lock would leave it waiting) and computes again.
  auto other = std::async(std::launch::async, [&] {
    return value.get([&] {
      ++calls;
      return 7;
    });
  });
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(other.get(), 7);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(value.get([]() -> int { throw std::logic_error("never called"); }), 7);
}

TEST(OnceValue, WaitersOfAFailedComputationComputeThemselves) {
  for (int round = 0; round < 20; ++round) {
    OnceValue<int> value;
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    test_support::runConcurrently(16, [&](int) {
      try {
        const int got = value.get([&] {
          // The first computation fails; every later one succeeds.
          if (calls.fetch_add(1) == 0) throw std::runtime_error("first");
          return 42;
        });
        EXPECT_EQ(got, 42);
      } catch (const std::runtime_error&) {
        failures.fetch_add(1);
      }
    });
    ASSERT_EQ(failures.load(), 1);
    ASSERT_EQ(calls.load(), 2);
  }
}

TEST(OnceValue, OneValueMayComputeAnother) {
  OnceValue<int> inner;
  OnceValue<int> outer;
  std::vector<int> results(16);
  test_support::runConcurrently(16, [&](int t) {
    if (t % 2 == 0) {
      results[t] = outer.get([&] { return inner.get([] { return 20; }) + 1; });
    } else {
      results[t] = inner.get([] { return 20; }) + 1;
    }
  });
  for (int r : results) EXPECT_EQ(r, 21);
  EXPECT_EQ(outer.get([] { return 0; }), 21);
}

TEST(RacyLazy, EveryReaderSeesOneCompleteValue) {
  for (int round = 0; round < 50; ++round) {
    RacyLazy<std::vector<int>> lazy;
    EXPECT_EQ(lazy.peek(), nullptr);
    std::vector<const std::vector<int>*> seen(8);
    test_support::runConcurrently(
        8, [&](int t) { seen[t] = &lazy.get([] { return std::vector<int>(100, 7); }); });
    for (const auto* v : seen) {
      ASSERT_EQ(v, seen[0]);  // the first stored value is kept for everyone
      ASSERT_EQ(v->size(), 100u);
    }
  }
}

TEST(OnceValue, CopiesStartEmpty) {
  OnceValue<int> a;
  EXPECT_EQ(a.get([] { return 1; }), 1);
  OnceValue<int> b(a);
  EXPECT_FALSE(b.isComputed());
  EXPECT_EQ(b.get([] { return 2; }), 2);
}

TEST(ComputationCounter, CountsEachComputationOnce) {
  ComputationCounter counter;
  OnceValue<int> slot;
  EXPECT_EQ(counter.derive(slot, [] { return 4; }), 4);
  EXPECT_EQ(counter.derive(slot, [] { return 5; }), 4);
  EXPECT_EQ(counter.count(), 1u);
  EXPECT_EQ(counter.counted(std::string("x")), "x");
  EXPECT_EQ(counter.count(), 2u);
  OnceValue<int> failing;
  EXPECT_THROW((void)counter.derive(failing, []() -> int { throw std::runtime_error("no"); }),
               std::runtime_error);
  // The failed attempt counts as a computation; the next one computes again.
  EXPECT_EQ(counter.derive(failing, [] { return 6; }), 6);
  EXPECT_EQ(counter.count(), 4u);
}

}  // namespace
}  // namespace platform
