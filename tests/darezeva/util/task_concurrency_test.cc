// Tasks under load: concurrent blocking runs on one pool, refused nested waits, long
// chains and a gather stress run. Meant for the sanitizer builds as well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/thread_pool.h"

namespace darezeva::util {
namespace {

using namespace std::chrono_literals;

const Sync& sync() { return PlatformTaskCompanion::TaskSyncInstance; }

// A task that fans out into `width` delayed steps, each of which again chains and
// gathers work on the same executor, and sums the results.
Task<long> nestedWork(int seed, int width) {
  // Part i delays seed + i, then gathers that value twice, once as a finished point and once
  // through another delay, and adds the two. Each part therefore yields 2 * (seed + i).
  std::vector<Task<long>> parts;
  for (int i = 0; i < width; ++i) {
    parts.push_back(
        sync().delay([seed, i] { return static_cast<long>(seed + i); }).flatMap([](long v) {
          return sync()
              .gather(std::vector<Task<long>>{sync().point(v), sync().delay([v] { return v; })})
              .map([](const std::vector<long>& two) { return two[0] + two[1]; });
        }));
  }
  return sync().gather(parts).map([](const std::vector<long>& values) {
    return std::accumulate(values.begin(), values.end(), 0L);
  });
}

// The same sum without tasks: seed 1 and width 4 give 2 * (1 + 2 + 3 + 4) = 20.
long expectedNestedWork(int seed, int width) {
  long sum = 0;
  for (int i = 0; i < width; ++i) sum += 2L * (seed + i);
  return sum;
}

TEST(TaskConcurrency, SixConcurrentBlockingRunsOnASixThreadPoolFinish) {
  // The six callers are threads of their own outside the pool, so their waiting takes none of its
  // six threads away from the steps.
  platform::ThreadPool pool(6, platform::ThreadFactory("six"), 1min);
  std::vector<long> results(6);
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&, c] {
      long total = 0;
      for (int round = 0; round < 20; ++round) total += nestedWork(c, 8).unsafeRun(pool);
      // Each caller writes only its own element, and the elements are read after the joins, so no
      // lock is needed.
      results[c] = total;
    });
  }
  for (auto& t : callers) t.join();
  for (int c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(results[c], 20 * expectedNestedWork(c, 8));
  }
}

TEST(TaskConcurrency, ABlockingRunOnAThreadOfTheSamePoolIsRefused) {
  // With one thread, waiting there could never end.
  platform::ThreadPool pool(1, platform::ThreadFactory("single"), 1min);
  auto inner = Task<int>::delay([] { return 1; });
  // The wait sits once in a delayed step and once in a map after a finished point, so both ways of
  // running a step on the pool's thread are covered.
  const std::vector<Task<int>> nestedWaits = {
      Task<int>::delay([inner, &pool] { return inner.unsafeRun(pool); }),
      Task<int>::point(0).map([inner, &pool](int) { return inner.unsafeRun(pool); }),
  };
  for (const auto& task : nestedWaits) {
    // The refusal is thrown inside the step and becomes the failure of the outer task, whose own
    // run on the test's thread throws it again here.
    try {
      (void)task.unsafeRun(pool);
      ADD_FAILURE() << "the nested wait was not refused";
    } catch (const BlockingRunRefused& e) {
      // The message names the refused thread, whose name begins with the factory's prefix.
      EXPECT_THAT(e.what(), testing::HasSubstr("\"single-thread-"));
    }
  }
  // Waiting for another pool is allowed.
  platform::ThreadPool other(1, platform::ThreadFactory("other"), 1min);
  EXPECT_EQ(
      Task<int>::delay([inner, &other] { return inner.unsafeRun(other) + 1; }).unsafeRun(pool), 2);
}

TEST(TaskConcurrency, AMillionStepLeftNestedFlatMapChainRunsInBoundedStack) {
  platform::ThreadPool pool(2, platform::ThreadFactory("chain"), 1min);
  constexpr int kSteps = 1'000'000;
  auto task = Task<int>::point(0);
  // Each round wraps the whole chain so far, so the starting point ends up a million levels deep.
  // Running it by plain recursion would need a stack frame per level.
  for (int i = 0; i < kSteps; ++i) {
    task = task.flatMap([](int v) { return Task<int>::point(v + 1); });
  }
  EXPECT_EQ(task.unsafeRun(pool), kSteps);
}

