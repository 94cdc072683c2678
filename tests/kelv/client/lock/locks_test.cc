/*
 * These tests cover the pair of lock files in a daemon folder and the behaviour of a single file
 * lock. `Locks::files` opens both files and refuses links in their place. The lock tests then use
 * two independent objects on one path, one holding and one probing, because a probe tells whether
 * someone else has the lock. Taking a lock returns a separate `Locked` object, and closing that
 * object releases the lock.
 */
#include "kelv/client/lock/locks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelv/client/client_errors.h"
#include "kelv/client/lock/file_lock.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "tests/platform/scoped_temp_dir.h"

namespace kelv::client::lock {
namespace {

using ::testing::MatchesRegex;

TEST(Locks, FilesCreatesBothEmptyLockFiles) {
  platform::testing::ScopedTempDir dir;
  Locks locks = Locks::files(dir.path().string());
  for (const char* name : {"launcherLock", "daemonLock"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / name));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / name), 0u);
  }
  // The cast to a reference throws if the lock is of another type, so this checks the concrete
  // class as well as the path.
  EXPECT_EQ(dynamic_cast<FileLock&>(locks.launcherLock()).path(),
            dir.path().string() + "/launcherLock");
  EXPECT_EQ(dynamic_cast<FileLock&>(locks.daemonLock()).path(),
            dir.path().string() + "/daemonLock");
}

TEST(Locks, FilesInAMissingFolderIsAnIoError) {
  platform::testing::ScopedTempDir dir;
  // Only the files are created here; the folder must already exist, which is why callers ensure it
  // first.
  EXPECT_THROW(Locks::files(dir.file("missing")), platform::IoError);
}

TEST(Locks, LinksInPlaceOfTheLockFilesAreRefused) {
  // Each name gets its own folder with just that one link, so a check missing for either file
  // would show.
  for (const char* name : {"launcherLock", "daemonLock"}) {
    SCOPED_TRACE(name);
    platform::testing::ScopedTempDir dir;
    std::ofstream(dir.file("target")) << "precious";
    std::filesystem::create_symlink(dir.file("target"), dir.file(name));
    try {
      (void)Locks::files(dir.path().string());
      FAIL() << "accepted";
    } catch (const UnsafeDaemonFolderError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Refusing to use the daemon file " + dir.file(name) + ": it is a symbolic link");
    }
    std::ifstream in(dir.file("target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // A dangling link creates nothing where it points.
    std::filesystem::remove(dir.file(name));
    // The second round repeats the refusal with a target that does not exist, where following the
    // link would create a file instead of opening one.
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file(name));
    EXPECT_THROW((void)Locks::files(dir.path().string()), UnsafeDaemonFolderError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  }
}

TEST(Locks, PrintedForms) {
  platform::testing::ScopedTempDir dir;
  Locks locks = Locks::files(dir.path().string());
  EXPECT_THAT(locks.launcherLock().toString(),
              MatchesRegex("FileLock\\{@[0-9a-f]{1,8}, path='" + dir.path().string() +
                           "/launcherLock'\\}"));
  EXPECT_THAT(locks.toString(), MatchesRegex("kelv\\.client\\.lock\\.Locks@[0-9a-f]{1,8}"));
  // A copy prints the same id, so it stands for the same locks, while opening the folder again
  // gives a new id.
  Locks copy = locks;
  EXPECT_EQ(copy.toString(), locks.toString());
  EXPECT_NE(Locks::files(dir.path().string()).toString(), locks.toString());
}

TEST(FileLock, ProbeSeesAnotherHolderAndLeavesAFreeLockFree) {
  platform::testing::ScopedTempDir dir;
  FileLock daemonLock(dir.file("daemonLock"));
  EXPECT_TRUE(daemonLock.probe());
  EXPECT_TRUE(daemonLock.probe());  // the first probe released what it took
  {
    // This opens the file separately, so the probe must notice a holder even within its own
    // process. At the end of the block `held` is destroyed before `other`, and the lock is free
    // again.
    platform::LockFile other(dir.file("daemonLock"));
    platform::HeldFileLock held = other.lock();
    EXPECT_FALSE(daemonLock.probe());
  }
  EXPECT_TRUE(daemonLock.probe());
}

TEST(FileLock, LockIsHeldUntilClosed) {
  platform::testing::ScopedTempDir dir;
  FileLock a(dir.file("launcherLock"));
  FileLock b(dir.file("launcherLock"));
  std::unique_ptr<Locked> held = a.lock();
  EXPECT_FALSE(b.probe());
  // The explicit close frees the lock although both `held` and `a` still exist.
  held->close();
  EXPECT_TRUE(b.probe());
}

TEST(FileLock, ClosedChannelIsReopenedByLockAndProbe) {
  platform::testing::ScopedTempDir dir;
  FileLock a(dir.file("l"));
  a.closeChannel();
  EXPECT_FALSE(a.isOpen());
  EXPECT_TRUE(a.probe());
  // The probe gave the lock back but left the reopened channel open, so it has to be closed again
  // before `lock` can be tested in the same way.
  EXPECT_TRUE(a.isOpen());
  a.closeChannel();
  std::unique_ptr<Locked> held = a.lock();
  EXPECT_TRUE(a.isOpen());
  FileLock other(dir.file("l"));
  // Shows that the lock taken through the reopened channel is a real one that others can see.
  EXPECT_FALSE(other.probe());
}

}  // namespace
}  // namespace kelv::client::lock
