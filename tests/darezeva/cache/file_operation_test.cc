#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/file_digest.h"
#include "tests/darezeva/cache/served_cache.h"
#include "tests/support/concurrency.h"
#include "tests/support/counting_executor.h"
#include "tests/support/files.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using testing::ServedCache;
using testing::sha1Hex;

TEST(FileOperation, RemovesACorruptCopyAndFetchesAgainWithinTheBudget) {
  for (const int retry : {0, 2}) {
    SCOPED_TRACE(retry);
    ServedCache s;
    s.serve("org/a.jar", "content");
    s.serve("org/a.jar.sha1", sha1Hex("other"));
    const FileCache cache = s.cache.withChecksums({"SHA-1"}).withRetry(retry);
    const util::Artifact artifact = s.artifact("org/a.jar");
    const fs::path file = s.cached(artifact);
    // Both values print as numbers, without leading zeros (this digest has one).
    const std::string wrong = "wrong checksum: " + file.string() + " (expected SHA-1 " +
                              sha1Hex("other") + " in " + file.string() + ".sha1, got " +
                              sha1Hex("content").substr(1) + ")";

    EXPECT_EQ(s.file(cache, artifact), "error: " + wrong);
    // Fetched once, then once more per repeat; the last corrupt copy stays.
    EXPECT_EQ(s.gets("org/a.jar"), retry + 1);
    EXPECT_EQ(s.gets("org/a.jar.sha1"), retry + 1);
    EXPECT_EQ(s.log->events("removed"),
              std::vector<std::string>(retry, "removed " + artifact.url() + ": " + wrong));
    EXPECT_EQ(s.log->events("checkInitialized").size(), 1u);
    EXPECT_EQ(test_support::readFile(file), "content");
  }
}

TEST(FileOperation, ARootWrittenWithATrailingSlashHoldsItsCopies) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("other"));
  const FileCache cache =
      s.cache.withLocation(s.root.path().string() + "/").withChecksums({"SHA-1"}).withRetry(1);
  const std::string got = s.file(cache, s.artifact("a.jar"));
  EXPECT_TRUE(got.starts_with("error: wrong checksum: ")) << got;
  EXPECT_EQ(s.gets("a.jar"), 2);
  EXPECT_EQ(s.log->events("removed").size(), 1u);
}

// Another party that holds the file's lock while our check finds the copy corrupt, and
// puts a good copy in place meanwhile: the recovery waits for the lock and keeps the
// good copy.
TEST(FileOperation, RecoveryKeepsTheGoodCopyOfWhoeverHeldTheLock) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("content"));
  const util::Artifact artifact = s.artifact("a.jar");
  const fs::path file = s.cached(artifact);
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "corrupt");
  test_support::writeFile(file.string() + ".sha1", sha1Hex("content"));
  const fs::path digest = FileDigest::computedFile(file, "SHA-1");

  std::atomic<bool> held{false};
  std::thread other([&] {
    CacheLocks::withLockOr(
        s.root.path(), file,
        [&] {
          held = true;
          // Our check of the corrupt copy has run once its digest is kept.
          EXPECT_TRUE(test_support::eventually([&] { return fs::exists(digest); }));
          test_support::writeFile(file, "content");
          FileCache::clearAuxiliaryFiles(file);
          return true;
        },
        [] { return std::optional<bool>(false); });
  });
  ASSERT_TRUE(test_support::eventually([&] { return held.load(); }));
  EXPECT_EQ(s.file(s.cache.withChecksums({"SHA-1"}), artifact), file.string());
  other.join();
  EXPECT_EQ(test_support::readFile(file), "content");
  EXPECT_EQ(s.gets("a.jar"), 0);
  EXPECT_TRUE(s.log->events("removed").empty());
}