// point(n), then, while n > 0, the same for n - 1: each step is built only when the
// previous one has run.
Task<int> countDown(int n) {
  // Here the nesting is on the other side: the continuation returns the rest of the chain as a new
  // task, so a run must go on with that task without keeping a frame for each step.
  return Task<int>::point(n).flatMap(
      [](int v) { return v == 0 ? Task<int>::point(0) : countDown(v - 1); });
}

TEST(TaskConcurrency, AMillionStepRightNestedFlatMapChainRunsInBoundedStack) {
  platform::ThreadPool pool(2, platform::ThreadFactory("chain"), 1min);
  EXPECT_EQ(countDown(1'000'000).unsafeRun(pool), 0);
}

TEST(TaskConcurrency, AFailureTravelsThroughALongMapChain) {
  platform::ThreadPool pool(2, platform::ThreadFactory("chain"), 1min);
  std::atomic<int> calls{0};
  auto task = Task<int>::delay([]() -> int { throw std::runtime_error("at the start"); });
  for (int i = 0; i < 100'000; ++i) {
    task = task.map([&calls](int v) {
      ++calls;
      return v + 1;
    });
  }
  EXPECT_THROW((void)task.unsafeRun(pool), std::runtime_error);
  // The failure passes by all 100,000 steps without calling one of their functions.
  EXPECT_EQ(calls, 0);
}

TEST(TaskConcurrency, GatherStressKeepsOrderAndFirstFailures) {
  platform::ThreadPool pool(4, platform::ThreadFactory("stress"), 1min);
  constexpr int kCallers = 4;
  constexpr int kIterations = 10'000 / kCallers;
  // One exception object is shared by all the failing tasks of all callers.
  const std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("every seventh"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kIterations; ++i) {
        // Callers get ranges that do not overlap: with 2,500 iterations each, caller 1 starts at
        // 2500. A value that strayed from another run would therefore not match.
        const int base = c * kIterations + i;
        std::vector<Task<int>> tasks;
        for (int k = 0; k < 5; ++k) {
          // Even positions go through a delay and odd ones start from a finished point, so the
          // parts of one gather complete in different ways while the result must keep their order.
          tasks.push_back(k % 2 == 0 ? sync().delay([base, k] { return base + k; })
                                     : sync().point(base + k).map([](int v) { return v; }));
        }
        // Base 0 counts as a multiple of seven too, so the very first gather of caller 0 already
        // fails.
        const bool fails = base % 7 == 0;
        if (fails) tasks[3] = Task<int>::fail(failure);
        try {
          const std::vector<int> values = sync().gather(tasks).unsafeRun(pool);
          for (int k = 0; k < 5; ++k) {
            if (values[k] != base + k) ++wrong;
          }
          // Getting values at all is wrong when one of the tasks failed.
          if (fails) ++wrong;
        } catch (const std::runtime_error& e) {
          if (!fails || std::string(e.what()) != "every seventh") ++wrong;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(TaskConcurrency, AWideGatherCollectsEveryValueInOrder) {
  platform::ThreadPool pool(4, platform::ThreadFactory("wide"), 1min);
  std::vector<Task<int>> tasks;
  // The value equals the position, so a result stored at another index shows up in the comparison.
  for (int i = 0; i < 10'000; ++i) tasks.push_back(sync().delay([i] { return i; }));
  const std::vector<int> values = sync().gather(tasks).unsafeRun(pool);
  std::vector<int> expected(10'000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(values, expected);
}

TEST(TaskConcurrency, OneTaskRunsFromManyThreadsAtOnce) {
  platform::ThreadPool pool(3, platform::ThreadFactory("shared"), 1min);
  // The task is built once and only described here; each unsafeRun starts a run of its own. The
  // eight callers share it without a lock, and state kept in the task between runs would spoil the
  // sum of 20.
  const Task<long> task = nestedWork(1, 4);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 8; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (task.unsafeRun(pool) != expectedNestedWork(1, 4)) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace darezeva::util
