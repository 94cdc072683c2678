// The per-URL flow under each cache policy, error markers with their time to live, side
// artifacts, update checks, and concurrent downloads of one URL by threads and processes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/http_connection.h"
#include "platform/fd_io.h"
#include "tests/darezeva/cache/connection_test_support.h"
#include "tests/darezeva/cache/internal/downloader_fixture.h"
#include "tests/support/child_tests.h"
#include "tests/support/concurrency.h"
#include "tests/support/counting_executor.h"

namespace darezeva::cache::internal::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Times in these tests are milliseconds, the unit of the fixture's clock, so one hour is
// 3,600,000. The 64-bit type keeps products such as 25 * kHour clear of overflow.
constexpr std::int64_t kHour = 3600 * 1000;

// Puts a file straight into the cache tree, as if an earlier run had left it there. The parent
// directories come first because opening a file for writing does not create them; calling this
// again for the same directory is harmless.
void putFile(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, text);
}

// A policy that makes a distinction by changing or checked artifacts shrinks to a simpler one when
// the artifact gives it nothing to distinguish. UpdateChanging on a plain artifact becomes
// FetchMissing, for example, and the NoChanging wrapper falls away once the artifact is known to
// be stable.
TEST_F(DownloaderTest, EffectivePolicyFollowsTheArtifact) {
  const util::Artifact plain = util::Artifact::apply(url("a.jar"));
  const util::Artifact changing = plain.withChanging(true);
  // This artifact is not changing, yet it keeps LocalOnlyIfValid below: a "check" extra alone is
  // enough to stop that policy from shrinking to LocalOnly.
  const util::Artifact checked = plain.withExtra({{"check", util::Artifact::apply(url("b"))}});
  struct Case {
    CachePolicy given;
    util::Artifact artifact;
    CachePolicy expected;
  };
  const std::vector<Case> cases = {
      {CachePolicy::UpdateChanging, plain, CachePolicy::FetchMissing},
      {CachePolicy::UpdateChanging, changing, CachePolicy::UpdateChanging},
      {CachePolicy::LocalOnlyIfValid, plain, CachePolicy::LocalOnly},
      {CachePolicy::LocalOnlyIfValid, checked, CachePolicy::LocalOnlyIfValid},
      {CachePolicy::LocalUpdateChanging, plain, CachePolicy::LocalOnly},
      {CachePolicy::LocalUpdateChanging, changing, CachePolicy::LocalUpdateChanging},
      {CachePolicy::NoChanging::FetchMissing, plain, CachePolicy::FetchMissing},
      {CachePolicy::NoChanging::LocalUpdate, plain, CachePolicy::LocalUpdate},
      {CachePolicy::Update, plain, CachePolicy::Update},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toString() + " " + c.artifact.toString());
    const Downloader downloader = make(c.artifact, c.given);
    EXPECT_EQ(downloader.actualCachePolicy(), c.expected);
    // The policy as given must survive beside the effective one; working out the latter must not
    // overwrite it.
    EXPECT_EQ(downloader.cachePolicy(), c.given);
  }
}

TEST_F(DownloaderTest, RetryRecordComesFromTheProcessDefaultsNotTheCache) {
  const Downloader downloader = make(util::Artifact::apply(url("a.jar")));
  EXPECT_EQ(downloader.transfer().sslRetry, 5);
  // The first number is the count also found in sslRetry, followed by the first delay and the
  // factor for later ones. With 10 ms and 2.0 the delays would grow as 10, 20, 40 ms.
  EXPECT_EQ(downloader.retry(), Retry(5, std::chrono::milliseconds(10), 2.0));
  EXPECT_TRUE(downloader.toString().starts_with("Downloader(Artifact(" + url("a.jar")));
  // Equality of downloaders takes in the retry record and compares it by value: setting the same
  // three values again gives an equal downloader, while a count of 3 in place of 5 makes it
  // differ.
  EXPECT_EQ(downloader, downloader.withRetry(5, std::chrono::milliseconds(10), 2.0));
  EXPECT_NE(downloader, downloader.withRetry(3, std::chrono::milliseconds(10), 2.0));
}