TEST(FileOperation, ChoosesTheFirstUsableChecksumOfTheList) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> checksums;
    bool serveSha1;
    std::string sha1;
    std::string outcome;  // "file" or the error message
  };
  const std::string good = sha1Hex("content");
  const std::string bad = sha1Hex("other");
  const std::vector<Case> cases = {
      {"validated", {"SHA-1", std::nullopt}, true, good, "file"},
      {"wrong", {"SHA-1", std::nullopt}, true, bad, "wrong checksum"},
      {"missing, then none needed", {"SHA-1", std::nullopt}, false, "", "file"},
      {"none first", {std::nullopt, "SHA-1"}, true, bad, "file"},
      {"required but missing", {"SHA-1"}, false, "", "checksum errors"},
      {"unknown type, then SHA-1", {"SHA-256", "SHA-1"}, true, good, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedCache s;
    s.serve("a.jar", "content");
    if (c.serveSha1) s.serve("a.jar.sha1", c.sha1);
    const FileCache cache = s.cache.withChecksums(c.checksums).withRetry(0);
    const util::Artifact artifact = s.artifact("a.jar");
    const std::string got = s.file(cache, artifact);
    if (c.outcome == "file") {
      EXPECT_EQ(got, s.cached(artifact).string());
    } else {
      EXPECT_TRUE(got.starts_with("error: " + c.outcome + ": ")) << got;
    }
  }
}

TEST(FileOperation, ListsWhyNoChecksumCouldBeUsed) {
  ServedCache s;
  s.serve("a.jar", "content");
  const util::Artifact artifact =
      util::Artifact::apply(s.url("a.jar")).withChecksumUrls({{"MD5", s.url("a.jar.md5")}});
  const FileCache cache = s.cache.withChecksums({"MD5", "SHA-1"}).withRetry(0);
  EXPECT_EQ(s.file(cache, artifact),
            "error: checksum errors: MD5: not found: " + s.url("a.jar.md5") +
                ", SHA-1: " + s.url("a.jar") + ".sha1 not downloaded");
}

TEST(FileOperation, TriesThePoliciesInOrderAndKeepsTheLastError) {
  ServedCache s;
  s.serve("a.jar", "content");
  const util::Artifact artifact = s.artifact("a.jar");
  const FileCache localFirst =
      s.cache.withCachePolicies({CachePolicy::LocalOnly, CachePolicy::FetchMissing});
  EXPECT_EQ(s.file(localFirst, artifact), s.cached(artifact).string());
  EXPECT_EQ(s.gets("a.jar"), 1);

  const util::Artifact missing = s.artifact("none.jar");
  const FileCache both =
      s.cache.withCachePolicies({CachePolicy::FetchMissing, CachePolicy::LocalOnly});
  EXPECT_EQ(s.file(both, missing), "error: not found: " + s.cached(missing).string());
  EXPECT_EQ(s.gets("none.jar"), 1);
  EXPECT_EQ(s.file(s.cache.withCachePolicies({CachePolicy::FetchMissing}), missing),
            "error: not found: " + missing.url());
}

TEST(FileOperation, FilesUsedInPlaceAreNeverDeleted) {
  ServedCache s;
  test_support::ScopedTempDir local;
  test_support::writeFile(local.file("x.jar"), "content");
  test_support::writeFile(local.file("x.jar.sha1"), sha1Hex("other"));
  const util::Artifact artifact =
      util::Artifact::apply("file://" + local.file("x.jar"))
          .withChecksumUrls({{"SHA-1", "file://" + local.file("x.jar.sha1")}});
  const std::string got = s.file(s.cache.withChecksums({"SHA-1"}).withRetry(3), artifact);
  EXPECT_TRUE(got.starts_with("error: wrong checksum: " + local.file("x.jar"))) << got;
  EXPECT_EQ(test_support::readFile(local.file("x.jar")), "content");
  EXPECT_EQ(test_support::readFile(local.file("x.jar.sha1")), sha1Hex("other"));
  EXPECT_TRUE(s.log->events("removed").empty());
}

