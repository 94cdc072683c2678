#include "platform/thread_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"
#include "tests/support/concurrency.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

// A one-shot gate that jobs wait on until the test opens it.
class Gate {
 public:
  void open() { promise_.set_value(); }
  void wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Runs a job on `pool` and waits for it; returns the name of the thread it ran on.
std::string nameOfThreadRunning(ThreadPool& pool) {
  std::promise<std::string> name;
  pool.execute([&] { name.set_value(currentThreadName()); });
  return name.get_future().get();
}

TEST(ThreadPool, NamesEachNewThreadWithTheFactorysNextNumber) {
  ThreadPool pool(3, ThreadFactory("workers"), 1min);
  std::latch allStarted(3);
  std::mutex mutex;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    pool.execute([&] {
      {
        std::lock_guard lock(mutex);
        names.insert(currentThreadName());
      }
      allStarted.arrive_and_wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return pool.activeCount() == 0 && pool.queueSize() == 0; }));
  EXPECT_EQ(names,
            (std::set<std::string>{"workers-thread-1", "workers-thread-2", "workers-thread-3"}));
}

TEST(ThreadFactory, UnnamedPoolsTakeConsecutiveNumbersAndNamedOnesTakeNone) {
  const ThreadFactory first("");
  const ThreadFactory named("darezeva-progress-bars");
  const ThreadFactory second("");
  const std::string prefix = std::string(ThreadFactory::kUnnamedPoolPrefix) + "-";
  ASSERT_THAT(first.name0(), testing::StartsWith(prefix));
  const int k = std::stoi(first.name0().substr(prefix.size()));
  EXPECT_EQ(second.name0(), prefix + std::to_string(k + 1));
  EXPECT_EQ(named.name0(), "darezeva-progress-bars");
}

TEST(ThreadFactory, TheFirstUnnamedPoolOfAProcessIsNumberOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so no other pool has taken a number yet.
  EXPECT_EXIT(
      {
        auto pool = fixedThreadPool(2);
        const bool first = nameOfThreadRunning(*pool) == "darezeva-pool-1-thread-1";
        const bool second = ThreadFactory("").name0() == "darezeva-pool-2";
        std::_Exit(first && second ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ThreadPool, RunsAsManyJobsAsThreadsAndQueuesTheRest) {
  ThreadPool pool(6, ThreadFactory("six"), 1min);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i) {
    pool.execute([&] {
      gate.wait();
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return pool.activeCount() == 6; }));
  EXPECT_EQ(pool.poolSize(), 6);
  EXPECT_EQ(pool.queueSize(), 4u);
  gate.open();
  EXPECT_TRUE(eventually([&] { return done == 10; }));
  EXPECT_EQ(pool.poolSize(), 6);
}

TEST(ThreadPool, IdleThreadsEndAfterTheKeepAliveAndNewOnesTakeTheNextNumber) {
  ThreadPool pool(2, ThreadFactory("idle"), 20ms);
  EXPECT_EQ(nameOfThreadRunning(pool), "idle-thread-1");
  ASSERT_TRUE(eventually([&] { return pool.poolSize() == 0; }));
  EXPECT_EQ(nameOfThreadRunning(pool), "idle-thread-2");
}

TEST(ThreadPool, ReportsAJobThatRaisesAndKeepsServing) {
  ThreadPool pool(1, ThreadFactory("raising"), 1min);
  testing::internal::CaptureStderr();
  pool.execute([] { throw std::runtime_error("boom"); });
  // The failed thread is replaced, so the next job runs on a new thread.
  const std::string next = nameOfThreadRunning(pool);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Exception in thread \"raising-thread-1\" boom\n");
  EXPECT_EQ(next, "raising-thread-2");
}

TEST(ThreadPool, AfterShutdownRefusesWorkButRunsWhatWasQueued) {
  ThreadPool pool(1, ThreadFactory("closing"), 1min);
  Gate gate;
  std::atomic<int> ran{0};
  pool.execute([&] {
    gate.wait();
    ++ran;
  });
  pool.execute([&] { ++ran; });
  pool.shutdown();
  EXPECT_THROW(pool.execute([] {}), RejectedExecution);
  EXPECT_FALSE(pool.awaitTermination(1ms));
  gate.open();
  EXPECT_TRUE(pool.awaitTermination(10s));
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(pool.poolSize(), 0);
  pool.shutdown();
}

TEST(ThreadPool, DestroyingThePoolDoesNotWaitForItsThreads) {
  Gate gate;
  std::promise<void> finished;
  {
    ThreadPool pool(1, ThreadFactory("detached"), 1min);
    pool.execute([&] {
      gate.wait();
      finished.set_value();
    });
  }
  gate.open();
  EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
}

TEST(ThreadPool, KnowsItsOwnThreads) {
  ThreadPool pool(1, ThreadFactory("own"), 1min);
  ThreadPool other(1, ThreadFactory("other"), 1min);
  EXPECT_FALSE(pool.ownsCurrentThread());
  std::promise<std::pair<bool, bool>> seen;
  pool.execute([&] { seen.set_value({pool.ownsCurrentThread(), other.ownsCurrentThread()}); });
  EXPECT_EQ(seen.get_future().get(), std::pair(true, false));
}

TEST(ThreadPool, RefusesASizeBelowOne) {
  EXPECT_THROW(ThreadPool(0, ThreadFactory("none"), 1min), std::invalid_argument);
}

TEST(ThreadPool, RunsAFixedRateJobUntilShutdown) {
  ThreadPool pool(1, ThreadFactory("timer"), 1min);
  std::atomic<int> ticks{0};
  std::mutex mutex;
  std::string name;
  pool.scheduleAtFixedRate(1ms, 2ms, [&] {
    std::lock_guard lock(mutex);
    name = currentThreadName();
    ++ticks;
  });
  ASSERT_TRUE(eventually([&] { return ticks >= 3; }));
  pool.shutdown();
  ASSERT_TRUE(pool.awaitTermination(10s));
  const int after = ticks;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ticks, after);
  std::lock_guard lock(mutex);
  EXPECT_EQ(name, "timer-thread-1");
}

TEST(ThreadPool, AFixedRateJobThatRaisesIsNotRunAgain) {
  ThreadPool pool(1, ThreadFactory("timer"), 1min);
  std::atomic<int> failing{0};
  std::atomic<int> healthy{0};
  pool.scheduleAtFixedRate(0ms, 1ms, [&] {
    ++failing;
    throw std::runtime_error("tick failed");
  });
  pool.scheduleAtFixedRate(0ms, 1ms, [&] { ++healthy; });
  // The healthy schedule keeps going long after the failing one stopped.
  ASSERT_TRUE(eventually([&] { return healthy >= 20; }));
  EXPECT_EQ(failing, 1);
  // No tick may run once the counters it writes are gone: destroying the pool does not
  // wait for its threads.
  pool.shutdown();
  ASSERT_TRUE(pool.awaitTermination(10s));
}

TEST(ThreadPool, ShutdownLetsARunningFixedRateJobFinish) {
  ThreadPool pool(1, ThreadFactory("timer"), 1min);
  Gate started;
  Gate release;
  std::atomic<int> finished{0};
  std::atomic<bool> first{true};
  pool.scheduleAtFixedRate(0ms, 1ms, [&] {
    if (first.exchange(false)) started.open();
    release.wait();
    ++finished;
  });
  started.wait();
  pool.shutdown();
  EXPECT_FALSE(pool.awaitTermination(1ms));
  release.open();
  EXPECT_TRUE(pool.awaitTermination(10s));
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace platform