TEST_F(DownloaderTest, ChangingArtifactUnderANoChangingPolicyIsRefusedWithItsChecksums) {
  // The first flag after the extras marks the artifact as changing, which is what the policy
  // refuses here. The later tests that pass false in that place get a stable artifact.
  const util::Artifact artifact = util::Artifact::apply(
      url("a.jar"), {{"SHA-1", url("a.jar.sha1")}}, {}, true, false, std::nullopt);
  const auto results = run(make(artifact, CachePolicy::NoChanging::FetchMissing,
                                Duration::finite(hours(24)), {"SHA-1"}));
  // The refusal gives one result per URL that would have been fetched, so a caller that pairs
  // results with URLs still finds the checksum's entry. No request goes out for either of them.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(message(results[0]), "changing artifact found: " + url("a.jar"));
  EXPECT_EQ(message(results[1]), "changing artifact found: " + url("a.jar.sha1"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloaderTest, LocalPoliciesNeverDownload) {
  const std::string u = url("a.jar");
  // LocalUpdate behaves like LocalOnly when the file is absent: the update part of its name does
  // not permit a first download. The error names the path in the cache rather than the URL, since
  // the cache is the one place looked at.
  for (const CachePolicy policy : {CachePolicy::LocalOnly, CachePolicy::LocalUpdate}) {
    SCOPED_TRACE(policy.toString());
    const DownloadResult result = runOne(make(util::Artifact::apply(u), policy));
    EXPECT_EQ(message(result), "not found: " + fileOf(u).string());
  }
  // With no file at all the plain "not found" wins over any question of age. Marking the artifact
  // as changing is what keeps LocalOnlyIfValid in force; for a stable one it would act as
  // LocalOnly.
  const DownloadResult tooOld =
      runOne(make(util::Artifact::apply(u).withChanging(true), CachePolicy::LocalOnlyIfValid));
  EXPECT_EQ(message(tooOld), "not found: " + fileOf(u).string());
  // The file now exists but has no marker of a last check beside it. A missing marker counts as
  // out of date, so the message changes to "not found or too old" although the file was written a
  // moment ago.
  putFile(fileOf(u), "cached");
  const DownloadResult noMarker =
      runOne(make(util::Artifact::apply(u).withChanging(true), CachePolicy::LocalOnlyIfValid));
  EXPECT_EQ(message(noMarker), "file in cache not found or too old: " + fileOf(u).string());
  EXPECT_TRUE(server_.requests().empty());
}

// A file URL points at its own path, and even ForceDownload neither copies it into the cache nor
// asks a server. The result therefore carries the original path, both when the file is missing and
// when it is there.
TEST_F(DownloaderTest, LocalFileUrlIsOnlyLookedAtWhateverThePolicy) {
  const fs::path local = served_.path() / "local.jar";
  const std::string u = "file://" + local.string();
  const DownloadResult missing = runOne(make(util::Artifact::apply(u), CachePolicy::ForceDownload));
  EXPECT_EQ(missing.file, local);
  EXPECT_EQ(message(missing), "not found: " + local.string());
  test_support::writeFile(local, "x");
  EXPECT_EQ(message(runOne(make(util::Artifact::apply(u), CachePolicy::ForceDownload))), "success");
  // The cache root must not even be created, which shows that no lock, marker or copy was placed
  // in it for a local file.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(DownloaderTest, UpdateChangingOfAStableArtifactUsesTheCachedFile) {
  const std::string u = url("a.jar");
  putFile(fileOf(u), "cached");
  const DownloadResult result = runOne(make(util::Artifact::apply(u), CachePolicy::UpdateChanging));
  EXPECT_EQ(message(result), "success");
  EXPECT_TRUE(server_.requests().empty());
  // Exactly one "found" line is expected: the artifact is stable, so UpdateChanging acts as
  // FetchMissing and the cached copy ends the flow at once.
  EXPECT_EQ(logger_->starting("found"), std::vector<std::string>{"found " + u});
}

// The clock is moved by hand from the first download at time T. At T+1h the copy is still fresh,
// at T+25h it is stale but the server has nothing newer, and 25h after that the server has a newer
// version. The steps build on one another, so their order matters.
TEST_F(DownloaderTest, UpdateAsksTheServerOnlyOnceTheTimeToLiveRanOut) {
  const std::string u = url("a.jar");
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{200, {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "v1"});
  });
  // The artifact has to be changing and the policy Update for the age of the copy to count; the
  // same artifact object is used for the four runs so that they share one cached file and one
  // marker.
  const util::Artifact artifact = util::Artifact::apply(u).withChanging(true);
  ASSERT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "success");
  ASSERT_EQ(gets("/a.jar"), 1);

  clock_.advance(kHour);
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "success");
  EXPECT_EQ(server_.requests().size(), 1u);

  // Out of date, but the server's copy is not newer: only a HEAD, and the marker restarts.
  clock_.advance(24 * kHour);
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "success");
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests().back().method, "HEAD");
  // The marker must move to the present time even though nothing was downloaded. If it stayed at
  // T, the next run would find the copy stale again and send another HEAD.
  EXPECT_EQ(make(artifact).blocking().lastCheck(fileOf(u)), clock_.now());

  // A newer copy on the server is downloaded.
  clock_.advance(25 * kHour);
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{200, {{"Last-Modified", "Mon, 07 Nov 1994 08:49:37 GMT"}}, "v2"});
  });
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "success");
  EXPECT_EQ(test_support::readFile(fileOf(u)), "v2");
  // Two GETs over the whole test: the first download and this one. The run in between added a
  // HEAD, which this count leaves out.
  EXPECT_EQ(gets("/a.jar"), 2);
}

// Asks directly whether a cached file needs a check with the server, without a download around it.
// No time to live means a check every time, an infinite one means none even when there is no
// marker, and a finite one is compared with the age of the marker.
TEST_F(DownloaderTest, TimeToLiveTable) {
  const fs::path file = fileOf(url("a.jar"));
  putFile(file, "x");
  const auto needed = [&](std::optional<Duration> ttl) {
    return make(util::Artifact::apply(url("a.jar")), CachePolicy::Update, ttl)
        .checkNeededBlocking(file);
  };
  const Duration day = Duration::finite(hours(24));
  EXPECT_TRUE(needed(std::nullopt));
  EXPECT_FALSE(needed(Duration::inf()));
  EXPECT_TRUE(needed(day)) << "no marker";
  // This writes the marker at the present clock time, the starting point for the two boundary
  // checks that follow.
  make(util::Artifact::apply(url("a.jar"))).blocking().doTouchCheckFile(file, url("a.jar"), false);
  // At exactly 24 hours the file still counts as fresh; one millisecond later it does not. The
  // comparison is strict: an age of 86,400,000 ms passes and 86,400,001 ms calls for a check.
  clock_.advance(24 * kHour);
  EXPECT_FALSE(needed(day)) << "exactly the time to live ago";
  clock_.advance(1);
  EXPECT_TRUE(needed(day));
}

