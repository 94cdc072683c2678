// Two processes filling one cache from one repository at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "tests/darezeva/cache/served_cache.h"
#include "tests/support/child_tests.h"
#include "tests/support/files.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildUrl = "DAREZEVA_TEST_FILL_URL";
constexpr const char* kChildRoot = "DAREZEVA_TEST_FILL_ROOT";
// When to start, in milliseconds since the epoch: both children start together.
constexpr const char* kChildStart = "DAREZEVA_TEST_FILL_START";

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
constexpr int kFiles = 24;

std::string path(int i) {
  return "tree/m" + std::to_string(i % 4) + "/" + std::to_string(i) + "/lib.jar";
}
std::string content(int i) { return "jar " + std::to_string(i) + std::string(4096, 'x'); }

// Runs only as a child of the test below: obtains every file of the tree at once.
TEST(FileCacheFillInChild, ObtainsEveryFile) {
  const char* url = std::getenv(kChildUrl);
  const char* root = std::getenv(kChildRoot);
  const char* start = std::getenv(kChildStart);
  if (url == nullptr || root == nullptr || start == nullptr) GTEST_SKIP() << "runs only as a child";
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(start) - nowMillis()));
  const FileCache cache = FileCache::apply(root)
                              .withCredentials({})
                              .withCachePolicies({CachePolicy::FetchMissing})
                              .withChecksums({"SHA-1"});
  std::vector<util::Task<util::Either<FileCache::ErrorPtr, fs::path>>> tasks;
  for (int i = 0; i < kFiles; ++i) {
    const std::string target = std::string(url) + path(i);
    tasks.push_back(
        cache.file(util::Artifact::apply(target).withChecksumUrls({{"SHA-1", target + ".sha1"}}))
            .run());
  }
  const auto results = cache.S().gather(tasks).unsafeRun(*cache.pool());
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(results[i]) << results[i].error()->what();
    EXPECT_EQ(test_support::readFile(*results[i]), content(i));
  }
}

// Names under the cache root that a finished fill must not leave behind.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part") || (name.ends_with(".lock") && name != ".structure.lock")) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST(FileCacheFill, TwoProcessesFetchEachFileOnce) {
  // First into an empty cache; then into one where every third copy is corrupt beside a
  // good checksum file, which both processes find and only one may remove.
  for (const bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "corrupt copies" : "cold");
    testing::ServedCache s;
    for (int i = 0; i < kFiles; ++i) {
      s.serve(path(i), content(i));
      s.serve(path(i) + ".sha1", testing::sha1Hex(content(i)));
      if (corrupt && i % 3 == 0) {
        const fs::path file = s.cached(s.artifact(path(i)));
        fs::create_directories(file.parent_path());
        test_support::writeFile(file, "corrupt");
        test_support::writeFile(file.string() + ".sha1", testing::sha1Hex(content(i)));
      }
    }
    const std::map<std::string, std::string> settings = {
        {kChildUrl, s.server.url()},
        {kChildRoot, s.root.path()},
        {kChildStart, std::to_string(nowMillis() + 2000)}};
    test_support::ChildRun runs[2];
    std::thread first(
        [&] { runs[0] = test_support::runTestsInChild("FileCacheFillInChild.*", settings); });
    runs[1] = test_support::runTestsInChild("FileCacheFillInChild.*", settings);
    first.join();
    EXPECT_TRUE(runs[0].passed()) << runs[0].out << runs[0].err;
    EXPECT_TRUE(runs[1].passed()) << runs[1].out << runs[1].err;

    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(path(i));
      EXPECT_EQ(s.gets(path(i)), 1);
      // A good seeded checksum file goes with its corrupt copy and is fetched once.
      EXPECT_EQ(s.gets(path(i) + ".sha1"), 1);
      EXPECT_EQ(test_support::readFile(s.cached(s.artifact(path(i)))), content(i));
    }
    EXPECT_EQ(leftovers(s.root.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace darezeva::cache
