/*
 * Checks the helpers that other tests rely on by making them face the awkward case: folders
 * without permissions, a planted failure, a disk that fills, threads that must overlap, a
 * condition that never holds. No test depends on another having run. Where a small disk is used,
 * it is declared after the temporary folder that holds it, so it is unmounted before that folder
 * is removed.
 */
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

TEST(ScopedTempDir, IsRemovedWithReadOnlyAndUnreadableSubFolders) {
  // (As root the modes restrict nothing, and this checks the plain removal.)
  fs::path kept;
  {
    ScopedTempDir dir;
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_all);
    EXPECT_EQ(dir.file("a"), (kept / "a").string());
    fs::create_directories(kept / "ro" / "deep");
    writeFile(kept / "ro" / "deep" / "f", "x");
    fs::create_directory(kept / "none");
    writeFile(kept / "none" / "g", "y");
    // A removal that followed this link, or changed modes through it, would reach outside the
    // folder.
    fs::create_directory_symlink("/", kept / "root-link");
    // Without write permission a folder's entries cannot be unlinked, and with mode 0 they cannot
    // even be listed, so for an ordinary user the modes have to be restored before the removal.
    ASSERT_EQ(::chmod((kept / "ro" / "deep").c_str(), 0500), 0);
    ASSERT_EQ(::chmod((kept / "ro").c_str(), 0500), 0);
    ASSERT_EQ(::chmod((kept / "none").c_str(), 0), 0);
  }
  EXPECT_FALSE(fs::exists(kept));
}

// EXPECT_FATAL_FAILURE takes no local variables: the folder's path is kept here.
fs::path folderOfFailingTest;

void failWithATempDir() {
  ScopedTempDir dir;
  folderOfFailingTest = dir.path();
  writeFile(dir.path() / "f", "x");
  // Returns from this function at once, so the folder can only go through dir's destructor.
  ASSERT_TRUE(false) << "planted failure";
}

TEST(ScopedTempDir, IsRemovedAfterAFailedAssertion) {
  EXPECT_FATAL_FAILURE(failWithATempDir(), "planted failure");
  // An empty path does not exist either, so without this the next check would pass even if no
  // folder had been made.
  EXPECT_FALSE(folderOfFailingTest.empty());
  EXPECT_FALSE(fs::exists(folderOfFailingTest));
}

