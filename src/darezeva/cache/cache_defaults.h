// The settings every file cache built without explicit ones takes: one process-wide set,
// each member computed from the environment and the system properties on its first use
// and then kept for the life of the process (later changes to either are not seen).
//
// All members share one re-entrant lock: the first thread to ask for a member computes it
// while holding the lock, others asking for a member not yet computed wait; a computed
// member is read without locking. A computation that fails stores nothing, so the next
// use tries again. The readers themselves are CacheEnv's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/cache/cache_policy.h"
#include "darezeva/cache/duration.h"
#include "darezeva/util/either.h"
#include "platform/thread_pool.h"

namespace darezeva::credentials {
class Credentials;
}  // namespace darezeva::credentials

namespace darezeva::cache {

struct CacheDefaults {
  // CacheEnv::defaultCacheLocation of "DAREZEVA_CACHE" / "darezeva.cache".
  [[nodiscard]] static const std::filesystem::path& location();
  // CacheEnv::defaultArchiveCacheLocation of "DAREZEVA_ARCHIVE_CACHE" /
  // "darezeva.archive.cache".
  [[nodiscard]] static const std::filesystem::path& archiveCacheLocation();
  // CacheEnv::defaultCachePolicies of "DAREZEVA_MODE" / "darezeva.mode" (its warnings on
  // standard error, so at most once per source and process).
  [[nodiscard]] static const std::vector<CachePolicy>& cachePolicies();
  // CacheEnv::defaultCredentials of "DAREZEVA_CREDENTIALS" / "darezeva.credentials",
  // "SCALA_CLI_CONFIG" / "scala-cli.config" and "DAREZEVA_CONFIG_DIR" /
  // "darezeva.config-dir"; the credentials files are read later, when a cache uses them.
  [[nodiscard]] static const std::vector<std::shared_ptr<const credentials::Credentials>>&
  credentials();
  // CacheEnv::defaultTtl of "DAREZEVA_TTL" / "darezeva.ttl": 24 hours by default.
  [[nodiscard]] static const std::optional<Duration>& ttl();
  [[nodiscard]] static std::optional<std::int32_t> maxRedirections();
  [[nodiscard]] static std::int32_t retryCount();
  [[nodiscard]] static std::chrono::nanoseconds retryBackoffInitialDelay();
  [[nodiscard]] static double retryBackoffMultiplier();
  [[nodiscard]] static std::int32_t concurrentDownloadCount();
  // CacheEnv::maxTextBytes of "DAREZEVA_TEXT_MAX_BYTES" / "darezeva.text.max-bytes":
  // 64 MiB by default.
  [[nodiscard]] static std::int64_t maxTextBytes();
  // The download pool: concurrentDownloadCount daemon threads named
  // "darezeva-pool-<k>-thread-<n>", created on first use and never shut down. Raises
  // std::invalid_argument, at every use, when that count is below 1.
  [[nodiscard]] static const std::shared_ptr<platform::ThreadPool>& pool();
  // The checksums a file cache checks by default: "SHA-1", then none.
  [[nodiscard]] static const std::vector<std::optional<std::string>>& checksums();

  // CacheEnv::parseDuration.
  [[nodiscard]] static util::Either<std::string, Duration> parseDuration(std::string_view text);
};

}  // namespace darezeva::cache