TEST(FileOperation, SettlesCredentialsFromTheFirstMatchingEntry) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.server.setHandler([](const test_support::HttpServer::Exchange& e)
                          -> std::optional<test_support::HttpServer::Reply> {
    if (e.header("Authorization")) return std::nullopt;
    return test_support::HttpServer::Reply{401, {}, "", {}};
  });
  const auto entry = [](std::string user) {
    return std::make_shared<const credentials::DirectCredentials>(
        credentials::DirectCredentials::apply("127.0.0.1", std::move(user), "pw"));
  };
  const FileCache cache =
      s.cache.withChecksums({std::nullopt}).withCredentials({entry("first"), entry("second")});
  const util::Artifact artifact = util::Artifact::apply(s.url("a.jar"));
  // The first entry's user names the cache folder.
  EXPECT_EQ(s.file(cache, artifact),
            (s.root.path() / "http" / ("first%40127.0.0.1%3A" + std::to_string(s.server.port())) /
             "a.jar")
                .string());
  const auto exchanges = s.server.exchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back().header("Authorization"),
            "Basic " + util::Authentication::basicAuthenticationEncode("first", "pw"));

  // An artifact's own credentials stay.
  const util::Artifact own = artifact.withAuthentication(
      util::Authentication::apply("me", std::string("x"), false, std::nullopt, false, false));
  EXPECT_EQ(s.file(cache, own), (s.root.path() / "http" /
                                 ("me%40127.0.0.1%3A" + std::to_string(s.server.port())) / "a.jar")
                                    .string());
  EXPECT_EQ(s.server.exchanges().back().header("Authorization"),
            "Basic " + util::Authentication::basicAuthenticationEncode("me", "x"));
}

// A checksum file that holds no checksum (an error page served with 200, an empty file) is
// dropped and fetched again within the budget; only when it stays unreadable does the
// operation fail, and then no unreadable checksum file is left to fail later runs
// without a request.
TEST(FileOperation, AChecksumFileThatIsNoChecksumIsFetchedAgain) {
  for (const std::string& bad :
       {std::string("<html><body>Not here</body></html>"), std::string()}) {
    SCOPED_TRACE(bad);
    ServedCache s;
    s.serve("a.jar", "content");
    std::atomic<int> sums{0};
    s.server.setHandler([&](const test_support::HttpServer::Exchange& e)
                            -> std::optional<test_support::HttpServer::Reply> {
      if (e.target != "/a.jar.sha1") return std::nullopt;
      if (sums++ == 0) return test_support::HttpServer::Reply{200, {}, bad, {}};
      return test_support::HttpServer::Reply{200, {}, sha1Hex("content"), {}};
    });
    const FileCache cache = s.cache.withChecksums({"SHA-1", std::nullopt}).withRetry(1);
    const util::Artifact artifact = s.artifact("a.jar");
    EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
    EXPECT_EQ(s.gets("a.jar.sha1"), 2);
    EXPECT_EQ(s.gets("a.jar"), 1);
    EXPECT_EQ(test_support::readFile(s.cached(artifact).string() + ".sha1"), sha1Hex("content"));
  }
}

TEST(FileOperation, AChecksumFileThatStaysUnreadableFailsAndIsNotKept) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", "<html>Not a checksum</html>");
  const FileCache cache = s.cache.withChecksums({"SHA-1", std::nullopt}).withRetry(1);
  const util::Artifact artifact = s.artifact("a.jar");
  const fs::path sumFile = s.cached(artifact).string() + ".sha1";
  EXPECT_EQ(s.file(cache, artifact), "error: checksum format error: " + sumFile.string());
  EXPECT_EQ(s.gets("a.jar.sha1"), 2);
  EXPECT_FALSE(fs::exists(sumFile));
  // The next run asks the server again, and gets the file once it is mended.
  s.serve("a.jar.sha1", sha1Hex("content"));
  EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
  EXPECT_EQ(s.gets("a.jar.sha1"), 3);
}

// An unreadable checksum file left in the cache by an earlier run is fetched again under
// the local-first policies, and the copy is checked against what arrives.
TEST(FileOperation, AnUnreadableCachedChecksumIsFetchedAgainByTheLocalFirstPolicies) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("content"));
  const util::Artifact artifact = s.artifact("a.jar");
  const fs::path file = s.cached(artifact);
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "content");
  test_support::writeFile(file.string() + ".sha1", "<html>Not a checksum</html>");
  const FileCache cache =
      s.cache.withChecksums({"SHA-1", std::nullopt})
          .withRetry(1)
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  EXPECT_EQ(s.file(cache, artifact), file.string());
  EXPECT_EQ(s.gets("a.jar.sha1"), 1);
  EXPECT_EQ(s.gets("a.jar"), 0);
  EXPECT_EQ(test_support::readFile(file.string() + ".sha1"), sha1Hex("content"));
}

