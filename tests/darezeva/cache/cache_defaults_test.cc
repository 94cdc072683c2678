// The defaults are read once per process, so each case runs in a child process of this
// test binary, started with the variables it needs; system properties are handed to the
// child in DAREZEVA_TEST_PROPERTIES ("key=value" pairs separated by ";") and set as the
// launcher sets "-D" properties, before anything reads them.
#include "darezeva/cache/cache_defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/credentials/file_credentials.h"
#include "platform/system_properties.h"
#include "platform/thread_name.h"
#include "tests/support/child_tests.h"
#include "tests/support/concurrency.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// Its presence marks a process as a child, and its value names the single case that may run there.
constexpr const char* kCase = "DAREZEVA_TEST_DEFAULTS_CASE";
constexpr const char* kProperties = "DAREZEVA_TEST_PROPERTIES";

// The case the parent asked for, after setting its properties; nothing when this is no child.
std::optional<std::string> childCase() {
  // Child tests call this before they touch CacheDefaults. A setting read earlier would be fixed
  // before its property is in place.
  const char* name = std::getenv(kCase);
  if (name == nullptr) return std::nullopt;
  auto& props = platform::SystemProperties::global();
  const std::string pairs = std::getenv(kProperties) != nullptr ? std::getenv(kProperties) : "";
  std::size_t start = 0;
  while (start < pairs.size()) {
    // The last pair has no separator after it, so find gives npos and min turns that into the end
    // of the text. For "a=1;b=2" the ends are 3 and 7, and start then becomes 8, which stops the
    // loop.
    const std::size_t end = std::min(pairs.find(';', start), pairs.size());
    const std::string pair = pairs.substr(start, end - start);
    // The first equals sign splits the pair, so a value may contain more of them. Each pair needs
    // at least one, and a value cannot contain a semicolon.
    const std::size_t equals = pair.find('=');
    props.set(pair.substr(0, equals), pair.substr(equals + 1));
    start = end + 1;
  }
  return std::string(name);
}

TEST(CacheDefaultsInChild, Defaults) {
  // In an ordinary run childCase() is nullopt, which differs from any name, so the test skips
  // itself before it reads a default.
  if (childCase() != "defaults") GTEST_SKIP() << "runs only as a child";
  EXPECT_EQ(
      CacheDefaults::cachePolicies(),
      (std::vector<CachePolicy>{CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing}));
  EXPECT_EQ(CacheDefaults::ttl(), std::optional(Duration::finite(24h)));
  EXPECT_EQ(CacheDefaults::maxRedirections(), 20);
  EXPECT_EQ(CacheDefaults::retryCount(), 5);
  EXPECT_EQ(CacheDefaults::retryBackoffInitialDelay(), 10ms);
  EXPECT_EQ(CacheDefaults::retryBackoffMultiplier(), 2.0);
  EXPECT_EQ(CacheDefaults::concurrentDownloadCount(), 6);
  // 64 shifted left by 20 bits is 67,108,864 bytes, or 64 MiB.
  EXPECT_EQ(CacheDefaults::maxTextBytes(), std::int64_t{64} << 20);
  // The pool takes its size from the concurrent download count checked above.
  EXPECT_EQ(CacheDefaults::pool()->size(), 6);
  EXPECT_EQ(CacheDefaults::checksums(),
            (std::vector<std::optional<std::string>>{"SHA-1", std::nullopt}));
  EXPECT_EQ(CacheDefaults::parseDuration("1.5h"), Duration::finite(90min));
  // The roots lie in the per-user cache directory (XDG_CACHE_HOME, given by the parent).
  const std::filesystem::path cache =
      std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "darezeva";
  EXPECT_EQ(CacheDefaults::location(), cache / "v1");
  // Asking for the location is expected to leave the directory in place, so this check must follow
  // the call above.
  EXPECT_TRUE(std::filesystem::is_directory(cache / "v1"));
  EXPECT_EQ(CacheDefaults::archiveCacheLocation(), cache / "arc");
  // No credentials text and no database: the per-user configuration directory's file.
  const auto& sources = CacheDefaults::credentials();
  ASSERT_EQ(sources.size(), 1U);
  const auto* file = dynamic_cast<const credentials::FileCredentials*>(sources[0].get());
  // The cast gives null for another kind of source, and the lines below dereference it.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path(),
            std::string(std::getenv("XDG_CONFIG_HOME")) + "/darezeva/credentials.properties");
  EXPECT_TRUE(file->optional());
}

