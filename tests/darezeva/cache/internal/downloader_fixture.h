// What the downloader tests share: a temporary cache root, a loopback server with a
// handler and request log, a download pool, a hand-set clock and a logger that records
// its events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/internal/downloader_blocking.h"
#include "darezeva/cache/internal/thread_util.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::internal::testing {

using Reply = test_support::HttpServer::Reply;
using Exchange = test_support::HttpServer::Exchange;

// Every event as one line, in the order they came.
class RecordingLogger final : public CacheLogger {
 public:
  // Gives for example "length U 10 4 watching" for a total of 10 with 4 already there; the last
  // word is missing when watching is false. Tests compare these texts, so a changed format changes
  // their expectations.
  void downloadLength(std::string_view url, std::int64_t total, std::int64_t already,
                      bool watching) override {
    add("length " + std::string(url) + " " + std::to_string(total) + " " + std::to_string(already) +
        (watching ? " watching" : ""));
  }
  void downloadProgress(std::string_view url, std::int64_t downloaded) override {
    add("progress " + std::string(url) + " " + std::to_string(downloaded));
  }
  void downloadedArtifact(std::string_view url, bool success) override {
    add("downloaded " + std::string(url) + (success ? " ok" : " failed"));
  }
  void downloadingArtifact(std::string_view url, const util::Artifact&) override {
    add("downloading " + std::string(url));
  }
  void foundLocally(std::string_view url) override { add("found " + std::string(url)); }
  void checkingUpdates(std::string_view url, std::optional<std::int64_t>) override {
    add("checking updates " + std::string(url));
  }
  // Returns a copy made under the lock, so a caller can go through it while downloads still add
  // events.
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  // The events that start with `prefix`.
  std::vector<std::string> starting(std::string_view prefix) const {
    // Takes no lock itself: events() does, and std::mutex must not be locked twice by one thread.
    std::vector<std::string> out;
    for (const std::string& event : events()) {
      if (event.starts_with(prefix)) out.push_back(event);
    }
    return out;
  }

 private:
  // The single way into events_; the lock keeps lines whole and in one order when several threads
  // report.
  void add(std::string event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

// Downloaders made here share the fixture's cache root, logger, pool and clock, so a second one
// finds what the first stored.
class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() : server_(served_.path()) {}

  // A subdirectory that the fixture does not create itself, so a test starts without a cache root.
  std::filesystem::path root() const { return cache_.path() / "cache"; }
  std::string url(std::string_view path) const { return server_.url() + std::string(path); }
  // The cache file of a URL without user.
  std::filesystem::path fileOf(const std::string& url) const {
    // Needs the full URL: the parameter hides the url() method, and a bare path would not be
    // completed.
    return make(util::Artifact::apply(url)).localFile(url, std::nullopt);
  }

  // The defaults suit a plain first download: fetch what is missing, a finite lifetime of 24
  // hours, no checksums and no credentials. Time comes from clock_, so a test can let the lifetime
  // pass by moving the clock instead of waiting.
  Downloader make(const util::Artifact& artifact, CachePolicy policy = CachePolicy::FetchMissing,
                  std::optional<Duration> ttl = Duration::finite(std::chrono::hours(24)),
                  std::vector<std::string> checksums = {}) const {
    return Downloader({.artifact = artifact,
                       .cachePolicy = policy,
                       .actualChecksums = std::move(checksums),
                       .allCredentials = util::Task<Downloader::CredentialList>::point({}),
                       .transfer = {.location = root(),
                                    .logger = logger_,
                                    .pool = pool_,
                                    .ttl = ttl,
                                    .maxRedirections = 20,
                                    .sslRetry = 5,
                                    .bufferSize = 16384},
                       .clock = Downloader::Clock(clock_.function())});
  }

  // Runs the task on the pool and hands back its results. runOne takes the first through at(0),
  // which throws on an empty list instead of reading past it.
  std::vector<DownloadResult> run(const Downloader& downloader) const {
    return downloader.download().unsafeRun(*pool_);
  }
  // The one result of the artifact's own URL.
  DownloadResult runOne(const Downloader& downloader) const { return run(downloader).at(0); }

  // The GET requests of `path` the server received.
  int gets(std::string_view path) const {
    // HEAD requests are left out, and the target must equal the path exactly, including a query
    // string.
    int count = 0;
    for (const auto& request : server_.requests()) {
      if (request.method == "GET" && request.target == path) ++count;
    }
    return count;
  }

  static std::string message(const DownloadResult& result) {
    // The optional holds a pointer-like error, hence two dereferences: one for the optional, one
    // for the error.
    return result.errorOpt ? std::string((*result.errorOpt)->what()) : "success";
  }

  // The order counts: served_ comes before the server that reads from it, and the pool comes last,
  // so the fixture lets go of it before the server and the directories disappear.
  test_support::ScopedTempDir cache_;
  test_support::ScopedTempDir served_;
  test_support::HttpServer server_;
  test_support::ManualClock clock_;
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::shared_ptr<platform::Executor> pool_ = ThreadUtil::fixedThreadPool(6);
};

}  // namespace darezeva::cache::internal::testing
