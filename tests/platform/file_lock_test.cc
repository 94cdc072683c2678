/*
 * Locks a file by its path and checks who is kept out, and for how long. Two LockFile objects on
 * the same path play the competitors: lock() waits for the holder and throws on failure, while
 * tryLock() answers at once with a status and either a lock or an error. The lock lasts until the
 * HeldFileLock is released or destroyed. Several tests close, delete or replace the file between
 * construction and the next attempt, which must then act on what the path names now.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/io_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedTempDir;
using test_support::writeFile;

TEST(FileLock, CreatesTheFileWithoutTruncatingAnExistingOne) {
  ScopedTempDir dir;
  LockFile fresh(dir.file("fresh"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("fresh")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("fresh")), 0u);

  writeFile(dir.file("kept"), "content");
  LockFile kept(dir.file("kept"));
  HeldFileLock held = kept.lock();
  // Still the 7 bytes of "content", after both opening and locking.
  EXPECT_EQ(std::filesystem::file_size(dir.file("kept")), 7u);
}

// Rules out locks owned by the process as a whole, as classic POSIX record locks are: with those,
// b would get the lock while a holds it.
TEST(FileLock, SecondDescriptorInTheSameProcessIsExcluded) {
  ScopedTempDir dir;
  LockFile a(dir.file("l"));
  LockFile b(dir.file("l"));
  HeldFileLock held = a.lock();
  EXPECT_TRUE(held.held());
  TryLockResult busy = b.tryLock();
  EXPECT_EQ(busy.status, LockAttempt::kBusy);
  EXPECT_FALSE(busy.lock.held());
  held.release();
  TryLockResult free = b.tryLock();
  ASSERT_EQ(free.status, LockAttempt::kLocked);
  EXPECT_TRUE(free.lock.held());
  // Destroying the held lock releases it.
  free = TryLockResult{};
  // The result is a temporary, so the lock it holds is gone again at the end of the statement.
  EXPECT_EQ(a.tryLock().status, LockAttempt::kLocked);
}

TEST(FileLock, BlockingLockWaitsForTheHolder) {
  ScopedTempDir dir;
  LockFile a(dir.file("l"));
  HeldFileLock held = a.lock();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    // The thread opens a LockFile of its own, since the exclusion is between descriptors.
    LockFile b(dir.file("l"));
    HeldFileLock mine = b.lock();
    got = true;
  });
  // Gives the waiter time to reach lock(). A slow thread cannot make the check below fail; it only
  // makes the check weaker.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got.load());
  held.release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(FileLock, ClosedDescriptorIsReopenedOnTheNextAttempt) {
  ScopedTempDir dir;
  LockFile a(dir.file("l"));
  a.close();
  EXPECT_FALSE(a.isOpen());
  TryLockResult r = a.tryLock();
  EXPECT_EQ(r.status, LockAttempt::kLocked);
  EXPECT_TRUE(a.isOpen());
  r.lock.release();
  a.close();
  HeldFileLock held = a.lock();
  EXPECT_TRUE(a.isOpen());
}

TEST(FileLock, ReplacedFileIsLockedUnderItsNewInode) {
  ScopedTempDir dir;
  LockFile a(dir.file("l"));
  // The open descriptor of a still refers to the removed file. A lock on that one would leave b
  // free to lock the new file, and both would believe they hold it.
  std::filesystem::remove(dir.file("l"));
  writeFile(dir.file("l"), "");
  HeldFileLock held = a.lock();
  // A second descriptor opened on the path now must see the lock.
  LockFile b(dir.file("l"));
  EXPECT_EQ(b.tryLock().status, LockAttempt::kBusy);
}

TEST(FileLock, DeletedFileIsCreatedAgain) {
  ScopedTempDir dir;
  LockFile a(dir.file("l"));
  std::filesystem::remove(dir.file("l"));
  EXPECT_EQ(a.tryLock().status, LockAttempt::kLocked);
  EXPECT_TRUE(std::filesystem::exists(dir.file("l")));
}

TEST(FileLock, MissingFolderIsAnIoError) {
  ScopedTempDir dir;
  EXPECT_THROW(LockFile(dir.file("missing/l")), IoError);
}

TEST(FileLock, AttemptReportsErrorWhenTheFileCannotBeOpened) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  LockFile a(dir.file("sub/l"));
  // With the descriptor closed, tryLock() has to open the path again, and the folder is gone by
  // then.
  a.close();
  std::filesystem::remove_all(dir.file("sub"));
  TryLockResult r = a.tryLock();
  // The same kind of failure that makes the constructor throw is handed back in the result here.
  EXPECT_EQ(r.status, LockAttempt::kError);
  EXPECT_FALSE(r.lock.held());
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->error(), ENOENT);
  EXPECT_NE(std::string(r.error->what()).find("sub/l"), std::string::npos) << r.error->what();
}

TEST(FileLock, ALinkInThePlaceOfTheLockFileIsRefused) {
  struct Case {
    const char* name;
    bool targetExists;
  };
  // The two cases guard different harm: the existing target must be neither changed nor left
  // locked, and the missing one must not be created through the link.
  for (const Case& c : {Case{"a link to a file", true}, Case{"a dangling link", false}}) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    if (c.targetExists) writeFile(dir.file("target"), "kept");
    std::filesystem::create_symlink(dir.file("target"), dir.file("l"));
    const std::string message =
        "cannot open lock file " + dir.file("l") + ": it is a symbolic link";
    EXPECT_THROW_MESSAGE(LockFile(dir.file("l")), IoError, message);
    // Opened a second time only to read the error number; the check above already fails if nothing
    // is thrown.
    try {
      LockFile refused(dir.file("l"));
    } catch (const IoError& e) {
      EXPECT_EQ(e.error(), ELOOP);
    }
    if (c.targetExists) {
      EXPECT_EQ(test_support::readFile(dir.file("target")), "kept");
      // Nothing locked the target on the way.
      EXPECT_EQ(LockFile(dir.file("target")).tryLock().status, LockAttempt::kLocked);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    }
  }
}

TEST(FileLock, ALinkThatReplacesAnOpenLockFileIsRefusedAtTheNextAttempt) {
  ScopedTempDir dir;
  const std::string message = "cannot open lock file " + dir.file("l") + ": it is a symbolic link";
  // One object for each way of reporting, since lock() throws and tryLock() fills in its result.
  // Both are opened while the path is still a regular file, so the refusal has to come from the
  // later attempt.
  LockFile blocking(dir.file("l"));
  LockFile attempting(dir.file("l"));
  std::filesystem::remove(dir.file("l"));
  std::filesystem::create_symlink(dir.file("target"), dir.file("l"));

  EXPECT_THROW_MESSAGE((void)blocking.lock(), IoError, message);
  TryLockResult attempt = attempting.tryLock();
  EXPECT_EQ(attempt.status, LockAttempt::kError);
  EXPECT_FALSE(attempt.lock.held());
  ASSERT_TRUE(attempt.error.has_value());
  EXPECT_EQ(attempt.error->error(), ELOOP);
  EXPECT_EQ(std::string(attempt.error->what()), message);
  EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
}

}  // namespace
}  // namespace platform