TEST_F(DownloaderTest, NotFoundOfAChangingArtifactIsRememberedForTheTimeToLive) {
  server_.setHandler([](const Exchange&) { return std::optional(Reply{404, {}, ""}); });
  const std::string u = url("snapshot.pom");
  const util::Artifact artifact = util::Artifact::apply(u).withChanging(true);
  // The first run asks the server, gets the 404 and leaves an error marker where the cache would
  // have kept the file's data. Later runs answer from that marker for as long as it is fresh.
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "not found: " + u);
  EXPECT_TRUE(fs::exists(Downloader::errFile(fileOf(u))));
  EXPECT_EQ(gets("/snapshot.pom"), 1);

  // The marker carries the file system's time: the clock follows it.
  clock_.set(std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count() +
             kHour);
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "not found: " + u);
  // The message is the same as before, so the request count is what proves that the answer came
  // from the marker and not from the server.
  EXPECT_EQ(server_.requests().size(), 1u);

  // The clock stood about one hour after the marker was written, so it is now about 25 hours after
  // it. That is past the limit of 24, and the server is asked a second time.
  clock_.advance(24 * kHour);
  EXPECT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "not found: " + u);
  EXPECT_EQ(gets("/snapshot.pom"), 2);
}

TEST_F(DownloaderTest, StableArtifactGetsNoErrorMarker) {
  server_.setHandler([](const Exchange&) { return std::optional(Reply{404, {}, ""}); });
  const std::string u = url("a.jar");
  EXPECT_EQ(message(runOne(make(util::Artifact::apply(u)))), "not found: " + u);
  // A 404 for an artifact that is not changing leaves nothing behind, so a later run has no
  // remembered failure to answer from.
  EXPECT_FALSE(fs::exists(Downloader::errFile(fileOf(u))));
}

TEST_F(DownloaderTest, OfflineWithAReferenceFileAndAMarkerIsAPermanentNotFound) {
  // A port nobody listens on.
  std::string closed;
  {
    // The server is started just to obtain a port and then destroyed at the end of the block,
    // after which connections to that port are refused. The directory is declared first so that it
    // outlives the server using it.
    test_support::ScopedTempDir other;
    test_support::HttpServer gone(other.path());
    closed = gone.url();
  }
  const std::string u = closed + "lib/a.pom";
  const util::Artifact metadata = util::Artifact::apply(closed + "lib/maven-metadata.xml");
  const util::Artifact artifact = util::Artifact::apply(u).withExtra({{"metadata", metadata}});
  // The first run has neither the reference file nor the marker, so the failed connection is
  // reported as what it is, a download error.
  const DownloadResult withoutMarker = runOne(make(artifact, CachePolicy::ForceDownload));
  EXPECT_TRUE(message(withoutMarker).starts_with("download error: Caught platform::IoError"));

  // Both pieces are needed for the other outcome: the cached metadata file named by the artifact's
  // extra, and the error marker of the artifact itself. Together they turn the same failed
  // connection into a "not found".
  putFile(fileOf(metadata.url()), "<metadata/>");
  putFile(Downloader::errFile(fileOf(u)), "");
  const DownloadResult withMarker = runOne(make(artifact, CachePolicy::ForceDownload));
  EXPECT_EQ(message(withMarker), "not found: " + u);
  // The message alone does not show whether the failure is permanent, so the error is cast to its
  // real type to read that flag.
  const auto* notFound = dynamic_cast<const ArtifactError::NotFound*>(withMarker.errorOpt->get());
  ASSERT_NE(notFound, nullptr);
  EXPECT_EQ(notFound->permanent(), true);
  // The marker is still in place after the run, so a further offline run can come to the same
  // answer.
  EXPECT_TRUE(fs::exists(Downloader::errFile(fileOf(u))));
}

TEST_F(DownloaderTest, CheckArtifactMustBeCachedOrKnownMissing) {
  server_.setHandler([](const Exchange&) { return std::optional(Reply{200, {}, "x"}); });
  const util::Artifact other = util::Artifact::apply(url("other.pom"));
  const util::Artifact artifact = util::Artifact::apply(url("a.jar")).withExtra({{"check", other}});
  // The other artifact has neither a cached file nor an error marker yet, so the flow stops before
  // the main file is requested. That holds although the server would have answered both with a
  // 200.
  EXPECT_EQ(message(runOne(make(artifact))), "missing check for other artifact: " + other.url() +
                                                 " needs to be checked before trying to use " +
                                                 artifact.url());
  EXPECT_TRUE(server_.requests().empty());
  // An error marker counts as an answer about the other artifact just as a cached file would: it
  // is known to be missing, and the main download may go ahead. Its presence is enough, for the
  // marker written here is empty.
  putFile(Downloader::errFile(fileOf(other.url())), "");
  EXPECT_EQ(message(runOne(make(artifact))), "success");
}

TEST_F(DownloaderTest, ChecksumFilesAreFetchedAfterTheArtifactAlsoWhenItFailed) {
  server_.setHandler([](const Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target == "/a.jar.sha1") return Reply{200, {}, "abc"};
    return Reply{404, {}, ""};
  });
  // Two checksum types are requested below but a URL is listed for SHA-1 alone. SHA-256 therefore
  // adds neither a result nor a request, which is why both counts at the end are 2.
  const util::Artifact artifact = util::Artifact::apply(
      url("a.jar"), {{"SHA-1", url("a.jar.sha1")}}, {}, false, false, std::nullopt);
  const auto results = run(
      make(artifact, CachePolicy::FetchMissing, Duration::finite(hours(24)), {"SHA-1", "SHA-256"}));
  ASSERT_EQ(results.size(), 2u);
  // The failure of the main file keeps its place at the front of the results and does not stop the
  // checksum file from being stored as a success.
  EXPECT_EQ(message(results[0]), "not found: " + url("a.jar"));
  EXPECT_EQ(results[1].url, url("a.jar.sha1"));
  EXPECT_EQ(message(results[1]), "success");
  EXPECT_EQ(server_.requests().size(), 2u);
}

