/*
 * Checks how each cache setting is worked out from the text of an environment variable, the text
 * of a Java-style system property, and a built-in default. Most tests walk a table whose rows pair
 * the two texts, hand them as `util::EnvValues` straight to a `CacheEnv` resolver and compare the
 * outcome, so the environment of the test process plays no part. The rows fix the order of
 * precedence: the variable, then the property, then the default, with an unusable text passed
 * over. The duration parser is tested by itself first, since the time-to-live and the retry delay
 * accept its syntax. The numeric settings at the end are given system properties and no
 * environment.
 */
#include "darezeva/cache/cache_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/system_properties.h"
#include "tests/darezeva/cache/linux_home.h"

namespace darezeva::cache {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Opt = std::optional<std::string>;

// The parameter type lets the tables write chrono literals of any coarser unit, since those
// convert to nanoseconds implicitly and without loss.
Duration finite(nanoseconds length) { return Duration::finite(length); }

TEST(CacheEnv, SourcesNameTheirVariableAndProperty) {
  // The entries are held by address, which compiles because the accessors return references; the
  // table therefore checks the entries themselves and not copies.
  const std::vector<std::pair<const util::EnvEntry*, std::pair<std::string, std::string>>> cases = {
      {&CacheEnv::cache(), {"DAREZEVA_CACHE", "darezeva.cache"}},
      {&CacheEnv::archiveCache(), {"DAREZEVA_ARCHIVE_CACHE", "darezeva.archive.cache"}},
      {&CacheEnv::credentials(), {"DAREZEVA_CREDENTIALS", "darezeva.credentials"}},
      {&CacheEnv::scalaCliConfig(), {"SCALA_CLI_CONFIG", "scala-cli.config"}},
      {&CacheEnv::ttl(), {"DAREZEVA_TTL", "darezeva.ttl"}},
      {&CacheEnv::mode(), {"DAREZEVA_MODE", "darezeva.mode"}},
      {&CacheEnv::configDir(), {"DAREZEVA_CONFIG_DIR", "darezeva.config-dir"}},
      {&CacheEnv::textMaxBytes(), {"DAREZEVA_TEXT_MAX_BYTES", "darezeva.text.max-bytes"}},
  };
  for (const auto& [entry, names] : cases) {
    SCOPED_TRACE(names.first);
    EXPECT_EQ(entry->envName(), names.first);
    EXPECT_EQ(entry->propName(), names.second);
  }
  // The credentials text is a secret: what is read of it never prints.
  EXPECT_TRUE(CacheEnv::credentials().carriesSecret());
  // Setting the variable and leaving the property out shows both halves of the printed form: a
  // value that is present is masked, while an absent one still prints as None.
  const platform::MapEnvironment env{{"DAREZEVA_CREDENTIALS", "host user:pw"}};
  const platform::SystemProperties props;
  EXPECT_EQ(CacheEnv::credentials().read(env, props).toString(), "EnvValues(Some(****),None)");
}

TEST(CacheEnvLocation, DefaultsToFoldersOfThePerUserCacheDirectory) {
  const fixtures::LinuxHome user;
  const paths::DarezevaPaths& paths = user.paths();
  // Both sources stay empty, so the two resolvers have nothing to go by but the paths of the
  // temporary user.
  const platform::MapEnvironment env;
  const platform::SystemProperties props;
  const std::filesystem::path cache = user.path() / ".cache" / "darezeva";
  EXPECT_EQ(CacheEnv::defaultCacheLocation(CacheEnv::cache().read(env, props), paths),
            cache / "v1");
  // Asking for the default location must also leave the folder in place. A location given by the
  // user gets no such treatment, as the next test shows.
  EXPECT_TRUE(std::filesystem::is_directory(cache / "v1"));
  EXPECT_EQ(CacheEnv::defaultArchiveCacheLocation(CacheEnv::archiveCache().read(env, props), paths),
            cache / "arc");
  EXPECT_TRUE(std::filesystem::is_directory(cache / "arc"));
}

TEST(CacheEnvLocation, AGivenTextIsUsedAsItIs) {
  const fixtures::LinuxHome user;
  const paths::DarezevaPaths& paths = user.paths();
  struct Case {
    Opt env, prop;
    std::string location;
  };
  // The first row has both texts, and the variable wins. A relative path stays relative, and
  // `/p/../q` keeps its dots instead of becoming `/q`.
  const std::vector<Case> cases = {
      {"rel/cache", "/p", "rel/cache"},
      {{}, "/p/../q", "/p/../q"},
      {"/e", {}, "/e"},
      // An empty text counts as unset, never as the working folder.
      {"", "/p", "/p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>") + " / " + c.prop.value_or("<unset>"));
    // Comparing the plain string makes any rewriting of the given text show up as a failure.
    EXPECT_EQ(CacheEnv::defaultCacheLocation(util::EnvValues(c.env, c.prop), paths).string(),
              c.location);
    EXPECT_EQ(CacheEnv::defaultArchiveCacheLocation(util::EnvValues(c.env, c.prop), paths).string(),
              c.location);
  }
  // Nothing was created for them.
  EXPECT_FALSE(std::filesystem::exists(user.path() / ".cache"));
}