// Each member is read at its first use only: later changes of the properties are not seen.
TEST(CacheDefaultsInChild, ReadsEachSettingOnce) {
  if (childCase() != "once") GTEST_SKIP() << "runs only as a child";
  auto& props = platform::SystemProperties::global();
  // The first round reads the settings given by the parent and then overwrites the properties. The
  // second must still see the old values, for example 3 redirections and not 9.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The parent also sets DAREZEVA_MODE to a lone comma, which names no mode, so the value comes
    // from the property instead.
    EXPECT_EQ(CacheDefaults::cachePolicies(), (std::vector<CachePolicy>{CachePolicy::Update}));
    EXPECT_EQ(CacheDefaults::ttl(), std::optional(Duration::finite(5min)));
    EXPECT_EQ(CacheDefaults::maxRedirections(), 3);
    EXPECT_EQ(CacheDefaults::retryCount(), 2);
    EXPECT_EQ(CacheDefaults::retryBackoffInitialDelay(), 1s);
    EXPECT_EQ(CacheDefaults::retryBackoffMultiplier(), 1.5);
    EXPECT_EQ(CacheDefaults::concurrentDownloadCount(), 2);
    EXPECT_EQ(CacheDefaults::pool()->size(), 2);
    EXPECT_EQ(CacheDefaults::maxTextBytes(), 4096);
    EXPECT_EQ(CacheDefaults::location(), "/given/v1");
    EXPECT_EQ(CacheDefaults::archiveCacheLocation(), "rel/arc");
    ASSERT_EQ(CacheDefaults::credentials().size(), 1U);
    // The cast is to a reference, so a source of another type throws std::bad_cast and fails the
    // test instead of giving null.
    EXPECT_EQ(dynamic_cast<const credentials::DirectCredentials&>(*CacheDefaults::credentials()[0])
                  .host(),
              "a.example");
    // Two lines here would make two sources, so a second reading would break the size check in the
    // next round.
    props.set("darezeva.credentials", "b.example bob:pw\nc.example carol:pw");
    props.set("darezeva.cache", "/other");
    props.set("darezeva.archive.cache", "/other");
    props.set("darezeva.mode", "force");
    props.set("darezeva.ttl", "1s");
    props.set("darezeva.http.maxRedirects", "9");
    props.set("darezeva.exception-retry", "9");
    props.set("darezeva.exception-retry-backoff-initial-delay", "9s");
    props.set("darezeva.exception-retry-backoff-multiplier", "9");
    props.set("darezeva.parallel-download-count", "9");
    props.set("darezeva.text.max-bytes", "9");
  }
  // One pool for the process, whose threads carry the pool's name.
  EXPECT_EQ(CacheDefaults::pool(), CacheDefaults::pool());
  std::promise<std::string> name;
  // The task captures the promise by reference. The get() below waits for the value, so the
  // promise is still alive when the pool thread sets it.
  CacheDefaults::pool()->execute([&name] { name.set_value(platform::currentThreadName()); });
  // The pool number is left open, but the thread number is 1 because this is the first task the
  // pool is given here.
  EXPECT_THAT(name.get_future().get(), testing::MatchesRegex("darezeva-pool-[0-9]+-thread-1"));
}

TEST(CacheDefaultsInChild, APoolThatCannotBeMadeIsNotKept) {
  if (childCase() != "no-pool") GTEST_SKIP() << "runs only as a child";
  // A count of zero is read and returned without complaint; the failure belongs to building the
  // pool.
  EXPECT_EQ(CacheDefaults::concurrentDownloadCount(), 0);
  EXPECT_THROW((void)CacheDefaults::pool(), std::invalid_argument);
  // The second call shows that a failed attempt leaves nothing behind: it throws again and does
  // not hand out a null or half-made pool.
  EXPECT_THROW((void)CacheDefaults::pool(), std::invalid_argument);
}

