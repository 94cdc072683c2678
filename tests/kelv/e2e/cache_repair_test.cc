// The cache heals itself end to end: the daemon's modules come from a loopback HTTP
// repository (a copy of the fixture repository with its ".sha1" files) into the cache of
// the workspace; a cached jar damaged afterwards, or a run that filled the disk, is
// mended by the next run instead of being handed to the daemon.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelv/constants/build_info.h"
#include "platform/message_digest.h"
#include "platform/process.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/kelv/e2e/served_workspace.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;

TEST(KelvCacheRepair, ATruncatedCachedJarIsFetchedAgainByTheNextRun) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ServedWorkspace ws;
  const KelvRun first = ws.run({"foo"}, ws.env());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ran");
  const std::string daemonJar =
      "kelv-runner-daemon_3-" + constants::BuildInfo::kelvVersion().value_or("") + ".jar";
  fs::path cached;
  for (const fs::path& file : ServedWorkspace::cachedModuleFiles(ws.cacheHome())) {
    if (file.filename() == daemonJar) cached = file;
  }
  ASSERT_FALSE(cached.empty()) << "the daemon's jar came through the cache";
  EXPECT_EQ(ws.gets("/" + daemonJar), 1);

  ws.restartNextRun();
  fs::resize_file(cached, fs::file_size(cached) / 2);
  const KelvRun second = ws.run({"bar"}, ws.env());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "ran");
  EXPECT_EQ(ws.gets("/" + daemonJar), 2);
  expectEveryFileVerified(ws, ws.cacheHome());
}

// The disk fills up at several points of a run: before the descriptors, between a jar and
// its checksum file, while a digest is kept. Whatever the run left, once there is room
// again the next run starts the daemon on files that are all checked.
TEST(KelvCacheRepair, AfterARunOnAFullDiskTheNextRunVerifiesEveryFile) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ServedWorkspace ws;
  // What one run needs on a disk of its own.
  constexpr std::uint64_t kPage = 4096;
  std::uint64_t needed = 0;
  {
    test_support::ScopedTempDir tmp;
    test_support::SmallDisk measure(tmp.path() / "disk", 16 << 20);
    if (measure.kind() != test_support::SmallDisk::Kind::kTmpfs) {
      GTEST_SKIP() << "no tmpfs: " << measure.unavailable();
    }
    const std::uint64_t empty = measure.freeBytes();
    const KelvRun sized = ws.run({"foo"}, ws.env(measure.folder()));
    ASSERT_EQ(sized.status, 0) << sized.err;
    needed = empty - measure.freeBytes();
    ws.restartNextRun();
  }
  ASSERT_GT(needed, 16 * kPage);

  for (const std::uint64_t pagesShort : {1, 2, 3, 4, 6, 8, 12, 16}) {
    SCOPED_TRACE(std::to_string(pagesShort) + " pages short");
    test_support::ScopedTempDir tmp;
    test_support::SmallDisk disk(tmp.path() / "disk", 16 << 20);
    ASSERT_EQ(disk.kind(), test_support::SmallDisk::Kind::kTmpfs) << disk.unavailable();
    disk.fillLeaving(needed - pagesShort * kPage);
    const KelvRun full = ws.run({"bar"}, ws.env(disk.folder()));
    EXPECT_NE(full.status, 0) << "the run did not notice the full disk";
    ws.restartNextRun();

    disk.freeBallast();
    const KelvRun mended = ws.run({"baz"}, ws.env(disk.folder()));
    ASSERT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(mended.out, "ran");
    expectEveryFileVerified(ws, disk.folder());
    ws.restartNextRun();
  }
}

}  // namespace
}  // namespace kelv::e2e
