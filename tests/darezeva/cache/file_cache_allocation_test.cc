// The cache record's setters, in a program that counts allocations: a setter that keeps
// the credential sources as they are copies the fields once, as every other setter does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// The fewest allocations of a few runs of `work`, on the calling thread only.
long fewestAllocations(const std::function<void()>& work) {
  long fewest = -1;
  for (int run = 0; run < 3; ++run) {
    const long before = test_support::allocationCount();
    work();
    const long made = test_support::allocationCount() - before;
    if (fewest < 0 || made < fewest) fewest = made;
  }
  return fewest;
}

TEST(FileCacheWithCountedAllocation, ASetterKeepingTheCredentialsCopiesTheFieldsOnce) {
  // Folder names and checksums that do not fit a string's own buffer: each copy of the
  // fields costs an allocation per element.
  fs::path location = "/a-cache-folder-name-longer-than-a-short-string";
  for (int i = 0; i < 6; ++i) location /= "a-nested-folder-name-longer-than-a-short-string";
  const FileCache cache = FileCache::apply(location).withChecksums(
      {"SHA-512-a-checksum-name-longer-than-a-short-string",
       "SHA-256-a-checksum-name-longer-than-a-short-string", std::nullopt});
  const long fieldsCopy = fewestAllocations([&] {
    const FileCache::Fields copy = cache.fields();
    ASSERT_EQ(copy.transfer.location, location);
  });
  ASSERT_GT(fieldsCopy, 8);
  // withRetry reads the credentials afresh; the two others keep them.
  const long plain = fewestAllocations([&] { EXPECT_EQ(cache.withRetry(3).retry(), 3); });
  ASSERT_GE(plain, fieldsCopy);
  struct Case {
    std::string name;
    std::function<FileCache(const FileCache&)> set;
  };
  const auto check = std::make_shared<const UrlCheck>(
      [](const std::string&) { return std::optional<std::string>(); });
  const std::vector<Case> cases = {
      {"maxTextBytes", [](const FileCache& c) { return c.withMaxTextBytes(12345); }},
      {"urlCheck", [&](const FileCache& c) { return c.withUrlCheck(check); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long sharing = fewestAllocations([&] { (void)c.set(cache); });
    EXPECT_LE(sharing, plain) << "fields copy " << fieldsCopy;
  }
  const FileCache bounded = cache.withMaxTextBytes(12345);
  EXPECT_EQ(bounded.maxTextBytes(), 12345);
  EXPECT_EQ(bounded.fields().transfer.location, location);
  EXPECT_EQ(bounded.withMaxTextBytes(cache.maxTextBytes()), cache);
  EXPECT_EQ(cache.withUrlCheck(check).urlCheck(), check);
}

}  // namespace
}  // namespace darezeva::cache
