// The locks of the download engine around one transfer: the URL lock keeps two threads
// of this process from transferring the same URL, the file lock keeps two processes (or
// two threads) from obtaining the same cached file at once. They nest in that order,
// and inside the file lock the structure lock (paths::StructureLock) is taken only for
// short steps, so the order is never reversed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "darezeva/cache/internal/retry.h"

namespace darezeva::cache {

struct CacheLocks {
  // Runs `f` unless another thread of this process is inside withUrlLock for `url`;
  // returns f's value, or nothing at once when the URL is taken. The URL is free again
  // when f returns or fails.
  template <class F>
  static auto withUrlLock(const std::string& url, F&& f)
      -> std::optional<std::invoke_result_t<F&>> {
    if (!claimUrl(url)) return std::nullopt;
    struct Release {
      const std::string& url;
      ~Release() { releaseUrl(url); }
    } release{url};
    return f();
  }

  // Obtains the lock file of `file` (name + ".lock" beside it) and runs `f` under its
  // lock, or, while someone else holds it, asks `ifLocked` (returning
  // std::optional<T>) once per turn until one of them yields a value, which is
  // returned. The turns have no pause and no bound of their own: pacing and giving up
  // are ifLocked's. The lock file is created, with its folder, under the structure
  // lock of `cacheRoot`, opened under `openRetry` (whose retried failures exist only on
  // other systems), and deleted by whoever ran f, whether f returned or failed; a
  // waiter leaves it. Raises what f or ifLocked raise, platform::IoError when the lock
  // file cannot be opened or locked, and what the structure lock raises.
  template <class F, class G>
  static auto withLockOr(const std::filesystem::path& cacheRoot, const std::filesystem::path& file,
                         F&& f, G&& ifLocked, const internal::Retry& openRetry) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    std::optional<T> result;
    withLockOrImpl(
        cacheRoot, file, [&] { result.emplace(f()); },
        [&] {
          if (std::optional<T> value = ifLocked()) {
            result.emplace(std::move(*value));
            return true;
          }
          return false;
        },
        openRetry);
    return std::move(*result);
  }

  // withLockOr with defaultOpenRetry().
  template <class F, class G>
  static auto withLockOr(const std::filesystem::path& cacheRoot, const std::filesystem::path& file,
                         F&& f, G&& ifLocked) {
    return withLockOr(cacheRoot, file, std::forward<F>(f), std::forward<G>(ifLocked),
                      defaultOpenRetry());
  }

  // 4 attempts, a first pause of 100 milliseconds, a factor of 2.0.
  [[nodiscard]] static const internal::Retry& defaultOpenRetry();

 private:
  [[nodiscard]] static bool claimUrl(const std::string& url);
  static void releaseUrl(const std::string& url) noexcept;
  // `ifLocked` answers whether it produced the value.
  static void withLockOrImpl(const std::filesystem::path& cacheRoot,
                             const std::filesystem::path& file, const std::function<void()>& f,
                             const std::function<bool()>& ifLocked,
                             const internal::Retry& openRetry);
};

}  // namespace darezeva::cache
