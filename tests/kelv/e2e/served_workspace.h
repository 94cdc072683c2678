// A workspace on the system runtime whose only repository is a loopback HTTP server in
// front of a copy of the fixture repository (with its ".sha1" files): the daemon's modules
// come through the cache of the workspace.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {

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

  // The loopback server, to give it a handler of its own.
  test_support::HttpServer& server() { return server_; }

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
    const long pid = std::stol(test_support::readFile(daemonFolder() / "processId").value_or("0"));
    if (pid > 0 && platform::isProcessAlive(pid)) {
      const std::string cmdline =
          test_support::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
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
inline void expectEveryFileVerified(const ServedWorkspace& ws, const fs::path& cacheHome) {
  const std::vector<fs::path> files = ServedWorkspace::cachedModuleFiles(cacheHome);
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string content = test_support::readFile(file).value_or("");
    EXPECT_EQ(content, test_support::readFile(ws.servedCopy(file)));
    EXPECT_EQ(test_support::readFile(file.string() + ".sha1"), hexDigest("SHA-1", content));
  }
}

}  // namespace kelv::e2e
