// The cache-wide structure lock: an exclusive lock on ".structure.lock" in a cache root,
// between processes and between the threads of one process, held briefly around changes
// of the cache's folders (creating folders and lock files, moving finished files in).
//
// Threads of one process naming the same root text pass one at a time through the
// root's monitor; processes exclude each other through the lock file, which the holder
// deletes after use (unless another thread of the process already waits for the monitor:
// that one takes the locked file over, up to 32 turns in a row). After locking, the locked file is checked to still be the one the
// path names (a holder may delete it meanwhile) and is locked afresh when it is not, so
// two processes never both hold the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {
class SystemProperties;
}  // namespace platform

namespace darezeva::paths {

// How often and how patiently the structure lock is tried.
struct StructureLockSettings {
  // Attempts in all; 1 or less means one attempt and no pause.
  std::int32_t maxStructureLockAttemptCount = 5;
  // Pause in milliseconds after the first failed attempt.
  std::int64_t structureLockInitialRetryDelay = 10;
  // Factor applied to the pause after each failed attempt.
  double structureLockRetryDelayMultiplier = 2.0;
  // Raise the failure to take the lock unchanged, without wrapping and so without
  // further attempts.
  bool throwExceptions = false;

  // The settings of "darezeva.structure-lock-retry-count",
  // "darezeva.structure-lock-retry-initial-delay-ms" (integers: decimal, hexadecimal
  // after "0x", "0X" or "#", octal after a leading "0"), "darezeva.structure-lock-
  // retry-multiplier" (a decimal number) and "darezeva.cache.throw-exceptions" ("true"
  // in any letter case); a value that does not parse leaves the default.
  [[nodiscard]] static StructureLockSettings fromProperties(
      const platform::SystemProperties& props);
  // fromProperties of the process's system properties, read on first use and kept.
  [[nodiscard]] static const StructureLockSettings& global();
};

// The structure lock could not be taken; cause() is the underlying failure. The only
// failure on which the lock is tried again.
class StructureLockException : public std::runtime_error {
 public:
  StructureLockException(const std::string& message, std::exception_ptr cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  [[nodiscard]] const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

struct StructureLock {
  // Pauses the calling thread (nothing for 0 or less).
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // Runs `callable` under the structure lock of `cacheRoot`, trying to take the lock up
  // to the settings' attempt count with growing pauses in between; returns its value.
  // The callable's own failures are raised unchanged and never retried.
  template <class F>
  static auto withStructureLock(const std::filesystem::path& cacheRoot, F&& callable) {
    return withStructureLock(cacheRoot, std::forward<F>(callable), StructureLockSettings::global(),
                             &sleepMillis);
  }
  template <class F>
  static auto withStructureLock(const std::filesystem::path& cacheRoot, F&& callable,
                                const StructureLockSettings& settings, const Sleeper& sleep) {
    return capture(callable, [&](const std::function<void()>& body) {
      withAttempts(cacheRoot, body, settings, sleep);
    });
  }

  // One attempt of withStructureLock. Raises StructureLockException (the underlying
  // platform::IoError with throwExceptions) when the lock file cannot be opened or
  // locked, or when this thread already holds the root's lock; what creating the root
  // raises is raised unchanged.
  template <class F>
  static auto withStructureLockOnce(const std::filesystem::path& cacheRoot, F&& callable) {
    return withStructureLockOnce(cacheRoot, std::forward<F>(callable),
                                 StructureLockSettings::global());
  }
  template <class F>
  static auto withStructureLockOnce(const std::filesystem::path& cacheRoot, F&& callable,
                                    const StructureLockSettings& settings) {
    return capture(callable,
                   [&](const std::function<void()>& body) { once(cacheRoot, body, settings); });
  }

  // The monitor of a root: one per distinct path text (not made canonical), shared by
  // every thread, never removed.
  [[nodiscard]] static std::recursive_mutex& lockFor(const std::filesystem::path& cacheRoot);
  // ".structure.lock" in the root.
  [[nodiscard]] static std::filesystem::path structureLockFile(
      const std::filesystem::path& cacheRoot);

  // The sleeper of real runs.
  static void sleepMillis(std::chrono::milliseconds pause);
  // The pause after `current` milliseconds: the product truncated towards zero, the
  // largest value when beyond it, 0 when it is not a number.
  [[nodiscard]] static std::int64_t nextDelay(std::int64_t current, double multiplier) noexcept;

 private:
  // Runs `run` with a body that calls `callable` and keeps its value, then returns it.
  template <class F, class Run>
  static auto capture(F& callable, const Run& run) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      run([&callable] { callable(); });
    } else {
      std::optional<R> result;
      run([&callable, &result] { result.emplace(callable()); });
      return std::move(*result);
    }
  }

  static void once(const std::filesystem::path& cacheRoot, const std::function<void()>& body,
                   const StructureLockSettings& settings);
  static void withAttempts(const std::filesystem::path& cacheRoot,
                           const std::function<void()>& body, const StructureLockSettings& settings,
                           const Sleeper& sleep);
};

}  // namespace darezeva::paths
