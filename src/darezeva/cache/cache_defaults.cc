/*
 * Each setting lives in a lazily filled slot of one process-wide table, and the accessors differ
 * only in the slot they use and the computation they pass to it. The first call runs that
 * computation, which reads the environment entries or system properties through CacheEnv, and
 * later calls return the stored result. The slots share one lock, which a computation may take
 * again by asking for another setting, as the pool does.
 */
#include "darezeva/cache/cache_defaults.h"

#include <atomic>
#include <mutex>

#include "darezeva/cache/cache_env.h"
#include "platform/system_properties.h"
#include "platform/thread_pool.h"

namespace darezeva::cache {
namespace {

// The settings' one lock. Re-entrant: the pool reads the download count while holding it.
std::recursive_mutex& settingsLock() {
  // Allocated and not freed, so the lock can still be taken while static objects are being
  // destroyed.
  static auto* const kLock = new std::recursive_mutex();
  return *kLock;
}

// One member: empty until its first computation succeeds, then fixed.
template <class T>
class Member {
 public:
  template <class F>
  const T& get(F&& compute) {
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished value, and may read it without the lock.
    if (!computed_.load(std::memory_order_acquire)) {
      const std::lock_guard<std::recursive_mutex> lock(settingsLock());
      // Another thread may have filled the slot while this one waited for the lock. Relaxed order
      // is enough here because the mutex already orders the two.
      if (!computed_.load(std::memory_order_relaxed)) {
        // The computation runs before anything is stored. If it throws, the slot stays empty, the
        // flag stays false and the lock is released, so the next call computes again.
        value_.emplace(std::forward<F>(compute)());
        computed_.store(true, std::memory_order_release);
      }
    }
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::atomic<bool> computed_{false};
};

struct Members {
  Member<std::filesystem::path> location;
  Member<std::filesystem::path> archiveCacheLocation;
  Member<std::vector<CachePolicy>> cachePolicies;
  Member<CacheEnv::CredentialSources> credentials;
  // The stored type is itself optional, so "no value" can be a computed result; whether the slot
  // is filled is told by the flag alone.
  Member<std::optional<Duration>> ttl;
  Member<std::optional<std::int32_t>> maxRedirections;
  Member<std::int32_t> retryCount;
  Member<std::chrono::nanoseconds> retryBackoffInitialDelay;
  Member<double> retryBackoffMultiplier;
  Member<std::int32_t> concurrentDownloadCount;
  Member<std::int64_t> maxTextBytes;
  Member<std::shared_ptr<platform::ThreadPool>> pool;
};

// Never destroyed: pool threads may outlive the static destructors.
Members& members() {
  static auto* const kMembers = new Members();
  return *kMembers;
}

const platform::SystemProperties& props() { return platform::SystemProperties::global(); }

}  // namespace

const std::filesystem::path& CacheDefaults::location() {
  return members().location.get(
      [] { return CacheEnv::defaultCacheLocation(CacheEnv::cache().read()); });
}

const std::filesystem::path& CacheDefaults::archiveCacheLocation() {
  return members().archiveCacheLocation.get(
      [] { return CacheEnv::defaultArchiveCacheLocation(CacheEnv::archiveCache().read()); });
}

const std::vector<CachePolicy>& CacheDefaults::cachePolicies() {
  return members().cachePolicies.get(
      [] { return CacheEnv::defaultCachePolicies(CacheEnv::mode().read()); });
}

const CacheEnv::CredentialSources& CacheDefaults::credentials() {
  return members().credentials.get([] {
    return CacheEnv::defaultCredentials(CacheEnv::credentials().read(),
                                        CacheEnv::scalaCliConfig().read(),
                                        CacheEnv::configDir().read());
  });
}

const std::optional<Duration>& CacheDefaults::ttl() {
  return members().ttl.get([] { return CacheEnv::defaultTtl(CacheEnv::ttl().read()); });
}

std::optional<std::int32_t> CacheDefaults::maxRedirections() {
  return members().maxRedirections.get([] { return CacheEnv::maxRedirections(props()); });
}

std::int32_t CacheDefaults::retryCount() {
  return members().retryCount.get([] { return CacheEnv::retryCount(props()); });
}

std::chrono::nanoseconds CacheDefaults::retryBackoffInitialDelay() {
  return members().retryBackoffInitialDelay.get(
      [] { return CacheEnv::retryBackoffInitialDelay(props()); });
}

double CacheDefaults::retryBackoffMultiplier() {
  return members().retryBackoffMultiplier.get(
      [] { return CacheEnv::retryBackoffMultiplier(props()); });
}

std::int32_t CacheDefaults::concurrentDownloadCount() {
  return members().concurrentDownloadCount.get(
      [] { return CacheEnv::concurrentDownloadCount(props()); });
}

std::int64_t CacheDefaults::maxTextBytes() {
  return members().maxTextBytes.get(
      [] { return CacheEnv::maxTextBytes(CacheEnv::textMaxBytes().read()); });
}

const std::shared_ptr<platform::ThreadPool>& CacheDefaults::pool() {
  // Asking for the count takes the settings lock a second time on the same thread, which would
  // deadlock with a non-recursive mutex. The count keeps its own slot, so it stays fixed even when
  // creating the pool fails.
  return members().pool.get([] { return platform::fixedThreadPool(concurrentDownloadCount()); });
}

const std::vector<std::optional<std::string>>& CacheDefaults::checksums() {
  // This list depends on neither the environment nor a property, so it needs no slot;
  // initialisation of a local static is already thread-safe.
  static const std::vector<std::optional<std::string>> kChecksums = {"SHA-1", std::nullopt};
  return kChecksums;
}

util::Either<std::string, Duration> CacheDefaults::parseDuration(std::string_view text) {
  return CacheEnv::parseDuration(text);
}

}  // namespace darezeva::cache