// A file and its checksum file cost one round trip, not two: the checksum file is asked
// for while the file's answer is still awaited. A header value the file's answer carries
// still takes the checksum file's place in the results.
TEST_F(DownloaderTest, TheChecksumFileIsAskedForTogetherWithTheFile) {
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "with a header value" : "without");
    // The second round needs an empty cache and an empty request log. With the files of the first
    // round still there, it would find them and never reach the server.
    fs::remove_all(root());
    server_.clearRequests();
    // These are atomic because the handler sets and reads them while serving two requests that
    // overlap, outside the thread of the test body.
    std::atomic<bool> sumAsked{false};
    std::atomic<bool> overlapped{false};
    server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
      if (exchange.target == "/a.jar.sha1") {
        sumAsked = true;
        return Reply{200, {}, "0123456789abcdef0123456789abcdef01234567"};
      }
      // The file's answer waits (a bounded time) for the checksum file's request.
      overlapped =
          test_support::eventually([&] { return sumAsked.load(); }, std::chrono::seconds(3));
      std::vector<std::pair<std::string, std::string>> headers;
      if (header)
        headers.emplace_back("X-Checksum-SHA1", "89abcdef0123456789abcdef0123456789abcdef");
      return Reply{200, headers, "jar"};
    });
    const util::Artifact artifact = util::Artifact::apply(
        url("a.jar"), {{"SHA-1", url("a.jar.sha1")}}, {}, false, false, std::nullopt);
    const auto results =
        run(make(artifact, CachePolicy::FetchMissing, Duration::finite(hours(24)), {"SHA-1"}));
    EXPECT_TRUE(overlapped.load());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(message(results[0]), "success");
    EXPECT_EQ(results[1].url, url("a.jar.sha1"));
    EXPECT_EQ(message(results[1]), "success");
    // A header value is kept in a file of its own beside the artifact, and the result points
    // there. Its URL is still that of the checksum file, so callers see the same list of URLs in
    // both rounds.
    EXPECT_EQ(results[1].file, header ? FileCache::auxiliaryFile(results[0].file, "SHA-1")
                                      : fileOf(url("a.jar.sha1")));
  }
}

// Under FetchMissing, the look for a cached copy, the transfer when there is none and the
// look at the header checksum values kept beside the file are one job of the download
// pool per URL, not one each with a trip back to the run between them. What is asked
// for, logged and returned is that of a look followed by a transfer.
TEST_F(DownloaderTest, EachUrlIsLookedForAndFetchedInOneJobOfThePool) {
  struct Case {
    const char* name;
    bool cached;
    bool withChecksum;
    bool headerValue;  // the file's answer, or the cache, holds a header checksum value
    // Expected jobs grow with the URLs, not with the steps: one for the file alone and two with a
    // checksum file, whether cached or missing. Looking and fetching as separate jobs would
    // already give 2 for "missing".
    int poolJobs;
    // A header value saves no request when the file is missing, because the checksum file is asked
    // for alongside it before the header can be known. Cached cases expect none.
    int requests;
  };
  for (const Case c :
       {Case{"missing", false, false, false, 1, 1},
        Case{"missing with sum", false, true, false, 2, 2},
        Case{"missing with header value", false, true, true, 2, 2},
        Case{"cached", true, false, false, 1, 0}, Case{"cached with sum", true, true, false, 2, 0},
        Case{"cached with header value", true, true, true, 2, 0}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    server_.clearRequests();
    const std::string value = "89abcdef0123456789abcdef0123456789abcdef";
    server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
      // The checksum file's body "abc" differs on purpose from the header value and from the
      // cached "def", so that the content of the result tells which of the three sources it came
      // from.
      if (exchange.target.ends_with(".sha1")) return Reply{200, {}, "abc"};
      std::vector<std::pair<std::string, std::string>> headers;
      if (c.headerValue) headers.emplace_back("X-Checksum-SHA1", value);
      return Reply{200, headers, "jar"};
    });
    const std::string file = url("a.jar");
    const util::Artifact artifact = util::Artifact::apply(
        file,
        c.withChecksum ? util::Artifact::ChecksumUrls{{"SHA-1", file + ".sha1"}}
                       : util::Artifact::ChecksumUrls{},
        {}, false, false, std::nullopt);
    if (c.cached) {
      putFile(fileOf(file), "old");
      if (c.withChecksum) putFile(fileOf(file + ".sha1"), "def");
      if (c.headerValue) putFile(FileCache::auxiliaryFile(fileOf(file), "SHA-1"), value);
    }
    // The counter wraps a real pool, so jobs still run while being counted. It is put into the
    // fixture before the downloader is made, since a downloader made earlier would hold the
    // previous pool.
    const auto counted =
        std::make_shared<test_support::CountingExecutor>(ThreadUtil::fixedThreadPool(2));
    pool_ = counted;
    logger_ = std::make_shared<RecordingLogger>();
    // The steps of the run go to a separate executor. Were they run on the counted pool, they
    // would add to the number of jobs and hide what the transfers cost.
    const auto runs = ThreadUtil::fixedThreadPool(2);
    const auto results =
        make(artifact, CachePolicy::FetchMissing, Duration::finite(hours(24)),
             c.withChecksum ? std::vector<std::string>{"SHA-1"} : std::vector<std::string>{})
            .download()
            .unsafeRun(*runs);

    ASSERT_EQ(results.size(), c.withChecksum ? 2u : 1u);
    EXPECT_EQ(message(results[0]), "success");
    // A cached file must be returned untouched: the server offers "jar", so reading "old" shows
    // that it was not fetched again.
    EXPECT_EQ(test_support::readFile(results[0].file), c.cached ? "old" : "jar");
    if (c.withChecksum) {
      EXPECT_EQ(results[1].url, file + ".sha1");
      EXPECT_EQ(message(results[1]), "success");
      if (c.headerValue) {
        // The header value takes the result's place even if the checksum file is cached too, as in
        // the last case, where both "def" and the value lie on disk.
        EXPECT_EQ(results[1].file, FileCache::auxiliaryFile(results[0].file, "SHA-1"));
        EXPECT_EQ(test_support::readFile(results[1].file), value);
      } else {
        EXPECT_EQ(test_support::readFile(results[1].file), c.cached ? "def" : "abc");
      }
    }
    EXPECT_EQ(static_cast<int>(server_.requests().size()), c.requests);
    const std::size_t urls = c.withChecksum ? 2 : 1;
    // Events are counted per URL and not per job or result file. A checksum file that gives way to
    // a header value is still logged as found or downloaded.
    EXPECT_EQ(logger_->starting("found").size(), c.cached ? urls : 0u);
    EXPECT_EQ(logger_->starting("downloading").size(), c.cached ? 0u : urls);
    EXPECT_EQ(logger_->starting("downloaded").size(), c.cached ? 0u : urls);
    EXPECT_EQ(counted->jobs(), c.poolJobs);
  }
}