TEST(CacheEnvDuration, ReadsTheDurationSyntax) {
  // Whitespace is dropped wherever it stands, so " 1 0 m i n " reads as 10min. A text of zeros
  // alone needs no unit. The bytes c2 b5 are the micro sign in UTF-8. Fractions round to whole
  // nanoseconds, so 0.5ns gives 1ns, and 1e3ms is 1000 ms, or 1s. The finite range is symmetric,
  // from -(2^63 - 1) to 2^63 - 1 nanoseconds. A number too large for a double, such as 1e400,
  // becomes infinite instead of failing.
  const std::vector<std::pair<std::string, Duration>> cases = {
      {"0", finite(0ns)},
      {"00", finite(0ns)},
      {"000", finite(0ns)},
      {"10 min", finite(10min)},
      {"10min", finite(10min)},
      {" 1 0 m i n ", finite(10min)},
      {"10\tmin\n", finite(10min)},
      {"1.5h", finite(90min)},
      {"5\xc2\xb5s", finite(5us)},
      {"5micros", finite(5us)},
      {"2d", finite(48h)},
      {"1day", finite(24h)},
      {"3days", finite(72h)},
      {"1hr", finite(1h)},
      {"2hrs", finite(2h)},
      {"1hour", finite(1h)},
      {"2hours", finite(2h)},
      {"1m", finite(1min)},
      {"1mins", finite(1min)},
      {"1minute", finite(1min)},
      {"1s", finite(1s)},
      {"1sec", finite(1s)},
      {"1secs", finite(1s)},
      {"2seconds", finite(2s)},
      {"3ms", finite(3ms)},
      {"3milli", finite(3ms)},
      {"3millis", finite(3ms)},
      {"3millisecond", finite(3ms)},
      {"3milliseconds", finite(3ms)},
      {"4micro", finite(4us)},
      {"4microsecond", finite(4us)},
      {"4ns", finite(4ns)},
      {"4nano", finite(4ns)},
      {"4nanos", finite(4ns)},
      {"4nanoseconds", finite(4ns)},
      {"-5s", finite(-5s)},
      {"+5s", finite(5s)},
      {"0s", finite(0ns)},
      {"0.5ns", finite(1ns)},
      {"1e3ms", finite(1s)},
      {".5s", finite(500ms)},
      {"9223372036854775807ns", finite(nanoseconds(std::numeric_limits<std::int64_t>::max()))},
      {"-9223372036854775807ns", finite(nanoseconds(-std::numeric_limits<std::int64_t>::max()))},
      {"1e400s", Duration::inf()},
      {"-1e400s", Duration::minusInf()},
      {"Inf", Duration::inf()},
      {"PlusInf", Duration::inf()},
      {"+Inf", Duration::inf()},
      {"Duration.Inf", Duration::inf()},
      {" Inf ", Duration::inf()},
      {"MinusInf", Duration::minusInf()},
      {"-Inf", Duration::minusInf()},
      {"Duration.MinusInf", Duration::minusInf()},
      {"Duration.Undefined", Duration::undefined()},
  };
  for (const auto& [text, duration] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = CacheEnv::parseDuration(text);
    // The assertion ends the test before an empty result is dereferenced below. The streamed part
    // is evaluated only on failure, so the error is asked for only when there is one.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // For the last row this needs the undefined duration to equal itself, unlike a floating-point
    // NaN.
    EXPECT_EQ(*parsed, duration);
  }
}