// A checksum header that is no checksum does not stand in the way of the checksum file.
TEST(FileOperation, AGarbageChecksumHeaderDoesNotFailTheArtifact) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("content"));
  s.server.setHandler([](const test_support::HttpServer::Exchange& e)
                          -> std::optional<test_support::HttpServer::Reply> {
    if (e.target != "/a.jar") return std::nullopt;
    return test_support::HttpServer::Reply{200, {{"X-Checksum-SHA1", "garbage"}}, "content", {}};
  });
  const FileCache cache = s.cache.withChecksums({"SHA-1", std::nullopt}).withRetry(1);
  const util::Artifact artifact = s.artifact("a.jar");
  EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
  EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(s.cached(artifact), "SHA-1")));
}

// A checksum whose download failed for another reason than "not found" is no missing
// checksum: the copy is not accepted unchecked, and the next run fetches the checksum
// before it accepts the copy.
TEST(FileOperation, AChecksumThatFailedToDownloadIsFetchedBeforeTheCopyIsAccepted) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("content"));
  std::atomic<bool> broken{true};
  s.server.setHandler([&](const test_support::HttpServer::Exchange& e)
                          -> std::optional<test_support::HttpServer::Reply> {
    if (e.target != "/a.jar.sha1" || !broken) return std::nullopt;
    return test_support::HttpServer::Reply{503, {}, "busy", {}};
  });
  const util::Artifact artifact = s.artifact("a.jar");
  const FileCache cache =
      s.cache.withChecksums({"SHA-1", std::nullopt})
          .withRetry(1)
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  const std::string failed = s.file(cache, artifact);
  EXPECT_TRUE(failed.starts_with("error: checksum errors: SHA-1: retryable server error: ")) << failed;

  broken = false;
  const long before = s.gets("a.jar.sha1");
  EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
  EXPECT_EQ(s.gets("a.jar.sha1"), before + 1);
  EXPECT_EQ(s.gets("a.jar"), 1);
  // Verified now: later runs need no request.
  EXPECT_EQ(s.file(cache, artifact), s.cached(artifact).string());
  EXPECT_EQ(s.gets("a.jar.sha1"), before + 1);
}

// What a run on a full disk leaves: the jar, and an empty partial file where its checksum
// file should be. The next run fetches the checksum and finds the copy damaged.
TEST(FileOperation, AJarLeftWithAnEmptyPartialChecksumIsCheckedByTheNextRun) {
  ServedCache s;
  s.serve("a.jar", "content");
  s.serve("a.jar.sha1", sha1Hex("content"));
  const util::Artifact artifact = s.artifact("a.jar");
  const fs::path file = s.cached(artifact);
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "cont");
  test_support::writeFile(file.parent_path() / ".a.jar.sha1.part", "");
  const FileCache cache =
      s.cache.withChecksums({"SHA-1", std::nullopt})
          .withRetry(1)
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  EXPECT_EQ(s.file(cache, artifact), file.string());
  EXPECT_EQ(test_support::readFile(file), "content");
  EXPECT_EQ(s.gets("a.jar.sha1"), 2);
  EXPECT_EQ(s.gets("a.jar"), 1);
  EXPECT_FALSE(fs::exists(file.parent_path() / ".a.jar.sha1.part"));
}