// Runs the child test `test` as the case `name`.
test_support::ChildRun runCase(const std::string& test, const std::string& name,
                               std::map<std::string, std::string> env,
                               const std::string& properties = "") {
  // env is a copy, so these entries do not reach the caller's map. An empty property text is fine,
  // since childCase() then has no pairs to set.
  env[kCase] = name;
  env[kProperties] = properties;
  // The child's settings are only those the case gives.
  return test_support::runTestsInChild("CacheDefaultsInChild." + test, env,
                                       {"DAREZEVA_", "SCALA_CLI_CONFIG"});
}

TEST(CacheDefaults, HasTheDocumentedDefaults) {
  test_support::ScopedTempDir dir;
  // The three XDG directories point into the temporary directory, so the cache folder the child
  // creates stays out of the real home and goes away with dir.
  const auto run = runCase("Defaults", "defaults",
                           {{"XDG_CACHE_HOME", dir.file("cache")},
                            {"XDG_CONFIG_HOME", dir.file("config")},
                            {"XDG_DATA_HOME", dir.file("data")}});
  EXPECT_TRUE(run.passed()) << run.out << run.err;
  // Defaults alone must not cause a warning, so anything on the error stream counts as a failure.
  EXPECT_EQ(run.err, "");
}

TEST(CacheDefaults, ReadsEverySettingOncePerProcess) {
  // The settings are spread over both channels: time to live and cache location come from
  // environment variables, the rest from properties. The data directory does not exist, so no
  // configuration database adds credentials to the one given here.
  const auto run =
      runCase("ReadsEachSettingOnce", "once",
              {{"DAREZEVA_MODE", ","},
               {"DAREZEVA_TTL", "5min"},
               {"DAREZEVA_CACHE", "/given/v1"},
               {"XDG_DATA_HOME", "/nonexistent/data"}},
              "darezeva.credentials=a.example alice:secret;"
              "darezeva.archive.cache=rel/arc;darezeva.mode=update;darezeva.http.maxRedirects=3;"
              "darezeva.exception-retry=2;"
              "darezeva.exception-retry-backoff-initial-delay=1s;"
              "darezeva.exception-retry-backoff-multiplier=1.5;"
              "darezeva.parallel-download-count=2;darezeva.text.max-bytes=4096");
  EXPECT_TRUE(run.passed()) << run.out << run.err;
  // The unusable variable is reported once, though the policies were asked for twice.
  EXPECT_EQ(run.err,
            "Warning: no mode found in DAREZEVA_MODE environment variable, ignoring it.\n");
}

TEST(CacheDefaults, APoolOfNoThreadsFailsAtEveryUse) {
  const auto run = runCase("APoolThatCannotBeMadeIsNotKept", "no-pool", {},
                           "darezeva.parallel-download-count=0");
  EXPECT_TRUE(run.passed()) << run.out << run.err;
}

// Runs in the test process itself with whatever settings that has, so it checks that the threads
// agree, not which values they get.
TEST(CacheDefaults, ConcurrentFirstUsesSeeOneValue) {
  std::mutex mutex;
  std::set<const void*> policies;
  std::set<double> multipliers;
  test_support::runConcurrently(8, [&](int) {
    // The address is kept because two separately built lists could hold equal policies and still
    // be two objects.
    const void* p = &CacheDefaults::cachePolicies();
    const double m = CacheDefaults::retryBackoffMultiplier();
    (void)CacheDefaults::ttl();
    // The lock is taken only after the reads. Held around them, it would put the threads in line
    // and hide a race on the first use.
    const std::lock_guard<std::mutex> lock(mutex);
    policies.insert(p);
    multipliers.insert(m);
  });
  EXPECT_EQ(policies.size(), 1U);
  EXPECT_EQ(multipliers.size(), 1U);
}

}  // namespace
}  // namespace darezeva::cache
