/*
 * Checks how work on a cache root is serialised by a lock file: how the retry settings are read,
 * how attempts back off, and how threads and processes exclude each other. Most tests pass a
 * callable to withStructureLock or withStructureLockOnce and look at the lock file from inside the
 * callable, afterwards, or both. The retry tests replace the real sleep with a recorder, so delays
 * are compared as numbers and cost no time. Where a second process is needed, a parent test runs
 * one of the child tests with an environment variable naming the root, and a child test skips
 * itself when its variable is absent.
 */
#include "darezeva/paths/structure_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "tests/support/child_tests.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::paths {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kChildRoot = "STRUCTURE_LOCK_CHILD_ROOT";
// A separate name from kChildRoot, so that setting one variable enables only the child test that
// reads it.
constexpr const char* kChildSettings = "STRUCTURE_LOCK_CHILD_SETTINGS";

// Stands in for sleeping: each requested pause is noted in milliseconds, in order, and the call
// returns at once.
struct Recorded {
  std::vector<std::int64_t> pauses;
  // The returned function captures this, so the Recorded object must stay where it is and outlive
  // the lock call that uses it.
  StructureLock::Sleeper sleeper() {
    return [this](milliseconds pause) { pauses.push_back(pause.count()); };
  }
};

TEST(StructureLockSettings, ReadsThePropertiesWithTheirDefaults) {
  // One property set alone, with the whole settings object expected, so each row also shows that
  // the other three fields keep their defaults.
  struct Case {
    std::string key;
    std::string value;
    StructureLockSettings expected;
  };
  // Starts from the defaults and applies one change. Rows that expect {} therefore say that text
  // which cannot be parsed acts as if the property were unset.
  auto with = [](auto change) {
    StructureLockSettings s;
    change(s);
    return s;
  };
  const std::string kCount = "darezeva.structure-lock-retry-count";
  const std::string kDelay = "darezeva.structure-lock-retry-initial-delay-ms";
  const std::string kFactor = "darezeva.structure-lock-retry-multiplier";
  const std::string kThrow = "darezeva.cache.throw-exceptions";
  // Integers may carry a radix prefix: "0x10" is 16, "#f" is 15 and "010" is octal 8, while "08"
  // is refused because 8 is no octal digit. Blanks are not trimmed, and zero or negative counts
  // are kept as given. The count stops at the 32-bit limit, so 2147483648 falls back to the
  // default there, but the delay accepts the same text.
  const std::vector<Case> cases = {
      {kCount, "7", with([](auto& s) { s.maxStructureLockAttemptCount = 7; })},
      {kCount, "abc", {}},
      {kCount, " 7", {}},
      {kCount, "0x10", with([](auto& s) { s.maxStructureLockAttemptCount = 16; })},
      {kCount, "#f", with([](auto& s) { s.maxStructureLockAttemptCount = 15; })},
      {kCount, "010", with([](auto& s) { s.maxStructureLockAttemptCount = 8; })},
      {kCount, "08", {}},
      {kCount, "0", with([](auto& s) { s.maxStructureLockAttemptCount = 0; })},
      {kCount, "-2", with([](auto& s) { s.maxStructureLockAttemptCount = -2; })},
      {kCount, "2147483648", {}},
      {kDelay, "0X20", with([](auto& s) { s.structureLockInitialRetryDelay = 32; })},
      {kDelay, "2147483648", with([](auto& s) { s.structureLockInitialRetryDelay = 2147483648; })},
      {kDelay, "", {}},
      {kFactor, "1.5", with([](auto& s) { s.structureLockRetryDelayMultiplier = 1.5; })},
      {kFactor, "3", with([](auto& s) { s.structureLockRetryDelayMultiplier = 3.0; })},
      {kFactor, "two", {}},
      {kThrow, "TRUE", with([](auto& s) { s.throwExceptions = true; })},
      {kThrow, "yes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    // A new property set for each row keeps one value from leaking into the next case.
    platform::SystemProperties props;
    props.set(c.key, c.value);
    const StructureLockSettings s = StructureLockSettings::fromProperties(props);
    EXPECT_EQ(s.maxStructureLockAttemptCount, c.expected.maxStructureLockAttemptCount);
    EXPECT_EQ(s.structureLockInitialRetryDelay, c.expected.structureLockInitialRetryDelay);
    // Exact comparison of doubles works here: 1.5 and 3.0 have exact binary forms, and the other
    // rows compare the default with itself.
    EXPECT_EQ(s.structureLockRetryDelayMultiplier, c.expected.structureLockRetryDelayMultiplier);
    EXPECT_EQ(s.throwExceptions, c.expected.throwExceptions);
  }
}

TEST(StructureLock, NextDelayTruncatesAndSaturates) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(StructureLock::nextDelay(10, 2.0), 20);
  // 10 times 1.55 is about 15.5, and the fraction is dropped toward zero. The negative case below
  // tells this from rounding down, which would give -16 instead of -15.
  EXPECT_EQ(StructureLock::nextDelay(10, 1.55), 15);
  EXPECT_EQ(StructureLock::nextDelay(-10, 1.55), -15);
  // Twice the largest value does not fit in 64 bits, and converting such a double straight to an
  // integer is undefined in C++. The result has to be pinned at the maximum, and NaN, which has no
  // integer value either, becomes 0.
  EXPECT_EQ(StructureLock::nextDelay(kMax, 2.0), kMax);
  EXPECT_EQ(StructureLock::nextDelay(10, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(StructureLock, RunsTheCallableAndLeavesNoLockFile) {
  test_support::ScopedTempDir dir;
  // Neither "new" nor "cache" exists yet, so taking the lock has to create the root together with
  // its parent.
  const fs::path root = dir.path() / "new" / "cache";
  const int value = StructureLock::withStructureLock(root, [&] {
    EXPECT_TRUE(fs::exists(StructureLock::structureLockFile(root)));
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(root)));
  // Covers a callable that returns nothing. Taking the same root a second time also shows that the
  // first call let go of it.
  StructureLock::withStructureLockOnce(root, [] {});
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(root)));
}

TEST(StructureLock, BacksOffWhenTheLockFileCannotBeCreated) {
  test_support::ScopedTempDir dir;
  const fs::path root = dir.path();
  // A link planted under the lock's name is never opened.
  fs::create_symlink(dir.path() / "elsewhere", StructureLock::structureLockFile(root));
  int runs = 0;
  // Must not run at all: each of the four calls below fails before it holds the lock, so runs is
  // still 0 at the end.
  const auto callable = [&] { ++runs; };

  Recorded defaults;
  try {
    StructureLock::withStructureLock(root, callable, {}, defaults.sleeper());
    ADD_FAILURE() << "took the lock";
  } catch (const StructureLockException& e) {
    try {
      // The cause is stored as an exception_ptr, and rethrowing it is the way to reach its type
      // and error number. ELOOP means that the link itself was refused, not that its target was
      // missing.
      std::rethrow_exception(e.cause());
    } catch (const platform::IoError& cause) {
      EXPECT_EQ(cause.error(), ELOOP);
    }
  }
  // Four pauses mean five attempts, since a pause lies between two attempts and none follows the
  // last. The delay starts at 10 and doubles each time.
  EXPECT_EQ(defaults.pauses, (std::vector<std::int64_t>{10, 20, 40, 80}));

  Recorded once;
  StructureLockSettings single;
  // With a single attempt there is no gap to pause in, so the failure is reported at once.
  single.maxStructureLockAttemptCount = 1;
  EXPECT_THROW(StructureLock::withStructureLock(root, callable, single, once.sleeper()),
               StructureLockException);
  EXPECT_TRUE(once.pauses.empty());

  Recorded raw;
  StructureLockSettings throwing;
  // The first failure now comes out as the plain IoError, neither wrapped nor retried, although
  // the attempt count still has its default.
  throwing.throwExceptions = true;
  EXPECT_THROW(StructureLock::withStructureLock(root, callable, throwing, raw.sleeper()),
               platform::IoError);
  EXPECT_TRUE(raw.pauses.empty());

  Recorded custom;
  StructureLockSettings slow;
  // Three attempts leave two pauses: 7 first, then 7 times 1.5, which is 10.5 and is cut to 10.
  slow.maxStructureLockAttemptCount = 3;
  slow.structureLockInitialRetryDelay = 7;
  slow.structureLockRetryDelayMultiplier = 1.5;
  EXPECT_THROW(StructureLock::withStructureLock(root, callable, slow, custom.sleeper()),
               StructureLockException);
  EXPECT_EQ(custom.pauses, (std::vector<std::int64_t>{7, 10}));

  EXPECT_EQ(runs, 0);
  // Opening through the link with creation allowed would have made its target, so the missing file
  // shows that the link was not followed.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(StructureLock, FailuresOfTheCallableAreNotRetried) {
  test_support::ScopedTempDir dir;
  Recorded recorded;
  int runs = 0;
  // Both callables throw a type that a failed lock attempt can also produce. Each must still run
  // just once and without a pause: only taking the lock is retried, because repeating the work
  // itself could repeat its side effects.
  EXPECT_THROW(StructureLock::withStructureLock(
                   dir.path(),
                   [&] {
                     ++runs;
                     throw platform::IoError("gone", ENOENT);
                   },
                   {}, recorded.sleeper()),
               platform::IoError);
  EXPECT_THROW(StructureLock::withStructureLock(
                   dir.path(),
                   [&] {
                     ++runs;
                     throw StructureLockException("inner", nullptr);
                   },
                   {}, recorded.sleeper()),
               StructureLockException);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(recorded.pauses.empty());
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(dir.path())));
}

