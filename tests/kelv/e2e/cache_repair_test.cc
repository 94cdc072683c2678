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
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;

// A workspace on the system runtime whose only repository is a loopback server in front of
// a copy of the fixture repository.
class ServedWorkspace : public KelvWorkspace {
 public:
  ServedWorkspace() : served_(copied()), server_(served_) {
    test_support::writeFile(root() / ".kelv-jvm-version", "system\n");
    script("out ran\nexit 0\n");
  }

  // The environment of a run whose cache home is `cacheHome`.
  std::map<std::string, std::string> env(const fs::path& cacheHome) const {
    return {{"DAREZEVA_REPOSITORIES", server_.url()}, {"XDG_CACHE_HOME", cacheHome.string()}};
  }
  std::map<std::string, std::string> env() const { return env(cacheHome()); }

  // The GET requests of files whose path ends with `suffix`.
  long gets(const std::string& suffix) const {
    long count = 0;
    for (const auto& request : server_.requests()) {
      if (request.method == "GET" && request.target.ends_with(suffix)) ++count;
    }
    return count;
  }

  // The cached files under `cacheHome` whose names end with ".jar" or ".pom".
  static std::vector<fs::path> cachedModuleFiles(const fs::path& cacheHome) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(cacheHome)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !name.starts_with(".") &&
          (name.ends_with(".jar") || name.ends_with(".pom"))) {
        files.push_back(entry.path());
      }
    }
    return files;
  }

  // The repository's own copy of a cached file (the path below the server's folder).
  fs::path servedCopy(const fs::path& cached) const {
    const std::string text = cached.string();
    const std::string host = "127.0.0.1%3A" + std::to_string(server_.port());
    const std::size_t at = text.find(host);
    if (at == std::string::npos) return {};
    return served_ / text.substr(at + host.size() + 1);
  }

  // Ends the daemon the last run left and forgets the class path it was started with, so
  // that the next run resolves and starts one again.
  void restartNextRun() const {
    const long pid = std::stol(readFile(daemonFolder() / "processId").value_or("0"));
    if (pid > 0 && platform::isProcessAlive(pid)) {
      const std::string cmdline =
          readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      if (cmdline.find("kelv.daemon.KelvDaemonMain") != std::string::npos) {
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(test_support::eventually([&] { return !platform::isProcessAlive(pid); },
                                             std::chrono::seconds(10)));
      }
    }
    std::error_code ignored;
    fs::remove(root() / "out" / "kelv-launcher" / "resolve-runner", ignored);
  }

 private:
  fs::path copied() {
    const fs::path repo = repos_.path() / "repo";
    if (fs::exists(fs::path(kFixtureRepo) / "published")) {
      fs::copy(kFixtureRepo, repo, fs::copy_options::recursive);
    } else {
      fs::create_directories(repo);
    }
    return repo;
  }

  test_support::ScopedTempDir repos_;
  fs::path served_;
  test_support::HttpServer server_;
};

// Every module file of the cache is the repository's, and has the repository's checksum
// file beside it.
void expectEveryFileVerified(const ServedWorkspace& ws, const fs::path& cacheHome) {
  const std::vector<fs::path> files = ServedWorkspace::cachedModuleFiles(cacheHome);
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string content = readFile(file).value_or("");
    EXPECT_EQ(content, readFile(ws.servedCopy(file)));
    EXPECT_EQ(readFile(file.string() + ".sha1"), hexDigest("SHA-1", content));
  }
}

TEST(KelvCacheRepair, ATruncatedCachedJarIsFetchedAgainByTheNextRun) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ServedWorkspace ws;
  const KelvRun first = ws.run({"foo"}, ws.env());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ran");
  const std::string daemonJar = "kelv-runner-daemon_3-" +
                                constants::BuildInfo::kelvVersion().value_or("") + ".jar";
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