// The look for a cached copy under a local-first policy is a stat on the run's executor,
// for the file and its checksum file alike: a copy found or missing costs the download
// pool no job, and nothing is asked of the server.
TEST_F(DownloaderTest, TheLookOfALocalFirstPolicyTakesNoJobOfThePool) {
  struct Case {
    const char* name;
    CachePolicy policy;
    bool cached;
    bool withChecksum;
  };
  // LocalUpdateChanging appears here with a stable artifact, for which it acts as LocalOnly. That
  // is why its cases expect the same results as the plain local ones.
  for (const Case c : {Case{"missing", CachePolicy::LocalOnly, false, false},
                       Case{"missing with sum", CachePolicy::LocalOnly, false, true},
                       Case{"cached", CachePolicy::LocalOnly, true, false},
                       Case{"cached with sum", CachePolicy::LocalOnly, true, true},
                       Case{"first default policy, missing with sum",
                            CachePolicy::LocalUpdateChanging, false, true},
                       Case{"first default policy, cached with sum",
                            CachePolicy::LocalUpdateChanging, true, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    server_.clearRequests();
    const std::string file = url("a.jar");
    const util::Artifact artifact = util::Artifact::apply(
        file,
        c.withChecksum ? util::Artifact::ChecksumUrls{{"SHA-1", file + ".sha1"}}
                       : util::Artifact::ChecksumUrls{},
        {}, false, false, std::nullopt);
    if (c.cached) {
      putFile(fileOf(file), "old");
      if (c.withChecksum) putFile(fileOf(file + ".sha1"), "def");
    }
    const auto counted =
        std::make_shared<test_support::CountingExecutor>(ThreadUtil::fixedThreadPool(2));
    // A fresh pool and logger in each round keep the counts of one case out of the next.
    pool_ = counted;
    logger_ = std::make_shared<RecordingLogger>();
    const auto runs = ThreadUtil::fixedThreadPool(2);
    const auto results =
        make(artifact, c.policy, Duration::finite(hours(24)),
             c.withChecksum ? std::vector<std::string>{"SHA-1"} : std::vector<std::string>{})
            .download()
            .unsafeRun(*runs);

    ASSERT_EQ(results.size(), c.withChecksum ? 2u : 1u);
    for (const DownloadResult& result : results) {
      SCOPED_TRACE(result.url);
      if (c.cached) {
        EXPECT_EQ(message(result), "success");
      } else {
        // The assertion guards the next line, which reads through the optional error. The type is
        // checked rather than the text because a download error would also be a failure here, but
        // the wrong one.
        ASSERT_TRUE(result.errorOpt);
        EXPECT_NE(dynamic_cast<const ArtifactError::NotFound*>(result.errorOpt->get()), nullptr);
      }
    }
    // The result names the place in the cache whether or not a file is there, so a caller can tell
    // where it was looked for.
    EXPECT_EQ(results[0].file, fileOf(file));
    if (c.withChecksum) {
      EXPECT_EQ(results[1].file, fileOf(file + ".sha1"));
    }
    EXPECT_EQ(logger_->starting("found").size(), c.cached ? results.size() : 0u);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(counted->jobs(), 0);
  }
}

// The GET of `path` waits until another party reports that it is watching the transfer,
// so the transfers surely overlap; the requests are counted by the server's log.
test_support::HttpServer::Handler heldUntilWatched(const std::shared_ptr<RecordingLogger>& watcher,
                                                   std::string path, std::string body,
                                                   std::string lastModified) {
  // Everything is captured by value, the shared pointer included, because the handler goes on
  // being called by the server after this function has returned.
  return [=](const Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target != path) return Reply{404, {}, ""};
    // HEAD requests are answered at once, and so is a GET when there is no watcher. Holding a HEAD
    // back could block the very party whose report the GET is waiting for.
    if (exchange.method == "GET" && watcher) {
      (void)test_support::eventually([&] {
        // Just the latest "length" event is looked at. If no party ever reports that it is
        // watching, the wait gives up and the GET is answered, so the test ends with a failed
        // count and not in a deadlock.
        return !watcher->starting("length").empty() &&
               watcher->starting("length").back().ends_with("watching");
      });
      // The pause keeps the transfer open a little longer after the report, so that the watching
      // party is well into its wait when the content arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Reply{200, {{"Last-Modified", lastModified}}, body};
  };
}

TEST_F(DownloaderTest, TwoThreadsFetchingOneUrlMakeOneGet) {
  const std::string u = url("a.jar");
  server_.setHandler(
      heldUntilWatched(logger_, "/a.jar", "content", "Sun, 06 Nov 1994 08:49:37 GMT"));
  // The vector has its full size before the threads start and each thread writes to its own
  // element, so no lock is needed.
  std::vector<DownloadResult> results(2);
  test_support::runConcurrently(
      2, [&](int i) { results[i] = runOne(make(util::Artifact::apply(u))); });
  for (const DownloadResult& result : results) {
    EXPECT_EQ(message(result), "success");
    EXPECT_EQ(test_support::readFile(result.file), "content");
  }
  // Both runs succeed with the same content from a single GET: the thread that came second waited
  // for the file of the first instead of fetching its own.
  EXPECT_EQ(gets("/a.jar"), 1);
}

// A cached file with an old Last-Modified is downloaded again under the update policy
// while a second thread waits: the waiter ends only once the new content is in place.
TEST_F(DownloaderTest, WaiterUnderTheUpdatePolicyEndsOnlyWithTheNewContent) {
  const std::string u = url("a.jar");
  const util::Artifact artifact = util::Artifact::apply(u).withChanging(true);
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{200, {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "old"});
  });
  ASSERT_EQ(message(runOne(make(artifact, CachePolicy::Update))), "success");
  // The first copy is now 25 hours old, past the limit, so both threads below find it stale.
  // Clearing the log afterwards leaves out the GET that put "old" into the cache.
  clock_.advance(25 * kHour);
  server_.clearRequests();
  server_.setHandler(heldUntilWatched(logger_, "/a.jar", "new", "Mon, 07 Nov 1994 08:49:37 GMT"));

  std::vector<std::optional<std::string>> seen(2);
  std::vector<DownloadResult> results(2);
  test_support::runConcurrently(2, [&](int i) {
    results[i] = runOne(make(artifact, CachePolicy::Update));
    // The file is read right after this thread's own run returns. A waiter that took the stale
    // copy for the result would record "old" here, whereas a read after both threads ended would
    // miss that.
    seen[i] = test_support::readFile(fileOf(u));
  });
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(message(results[i]), "success");
    EXPECT_EQ(seen[i], "new");
  }
  EXPECT_EQ(gets("/a.jar"), 1);
}