TEST(StructureLock, ANestedAttemptOfOneThreadFailsInsteadOfWaitingOnItself) {
  test_support::ScopedTempDir dir;
  StructureLockSettings single;
  single.maxStructureLockAttemptCount = 1;
  StructureLock::withStructureLockOnce(
      dir.path(),
      [&] {
        // This runs on the thread that already holds the lock of the same root. It has to fail on
        // its single attempt, since blocking would leave the thread waiting for itself forever.
        EXPECT_THROW(StructureLock::withStructureLockOnce(
                         dir.path(), [] {}, single),
                     StructureLockException);
      },
      single);
  // Another root is another lock.
  StructureLock::withStructureLockOnce(
      dir.path(), [&] { StructureLock::withStructureLockOnce(dir.path() / "other", [] {}); });
}

TEST(StructureLock, ThreadsOfOneProcessPassOneAtATime) {
  test_support::ScopedTempDir dir;
  std::atomic<int> inside{0};
  // A plain int on purpose: the total is right only if the lock keeps the other threads out and
  // makes their writes visible. Eight threads with 20 turns each give 160, and a lost update would
  // lower it.
  int counter = 0;
  test_support::runConcurrently(8, [&](int) {
    for (int i = 0; i < 20; ++i) {
      StructureLock::withStructureLock(dir.path(), [&] {
        // fetch_add returns the value before the addition, so 0 means that no other thread was
        // inside at that moment.
        EXPECT_EQ(inside.fetch_add(1), 0);
        ++counter;
        inside.fetch_sub(1);
      });
    }
  });
  EXPECT_EQ(counter, 160);
  // Locks are told apart by the spelling of the path. The same text given as a path or a string
  // finds the same object, while a trailing "." makes another key although it names the same
  // folder.
  EXPECT_EQ(&StructureLock::lockFor(dir.path()), &StructureLock::lockFor(dir.path().string()));
  EXPECT_NE(&StructureLock::lockFor(dir.path()), &StructureLock::lockFor(dir.path() / "."));
}

