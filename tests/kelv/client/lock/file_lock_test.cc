/*
 * Checks that a probe which cannot open its lock file throws the system's error with path and
 * errno, instead of reporting the lock as free or taken.
 */
#include "kelv/client/lock/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/io_error.h"
#include "tests/support/temp_dir.h"

namespace kelv::client::lock {
namespace {

TEST(FileLock, ProbeRaisesTheSystemsRefusalWithItsErrno) {
  test_support::ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "daemon");
  FileLock lock(dir.file("daemon/daemonLock"));
  // An open channel would survive the removal of the folder, so it is closed first. The probe must
  // then reopen the path and fails with ENOENT.
  lock.closeChannel();
  std::filesystem::remove_all(dir.path() / "daemon");
  try {
    (void)lock.probe();
    FAIL() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.error(), ENOENT);
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_NE(std::string(e.what()).find("daemon/daemonLock"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kelv::client::lock