// Run in a child process by the next test: one download of the URL in the environment.
TEST(DownloaderChild, DownloadsTheUrlOfItsEnvironment) {
  // In an ordinary run of the whole suite the two variables are not set and the test is skipped;
  // it does its work when a parent process starts it with both.
  const char* u = std::getenv("DAREZEVA_TEST_CHILD_URL");
  const char* root = std::getenv("DAREZEVA_TEST_CHILD_ROOT");
  if (u == nullptr || root == nullptr)
    GTEST_SKIP() << "run by TwoProcessesFetchingOneUrlMakeOneGet";
  // The process-wide pool, as in real runs: never destroyed, so no thread ends at exit.
  const std::shared_ptr<platform::Executor> pool = CacheDefaults::pool();
  // The downloader is built by hand because the fixture's server and directories belong to the
  // parent process. The root passed in is the parent's cache, and sharing it is what makes the two
  // processes compete for one file.
  const Downloader downloader(
      {.artifact = util::Artifact::apply(u),
       .allCredentials = util::Task<Downloader::CredentialList>::point({}),
       .transfer = {.location = root,
                    .pool = pool,
                    .ttl = Duration::finite(hours(24)),
                    .maxRedirections = 20,
                    .sslRetry = 5,
                    .bufferSize = 16384},
       .clock = Downloader::Clock([] { return std::int64_t{1'700'000'000'000}; })});
  const DownloadResult result = downloader.download().unsafeRun(*pool).at(0);
  // The error text is evaluated just when the check fails, that is, when there is an error to
  // read, so the access through the optional is valid.
  EXPECT_FALSE(result.errorOpt.has_value()) << (*result.errorOpt)->what();
  EXPECT_EQ(test_support::readFile(result.file), "content");
}