// Whether the lock file of `root` is locked by someone (a descriptor of its own is refused).
bool lockFileIsHeld(const fs::path& root) {
  platform::LockFile probe(StructureLock::structureLockFile(root).string());
  // A status other than kBusy counts as not held, including the case where the probe itself
  // obtains the lock.
  return probe.tryLock().status == platform::LockAttempt::kBusy;
}

TEST(StructureLock, EveryTurnOfManyThreadsRunsUnderTheLockFileAndNoneIsLeftBehind) {
  test_support::ScopedTempDir dir;
  const fs::path root = dir.path();
  std::atomic<int> unheld{0};
  test_support::runConcurrently(6, [&](int) {
    for (int i = 0; i < 30; ++i) {
      StructureLock::withStructureLock(root, [&] {
        // Asks from within each of the 180 turns, so a turn that ran after another thread had
        // released or removed the lock file would be counted.
        if (!lockFileIsHeld(root)) unheld.fetch_add(1);
      });
    }
  });
  EXPECT_EQ(unheld.load(), 0);
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(root)));
}

TEST(StructureLock, AFailedNestedAttemptLeavesTheOuterTurnItsLock) {
  test_support::ScopedTempDir dir;
  const fs::path root = dir.path();
  StructureLockSettings single;
  single.maxStructureLockAttemptCount = 1;
  std::atomic<bool> waiterRan{false};
  // A plain bool is enough, because the waiter writes it and this thread reads it only after the
  // join.
  bool heldInWaiter = false;
  // Declared outside the turn so that it can be joined after the lock is released. Joining inside
  // would wait for a thread that is itself waiting for this turn to end.
  std::thread waiter;
  StructureLock::withStructureLockOnce(root, [&] {
    EXPECT_THROW(StructureLock::withStructureLockOnce(root, [] {}, single),
                 StructureLockException);
    EXPECT_TRUE(lockFileIsHeld(root));
    // A thread that asks now runs once this turn ends, under the lock as well.
    waiter = std::thread([&] {
      StructureLock::withStructureLockOnce(root, [&] {
        heldInWaiter = lockFileIsHeld(root);
        waiterRan = true;
      });
    });
    // Gives the waiter time to get in if the failed nested attempt had released the lock. A waiter
    // that starts late cannot make the next check fail.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(waiterRan.load());
    EXPECT_TRUE(lockFileIsHeld(root));
  });
  waiter.join();
  EXPECT_TRUE(waiterRan.load());
  EXPECT_TRUE(heldInWaiter);
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(root)));
}