// The errno of the first write that fails while `bytes` go to a new file `path`, 0 when
// none fails.
int failureWriting(const fs::path& path, std::size_t bytes) {
  // Truncating frees what an earlier call left at the same path, so a second call starts from an
  // empty file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string block(4096, 'x');
  int error = 0;
  for (std::size_t written = 0; written < bytes && error == 0;) {
    // A short write counts for what it took, and the next one brings the error: with files capped
    // at 65536 bytes, 16 blocks go in and the 17th fails.
    const ssize_t n = ::write(fd, block.data(), std::min(block.size(), bytes - written));
    if (n < 0) error = errno;
    written += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  return error;
}

TEST(SmallDisk, FailsWritesPastItsSpaceUntilItIsResized) {
  struct Case {
    SmallDisk::Prefer prefer;
    SmallDisk::Kind kind;
    int error;
  };
  for (const auto& c :
       {Case{SmallDisk::Prefer::kTmpfs, SmallDisk::Kind::kTmpfs, ENOSPC},
        Case{SmallDisk::Prefer::kFileSizeLimit, SmallDisk::Kind::kFileSizeLimit, EFBIG}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ScopedTempDir tmp;
    SmallDisk disk(tmp.path() / "disk", 64 * 1024, c.prefer);
    if (disk.kind() == SmallDisk::Kind::kNone) {
      // Only the mount needs a right that may be missing.
      EXPECT_EQ(c.kind, SmallDisk::Kind::kTmpfs) << disk.unavailable();
      continue;
    }
    EXPECT_EQ(disk.kind(), c.kind);
    EXPECT_EQ(failureWriting(tmp.path() / "disk" / "big", 256 * 1024), c.error);
    disk.resize(1024 * 1024);
    EXPECT_EQ(failureWriting(tmp.path() / "disk" / "big", 256 * 1024), 0);
  }
}

TEST(SmallDisk, IsUnmountedWhereverItWasMoved) {
  ScopedTempDir tmp;
  {
    SmallDisk disk(tmp.path() / "a" / "disk", 64 * 1024);
    if (disk.kind() != SmallDisk::Kind::kTmpfs) GTEST_SKIP() << "no tmpfs: " << disk.unavailable();
    writeFile(tmp.path() / "a" / "disk" / "file", "on the small disk");
    // Renames the parent, because Linux refuses to rename a folder that is itself a mount point;
    // the mount goes along to b/disk.
    fs::rename(tmp.path() / "a", tmp.path() / "b");
  }
  // Unmounted: what was written there went with the tmpfs.
  EXPECT_TRUE(fs::is_empty(tmp.path() / "b" / "disk"));
}

TEST(Files, WriteReadAndModes) {
  ScopedTempDir dir;
  const fs::path p = dir.path() / "f";
  EXPECT_EQ(readFile(p), std::nullopt);
  // The length is given because a string made from the bare literal would end at the zero byte.
  writeFile(p, std::string("a\0b\n", 4));
  EXPECT_EQ(readFile(p), std::string("a\0b\n", 4));
  writeFile(p, "");
  EXPECT_EQ(readFile(p), "");
  writeExecutable(p, "#!/bin/sh\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // The file exists with mode 0755 by now, so the mode must be set on it, not just asked for at
  // creation.
  writeExecutable(p, "x", 0640);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
  EXPECT_THROW(writeFile(dir.path() / "missing" / "f", "x"), std::runtime_error);
  EXPECT_EQ(modeOf(p), 0640u);
  // The set-user-ID bit must show up too, not just the nine permission bits.
  ASSERT_EQ(::chmod(p.c_str(), 04711), 0);
  EXPECT_EQ(modeOf(p), 04711u);
  fs::create_symlink(p, dir.path() / "link");
  EXPECT_EQ(modeOf(dir.path() / "link"), 0777u) << "the link itself";
  EXPECT_EQ(modeOf(dir.path() / "absent"), 0u);
}

TEST(Files, ReadToEndTakesEverythingUntilTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // More than a pipe holds by default on Linux (65536 bytes), so the writer blocks until the
  // reader drains it; hence the thread, and more than one read.
  const std::string big(100000, 'z');
  std::thread writer([&] {
    ASSERT_EQ(::write(fds[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
    ::close(fds[1]);
  });
  EXPECT_EQ(readToEnd(fds[0]), big);
  writer.join();
  ::close(fds[0]);
}

TEST(RunConcurrently, StartsEveryBodyBeforeAnyGoesOn) {
  constexpr int kThreads = 6;
  std::atomic<int> arrived{0};
  std::atomic<int> sawAll{0};
  runConcurrently(kThreads, [&](int) {
    arrived.fetch_add(1);
    // Every thread has passed the start line together, so all arrive eventually while
    // this one waits; a harness that ran the bodies one after another would hang here
    // (the test's time-out would report it).
    while (arrived.load() < kThreads) std::this_thread::yield();
    sawAll.fetch_add(1);
  });
  EXPECT_EQ(sawAll.load(), kThreads);
}

TEST(RunConcurrently, RaisesABodysExceptionAfterAllHaveEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW_MESSAGE(runConcurrently(4,
                                       [&](int i) {
                                         // Counted before the throw, so the total of 4 below shows
                                         // that one failing body stops none of the others.
                                         ended.fetch_add(1);
                                         if (i == 2) throw std::logic_error("body 2");
                                       }),
                       std::logic_error, "body 2");
  EXPECT_EQ(ended.load(), 4);
}

TEST(Eventually, AnswersWhetherTheConditionCameToHoldWithinTheLimit) {
  std::atomic<bool> set{false};
  std::thread setter([&] {
    // The delay makes it likely that the condition is false when first asked, so that waiting is
    // exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set = true;
  });
  EXPECT_TRUE(eventually([&] { return set.load(); }));
  setter.join();
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(eventually(
      [&] {
        ++asked;
        return false;
      },
      std::chrono::milliseconds(30)));
  // A condition that never holds must be given the whole limit, not refused early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_GT(asked, 1) << "asked again while waiting";
}

TEST(ThrowsWithMessage, SaysWhatHappenedInstead) {
  EXPECT_TRUE(throwsWithMessage<std::invalid_argument>([] { throw std::invalid_argument("exact"); },
                                                       "exact"));
  // A derived type counts as the expected one.
  EXPECT_TRUE(
      throwsWithMessage<std::logic_error>([] { throw std::invalid_argument("exact"); }, "exact"));
  // The results are computed as the table is built; "exac" shows that a message is compared whole,
  // not by a shared beginning.
  const struct {
    const char* label;
    ::testing::AssertionResult result;
    std::string says;
  } cases[] = {
      {"other message",
       throwsWithMessage<std::invalid_argument>([] { throw std::invalid_argument("exac"); },
                                                "exact"),
       "raised the expected type with the message \"exac\" instead of \"exact\""},
      {"other type",
       throwsWithMessage<std::invalid_argument>([] { throw std::runtime_error("exact"); }, "exact"),
       "raised another exception type, with the message \"exact\""},
      {"not an exception", throwsWithMessage<std::invalid_argument>([] { throw 1; }, "exact"),
       "raised something that is not a std::exception"},
      {"nothing", throwsWithMessage<std::invalid_argument>([] {}, "exact"), "raised nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(c.result);
    EXPECT_EQ(std::string(c.result.message()), c.says);
  }
}

}  // namespace
}  // namespace test_support
