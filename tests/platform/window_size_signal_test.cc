/*
 * Sends SIGWINCH to the process and checks that it reaches the callback last passed to
 * onWindowSizeChange, on a thread named "Signal Dispatcher". Delivery is asynchronous, so the
 * tests poll with eventually before they judge a result. The registration is process-wide and
 * outlives a test, so tests whose callback captures locals end by registering an empty one. The
 * last two tests examine the installed handler itself: its flags, its absence in a child process
 * and its effect on a blocked read.
 */
#include "platform/window_size_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/command_runner.h"
#include "platform/thread_name.h"
#include "tests/support/concurrency.h"

namespace platform {
namespace {

// Whether the "SigCgt" mask of a /proc status text holds `signal`.
bool catches(const std::string& status, int signal) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("SigCgt:")) {
      // The mask is hexadecimal with signal n at bit n - 1, so signal 1 is the lowest bit. stoull
      // skips the tab after the colon.
      const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
      return ((mask >> (signal - 1)) & 1u) != 0;
    }
  }
  ADD_FAILURE() << "no SigCgt line in " << status;
  return false;
}

TEST(WindowSizeSignal, RunsTheCallbackOnTheDispatcherThreadAfterEachSignal) {
  std::mutex mutex;
  int calls = 0;
  std::string thread;
  onWindowSizeChange([&] {
    std::lock_guard lock(mutex);
    ++calls;
    thread = currentThreadName();
  });
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return calls;
  };
  ASSERT_EQ(::kill(::getpid(), SIGWINCH), 0);
  ASSERT_TRUE(test_support::eventually([&] { return count() >= 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(thread, "Signal Dispatcher");
  }
  // Sent only after the first call was seen, because pending signals of one kind can merge and
  // would then give a single call.
  ASSERT_EQ(::kill(::getpid(), SIGWINCH), 0);
  EXPECT_TRUE(test_support::eventually([&] { return count() >= 2; }));
  // The callback must not run after the test's locals are gone.
  onWindowSizeChange([] {});
}

TEST(WindowSizeSignal, ALaterCallbackReplacesTheEarlierOne) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  onWindowSizeChange([&] { ++first; });
  onWindowSizeChange([&] { ++second; });
  ASSERT_EQ(::kill(::getpid(), SIGWINCH), 0);
  EXPECT_TRUE(test_support::eventually([&] { return second.load() >= 1; }));
  EXPECT_EQ(first.load(), 0);
  onWindowSizeChange([] {});
}

TEST(WindowSizeSignal, InstallsARestartingHandlerThatChildrenDoNotInherit) {
  onWindowSizeChange([] {});
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGWINCH, nullptr, &current), 0);
  EXPECT_NE(current.sa_flags & SA_RESTART, 0);
  EXPECT_NE(current.sa_handler, SIG_DFL);

  Command ownStatus;
  ownStatus.argv = {"cat", "/proc/self/status"};
  const CommandResult child = runCommand(ownStatus);
  ASSERT_EQ(child.exitStatus, 0);
  EXPECT_FALSE(catches(child.output, SIGWINCH));
}

TEST(WindowSizeSignal, KeepsBlockingCallsRunningAcrossTheSignal) {
  onWindowSizeChange([] {});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A read that the signal interrupts is restarted instead of failing with EINTR.
  std::atomic<bool> reading{false};
  ssize_t got = -2;
  int error = 0;
  std::thread reader([&] {
    // An empty mask lets the signal reach this thread whatever mask it inherited from its creator.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    char byte = 0;
    reading = true;
    got = ::read(fds[0], &byte, 1);
    error = errno;
  });
  ASSERT_TRUE(test_support::eventually([&] { return reading.load(); }));
  // The flag is set just before read, so the thread may not be blocked yet; repeated signals with
  // pauses make it likely that one lands inside the call.
  for (int i = 0; i < 5; ++i) {
    ::pthread_kill(reader.native_handle(), SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  reader.join();
  EXPECT_EQ(got, 1) << "errno " << error;
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace platform