// Runs only as the child of the test below: takes the structure lock of the named root
// and leaves a marker while holding it.
TEST(StructureLockInChild, TakesTheLock) {
  const char* root = std::getenv(kChildRoot);
  if (root == nullptr) GTEST_SKIP() << "runs only as a child";
  // Written before asking, so the parent knows that the request is about to come. The other marker
  // is written inside the callable and so appears only once the lock is granted.
  test_support::writeFile(fs::path(root) / "child-waiting", "");
  StructureLock::withStructureLock(
      root, [&] { test_support::writeFile(fs::path(root) / "child-held", ""); });
}

TEST(StructureLock, AnotherProcessWaitsForTheHolder) {
  test_support::ScopedTempDir dir;
  const fs::path root = dir.path();
  test_support::ChildRun child;
  std::thread runner;
  StructureLock::withStructureLock(root, [&] {
    // Needs a thread of its own: the call returns the child's result, and the child cannot finish
    // until this turn ends. The result is read only after the join.
    runner = std::thread([&] {
      child = test_support::runTestsInChild("StructureLockInChild.TakesTheLock",
                                            {{kChildRoot, root.string()}});
    });
    // A failed ASSERT returns from the lambda only, so the join below is still reached and the
    // thread is not destroyed while joinable.
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(root / "child-waiting"); }));
    // The child is now asking for the lock; it must not get it while we hold it.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(fs::exists(root / "child-held"));
  });
  runner.join();
  EXPECT_TRUE(child.passed()) << child.out << child.err;
  EXPECT_TRUE(fs::exists(root / "child-held"));
  EXPECT_FALSE(fs::exists(StructureLock::structureLockFile(root)));
}

// Runs only as the child of the test below: the process's settings come from its
// system properties at the first use, and later changes are not seen.
TEST(StructureLockInChild, ReadsTheSystemPropertiesOnce) {
  const char* root = std::getenv(kChildSettings);
  if (root == nullptr) GTEST_SKIP() << "runs only as a child";
  platform::SystemProperties& props = platform::SystemProperties::global();
  // Both properties must be set before the first lock call, because that call fixes the settings
  // for the process.
  props.set("darezeva.structure-lock-retry-count", "1");
  props.set("darezeva.cache.throw-exceptions", "True");
  // The link under the lock's name makes every attempt fail, so the type of the exception tells
  // which settings are in force.
  fs::create_symlink(fs::path(root) / "elsewhere", StructureLock::structureLockFile(root));
  EXPECT_THROW(StructureLock::withStructureLock(root, [] {}), platform::IoError);
  props.set("darezeva.cache.throw-exceptions", "false");
  EXPECT_TRUE(StructureLockSettings::global().throwExceptions);
  EXPECT_EQ(StructureLockSettings::global().maxStructureLockAttemptCount, 1);
  // The property now says false, yet the failure still arrives as an IoError and not as a
  // StructureLockException, so the lock call uses the kept settings too.
  EXPECT_THROW(StructureLock::withStructureLock(root, [] {}), platform::IoError);
}

TEST(StructureLock, TheProcessSettingsComeFromTheSystemProperties) {
  test_support::ScopedTempDir dir;
  // A separate process is needed because other tests here may already have fixed the settings, and
  // the changed properties must not reach those tests.
  const test_support::ChildRun child = test_support::runTestsInChild(
      "StructureLockInChild.ReadsTheSystemPropertiesOnce", {{kChildSettings, dir.path().string()}});
  EXPECT_TRUE(child.passed()) << child.out << child.err;
}

}  // namespace
}  // namespace darezeva::paths
