/*
 * Pins down how a FileCache behaves as a value: its printed form, its indexed fields, its equality
 * and hash, and what its copies keep or work out again. Most tests start from explicitRecord,
 * whose settings are spelled out so that they can be compared with literal text, and then change
 * one field through a setter or through the Fields structure. Loggers compare by identity, so
 * tests that expect two records to be equal have to pass the same logger to both. The later tests
 * cover credentials, which are read on demand and kept per record, then checksum types, the
 * default cache and plain file reads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/credentials/file_credentials.h"
#include "platform/io_error.h"
#include "tests/darezeva/cache/internal/transfer_cases.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

using namespace std::chrono_literals;
using credentials::DirectCredentials;
using credentials::FileCredentials;

// Every call makes a new object, so two records built with the same host are equal only if
// credentials are compared by value and not by pointer.
std::shared_ptr<const credentials::Credentials> direct(std::string host) {
  return std::make_shared<const DirectCredentials>(
      DirectCredentials::apply(std::move(host), "alice", "s3cret"));
}

// Builds a record with known settings. The logger and the pool come from the caller, because two
// records can only be equal when they share them; the clock always reads zero, and its zone is
// what gets printed.
FileCache explicitRecord(std::shared_ptr<CacheLogger> logger,
                         std::shared_ptr<platform::Executor> pool) {
  return FileCache({.cachePolicies = {CachePolicy::LocalOnly, CachePolicy::FetchMissing},
                    .checksums = {"SHA-1", std::nullopt},
                    .credentials = {direct("h")},
                    .transfer = {.location = "/c",
                                 .logger = std::move(logger),
                                 .pool = std::move(pool),
                                 .ttl = Duration::finite(24h),
                                 .localArtifactsShouldBeCached = false,
                                 .followHttpToHttpsRedirections = true,
                                 .followHttpsToHttpRedirections = false,
                                 .maxRedirections = 20,
                                 .sslRetry = 3,
                                 .bufferSize = 1048576},
                    .retry = 3,
                    .clock = ZonedClock("UTC", [] { return std::int64_t{0}; }),
                    .retryBackoffInitialDelay = 10ms,
                    .retryBackoffMultiplier = 2.0});
}

TEST(FileCacheRecord, PrintsItsFieldsInOrderWithSecretsMasked) {
  // The expected text also fixes the units and wrappers: 24h prints as "1 day", an absent checksum
  // as None, and the password as "****" while the user name stays readable.
  const FileCache cache = explicitRecord(CacheLogger::nop(), CacheDefaults::pool());
  EXPECT_EQ(cache.toString(),
            "FileCache(/c, List(LocalOnly, FetchMissing), List(Some(SHA-1), None), "
            "List(DirectCredentials(h, Some(alice), Some(****), None, true, true, false, false)), "
            "<logger>, <pool>, Some(1 day), false, true, false, Some(20), 3, None, None, 3, "
            "1048576, List(), SystemClock[UTC], 10 milliseconds, 2.0, <sync>)");
  EXPECT_EQ(cache.toString().find("s3cret"), std::string::npos);
}

TEST(FileCacheRecord, DefaultRecordsDifferByTheirLoggersAlone) {
  const FileCache a = FileCache::apply("/c");
  const FileCache b = FileCache::apply("/c");
  // Each apply brings a logger of its own, which is enough to make two otherwise equal records
  // differ. Giving both the same logger makes them equal, and then their hashes must agree as
  // well.
  EXPECT_FALSE(a == b);
  const std::shared_ptr<CacheLogger> logger = CacheLogger::nop();
  EXPECT_TRUE(a.withLogger(logger) == b.withLogger(logger));
  EXPECT_EQ(a.withLogger(logger).hashCode(), b.withLogger(logger).hashCode());
  // The record view's fields 8 to 10: "file:" URLs in place, one redirection kind only.
  EXPECT_FALSE(std::any_cast<bool>(a.productElement(7)));
  EXPECT_TRUE(std::any_cast<bool>(a.productElement(8)));
  EXPECT_FALSE(std::any_cast<bool>(a.productElement(9)));
  // The same three values are looked for side by side in the printed form, so the indexed view and
  // the text cannot drift apart in their order.
  EXPECT_NE(a.toString().find(", false, true, false, "), std::string::npos);
  EXPECT_EQ(a.bufferSize(), 1048576);
  EXPECT_EQ(a.sslRetry(), CacheDefaults::retryCount());
  EXPECT_EQ(a.retry(), CacheDefaults::retryCount());
}

TEST(FileCacheRecord, RecordViewHasTwentyOneFields) {
  const FileCache cache = explicitRecord(CacheLogger::nop(), CacheDefaults::pool());
  EXPECT_EQ(FileCache::productPrefix(), "FileCache");
  EXPECT_EQ(FileCache::productArity(), 21);
  // Indexes count from zero in printing order: 11 is the SSL retry count and 19 the back-off
  // factor, which leaves 20 as the last valid index.
  EXPECT_EQ(std::any_cast<std::int32_t>(cache.productElement(11)), 3);
  EXPECT_EQ(std::any_cast<double>(cache.productElement(19)), 2.0);
  // These are the nearest invalid indexes on either side of 0 to 20. The exception is caught by
  // hand because its message is checked too: it is the bare index, "-1" or "21".
  for (const int n : {-1, 21}) {
    SCOPED_TRACE(n);
    try {
      (void)cache.productElement(n);
      ADD_FAILURE() << "no failure";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), std::to_string(n));
    }
  }
}

TEST(FileCacheRecord, EqualityComparesEveryField) {
  const auto logger = CacheLogger::nop();
  const FileCache base = explicitRecord(logger, CacheDefaults::pool());
  EXPECT_TRUE(base == explicitRecord(logger, CacheDefaults::pool()));
  // Each entry differs from the base in one setting, made through the public setters. The logger
  // entry swaps one nop() logger for another, which shows that a logger of the same kind is still
  // a different logger.
  const std::vector<std::pair<std::string, FileCache>> others = {
      {"location", base.withLocation("/d")},
      {"policies", base.withCachePolicies({CachePolicy::LocalOnly})},
      {"checksums", base.withChecksums({"SHA-1"})},
      {"credentials", base.withCredentials({direct("other")})},
      {"logger", base.withLogger(CacheLogger::nop())},
      {"ttl", base.withTtl(std::nullopt)},
      {"local", base.withLocalArtifactsShouldBeCached(true)},
      {"retry", base.withRetry(4)},
      {"delay", base.withRetryBackoffInitialDelay(11ms)},
      {"clock", base.withClock(ZonedClock("Europe/Paris", [] { return std::int64_t{0}; }))},
  };
  for (const auto& [name, other] : others) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(base == other);
  }
  // Clocks compare by zone, credentials by value.
  EXPECT_TRUE(base == base.withClock(ZonedClock("UTC", [] { return std::int64_t{1}; })));
  EXPECT_TRUE(base == base.withCredentials({direct("h")}));
}

// A second Sync object, needed only for its address: the record holds a pointer to its Sync, so
// pointing elsewhere changes equality and hash, while the printed form stays "<sync>".
constexpr util::Sync kOtherSync{};

// Changes one field at a time in a copy of the base's Fields and builds a new record from it. Each
// change must break equality; the two flags say whether it must also show in the text and in the
// hash. A new field needs a row here, or nothing in this test notices when it is left out of a
// comparison.
TEST(FileCacheRecord, EveryFieldTakesPartInEqualityHashAndPrinting) {
  struct Case {
    std::string name;
    std::function<void(FileCache::Fields&)> change;
    bool printed;
    bool hashed;
  };
  const auto zone = [](std::string name) {
    return ZonedClock(std::move(name), [] { return std::int64_t{0}; });
  };
  std::vector<Case> cases = {
      {"policies", [](auto& f) { f.cachePolicies = {CachePolicy::LocalOnly}; }, true, true},
      {"checksums", [](auto& f) { f.checksums = {"MD5"}; }, true, true},
      {"credentials", [](auto& f) { f.credentials = {direct("other")}; }, true, true},
      {"retry", [](auto& f) { f.retry = 4; }, true, true},
      {"clock", [&](auto& f) { f.clock = zone("Europe/Paris"); }, true, true},
      {"delay", [](auto& f) { f.retryBackoffInitialDelay = 11ms; }, true, true},
      {"factor", [](auto& f) { f.retryBackoffMultiplier = 2.5; }, true, true},
      {"sync", [](auto& f) { f.S = &kOtherSync; }, false, true},
      // Outside the printed fields: compared only.
      {"text bound", [](auto& f) { f.maxTextBytes = 7; }, false, false},
  };
  // The transfer settings have a table of their own, whose changes act on the nested transfer
  // structure. Each one is wrapped to reach it through Fields, and the case is captured by value
  // so that the wrapper outlives the loop variable.
  for (const internal::testing::TransferCase& t : internal::testing::transferCases()) {
    cases.push_back({t.name, [t](auto& f) { t.change(f.transfer); }, t.printed, t.hashed});
  }
  const auto logger = CacheLogger::nop();
  const FileCache base = explicitRecord(logger, CacheDefaults::pool());
  // Two records built separately must hash alike first; otherwise a differing hash below could
  // come from object identity and not from the changed field.
  ASSERT_EQ(base.hashCode(), explicitRecord(logger, CacheDefaults::pool()).hashCode());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileCache::Fields fields = base.fields();
    c.change(fields);
    const FileCache other(std::move(fields));
    EXPECT_FALSE(base == other);
    EXPECT_EQ(base.toString() != other.toString(), c.printed) << other.toString();
    // Where hashed is false the hashes must be equal, so the text bound has to stay out of the
    // hash although it takes part in equality.
    EXPECT_EQ(base.hashCode() != other.hashCode(), c.hashed);
  }
}

TEST(FileCacheRecord, PrintsItsBackOffFactorAsTheShortestDecimal) {
  FileCache::Fields fields = explicitRecord(CacheLogger::nop(), CacheDefaults::pool()).fields();
  // Ten significant digits tell the shortest exact decimal from a default stream format, which
  // keeps six and would print 1.23457.
  fields.retryBackoffMultiplier = 1.234567891;
  EXPECT_TRUE(FileCache(fields).toString().ends_with(", 10 milliseconds, 1.234567891, <sync>)"));
}

// The bound is checked on both ways into a record, the constructor taking Fields and the setter,
// so neither can produce a record with a bound of zero.
TEST(FileCacheRecord, RefusesATextBoundBelowOne) {
  FileCache::Fields fields = FileCache::apply("/c").fields();
  fields.maxTextBytes = 0;
  EXPECT_THROW(FileCache{fields}, std::invalid_argument);
  EXPECT_THROW((void)FileCache::apply("/c").withMaxTextBytes(0), std::invalid_argument);
}

TEST(FileCacheRecord, CopiesKeepRetriesAndComputeTheirOwnCredentials) {
  test_support::ScopedTempDir dir;
  const std::string file = dir.file("credentials.properties");
  test_support::writeFile(file, "a.username=u\na.password=p\na.host=h\n");
  ::chmod(file.c_str(), 0600);
  const FileCache cache = FileCache::apply("/c").withCredentials(
      {std::make_shared<const FileCredentials>(file, false), direct("second")});
  // This first call reads the file, and the result follows the order of the sources: the file's
  // entry, then the direct one.
  ASSERT_EQ(cache.allCredentials0().size(), 2u);
  EXPECT_EQ(cache.allCredentials0()[0].host(), "h");
  EXPECT_EQ(cache.allCredentials0()[1].host(), "second");

  // Kept: a changed file is not read again by this record, but by a copy.
  test_support::writeFile(file, "");
  EXPECT_EQ(cache.allCredentials0().size(), 2u);
  const FileCache copy = cache.withLogger(CacheLogger::nop());
  // The copy reads the file again, finds it empty and is left with the direct credentials alone,
  // hence one and not two.
  EXPECT_EQ(copy.allCredentials0().size(), 1u);
  EXPECT_EQ(copy.retry(), cache.retry());
  EXPECT_EQ(copy.sslRetry(), cache.sslRetry());
  EXPECT_EQ(copy.retryBackoffInitialDelay(), cache.retryBackoffInitialDelay());
  EXPECT_EQ(copy.retryBackoffMultiplier(), cache.retryBackoffMultiplier());
  EXPECT_EQ(copy.pool(), cache.pool());
}

// Only a successful read is kept. The first call throws because the file does not exist; once it
// is written, the same record, not a copy, must find its one entry.
TEST(FileCacheRecord, AFailedCredentialsReadIsTriedAgain) {
  test_support::ScopedTempDir dir;
  const std::string file = dir.file("missing.properties");
  const FileCache cache = FileCache::apply("/c").withCredentials(
      {std::make_shared<const FileCredentials>(file, false)});
  EXPECT_THROW((void)cache.allCredentials0(), credentials::CredentialsFileError);
  test_support::writeFile(file, "a.username=u\na.password=p\na.host=h\n");
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(cache.allCredentials0().size(), 1u);
}

TEST(FileCacheRecord, EmptyCredentialSourcesReadNothing) {
  EXPECT_TRUE(FileCache::apply("/c").withCredentials({}).allCredentials0().empty());
}

// The first occurrence decides the order: of "SHA-1", none, "SHA-1", "MD5" there remain "SHA-1"
// and "MD5". The configured list itself keeps all four entries.
TEST(FileCacheRecord, ActualChecksumsDropAbsentAndRepeatedTypes) {
  const FileCache cache =
      FileCache::apply("/c").withChecksums({"SHA-1", std::nullopt, "SHA-1", "MD5"});
  EXPECT_EQ(cache.actualChecksums(), (std::vector<std::string>{"SHA-1", "MD5"}));
  EXPECT_EQ(cache.checksums().size(), 4u);
}

TEST(FileCacheRecord, DefaultCacheIsOneRecordWithoutCredentials) {
  const FileCache& first = Cache::default_();
  // Comparing addresses shows that both calls hand out the same object, not merely equal records.
  EXPECT_EQ(&first, &Cache::default_());
  EXPECT_TRUE(first.credentials().empty());
  EXPECT_TRUE(first.allCredentials0().empty());
  EXPECT_EQ(first.location(), CacheDefaults::location());
  EXPECT_EQ(first.ec(), first.pool());
}

TEST(FileCacheRecord, ReadsWholeFilesAndReportsMissingOnes) {
  test_support::ScopedTempDir dir;
  // The length is given explicitly because the content holds a zero byte; built from the literal
  // alone, the string would end after "a" and the test would no longer show that reading goes past
  // it.
  test_support::writeFile(dir.file("f"), std::string("a\0b", 3));
  const FileCache cache = FileCache::apply(dir.path());
  EXPECT_EQ(cache.readAllBytes(dir.file("f")), std::string("a\0b", 3));
  EXPECT_THROW((void)cache.readAllBytes(dir.file("none")), platform::IoError);
}

}  // namespace
}  // namespace darezeva::cache