TEST(CacheEnvDuration, RefusesOtherTexts) {
  // A number other than zero needs a unit, and " 0" fails although "0" passes. Units and infinity
  // names are case-sensitive, hence "5H" and "inf". Finite lengths beyond the range are refused,
  // not clamped: 106752 days are 9223372800 seconds, while 2^63 - 1 nanoseconds are about
  // 9223372036.85 seconds. The same goes for 1e19ns, which still fits a double and so does not
  // turn infinite as 1e400s does.
  for (const std::string text :
       {"", " ", "5", " 0", "5H", "5 Min", "5sx", "ms", "+s", "1..5s", "1e5", "5 minutes ago",
        "9223372036854775808ns", "-9223372036854775808ns", "106752days", "1e19ns", "0x10s", "inf",
        "Infinity"}) {
    SCOPED_TRACE(text);
    const auto parsed = CacheEnv::parseDuration(text);
    ASSERT_FALSE(parsed.has_value()) << parsed->toString();
    EXPECT_FALSE(parsed.error().empty());
  }
}

TEST(CacheEnvDuration, PrintsInTheLargestExactUnit) {
  // The chosen unit is the largest that divides the length without a remainder: 24 hours make one
  // day, but 25 hours are no whole number of days and stay hours. Zero is divisible by every unit,
  // so it prints in days. The unit is singular for exactly one.
  EXPECT_EQ(finite(24h).toString(), "1 day");
  EXPECT_EQ(finite(25h).toString(), "25 hours");
  EXPECT_EQ(finite(90min).toString(), "90 minutes");
  EXPECT_EQ(finite(1s).toString(), "1 second");
  EXPECT_EQ(finite(0ns).toString(), "0 days");
  EXPECT_EQ(Duration::inf().toString(), "Duration.Inf");
  EXPECT_EQ(Duration::minusInf().toString(), "Duration.MinusInf");
  EXPECT_EQ(Duration::undefined().toString(), "Duration.Undefined");
}