// Either process may be the one that gets the file lock; the test does not depend on which. The
// loser polls with HEAD requests, and those let the winner's GET go on.
TEST_F(DownloaderTest, TwoProcessesFetchingOneUrlMakeOneGet) {
  const std::string u = url("a.jar");
  // The GET is held until a HEAD shows that the other process polls the file lock.
  std::atomic<int> heads{0};
  server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
    if (exchange.method == "HEAD") {
      ++heads;
    } else {
      (void)test_support::eventually([&] { return heads.load() > 0; });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Reply{200, {}, "content"};
  });
  test_support::ChildRun child;
  std::thread other([&] {
    // The result is written by this thread and read after join, which orders the two accesses.
    child = test_support::runTestsInChild(
        "DownloaderChild.*",
        {{"DAREZEVA_TEST_CHILD_URL", u}, {"DAREZEVA_TEST_CHILD_ROOT", root().string()}});
  });
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  other.join();
  EXPECT_EQ(message(result), "success");
  EXPECT_TRUE(child.passed()) << child.out << child.err;
  EXPECT_EQ(test_support::readFile(result.file), "content");
  EXPECT_EQ(gets("/a.jar"), 1);
  // This shows that the downloads really overlapped. Had the child started after the file was
  // complete, it would have found the cached copy and the single GET would prove nothing about the
  // lock.
  EXPECT_GE(heads.load(), 1);
}

// The first transfer stalls while another process waits for its file lock: the time-out
// ends the stalled one, and the waiting process then fetches the file itself.
TEST_F(DownloaderTest, ProcessWaitingOnAStalledTransferEndsToo) {
  // The property is held by an object that lives to the end of the test body, so the short
  // time-out is in force for the whole of the first transfer.
  cache::testing::ScopedProperty stall(std::string(kStallTimeoutProperty), "1");
  const std::string u = url("a.jar");
  std::atomic<int> gets{0};
  server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
    // The counter moves for GET requests alone, since a HEAD ends the condition before it. The
    // first GET reads 0 and stalls; the second reads 1 and falls through to the normal answer.
    if (exchange.method == "GET" && gets++ == 0) {
      return Reply{200, {}, std::string(20000, 's'), Reply::Fault::kStallMidBody};
    }
    return Reply{200, {}, "content"};
  });
  DownloadResult stalled;
  std::thread first([&] { stalled = runOne(make(util::Artifact::apply(u))); });
  // The child may start once the first GET has reached the server. Otherwise the child could be
  // the one to receive the stalled answer, and the roles of the two processes would be swapped.
  ASSERT_TRUE(test_support::eventually([&] { return gets.load() == 1; }));
  const test_support::ChildRun child = test_support::runTestsInChild(
      "DownloaderChild.*",
      {{"DAREZEVA_TEST_CHILD_URL", u}, {"DAREZEVA_TEST_CHILD_ROOT", root().string()}});
  first.join();
  EXPECT_TRUE(message(stalled).starts_with("download error: Caught platform::IoError"))
      << message(stalled);
  EXPECT_TRUE(child.passed()) << child.out << child.err;
  // The complete content is in the cache, with none of the 's' bytes of the broken transfer left
  // in it.
  EXPECT_EQ(test_support::readFile(fileOf(u)), "content");
  // One GET stalled and one came from the child. A third would mean that the stalled side had
  // asked again instead of reporting its error.
  EXPECT_EQ(gets.load(), 2);
}

// Every look of a download, one line each: the URLs it checks, then those it finds.
class LookLogger final : public CacheLogger {
 public:
  void checkingArtifact(std::string_view url, const util::Artifact&) override {
    events.push_back("checking " + std::string(url));
  }
  void foundLocally(std::string_view url) override {
    events.push_back("found " + std::string(url));
  }
  std::vector<std::string> events;  // written by the one step that runs at a time
};

