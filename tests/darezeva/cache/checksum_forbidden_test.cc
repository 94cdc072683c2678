// Stores that do not let their keys be listed answer 403 for a key they do not hold. A
// checksum file answered so is a missing checksum, whatever run asks for it; the artifact
// itself answered so stays an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/cache_policy.h"
#include "darezeva/cache/file_cache.h"
#include "tests/darezeva/cache/served_cache.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;
using testing::ServedCache;

// Answers 403 for the requests whose target ends with one of `suffixes`.
void forbid(ServedCache& s, std::vector<std::string> suffixes) {
  s.server.setHandler(
      [suffixes](const HttpServer::Exchange& e) -> std::optional<HttpServer::Reply> {
        for (const std::string& suffix : suffixes) {
          if (e.target.ends_with(suffix)) return HttpServer::Reply{403, {}, "AccessDenied", {}};
        }
        return std::nullopt;
      });
}

TEST(ForbiddenChecksum, IsAMissingChecksumForTheChoiceOfChecksum) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> checksums;
    std::vector<std::string> forbidden;
    std::string outcome;  // "file", or the start of the error message
  };
  const std::vector<Case> cases = {
      {"the defaults", CacheDefaults::checksums(), {".sha1"}, "file"},
      {"both types forbidden, then none",
       {"SHA-1", "MD5", std::nullopt},
       {".sha1", ".md5"},
       "file"},
      {"a checksum is required", {"SHA-1"}, {".sha1"}, "checksum errors: SHA-1: forbidden: "},
      {"the artifact itself", CacheDefaults::checksums(), {".jar"}, "forbidden: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedCache s;
    s.serve("a.jar", "content");
    forbid(s, c.forbidden);
    const util::Artifact artifact = s.artifact("a.jar");
    const FileCache cache =
        s.cache.withChecksums(c.checksums)
            .withRetry(1)
            .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
    // The run that downloads, and the next one, which finds the copy in the cache first.
    for (const char* run : {"first run", "next run"}) {
      SCOPED_TRACE(run);
      const std::string got = s.file(cache, artifact);
      if (c.outcome == "file") {
        EXPECT_EQ(got, s.cached(artifact).string());
        EXPECT_EQ(test_support::readFile(s.cached(artifact)), "content");
      } else {
        EXPECT_TRUE(got.starts_with("error: " + c.outcome)) << got;
      }
      // A forbidden checksum leaves no record that it is owed to a later run.
      const fs::path file = s.cached(artifact);
      EXPECT_FALSE(fs::exists(file.parent_path() / ".a.jar.sha1.part"));
    }
    if (c.outcome == "file") {
      EXPECT_EQ(s.gets("a.jar"), 1) << "the copy was kept";
    }
  }
}

// A checksum owed since a run that could not download it (the disk was full): the store
// now answers 403, which settles it as missing, as a 404 does.
TEST(ForbiddenChecksum, SettlesAChecksumOwedByAnEarlierRun) {
  ServedCache s;
  s.serve("a.jar", "content");
  forbid(s, {".sha1"});
  const util::Artifact artifact = s.artifact("a.jar");
  const fs::path file = s.cached(artifact);
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "content");
  test_support::writeFile(file.parent_path() / ".a.jar.sha1.part", "");
  const FileCache cache =
      s.cache.withChecksums({"SHA-1", std::nullopt})
          .withRetry(1)
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  EXPECT_EQ(s.file(cache, artifact), file.string());
  EXPECT_FALSE(fs::exists(file.parent_path() / ".a.jar.sha1.part"));
  EXPECT_EQ(s.gets("a.jar.sha1"), 1);
  EXPECT_EQ(s.file(cache, artifact), file.string());
  EXPECT_EQ(s.gets("a.jar"), 0);
}

}  // namespace
}  // namespace darezeva::cache
