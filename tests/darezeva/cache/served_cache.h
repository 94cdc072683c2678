// A file cache in a temporary root in front of a loopback server that serves a
// temporary repository folder, with a logger that records the cache's events.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/file_cache.h"
#include "tests/support/files.h"
#include "tests/support/hex_digest.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::testing {

// The SHA-1 of `content` in 40 lower-case hexadecimal digits.
inline std::string sha1Hex(std::string_view content) {
  return test_support::hexDigest("SHA-1", content);
}

// Records the events of the file operation itself ("checkInitialized",
// "removed <url>: <reason>") and the transfers ("downloading <url>").
class EventLog final : public CacheLogger {
 public:
  void checkInitialized() override { add("checkInitialized"); }
  void downloadingArtifact(std::string_view url, const util::Artifact&) override {
    add("downloading " + std::string(url));
  }
  void removedCorruptFile(std::string_view url, std::optional<std::string> reason) override {
    add("removed " + std::string(url) + ": " + reason.value_or("None"));
  }
  [[nodiscard]] std::vector<std::string> events() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events that start with `prefix`.
  [[nodiscard]] std::vector<std::string> events(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events()) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }

 private:
  void add(std::string event) {
    const std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

struct ServedCache {
  ServedCache()
      : server(repo.path()),
        log(std::make_shared<EventLog>()),
        cache(FileCache::apply(root.path())
                  .withLogger(log)
                  .withCredentials({})
                  .withCachePolicies({CachePolicy::FetchMissing})) {}

  // Writes a repository file (and its folders).
  void serve(const std::string& path, std::string_view content) const {
    std::filesystem::create_directories((repo.path() / path).parent_path());
    test_support::writeFile(repo.path() / path, content);
  }
  [[nodiscard]] std::string url(std::string_view path) const {
    return server.url() + std::string(path);
  }
  // The artifact of a repository path, naming its SHA-1 file as Maven artifacts do.
  [[nodiscard]] util::Artifact artifact(std::string_view path) const {
    return util::Artifact::apply(url(path)).withChecksumUrls({{"SHA-1", url(path) + ".sha1"}});
  }
  // The GET requests of a repository path so far.
  [[nodiscard]] long gets(std::string_view path) const {
    const std::vector<test_support::HttpServer::Request> all = server.requests();
    return std::count(all.begin(), all.end(),
                      test_support::HttpServer::Request{"GET", "/" + std::string(path)});
  }
  // The file operation's outcome: the file, or "error: " + the error's message.
  [[nodiscard]] std::string file(const FileCache& c, const util::Artifact& artifact) const {
    const auto result = c.file(artifact).run().unsafeRun(*c.pool());
    return result ? result->string() : "error: " + std::string(result.error()->what());
  }
  [[nodiscard]] std::filesystem::path cached(const util::Artifact& artifact) const {
    return cache.localFileOf(artifact);
  }

  test_support::ScopedTempDir repo;
  test_support::ScopedTempDir root;
  test_support::HttpServer server;
  std::shared_ptr<EventLog> log;
  FileCache cache;
};

}  // namespace darezeva::cache::testing