// An artifact used in place is looked at as the task of each of its URLs would look at
// it: the same results in the same order (the checksum files' after a file that is
// missing too, a header value kept beside the file in place of its checksum file), the
// same events and the same number of looks; an artifact with a URL that is not used in
// place, or that maps to no file, gets what each URL's own task gives.
TEST_F(DownloaderTest, AnArtifactUsedInPlaceIsLookedAtAsEachOfItsUrlsWouldBe) {
  const fs::path dir = served_.path() / "in-place";
  const std::string pom = "file://" + (dir / "a.pom").string();
  const std::string sha1 = pom + ".sha1";
  const std::string md5 = pom + ".md5";
  const std::string cachedSha1 = url("a.pom.sha1");
  struct Expected {
    std::string url;
    fs::path file;
    std::string message;
  };
  struct Case {
    const char* name;
    std::vector<std::string> present;  // names under `dir`
    util::Artifact::ChecksumUrls listed;
    std::vector<std::string> checksums;
    std::vector<Expected> results;
    std::vector<std::string> events;
    // Counts file system calls. One goes to the file, one to each requested checksum file that is
    // listed, and, if the file exists, one to the header value of each requested type. For "a type
    // not listed" that is 1 + 1 + 2 = 4; with no file it is 1 + 1 = 2.
    std::size_t looks;
  };
  const fs::path pomFile = dir / "a.pom";
  const fs::path sha1File = dir / "a.pom.sha1";
  const std::string notFoundPom = "not found: " + pomFile.string();
  const std::string notFoundSha1 = "not found: " + sha1File.string();
  const std::vector<Case> cases = {
      {"file and checksum file",
       {"a.pom", "a.pom.sha1"},
       {{"SHA-1", sha1}},
       {"SHA-1"},
       {{pom, pomFile, "success"}, {sha1, sha1File, "success"}},
       {"checking " + pom, "checking " + sha1, "found " + pom, "found " + sha1},
       3},
      {"no checksum file",
       {"a.pom"},
       {{"SHA-1", sha1}},
       {"SHA-1"},
       {{pom, pomFile, "success"}, {sha1, sha1File, notFoundSha1}},
       {"checking " + pom, "checking " + sha1, "found " + pom},
       3},
      {"no file: every result, no header value looked for",
       {"a.pom.sha1"},
       {{"SHA-1", sha1}},
       {"SHA-1"},
       {{pom, pomFile, notFoundPom}, {sha1, sha1File, "success"}},
       {"checking " + pom, "checking " + sha1, "found " + sha1},
       2},
      {"a header value kept beside the file",
       {"a.pom", ".a.pom__sha1"},
       {{"SHA-1", sha1}},
       {"SHA-1"},
       {{pom, pomFile, "success"}, {sha1, dir / ".a.pom__sha1", "success"}},
       {"checking " + pom, "checking " + sha1, "found " + pom},
       3},
      {"a type not listed, its header value kept",
       {"a.pom", ".a.pom__md5"},
       {{"SHA-1", sha1}},
       {"MD5", "SHA-1"},
       {{pom, pomFile, "success"},
        {md5, dir / ".a.pom__md5", "success"},
        {sha1, sha1File, notFoundSha1}},
       {"checking " + pom, "checking " + sha1, "found " + pom},
       4},
      {"a type neither listed nor kept, and none listed for another",
       {"a.pom"},
       {{"SHA-256", pom + ".sha256"}},
       {"MD5", "SHA-1"},
       {{pom, pomFile, "success"}},
       {"checking " + pom, "found " + pom},
       3},
      {"a checksum file in the cache",
       {"a.pom"},
       {{"SHA-1", cachedSha1}},
       {"SHA-1"},
       {{pom, pomFile, "success"},
        {cachedSha1, fileOf(cachedSha1), "not found: " + fileOf(cachedSha1).string()}},
       {"checking " + pom, "checking " + cachedSha1, "found " + pom},
       3},
  };
  // The whole table runs twice, without and with an object that takes over the opened file. The
  // expected looks are the same in both rounds, so handing over the file must not cost an extra
  // call.
  for (const bool opened : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (opened ? ", opened" : ""));
      fs::remove_all(dir);
      fs::create_directories(dir);
      for (const std::string& name : c.present) test_support::writeFile(dir / name, "x");
      const auto logger = std::make_shared<LookLogger>();
      // A null pointer means that the caller does not want the opened file, and the check of it at
      // the end of the loop is skipped.
      const auto hand = opened ? std::make_shared<OpenedFile>() : nullptr;
      const Downloader downloader(
          {.artifact = util::Artifact::apply(pom, c.listed, {}, false, false, std::nullopt),
           .cachePolicy = CachePolicy::LocalOnly,
           .actualChecksums = c.checksums,
           .allCredentials = util::Task<Downloader::CredentialList>::point({}),
           .transfer = {.location = root(),
                        .logger = logger,
                        .pool = pool_,
                        .sslRetry = 5,
                        .bufferSize = 16384},
           .clock = Downloader::Clock(clock_.function()),
           .opened = hand});
      // The task is made before the counter is read and run after it, so the difference covers the
      // calls made by the run itself and not the work of setting it up.
      const util::Task<std::vector<DownloadResult>> task = downloader.download();
      const std::size_t before = platform::fileSystemCalls();
      const std::vector<DownloadResult> results = task.unsafeRun(*pool_);
      EXPECT_EQ(platform::fileSystemCalls() - before, c.looks);
      ASSERT_EQ(results.size(), c.results.size());
      for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].url, c.results[i].url) << i;
        EXPECT_EQ(results[i].file, c.results[i].file) << i;
        EXPECT_EQ(message(results[i]), c.results[i].message) << i;
      }
      // The whole list is compared, so order counts: the checks of all URLs come before the finds.
      // A header value that stands in for a checksum file leaves no "found" line.
      EXPECT_EQ(logger->events, c.events);
      if (hand) {
        const bool found = !results.front().errorOpt;
        // The opened file is filed under its path and is there to take exactly when the artifact
        // itself was found. For the case without a file the hand-over must stay empty, even though
        // the checksum file exists.
        EXPECT_EQ(static_cast<bool>(hand->take(pomFile)), found);
      }
    }
  }
}

// The artifacts whose URLs map to no file, or that their policy refuses, fail as the
// tasks of their URLs do.
TEST_F(DownloaderTest, AnArtifactUsedInPlaceThatCannotBeLookedAtFailsAsItsUrlsDo) {
  const std::string pom = "file://" + (served_.path() / "a.pom").string();
  // The length is given because a string built from the bare literal would end at the leading zero
  // byte and be empty. Six characters are the zero byte and the five of ".sha1".
  const std::string withNul = pom + std::string("\0.sha1", 6);
  const util::Artifact nulChecksum =
      util::Artifact::apply(pom, {{"SHA-1", withNul}}, {}, false, false, std::nullopt);
  // A URL that maps to no path makes the run throw rather than give a failed result, although the
  // artifact's own URL is well formed.
  EXPECT_THROW((void)run(make(nulChecksum, CachePolicy::LocalOnly, std::nullopt, {"SHA-1"})),
               std::invalid_argument);
  const util::Artifact changing =
      util::Artifact::apply(pom, {{"SHA-1", pom + ".sha1"}}, {}, true, false, std::nullopt);
  // Neither file exists, so a look would have given "not found". The refusal by policy comes first
  // and covers both URLs, as it does for artifacts that are fetched from a server.
  const std::vector<DownloadResult> refused =
      run(make(changing, CachePolicy::NoChanging::LocalOnly, std::nullopt, {"SHA-1"}));
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(message(refused[0]), "changing artifact found: " + pom);
  EXPECT_EQ(message(refused[1]), "changing artifact found: " + pom + ".sha1");
}

}  // namespace
}  // namespace darezeva::cache::internal::testing
