#include "darezeva/cache/internal/thread_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/thread_name.h"

namespace darezeva::cache::internal {
namespace {

using namespace std::chrono_literals;

std::string threadRunningNextJob(platform::ThreadPool& pool) {
  std::promise<std::string> name;
  pool.execute([&] { name.set_value(platform::currentThreadName()); });
  return name.get_future().get();
}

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
  EXPECT_EQ(b, "darezeva-pool-" + std::to_string(poolNumber(a.substr(0, a.rfind("-thread-"))) + 1) +
                   "-thread-1");
}

TEST(ThreadUtil, OnlyTheEmptyPrefixTakesAPoolNumber) {
  const int before = poolNumber(ThreadUtil::daemonThreadFactory("").name0());
  EXPECT_EQ(ThreadUtil::daemonThreadFactory("mine").name0(), "mine");
  EXPECT_EQ(poolNumber(ThreadUtil::daemonThreadFactory("").name0()), before + 1);
}

TEST(ThreadUtil, TheScheduledPoolNamesItsThreadsForTheProgressBars) {
  auto timer = ThreadUtil::fixedScheduledThreadPool(1);
  std::promise<std::string> name;
  std::atomic<bool> first{true};
  timer->scheduleAtFixedRate(1ms, 1ms, [&] {
    if (first.exchange(false)) name.set_value(platform::currentThreadName());
  });
  EXPECT_EQ(name.get_future().get(), "darezeva-progress-bars-thread-1");
  timer->shutdown();
  EXPECT_TRUE(timer->awaitTermination(10s));
}

}  // namespace
}  // namespace darezeva::cache::internal
