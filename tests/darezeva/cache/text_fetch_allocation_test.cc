// The text fetch of a local file used in place, in a program that counts allocations:
// where the file lies is worked out once and handed along, not copied at every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "darezeva/cache/file_cache.h"
#include "darezeva/util/artifact.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// Allocations of one text fetch of `artifact`, its text checked.
long fetchAllocations(const FileCache& cache, const util::Artifact& artifact,
                      const std::string& expected) {
  const auto fetch = cache.fetchs().front();
  const long before = test_support::allocationCount();
  const auto text = fetch(artifact).run().unsafeRun(*cache.pool());
  const long made = test_support::allocationCount() - before;
  EXPECT_EQ(text, (util::Either<std::string, std::string>(expected)));
  return made;
}

// Allocations of a later text fetch of `file` (the first makes what is made once), a local
// file used in place whose checksum file is listed but absent: the shape of a warm local
// repository. The fewest of a few fetches: a pool thread's first job may set up what that
// thread keeps, which is no part of the fetch.
long warmFetchAllocations(const fs::path& cacheRoot, const fs::path& file) {
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "<project/>");
  const std::string url = "file://" + file.string();
  const FileCache cache = FileCache::apply(cacheRoot)
                              .withCredentials({})
                              .withChecksums({"SHA-1", std::nullopt})
                              .withCachePolicies({CachePolicy::LocalOnly});
  const util::Artifact artifact =
      util::Artifact::apply(url, {{"SHA-1", url + ".sha1"}}, {}, false, false, std::nullopt);
  (void)fetchAllocations(cache, artifact, "<project/>");
  long fewest = fetchAllocations(cache, artifact, "<project/>");
  for (int i = 0; i < 4; ++i) {
    fewest = std::min(fewest, fetchAllocations(cache, artifact, "<project/>"));
  }
  return fewest;
}

TEST(TextFetchWithCountedAllocation, ALocalFileUsedInPlaceIsNotCopiedAtEveryStage) {
  test_support::ScopedTempDir cacheRoot;
  test_support::ScopedTempDir repository;
  // The same depth of folders twice: names that fit a string's own buffer, and names that
  // do not, so that each copy of the longer path costs one allocation more per element.
  constexpr int kLongElements = 4;
  const fs::path shortFile = repository.path() / "org" / "a" / "1" / "a-1.pom";
  const fs::path longFile = repository.path() / "org.example.a.long.group.name" /
                            "an-artifact-with-a-long-name" / "1.0.0-a-long-version" /
                            "an-artifact-with-a-long-name-1.0.0-a-long-version.pom";
  const long shortCost = warmFetchAllocations(cacheRoot.path(), shortFile);
  const long longCost = warmFetchAllocations(cacheRoot.path(), longFile);
  // The paths the fetch builds or copies, the file's own and its side files' together.
  const long pathCopies = (longCost - shortCost) / kLongElements;
  EXPECT_LE(pathCopies, 16) << "short " << shortCost << ", long " << longCost;
}

}  // namespace
}  // namespace darezeva::cache