// A copy fetched with its checksum file hands the run's executor one job to begin on, one
// trip back per URL (each looked for, fetched and looked at in one step of the download
// pool) and one after the checksum's check; none for the credentials, which are read once
// per record before any download.
TEST(FileOperation, AFetchedCopyTakesFewJobsOfTheRunsExecutor) {
  ServedCache s;
  s.serve("org/a.jar", "content");
  s.serve("org/a.jar.sha1", sha1Hex("content"));
  const FileCache cache = s.cache.withChecksums({"SHA-1"});
  const util::Artifact artifact = s.artifact("org/a.jar");
  const auto runs = std::make_shared<test_support::CountingExecutor>(platform::fixedThreadPool(2));
  const auto result = cache.file(artifact).run().unsafeRun(*runs);
  ASSERT_TRUE(result);
  EXPECT_EQ(test_support::readFile(*result), "content");
  EXPECT_EQ(s.gets("org/a.jar"), 1);
  EXPECT_EQ(s.gets("org/a.jar.sha1"), 1);
  EXPECT_LE(runs->jobs(), 4);
}

// Under the default policies, the download pool runs only what needs it: a cold copy's
// two transfers (the local-first policy's looks and the checksum check of a digest kept
// while the bytes arrived take none of its jobs), a copy found with its digest kept none,
// and a copy whose digest is not kept one, which computes and keeps it.
TEST(FileOperation, ThePoolRunsOnlyTheTransfersAndTheDigestsToCompute) {
  ServedCache s;
  s.serve("org/a.jar", "content");
  s.serve("org/a.jar.sha1", sha1Hex("content"));
  const auto pool = std::make_shared<test_support::CountingExecutor>(platform::fixedThreadPool(2));
  const FileCache cache =
      s.cache.withChecksums({"SHA-1"})
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing})
          .withPool(pool);
  const util::Artifact artifact = s.artifact("org/a.jar");
  const fs::path computed = FileDigest::computedFile(s.cached(artifact), "SHA-1");
  const auto runs = platform::fixedThreadPool(2);
  struct Step {
    const char* name;
    bool dropDigest;
    int poolJobs;
    long gets;  // of the copy and of its checksum file, each
  };
  for (const Step& step : {Step{"cold", false, 2, 1}, Step{"found", false, 0, 1},
                           Step{"found without its digest", true, 1, 1},
                           Step{"found with the digest kept again", false, 0, 1}}) {
    SCOPED_TRACE(step.name);
    if (step.dropDigest) {
      ASSERT_TRUE(fs::remove(computed));
    }
    const int before = pool->jobs();
    const auto result = cache.file(artifact).run().unsafeRun(*runs);
    ASSERT_TRUE(result);
    EXPECT_EQ(test_support::readFile(*result), "content");
    EXPECT_EQ(pool->jobs() - before, step.poolJobs);
    EXPECT_EQ(s.gets("org/a.jar"), step.gets);
    EXPECT_EQ(s.gets("org/a.jar.sha1"), step.gets);
    EXPECT_TRUE(fs::exists(computed));
  }
}

// A copy damaged in place after its digest was kept is found out by the check, which
// computes the digest afresh, and fetched again.
TEST(FileOperation, ACopyDamagedAfterItsDigestWasKeptIsFetchedAgain) {
  ServedCache s;
  s.serve("org/a.jar", "content");
  s.serve("org/a.jar.sha1", sha1Hex("content"));
  const FileCache cache =
      s.cache.withChecksums({"SHA-1"})
          .withRetry(1)
          .withCachePolicies({CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  const util::Artifact artifact = s.artifact("org/a.jar");
  const fs::path file = s.cached(artifact);
  EXPECT_EQ(s.file(cache, artifact), file.string());
  ASSERT_TRUE(fs::exists(FileDigest::computedFile(file, "SHA-1")));
  test_support::writeFile(file, "CONTENT");
  EXPECT_EQ(s.file(cache, artifact), file.string());
  EXPECT_EQ(test_support::readFile(file), "content");
  EXPECT_EQ(s.gets("org/a.jar"), 2);
  EXPECT_EQ(s.log->events("removed").size(), 1u);
}

TEST(FileOperation, WithoutPoliciesTheTaskFails) {
  ServedCache s;
  EXPECT_THROW((void)s.cache.withCachePolicies({})
                   .file(s.artifact("a.jar"))
                   .run()
                   .unsafeRun(*s.cache.pool()),
               std::invalid_argument);
}

}  // namespace
}  // namespace darezeva::cache
