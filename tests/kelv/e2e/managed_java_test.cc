// A managed Java runtime end to end: a workspace whose ".kelv-jvm-version" names a runtime
// of the runtime index. The index module and the runtime archive (a small bin/java that
// hands over to the test JDK) live in a Maven file repository named by
// "DAREZEVA_REPOSITORIES"; `kelv` loads the index, downloads the archive, checks it against
// its SHA-256 side file, unpacks it and runs the daemon on it. A second run without the
// launcher's "java-home" value reuses the unpacked runtime and its integrity marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "darezeva/cache/archive_integrity.h"
#include "darezeva/cache/file_cache.h"
#include "tests/kelv/e2e/managed_java_workspace.h"
#include "tests/support/files.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;
using test_support::writeFile;

TEST(KelvManagedJava, DownloadsVerifiesUnpacksAndRunsTheDaemonOnTheRuntime) {
  SKIP_WITHOUT_JAVA();
  if (!fs::exists(fs::path(kFixtureRepo) / "published")) {
    GTEST_SKIP() << "the fixture repository was not built (no JDK?)";
  }
  for (const char* tool : {"/usr/bin/tar", "/usr/bin/zip", "/usr/bin/gzip"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  ManagedJavaWorkspace ws;
  ws.publishRuntime();

  const KelvRun first = ws.run({"foo"}, ws.env());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ran");
  EXPECT_EQ(first.err.find("Warning"), std::string::npos) << first.err;
  const fs::path home = ws.cachedHome();
  EXPECT_EQ(home.filename(), "zulu-21");
  EXPECT_TRUE(home.string().starts_with(ws.cacheHome().string())) << home;
  EXPECT_EQ(readFile(home / "release"), "JAVA_VERSION=\"21.0.5\"\n");
  EXPECT_EQ(ws.javaStarts(), 1) << "the daemon ran on the managed runtime";
  const fs::path marker = darezeva::cache::FileCache::auxiliaryFile(
      ws.archive(), darezeva::cache::ArchiveIntegrity::kMarkerKey);
  ASSERT_TRUE(fs::exists(marker));
  const std::int64_t markerTime = mtimeOf(marker);
  const std::int64_t folderTime = mtimeOf(home.parent_path());
  writeFile(home / "kept", "an unpacking would replace this folder");

  ws.stopDaemon();
  fs::remove(ws.javaHomeCache());
  const KelvRun second = ws.run({"bar"}, ws.env());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "ran");
  EXPECT_EQ(second.err.find("Warning"), std::string::npos) << second.err;
  EXPECT_EQ(fs::path(ws.cachedHome()), home);
  EXPECT_TRUE(fs::exists(home / "kept")) << "nothing was unpacked again";
  EXPECT_EQ(mtimeOf(home.parent_path()), folderTime);
  EXPECT_EQ(mtimeOf(marker), markerTime) << "the archive was not checked again";
  EXPECT_EQ(ws.javaStarts(), 2);

  // A runtime whose side file does not match is never unpacked nor run.
  ws.stopDaemon();
  writeFile(ws.root() / ".kelv-jvm-version", "liberica:21\n");
  const KelvRun damaged = ws.run({"baz"}, ws.env());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("wrong checksum"), std::string::npos) << damaged.err;
  EXPECT_EQ(ws.javaStarts(), 2);
}

}  // namespace
}  // namespace kelv::e2e
