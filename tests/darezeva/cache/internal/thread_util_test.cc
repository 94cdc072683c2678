/*
 * Checks the names, numbers and sizes of the pools that the thread helpers make, and how a pool is
 * tied to its side-file pool. Thread names are observed from inside: a job reports the name of the
 * thread it runs on through a promise. Pool numbers come from a counter shared by the whole
 * process, so the tests compare numbers with each other and never with a fixed value. The
 * side-file tests follow identity and lifetime through shared and weak pointers.
 */
#include "darezeva/cache/internal/thread_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/thread_name.h"
#include "platform/thread_pool.h"

namespace darezeva::cache::internal {
namespace {

using namespace std::chrono_literals;

// Blocks until a pool thread has run the job. Calling it from the only thread of the same pool
// would therefore wait forever.
std::string threadRunningNextJob(platform::ThreadPool& pool) {
  std::promise<std::string> name;
  pool.execute([&] { name.set_value(platform::currentThreadName()); });
  return name.get_future().get();
}

// std::stoi stops at the first character that is no digit, so "darezeva-pool-7" gives 7. It throws
// when no number follows the prefix.
int poolNumber(const std::string& name0) {
  const std::string prefix = "darezeva-pool-";
  EXPECT_THAT(name0, testing::StartsWith(prefix));
  return std::stoi(name0.substr(prefix.size()));
}

TEST(ThreadUtil, FixedPoolsAreUnnamedPoolsWithTheirOwnNumbers) {
  auto first = ThreadUtil::fixedThreadPool(6);
  auto second = ThreadUtil::fixedThreadPool(2);
  EXPECT_EQ(first->size(), 6);
  EXPECT_EQ(second->size(), 2);
  const std::string a = threadRunningNextJob(*first);
  const std::string b = threadRunningNextJob(*second);
  EXPECT_THAT(a, testing::MatchesRegex("darezeva-pool-[0-9]+-thread-1"));
  // If the first pool has number 7, the second must have 8. This holds only while nothing else
  // takes a number between the two creations.
  EXPECT_EQ(b, "darezeva-pool-" + std::to_string(poolNumber(a.substr(0, a.rfind("-thread-"))) + 1) +
                   "-thread-1");
}

TEST(ThreadUtil, OnlyTheEmptyPrefixTakesAPoolNumber) {
  // The named factory sits between two unnamed ones: had it taken a number as well, the last one
  // would be `before` + 2.
  const int before = poolNumber(ThreadUtil::daemonThreadFactory("").name0());
  EXPECT_EQ(ThreadUtil::daemonThreadFactory("mine").name0(), "mine");
  EXPECT_EQ(poolNumber(ThreadUtil::daemonThreadFactory("").name0()), before + 1);
}

TEST(ThreadUtil, TheScheduledPoolNamesItsThreadsForTheProgressBars) {
  auto timer = ThreadUtil::fixedScheduledThreadPool(1);
  std::promise<std::string> name;
  // The job runs again every millisecond, but a promise accepts one value and throws on a second.
  // The exchange lets just the first run set it.
  std::atomic<bool> first{true};
  timer->scheduleAtFixedRate(1ms, 1ms, [&] {
    if (first.exchange(false)) name.set_value(platform::currentThreadName());
  });
  EXPECT_EQ(name.get_future().get(), "darezeva-progress-bars-thread-1");
  // `name` and `first` are declared after `timer` and so are destroyed before it. The job refers
  // to both, so it must have stopped before the test returns.
  timer->shutdown();
  EXPECT_TRUE(timer->awaitTermination(10s));
}

// Runs jobs on the calling thread's behalf elsewhere; not a thread pool.
class OtherExecutor final : public platform::Executor {
 public:
  void execute(Job job) override { std::thread(std::move(job)).detach(); }
  bool ownsCurrentThread() const noexcept override { return false; }
};

TEST(ThreadUtil, APoolHasOneSideFilePoolOfItsOwnSize) {
  const std::shared_ptr<platform::Executor> small = ThreadUtil::fixedThreadPool(2);
  const std::shared_ptr<platform::Executor> large = ThreadUtil::fixedThreadPool(5);
  const auto sides = ThreadUtil::sideFilePool(small);
  ASSERT_NE(sides, nullptr);
  EXPECT_NE(sides, small);
  // Asking again gives the same side pool, while another pool gets a different one.
  EXPECT_EQ(ThreadUtil::sideFilePool(small), sides);
  EXPECT_NE(ThreadUtil::sideFilePool(large), sides);
  const auto* smallSides = dynamic_cast<platform::ThreadPool*>(sides.get());
  // The returned shared pointer is dropped at once. The raw pointer stays usable because the side
  // pool lives on with `large`.
  const auto* largeSides =
      dynamic_cast<platform::ThreadPool*>(ThreadUtil::sideFilePool(large).get());
  ASSERT_NE(smallSides, nullptr);
  ASSERT_NE(largeSides, nullptr);
  EXPECT_EQ(smallSides->size(), 2);
  EXPECT_EQ(largeSides->size(), 5);
  EXPECT_THAT(threadRunningNextJob(*dynamic_cast<platform::ThreadPool*>(sides.get())),
              testing::MatchesRegex("darezeva-side-files-thread-[0-9]+"));
}

TEST(ThreadUtil, AnExecutorThatIsNoPoolIsItsOwnSideFilePool) {
  const std::shared_ptr<platform::Executor> other = std::make_shared<OtherExecutor>();
  EXPECT_EQ(ThreadUtil::sideFilePool(other), other);
  // No executor gives no side pool, rather than a new one or an error.
  EXPECT_EQ(ThreadUtil::sideFilePool(nullptr), nullptr);
}

TEST(ThreadUtil, APoolThatIsGoneLeavesNoSideFilePoolBehindForANewOne) {
  // A weak pointer observes the side pool without keeping it alive.
  std::weak_ptr<platform::Executor> oldSides;
  {
    const std::shared_ptr<platform::Executor> pool = ThreadUtil::fixedThreadPool(1);
    oldSides = ThreadUtil::sideFilePool(pool);
  }
  // A new pool may be placed at the address of the one just freed, so an entry left over from the
  // old pool could be mistaken for its own.
  const std::shared_ptr<platform::Executor> next = ThreadUtil::fixedThreadPool(1);
  const auto sides = ThreadUtil::sideFilePool(next);
  EXPECT_TRUE(oldSides.expired());
  EXPECT_NE(sides, nullptr);
}

}  // namespace
}  // namespace darezeva::cache::internal
