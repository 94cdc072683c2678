// How the downloads of several artifacts share the download pool: each download, a file
// together with its checksum file, takes one of the pool's places, so at most the pool's
// size of files are in flight, each with its checksum file transferred at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/darezeva/cache/internal/downloader_fixture.h"

namespace darezeva::cache::internal::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// A server side that holds each request until a whole round has arrived: as many requests
// as `roundSize` (or what is left of `total`), or until a bounded wait ran out. It records
// how many file and checksum-file requests it held at once, and when each was held.
class Rounds {
 public:
  Rounds(int roundSize, int total) : roundSize_(roundSize), left_(total) {}

  void hold(const std::string& target) {
    std::unique_lock lock(mutex_);
    const bool side = target.ends_with(".sha1");
    int& count = side ? sides_ : files_;
    ++count;
    maxFiles_ = std::max(maxFiles_, files_);
    maxSides_ = std::max(maxSides_, sides_);
    maxBoth_ = std::max(maxBoth_, files_ + sides_);
    spans_[target].first = ++clock_;
    const int generation = generation_;
    if (++waiting_ >= std::min(roundSize_, left_)) release();
    if (!arrived_.wait_for(lock, std::chrono::seconds(5),
                           [&] { return generation_ != generation; })) {
      release();
    }
    --count;
    spans_[target].second = ++clock_;
  }

  int maxFiles() const { return locked(maxFiles_); }
  int maxSides() const { return locked(maxSides_); }
  int maxBoth() const { return locked(maxBoth_); }
  // Whether the requests of `a` and `b` were held at the same time.
  bool overlapped(const std::string& a, const std::string& b) const {
    const std::lock_guard lock(mutex_);
    const auto x = spans_.find(a);
    const auto y = spans_.find(b);
    if (x == spans_.end() || y == spans_.end()) return false;
    return x->second.first < y->second.second && y->second.first < x->second.second;
  }

 private:
  void release() {
    left_ -= waiting_;
    waiting_ = 0;
    ++generation_;
    arrived_.notify_all();
  }
  int locked(const int& value) const {
    const std::lock_guard lock(mutex_);
    return value;
  }

  const int roundSize_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int left_;
  int waiting_ = 0;
  int generation_ = 0;
  int files_ = 0, sides_ = 0;
  int maxFiles_ = 0, maxSides_ = 0, maxBoth_ = 0;
  long clock_ = 0;
  std::map<std::string, std::pair<long, long>> spans_;
};

TEST_F(DownloaderTest, EachDownloadTakesOnePlaceOfThePoolWithItsChecksumFileBesideIt) {
  struct Case {
    int poolSize;
    int artifacts;
  };
  for (const Case c : {Case{1, 2}, Case{2, 2}, Case{3, 5}}) {
    SCOPED_TRACE(::testing::Message()
                 << "pool " << c.poolSize << ", " << c.artifacts << " artifacts");
    fs::remove_all(root());
    const int inFlight = std::min(c.poolSize, c.artifacts);
    Rounds rounds(2 * c.poolSize, 2 * c.artifacts);
    server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
      rounds.hold(exchange.target);
      return Reply{200, {}, exchange.target.ends_with(".sha1") ? "abc" : "jar"};
    });
    pool_ = ThreadUtil::fixedThreadPool(c.poolSize);
    std::vector<util::Task<std::vector<DownloadResult>>> downloads;
    for (int i = 0; i < c.artifacts; ++i) {
      const std::string file = url("a" + std::to_string(i) + ".jar");
      const util::Artifact artifact =
          util::Artifact::apply(file, {{"SHA-1", file + ".sha1"}}, {}, false, false, std::nullopt);
      downloads.push_back(
          make(artifact, CachePolicy::FetchMissing, Duration::finite(hours(24)), {"SHA-1"})
              .download());
    }
    const auto runs = ThreadUtil::fixedThreadPool(2);
    const auto all =
        util::PlatformTaskCompanion::TaskSyncInstance.gather(std::move(downloads)).unsafeRun(*runs);

    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.artifacts));
    for (int i = 0; i < c.artifacts; ++i) {
      const std::string file = url("a" + std::to_string(i) + ".jar");
      ASSERT_EQ(all[i].size(), 2u);
      EXPECT_EQ(all[i][0].url, file);
      EXPECT_EQ(message(all[i][0]), "success");
      EXPECT_EQ(all[i][1].url, file + ".sha1");
      EXPECT_EQ(message(all[i][1]), "success");
      EXPECT_EQ(test_support::readFile(all[i][1].file), "abc");
    }
    EXPECT_EQ(rounds.maxFiles(), inFlight);
    EXPECT_EQ(rounds.maxSides(), inFlight);
    EXPECT_EQ(rounds.maxBoth(), 2 * inFlight);
    if (c.artifacts <= c.poolSize) {
      for (int i = 0; i < c.artifacts; ++i) {
        const std::string file = "/a" + std::to_string(i) + ".jar";
        EXPECT_TRUE(rounds.overlapped(file, file + ".sha1")) << file;
      }
    }
  }
}

}  // namespace
}  // namespace darezeva::cache::internal::testing
