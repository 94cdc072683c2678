// The readers that turn the texts of an environment variable and a system property into
// a cache setting. They are pure functions of what they are given (apart from the
// warnings of the cache-policy reader); CacheDefaults asks each one once per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/cache_policy.h"
#include "darezeva/cache/duration.h"
#include "darezeva/util/either.h"
#include "darezeva/util/env_entry.h"

namespace platform {
class SystemProperties;
}  // namespace platform

namespace darezeva::paths {
class DarezevaPaths;
}  // namespace darezeva::paths

namespace darezeva::credentials {
class Credentials;
class DirectCredentials;
}  // namespace darezeva::credentials

namespace darezeva::cache {

// The credentials stored in a configuration database could not be read: the database or
// its credentials value does not parse. The message is that of the cause.
class ConfigCredentialsError : public std::runtime_error {
 public:
  ConfigCredentialsError(const std::string& message, std::shared_ptr<const std::exception> cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  // The database's format error.
  const std::shared_ptr<const std::exception>& cause() const noexcept { return cause_; }

 private:
  std::shared_ptr<const std::exception> cause_;
};

struct CacheEnv {
  using CredentialSources = std::vector<std::shared_ptr<const credentials::Credentials>>;

  // The settings' sources, built on first use.
  // The cache location: "DAREZEVA_CACHE", "darezeva.cache".
  [[nodiscard]] static const util::EnvEntry& cache();
  // The archive cache location: "DAREZEVA_ARCHIVE_CACHE", "darezeva.archive.cache".
  [[nodiscard]] static const util::EnvEntry& archiveCache();
  // The credentials text: "DAREZEVA_CREDENTIALS", "darezeva.credentials" (a secret).
  [[nodiscard]] static const util::EnvEntry& credentials();
  // The configuration database file: "SCALA_CLI_CONFIG", "scala-cli.config".
  [[nodiscard]] static const util::EnvEntry& scalaCliConfig();
  // The time to live: "DAREZEVA_TTL", "darezeva.ttl".
  [[nodiscard]] static const util::EnvEntry& ttl();
  // The cache policies: "DAREZEVA_MODE", "darezeva.mode".
  [[nodiscard]] static const util::EnvEntry& mode();
  // The configuration directory: "DAREZEVA_CONFIG_DIR", "darezeva.config-dir".
  [[nodiscard]] static const util::EnvEntry& configDir();
  // The bound of the texts the repositories read: "DAREZEVA_TEXT_MAX_BYTES",
  // "darezeva.text.max-bytes".
  [[nodiscard]] static const util::EnvEntry& textMaxBytes();

  // The cache root: the variable's text, else the property's text, as they are (an empty
  // text counts as unset); else the folder "v1" of the per-user cache directory of
  // "Darezeva", created with its parents. Raises what creating it raises.
  [[nodiscard]] static std::filesystem::path defaultCacheLocation(
      const util::EnvValues& values, const paths::DarezevaPaths& paths);
  [[nodiscard]] static std::filesystem::path defaultCacheLocation(const util::EnvValues& values);
  // The same for the archive cache, whose own folder is "arc".
  [[nodiscard]] static std::filesystem::path defaultArchiveCacheLocation(
      const util::EnvValues& values, const paths::DarezevaPaths& paths);
  [[nodiscard]] static std::filesystem::path defaultArchiveCacheLocation(
      const util::EnvValues& values);

  // LocalUpdateChanging, then FetchMissing.
  [[nodiscard]] static const std::vector<CachePolicy>& defaultCachePolicyList();

  // The policies of the variable's text, else of the property's text, else the default
  // list; the word "default" in a text stands for that list. An absent or empty text is
  // passed over silently; a text with an unknown name, or one that names no policy
  // (only commas), is passed over after one line on `warnings`: "Warning: unrecognized
  // mode in <source>, ignoring it." or "Warning: no mode found in <source>, ignoring
  // it.", <source> being "DAREZEVA_MODE environment variable" or "Java property
  // darezeva.mode".
  [[nodiscard]] static std::vector<CachePolicy> defaultCachePolicies(const util::EnvValues& values,
                                                                     std::ostream& warnings);
  // The same, warning on standard error.
  [[nodiscard]] static std::vector<CachePolicy> defaultCachePolicies(const util::EnvValues& values);

  // The first of the variable's and the property's texts that parseDuration accepts
  // (any duration, infinite and undefined ones included), else 24 hours; always present.
  [[nodiscard]] static std::optional<Duration> defaultTtl(const util::EnvValues& values);