TEST(CacheEnvTtl, TakesTheFirstTextThatParsesElseADay) {
  struct Case {
    Opt env, prop;
    Duration ttl;
  };
  // A text that fails to parse hands over to the next source: "5" has no unit, so the property's
  // 5min counts, and "5H" with no property ends at the default of 24 hours. Whatever parses is
  // taken as it is, including zero, negative, infinite and undefined lengths.
  const std::vector<Case> cases = {
      {{}, {}, finite(24h)},         {"0", "5min", finite(0ns)},
      {"5", "5min", finite(5min)},   {"", "5min", finite(5min)},
      {"5H", {}, finite(24h)},       {"Inf", "5min", Duration::inf()},
      {"-1s", {}, finite(-1s)},      {"Duration.Undefined", {}, Duration::undefined()},
      {{}, "10 min", finite(10min)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>") + " / " + c.prop.value_or("<unset>"));
    // The expected value is wrapped in an optional, so an empty result would fail the comparison
    // too.
    EXPECT_EQ(CacheEnv::defaultTtl(util::EnvValues(c.env, c.prop)), std::optional(c.ttl));
  }
}

TEST(CacheEnvMode, ReadsTheVariableThenThePropertyThenTheDefault) {
  using P = CachePolicy;
  using Policies = std::vector<CachePolicy>;
  const Policies defaults = {P::LocalUpdateChanging, P::FetchMissing};
  EXPECT_EQ(CacheEnv::defaultCachePolicyList(), defaults);
  const std::string noMode = "Warning: no mode found in ";
  const std::string unknown = "Warning: unrecognized mode in ";
  const std::string variable = "DAREZEVA_MODE environment variable, ignoring it.\n";
  const std::string property = "Java property darezeva.mode, ignoring it.\n";
  struct Case {
    Opt env, prop;
    Policies policies;
    std::string warnings;
  };
  // An empty text is skipped without a word, while one of commas alone draws the "no mode"
  // warning. When both sources are bad, the two warnings appear in reading order, the variable's
  // first. A single word may stand for several policies: "default,force" expands to the two
  // defaults followed by ForceDownload, and "pure" gives two policies that refuse changing
  // artifacts.
  const std::vector<Case> cases = {
      {{}, {}, defaults, ""},
      {"offline", "force", {P::LocalOnly}, ""},
      {"", "force", {P::ForceDownload}, ""},
      {"", "", defaults, ""},
      {",", "force", {P::ForceDownload}, noMode + variable},
      {"nope", "force", {P::ForceDownload}, unknown + variable},
      {"nope", "nope", defaults, unknown + variable + unknown + property},
      {",", ",,", defaults, noMode + variable + noMode + property},
      {{}, "update, missing", defaults, unknown + property},
      {"default,force", {}, {P::LocalUpdateChanging, P::FetchMissing, P::ForceDownload}, ""},
      {"pure", {}, {P::NoChanging::LocalOnly, P::NoChanging::FetchMissing}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>") + " / " + c.prop.value_or("<unset>"));
    // The resolver writes its warnings to the stream it is handed; a fresh one for each case keeps
    // earlier warnings out of the comparison.
    std::ostringstream warnings;
    EXPECT_EQ(CacheEnv::defaultCachePolicies(util::EnvValues(c.env, c.prop), warnings), c.policies);
    EXPECT_EQ(warnings.str(), c.warnings);
  }
}

TEST(CacheEnvTextMaxBytes, TakesTheFirstPositiveNumberElse64MiB) {
  // 64 shifted left by 20 bits is 64 * 1048576 = 67108864 bytes.
  constexpr std::int64_t kDefault = std::int64_t{64} << 20;
  EXPECT_EQ(CacheEnv::defaultMaxTextBytes, kDefault);
  struct Case {
    Opt env, prop;
    std::int64_t bound;
  };
  // Zero and negative numbers are passed over like unreadable texts. A leading plus is accepted,
  // but a leading space or a suffix such as "k" is not. 99999999999 shows that the bound is wider
  // than 32 bits, and 9223372036854775808, one more than the largest 64-bit value, falls through
  // to the property.
  const std::vector<Case> cases = {
      {{}, {}, kDefault},
      {"1000", "5", 1000},
      {{}, "5", 5},
      {"0", "7", 7},
      {"-1", {}, kDefault},
      {"", "7", 7},
      {"12k", {}, kDefault},
      {" 9", {}, kDefault},
      {"+9", {}, 9},
      {"99999999999", {}, 99999999999},
      {"9223372036854775808", "3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>") + " / " + c.prop.value_or("<unset>"));
    EXPECT_EQ(CacheEnv::maxTextBytes(util::EnvValues(c.env, c.prop)), c.bound);
  }
}

TEST(CacheEnvNumbers, ReadSystemPropertiesOnly) {
  // With no property set, each getter has to return its built-in default.
  platform::SystemProperties props;
  EXPECT_EQ(CacheEnv::maxRedirections(props), 20);
  EXPECT_EQ(CacheEnv::retryCount(props), 5);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(props), 10ms);
  EXPECT_EQ(CacheEnv::retryBackoffMultiplier(props), 2.0);
  EXPECT_EQ(CacheEnv::concurrentDownloadCount(props), 6);
}

