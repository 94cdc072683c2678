// Tasks in a program that counts allocations: what the machinery itself costs a run whose
// steps all complete at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "darezeva/util/task.h"
#include "platform/thread_pool.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::util {
namespace {

using namespace std::chrono_literals;

long allocationsOf(const auto& work) {
  const long before = test_support::allocationCount();
  work();
  return test_support::allocationCount() - before;
}

TEST(TaskWithCountedAllocation, APointIsOneAllocationAndItsRunsShareIt) {
  platform::ThreadPool pool(1, platform::ThreadFactory("counted"), 1min);
  const std::string text(64, 'x');  // a value with a buffer of its own
  EXPECT_EQ(allocationsOf([&] { (void)Task<int>::point(1); }), 1);
  // The node and the text's copy in it.
  EXPECT_EQ(allocationsOf([&] { (void)Task<std::string>::point(text); }), 2);
  const Task<int> point = Task<int>::point(2);
  EXPECT_EQ(allocationsOf([&] { (void)point.future(pool); }), 0);
}

TEST(TaskWithCountedAllocation, ABlockingRunCostsNoQueueOfItsOwn) {
  platform::ThreadPool pool(1, platform::ThreadFactory("counted"), 1min);
  const Task<int> point = Task<int>::point(3);
  const Task<int> mapped = point.map([](int v) { return v + 1; });
  (void)mapped.unsafeRunJoining(pool);
  // The run's start as one job, on this thread; a completed point needs nothing else (a
  // run queue of its own would cost more).
  EXPECT_EQ(allocationsOf([&] { EXPECT_EQ(point.unsafeRunJoining(pool), 3); }), 1);
  // And a step on it: its result besides.
  EXPECT_EQ(allocationsOf([&] { EXPECT_EQ(mapped.unsafeRunJoining(pool), 4); }), 2);
}

}  // namespace
}  // namespace darezeva::util
