#include "kelv/client/lock/locks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kelv/client/client_errors.h"
#include "kelv/client/lock/file_lock.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::client::lock {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;
using ::testing::MatchesRegex;

TEST(Locks, FilesCreatesBothEmptyLockFiles) {
  ScopedTempDir dir;
  Locks locks = Locks::files(dir.path().string());
  for (const char* name : {"launcherLock", "daemonLock"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / name));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / name), 0u);
  }
  EXPECT_EQ(dynamic_cast<FileLock&>(locks.launcherLock()).path(),
            dir.path().string() + "/launcherLock");
  EXPECT_EQ(dynamic_cast<FileLock&>(locks.daemonLock()).path(),
            dir.path().string() + "/daemonLock");
}

TEST(Locks, FilesInAMissingFolderIsAnIoError) {
  ScopedTempDir dir;
  EXPECT_THROW(Locks::files(dir.file("missing")), platform::IoError);
}

TEST(Locks, LinksInPlaceOfTheLockFilesAreRefused) {
  for (const char* name : {"launcherLock", "daemonLock"}) {
    SCOPED_TRACE(name);
    ScopedTempDir dir;
    writeFile(dir.file("target"), "precious");
    std::filesystem::create_symlink(dir.file("target"), dir.file(name));
    EXPECT_THROW_MESSAGE(
        (void)Locks::files(dir.path().string()), UnsafeDaemonFolderError,
        "Refusing to use the daemon file " + dir.file(name) + ": it is a symbolic link");
    EXPECT_EQ(readFile(dir.file("target")), "precious");
    // A dangling link creates nothing where it points.
    std::filesystem::remove(dir.file(name));
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file(name));
    EXPECT_THROW((void)Locks::files(dir.path().string()), UnsafeDaemonFolderError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  }
}

TEST(Locks, PrintedForms) {
  ScopedTempDir dir;
  Locks locks = Locks::files(dir.path().string());
  EXPECT_THAT(locks.launcherLock().toString(),
              MatchesRegex("FileLock\\{@[0-9a-f]{1,8}, path='" + dir.path().string() +
                           "/launcherLock'\\}"));
  EXPECT_THAT(locks.toString(), MatchesRegex("kelv\\.client\\.lock\\.Locks@[0-9a-f]{1,8}"));
  Locks copy = locks;
  EXPECT_EQ(copy.toString(), locks.toString());
  EXPECT_NE(Locks::files(dir.path().string()).toString(), locks.toString());
}

TEST(FileLock, ProbeSeesAnotherHolderAndLeavesAFreeLockFree) {
  ScopedTempDir dir;
  FileLock daemonLock(dir.file("daemonLock"));
  EXPECT_TRUE(daemonLock.probe());
  EXPECT_TRUE(daemonLock.probe());  // the first probe released what it took
  {
    platform::LockFile other(dir.file("daemonLock"));
    platform::HeldFileLock held = other.lock();
    EXPECT_FALSE(daemonLock.probe());
  }
  EXPECT_TRUE(daemonLock.probe());
}

TEST(FileLock, LockIsHeldUntilClosed) {
  ScopedTempDir dir;
  FileLock a(dir.file("launcherLock"));
  FileLock b(dir.file("launcherLock"));
  std::unique_ptr<Locked> held = a.lock();
  EXPECT_FALSE(b.probe());
  held->close();
  EXPECT_TRUE(b.probe());
}

TEST(FileLock, ClosedChannelIsReopenedByLockAndProbe) {
  ScopedTempDir dir;
  FileLock a(dir.file("l"));
  a.closeChannel();
  EXPECT_FALSE(a.isOpen());
  EXPECT_TRUE(a.probe());
  EXPECT_TRUE(a.isOpen());
  a.closeChannel();
  std::unique_ptr<Locked> held = a.lock();
  EXPECT_TRUE(a.isOpen());
  FileLock other(dir.file("l"));
  EXPECT_FALSE(other.probe());
}

}  // namespace
}  // namespace kelv::client::lock