TEST(CacheEnvNumbers, PassOverUnusableValuesSilently) {
  // Builds a property set from key and value pairs. In the calls below the temporary pointer lives
  // until the end of the full expression, so the reference obtained with `*` stays valid while the
  // getter runs.
  const auto with = [](std::initializer_list<std::pair<std::string, std::string>> entries) {
    auto props = std::make_unique<platform::SystemProperties>();
    for (const auto& [k, v] : entries) props->set(k, v);
    return props;
  };
  // The key with the `darezeva.` prefix is looked at first. A negative value there gives way to
  // the plain `http.maxRedirects` key, and then to 20; zero is a valid setting and is kept.
  EXPECT_EQ(CacheEnv::maxRedirections(*with({{"darezeva.http.maxRedirects", "3"}})), 3);
  EXPECT_EQ(CacheEnv::maxRedirections(*with({{"darezeva.http.maxRedirects", "0"}})), 0);
  EXPECT_EQ(CacheEnv::maxRedirections(
                *with({{"darezeva.http.maxRedirects", "-1"}, {"http.maxRedirects", "7"}})),
            7);
  EXPECT_EQ(CacheEnv::maxRedirections(*with({{"darezeva.http.maxRedirects", "-1"}})), 20);
  EXPECT_EQ(CacheEnv::maxRedirections(*with({{"http.maxRedirects", "x"}})), 20);
  EXPECT_EQ(CacheEnv::maxRedirections(*with({{"http.maxRedirects", "+4"}})), 4);

  // Zero is accepted, while a negative count, a leading space, or a number too large for 32 bits
  // gives the default of 5.
  EXPECT_EQ(CacheEnv::retryCount(*with({{"darezeva.exception-retry", "-1"}})), 5);
  EXPECT_EQ(CacheEnv::retryCount(*with({{"darezeva.exception-retry", "0"}})), 0);
  EXPECT_EQ(CacheEnv::retryCount(*with({{"darezeva.exception-retry", " 3"}})), 5);
  EXPECT_EQ(CacheEnv::retryCount(*with({{"darezeva.exception-retry", "9"}})), 9);
  EXPECT_EQ(CacheEnv::retryCount(*with({{"darezeva.exception-retry", "99999999999"}})), 5);

  // The delay uses the duration syntax but must end up as a finite length, so infinite and
  // undefined values give 10ms although they parse. "250" lacks a unit and fails. A negative
  // length passes through unchanged.
  const std::string delay = "darezeva.exception-retry-backoff-initial-delay";
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "Inf"}})), 10ms);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "Duration.Undefined"}})), 10ms);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "0"}})), 0ns);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "250ms"}})), 250ms);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "-1s"}})), -1s);
  EXPECT_EQ(CacheEnv::retryBackoffInitialDelay(*with({{delay, "250"}})), 10ms);

  const std::string multiplier = "darezeva.exception-retry-backoff-multiplier";
  // A multiplier has to parse as a decimal number and be greater than zero; NaN fails that
  // comparison as well.
  for (const std::string bad : {"0", "-1", "NaN", "-Infinity", "x", "", "1,5", "0x2"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CacheEnv::retryBackoffMultiplier(*with({{multiplier, bad}})), 2.0);
  }
  // Surrounding spaces are tolerated here, unlike in the retry count: " 1.5e1 " reads as 15.
  // Positive infinity is allowed, whether spelled out or reached by overflow, as with 1e400.
  EXPECT_EQ(CacheEnv::retryBackoffMultiplier(*with({{multiplier, "0.5"}})), 0.5);
  EXPECT_EQ(CacheEnv::retryBackoffMultiplier(*with({{multiplier, " 1.5e1 "}})), 15.0);
  EXPECT_EQ(CacheEnv::retryBackoffMultiplier(*with({{multiplier, "3."}})), 3.0);
  EXPECT_TRUE(std::isinf(CacheEnv::retryBackoffMultiplier(*with({{multiplier, "Infinity"}}))));
  EXPECT_TRUE(std::isinf(CacheEnv::retryBackoffMultiplier(*with({{multiplier, "1e400"}}))));

  // Any integer is taken here, zero and negative ones included, so a caller can't rely on the
  // count being positive. Only the unreadable text gives 6.
  const std::string count = "darezeva.parallel-download-count";
  EXPECT_EQ(CacheEnv::concurrentDownloadCount(*with({{count, "0"}})), 0);
  EXPECT_EQ(CacheEnv::concurrentDownloadCount(*with({{count, "-3"}})), -3);
  EXPECT_EQ(CacheEnv::concurrentDownloadCount(*with({{count, "12"}})), 12);
  EXPECT_EQ(CacheEnv::concurrentDownloadCount(*with({{count, "twelve"}})), 6);
}

}  // namespace
}  // namespace darezeva::cache