  // The duration of `text`: "0", "00" ... give zero; then blanks anywhere are removed;
  // "Inf", "PlusInf", "+Inf", "Duration.Inf", "MinusInf", "-Inf", "Duration.MinusInf" and
  // "Duration.Undefined" are words; else a number and a unit ("d", "day", "h", "hr",
  // "hour", "m", "min", "minute", "s", "sec", "second", "ms", "milli", "millisecond",
  // "µs", "micro", "microsecond", "ns", "nano", "nanosecond", the words also with "s"
  // appended), case-sensitive. An integer counts units exactly; a decimal number is
  // rounded to the nearest nanosecond. The error is a reason text.
  [[nodiscard]] static util::Either<std::string, Duration> parseDuration(std::string_view text);

  // The numeric settings, from system properties only; an unset property, a text that
  // does not parse or a value out of range is passed over silently.
  // "darezeva.http.maxRedirects", else "http.maxRedirects" (an integer of 0 or more),
  // else 20; always present.
  [[nodiscard]] static std::optional<std::int32_t> maxRedirections(
      const platform::SystemProperties& props);
  // "darezeva.exception-retry" (an integer of 0 or more), else 5.
  [[nodiscard]] static std::int32_t retryCount(const platform::SystemProperties& props);
  // "darezeva.exception-retry-backoff-initial-delay" (a finite duration), else 10 ms.
  [[nodiscard]] static std::chrono::nanoseconds retryBackoffInitialDelay(
      const platform::SystemProperties& props);
  // "darezeva.exception-retry-backoff-multiplier" (a number above 0.0, "Infinity"
  // included), else 2.0.
  [[nodiscard]] static double retryBackoffMultiplier(const platform::SystemProperties& props);
  // "darezeva.parallel-download-count" (any integer, below 1 included), else 6.
  [[nodiscard]] static std::int32_t concurrentDownloadCount(
      const platform::SystemProperties& props);

  // The credential sources of a cache, in order: the credentials of the configuration
  // database (`configFile`'s files), then those of the credentials text (`text`: the
  // variable's, else the property's, leading space characters dropped) when one is
  // given, else those of the configuration directories (`configDir`'s, else the
  // per-user ones). A text that isPropFile accepts is one optional credentials file (a
  // "file:" text read as a URI); another text gives the credentials of its lines, or none
  // at all, silently, when one is malformed. A configuration directory gives the optional
  // files "credentials.properties" and then every "credentials/*.properties" not starting
  // with ".", in listing order (a folder that cannot be listed gives none); paths are
  // absolute. Raises ConfigCredentialsError, what reading the database and producing its
  // secrets raise, and std::invalid_argument (platform::UriSyntaxError among them) for a
  // "file:" text that names no absolute local path.
  [[nodiscard]] static CredentialSources defaultCredentials(const util::EnvValues& text,
                                                            const util::EnvValues& configFile,
                                                            const util::EnvValues& configDir,
                                                            const paths::DarezevaPaths& paths);
  [[nodiscard]] static CredentialSources defaultCredentials(const util::EnvValues& text,
                                                            const util::EnvValues& configFile,
                                                            const util::EnvValues& configDir);
  // The configuration database file: exactly one path, the variable's text when not
  // empty, else the property's when not empty, else "secrets/config.json" in the
  // per-user data-local directory of "ScalaCli". Never raises.
  [[nodiscard]] static std::vector<std::filesystem::path> defaultConfFiles(
      const util::EnvValues& values, const paths::DarezevaPaths& paths);
  [[nodiscard]] static std::vector<std::filesystem::path> defaultConfFiles(
      const util::EnvValues& values);
  // The repository credentials stored in the database at `path` (none when there is no
  // file), in stored order: user and password produced now from their options, and
  // without a flag optional, matching the host, not HTTPS-only, not passed on redirects.
  // Raises as defaultCredentials.
  [[nodiscard]] static std::vector<credentials::DirectCredentials> credentialsFromConfig(
      const std::filesystem::path& path);
  // Whether `text` names a credentials file: it starts with "/" or "file:".
  [[nodiscard]] static bool isPropFile(std::string_view text) noexcept;

  // The most bytes a text read for the repositories (a POM, a metadata file, a folder
  // page) may hold: the first of the variable's and the property's texts that is a
  // decimal integer above 0, else defaultMaxTextBytes; another text is passed over
  // silently.
  [[nodiscard]] static std::int64_t maxTextBytes(const util::EnvValues& values);

  static constexpr std::int32_t defaultMaxRedirections = 20;
  // Generous: the largest POMs and metadata files published hold a few megabytes.
  static constexpr std::int64_t defaultMaxTextBytes = std::int64_t{64} << 20;
  static constexpr std::chrono::nanoseconds defaultRetryBackoffInitialDelay =
      std::chrono::milliseconds(10);
};

}  // namespace darezeva::cache
