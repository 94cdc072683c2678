// The downloader as a record: its printed form, equality and hash over its fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/internal/thread_util.h"
#include "tests/darezeva/cache/internal/transfer_cases.h"

namespace darezeva::cache::internal {
namespace {

using namespace std::chrono_literals;

// Starts from one fixed set of fields and varies it, checking how a downloader built from them
// prints, compares, hashes and derives its retry record and effective cache policy. Values that
// compare by identity are created once and shared, so two separately built downloaders can be
// equal at all. The change cases alter a single field each and state which of the three views must
// notice it. This second sync object exists for its address, which one of those cases puts in
// place of the default.
constexpr util::Sync kOtherSync{};

// The pool, logger, credentials and clock are static because a fresh one would not be equal to the
// last: the credentials and clock cases below break equality just by building an identical-looking
// object. With locals here, two plain downloaders would already differ before anything was
// changed.
Downloader::Fields plainFields() {
  static const std::shared_ptr<platform::Executor> pool = ThreadUtil::fixedThreadPool(1);
  static const std::shared_ptr<CacheLogger> logger = CacheLogger::nop();
  static const util::Task<Downloader::CredentialList> credentials =
      util::Task<Downloader::CredentialList>::point({});
  static const Downloader::Clock clock([] { return std::int64_t{0}; });
  return {.artifact = util::Artifact::apply("https://repo.test/a.jar"),
          .actualChecksums = {"SHA-1"},
          .allCredentials = credentials,
          .transfer = {.location = "/c",
                       .logger = logger,
                       .pool = pool,
                       .ttl = Duration::finite(24h),
                       .maxRedirections = 20,
                       .sslRetry = 5,
                       .bufferSize = 16384},
          .clock = clock,
          .retryCount = 4,
          .retryBackoffInitialDelay = 10ms,
          .retryBackoffMultiplier = 2.0};
}

Downloader plainDownloader() { return Downloader(plainFields()); }

TEST(DownloaderRecord, PrintsItsFieldsInOrder) {
  // The fields are kept in a variable because the expected text takes the artifact's and the
  // credentials' own printed forms from the very objects the downloader is built from.
  const Downloader::Fields fields = plainFields();
  EXPECT_EQ(Downloader(fields).toString(),
            "Downloader(" + fields.artifact.toString() + ", FetchMissing, /c, List(SHA-1), " +
                fields.allCredentials.toString() +
                ", <logger>, <pool>, Some(1 day), false, true, false, Some(20), 5, None, None, "
                "16384, List(), <function>, 4, 10 milliseconds, 2.0, <sync>)");
}

TEST(DownloaderRecord, EveryFieldTakesPartInEqualityHashAndPrinting) {
  // A change must break equality in each case; the two flags say whether it must also show in the
  // printed form and in the hash. A false flag is a demand too: text or hash must then stay the
  // same.
  struct Case {
    std::string name;
    std::function<void(Downloader::Fields&)> change;
    bool printed;
    bool hashed;
  };
  std::vector<Case> cases = {
      {"artifact", [](auto& f) { f.artifact = util::Artifact::apply("https://repo.test/b.jar"); },
       true, true},
      {"policy", [](auto& f) { f.cachePolicy = CachePolicy::LocalOnly; }, true, true},
      {"checksums", [](auto& f) { f.actualChecksums = {"MD5"}; }, true, true},
      {"credentials",
       [](auto& f) { f.allCredentials = util::Task<Downloader::CredentialList>::point({}); }, true,
       true},
      // Functions print and hash alike; they compare by identity.
      {"clock", [](auto& f) { f.clock = Downloader::Clock([] { return std::int64_t{0}; }); }, false,
       false},
      {"retry count", [](auto& f) { f.retryCount = 5; }, true, true},
      {"delay", [](auto& f) { f.retryBackoffInitialDelay = 11ms; }, true, true},
      {"factor", [](auto& f) { f.retryBackoffMultiplier = 2.5; }, true, true},
      {"sync", [](auto& f) { f.S = &kOtherSync; }, false, true},
  };
  // These cases change the nested transfer record, so each is wrapped to be applied to the outer
  // fields. The lambda copies the case, since it is called after this loop has ended.
  for (const testing::TransferCase& t : testing::transferCases()) {
    cases.push_back({t.name, [t](auto& f) { t.change(f.transfer); }, t.printed, t.hashed});
  }
  const Downloader base = plainDownloader();
  // Unchanged fields must give equal downloaders and hashes first; otherwise the inequality checks
  // in the loop would pass without the change having any effect.
  ASSERT_EQ(base, plainDownloader());
  ASSERT_EQ(base.hashCode(), plainDownloader().hashCode());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Downloader::Fields fields = plainFields();
    c.change(fields);
    const Downloader other(fields);
    EXPECT_FALSE(base == other);
    EXPECT_EQ(base.toString() != other.toString(), c.printed) << other.toString();
    EXPECT_EQ(base.hashCode() != other.hashCode(), c.hashed);
  }
}

TEST(DownloaderRecord, DerivesItsRetryRecordAndEffectivePolicyFromItsFields) {
  Downloader::Fields fields = plainFields();
  fields.cachePolicy = CachePolicy::UpdateChanging;
  const Downloader downloader(fields);
  EXPECT_EQ(downloader.retry(), Retry(4, 10ms, 2.0));
  // The stored policy and the effective one differ: for this artifact UpdateChanging comes down to
  // FetchMissing.
  EXPECT_EQ(downloader.actualCachePolicy(), CachePolicy::FetchMissing);
  EXPECT_FALSE(downloader.cacheErrors());
  // Only the retry values are replaced. The copy still holds UpdateChanging and derives
  // FetchMissing from it again, so the derived policy has not overwritten the stored one.
  const Downloader changed = downloader.withRetry(2, 1ms, 3.0);
  EXPECT_EQ(changed.retry(), Retry(2, 1ms, 3.0));
  EXPECT_EQ(changed.actualCachePolicy(), CachePolicy::FetchMissing);
  EXPECT_EQ(changed.cachePolicy(), CachePolicy::UpdateChanging);
}

TEST(DownloaderRecord, ANullLoggerIsTheNoOpOne) {
  Downloader::Fields fields = plainFields();
  fields.transfer.logger = nullptr;
  EXPECT_NE(Downloader(fields).transfer().logger, nullptr);
}

TEST(DownloaderRecord, PrintsItsBackOffFactorAsTheShortestDecimal) {
  struct Case {
    double factor;
    std::string printed;
  };
  // A whole factor keeps its \".0\", while one printed with an exponent gets none: 2.0 gives
  // \"2.0\", but 1e8 gives \"1e+08\".
  const std::vector<Case> cases = {
      {2.0, "2.0"},
      {1.5, "1.5"},
      {1.234567891, "1.234567891"},
      {1e-05, "1e-05"},
      {1.0000001, "1.0000001"},
      {1e8, "1e+08"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const std::string text = plainDownloader().withRetry(5, 10ms, c.factor).toString();
    // Matching from the delay onwards fixes where the factor begins, so a text ending in \"11.5\"
    // could not pass for \"1.5\".
    EXPECT_TRUE(text.ends_with(", 10 milliseconds, " + c.printed + ", <sync>)")) << text;
  }
}

}  // namespace
}  // namespace darezeva::cache::internal
