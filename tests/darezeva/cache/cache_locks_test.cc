/*
 * Checks the two locks that guard work on cached files: one per URL between threads, and one held
 * through a lock file that also works between processes. `withUrlLock` gives up at once when the
 * lock is taken, whereas `withLockOr` keeps asking a second callback, which either supplies a
 * value or lets the wait go on. The tests order their threads with atomic flags, and the child
 * process with marker files, so that contention is certain before anything is checked. The last
 * two tests form a pair: the parent holds the lock and starts the other in a child process.
 */
#include "darezeva/cache/cache_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "darezeva/paths/cache_path.h"
#include "darezeva/paths/structure_lock.h"
#include "platform/io_error.h"
#include "tests/support/child_tests.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The parent hands the child its cache root and mode through these variables. An unset root is how
// the child test knows to skip itself in an ordinary run.
constexpr const char* kChildRoot = "CACHE_LOCKS_CHILD_ROOT";
constexpr const char* kChildMode = "CACHE_LOCKS_CHILD_MODE";

// Members are initialised in the order of declaration, and each path is built from an earlier
// member, so this order must be kept.
struct Cache {
  test_support::ScopedTempDir dir;
  fs::path root = dir.path() / "cache";
  fs::path file = root / "https" / "repo.example" / "lib-1.0.jar";
  fs::path lockFile = paths::CachePath::lockFile(file);
};

// A file that can't be read counts as zero lines, which lets the parent poll before the child has
// written anything.
std::size_t countLines(const fs::path& path) {
  const std::optional<std::string> text = test_support::readFile(path);
  return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
}

TEST(CacheLocks, TheUrlLockLetsOneThreadThrough) {
  const std::string url = "https://repo.example/lib-1.0.jar";
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  // The holder stays inside the locked call until `release` is set, so the checks below run while
  // the lock is certainly taken.
  std::thread holder([&] {
    const std::optional<int> value = CacheLocks::withUrlLock(url, [&] {
      inside = true;
      while (!release) std::this_thread::sleep_for(milliseconds(1));
      return 1;
    });
    EXPECT_EQ(value, 1);
  });
  ASSERT_TRUE(test_support::eventually([&] { return inside.load(); }));
  bool ran = false;
  // A taken lock gives an empty result without waiting. Had this call waited, it would hang, since
  // `release` is set further down by this same thread.
  EXPECT_EQ(CacheLocks::withUrlLock(url, [&] { return ran = true; }), std::nullopt);
  EXPECT_FALSE(ran);
  // Another URL is free meanwhile.
  EXPECT_EQ(CacheLocks::withUrlLock(url + ".sha1", [] { return 2; }), 2);
  // The join makes sure the holder has left the lock before the same URL is locked again.
  release = true;
  holder.join();
  // Free again after f returned, and after f failed.
  EXPECT_THROW(CacheLocks::withUrlLock(url, []() -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(CacheLocks::withUrlLock(url, [] { return 3; }), 3);
}

TEST(CacheLocks, RunsUnderTheFileLockAndRemovesTheLockFile) {
  Cache cache;
  const std::string value = CacheLocks::withLockOr(
      cache.root, cache.file,
      [&] {
        // The lock file has to be there for as long as the work runs, because it is what other
        // processes contend for.
        EXPECT_TRUE(fs::exists(cache.lockFile));
        return std::string("done");
      },
      []() -> std::optional<std::string> {
        // The second callback is meant for contention; with a free lock it must not be asked at
        // all.
        ADD_FAILURE() << "nobody else holds the lock";
        return "";
      });
  EXPECT_EQ(value, "done");
  EXPECT_FALSE(fs::exists(cache.lockFile));
  // The lock file of the cache's folder structure has to be gone as well, so a finished call
  // leaves neither behind.
  EXPECT_FALSE(fs::exists(paths::StructureLock::structureLockFile(cache.root)));

  // A failure of the work reaches the caller unchanged, and the lock file is removed on that path
  // too.
  EXPECT_THROW(CacheLocks::withLockOr(
                   cache.root, cache.file, []() -> int { throw std::runtime_error("failed"); },
                   []() -> std::optional<int> { return 0; }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(cache.lockFile));
}

TEST(CacheLocks, ALockFileLinkIsRefused) {
  Cache cache;
  fs::create_directories(cache.file.parent_path());
  // The link points at a file that doesn't exist. Opening the lock file through it could create
  // that target, which the last check rules out.
  fs::create_symlink(cache.dir.path() / "elsewhere", cache.lockFile);
  EXPECT_THROW(CacheLocks::withLockOr(
                   cache.root, cache.file, [] { return 1; }, [] { return std::optional<int>(); }),
               platform::IoError);
  EXPECT_FALSE(fs::exists(cache.dir.path() / "elsewhere"));
}

TEST(CacheLocks, AThreadOfTheSameProcessIsAskedIfLocked) {
  Cache cache;
  std::atomic<bool> inside{false};
  std::atomic<bool> produced{false};
  std::atomic<bool> taken{false};
  std::thread holder([&] {
    CacheLocks::withLockOr(
        cache.root, cache.file,
        [&] {
          // The steps run in a fixed order: the holder gets in, the waiter is asked three times
          // and sets `produced`, the holder writes the file, the waiter finds it and sets `taken`,
          // and then the holder leaves. Leaving before `taken` is set could let the waiter acquire
          // the lock and run its work instead.
          inside = true;
          EXPECT_TRUE(test_support::eventually([&] { return produced.load(); }));
          test_support::writeFile(cache.file, "content");
          EXPECT_TRUE(test_support::eventually([&] { return taken.load(); }));
          return 0;
        },
        [] { return std::optional<int>(-1); });
  });
  ASSERT_TRUE(test_support::eventually([&] { return inside.load(); }));
  int asked = 0;
  const int value = CacheLocks::withLockOr(
      cache.root, cache.file,
      [] {
        ADD_FAILURE() << "the other thread holds the lock";
        return 0;
      },
      [&]() -> std::optional<int> {
        // An empty result means "ask again", so the wait lasts until the file shows up; returning
        // 7 then ends it without the lock ever being acquired.
        if (++asked == 3) produced = true;
        if (fs::exists(cache.file)) {
          taken = true;
          return 7;
        }
        std::this_thread::sleep_for(milliseconds(2));
        return std::nullopt;
      });
  holder.join();
  EXPECT_EQ(value, 7);
  EXPECT_GE(asked, 3);
  EXPECT_FALSE(fs::exists(cache.lockFile));
}

// Each holder deletes the lock file while others have it open and wait: whoever locks
// a deleted file must notice and lock the file the path names, or two would hold it.
TEST(CacheLocks, HoldersNeverOverlapWhileLockFilesComeAndGo) {
  Cache cache;
  std::atomic<int> inside{0};
  std::atomic<int> runs{0};
  test_support::runConcurrently(8, [&](int) {
    for (int i = 0; i < 25; ++i) {
      CacheLocks::withLockOr(
          cache.root, cache.file,
          [&] {
            // `fetch_add` returns the value before the addition, so anything but 0 means another
            // holder is inside. The yield invites other threads to run while the count is raised.
            EXPECT_EQ(inside.fetch_add(1), 0);
            std::this_thread::yield();
            inside.fetch_sub(1);
            return ++runs;
          },
          []() -> std::optional<int> {
            // This never supplies a value, so every call must finally run its own work: 8 threads
            // times 25 rounds give the 200 runs expected below.
            std::this_thread::sleep_for(milliseconds(1));
            return std::nullopt;
          });
    }
  });
  EXPECT_EQ(runs, 200);
  EXPECT_FALSE(fs::exists(cache.lockFile));
}

// Runs only as the child of the tests below: asks for the file lock of the cache named
// in its environment, and records each turn of ifLocked and the run of f.
TEST(CacheLocksInChild, WaitsForTheFileLock) {
  const char* rootText = std::getenv(kChildRoot);
  if (rootText == nullptr) GTEST_SKIP() << "runs only as a child";
  const std::string mode = std::getenv(kChildMode) ? std::getenv(kChildMode) : "";
  const fs::path root(rootText);
  const fs::path file = root / "https" / "repo.example" / "lib-1.0.jar";
  const fs::path lockFile = paths::CachePath::lockFile(file);
  std::string asked;
  const std::string value = CacheLocks::withLockOr(
      root, file,
      [&] {
        // The parent writes the file before it lets go of the lock, so it must be visible once the
        // work runs here.
        EXPECT_TRUE(fs::exists(file));
        test_support::writeFile(root / "child-ran", "");
        return std::string("ran");
      },
      [&]() -> std::optional<std::string> {
        // While the parent holds the lock, its lock file stays in place.
        EXPECT_TRUE(fs::exists(lockFile) || fs::exists(file));
        // One newline is added per turn and the whole text written again, so the number of lines
        // is the number of times the child was asked.
        asked += "\n";
        test_support::writeFile(root / "child-asked", asked);
        // In the other mode the child keeps waiting even when the file is there, so it can finish
        // only by acquiring the lock.
        if (mode == "take-file" && fs::exists(file)) {
          test_support::writeFile(root / "child-found", "");
          return std::string("found");
        }
        std::this_thread::sleep_for(milliseconds(5));
        return std::nullopt;
      });
  EXPECT_EQ(value, mode == "take-file" ? "found" : "ran");
}

TEST(CacheLocks, AnotherProcessWaitsThroughIfLockedUntilRelease) {
  for (const std::string mode : {"run-after-release", "take-file"}) {
    SCOPED_TRACE(mode);
    Cache cache;
    test_support::ChildRun child;
    std::thread runner;
    CacheLocks::withLockOr(
        cache.root, cache.file,
        [&] {
          // The child is started from inside the locked call, so it can't get the lock first. It
          // runs on a thread of its own because the parent must go on to watch the marker files.
          runner = std::thread([&] {
            child = test_support::runTestsInChild(
                "CacheLocksInChild.*", {{kChildRoot, cache.root.string()}, {kChildMode, mode}});
          });
          // Three recorded turns prove that the child is waiting; only then does the missing
          // `child-ran` marker mean that it was kept out.
          EXPECT_TRUE(test_support::eventually(
              [&] { return countLines(cache.root / "child-asked") >= 3; }));
          EXPECT_TRUE(fs::exists(cache.lockFile));
          EXPECT_FALSE(fs::exists(cache.root / "child-ran"));
          test_support::writeFile(cache.file, "content");
          // Held until the child has seen the file, so that it takes the file rather
          // than the lock.
          if (mode == "take-file") {
            EXPECT_TRUE(
                test_support::eventually([&] { return fs::exists(cache.root / "child-found"); }));
          }
          return 0;
        },
        [] { return std::optional<int>(-1); });
    // The join has to come after the lock is released. Joining inside the callback would block for
    // good in the first mode, where the child waits for that very lock. It also makes `child`
    // complete before it is read.
    runner.join();
    EXPECT_TRUE(child.passed()) << child.out << child.err;
    EXPECT_EQ(fs::exists(cache.root / "child-ran"), mode == "run-after-release");
    EXPECT_FALSE(fs::exists(cache.lockFile));
    EXPECT_FALSE(fs::exists(paths::StructureLock::structureLockFile(cache.root)));
  }
}

}  // namespace
}  // namespace darezeva::cache
