// A derived value computed at most once, under a mutex of its own, whose computation may
// throw.
//
// OnceValue (lazy.h) rests on std::call_once, which libstdc++ builds on pthread_once:
// ThreadSanitizer's pthread_once leaves the flag "running" when the callable throws, so
// the next caller waits forever. This value takes a plain mutex instead: a computation
// that throws stores nothing, releases the mutex and the next caller computes again.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// Computed on first use and kept; concurrent first users wait for the one computing,
// later reads take no lock (acquire/release publication). A computation that throws
// leaves the value empty and the exception reaches its caller. The computation may read
// other GuardedOnceValues (each has its own mutex), never this one. A copy starts empty.
template <class T>
class GuardedOnceValue {
 public:
  GuardedOnceValue() = default;
  GuardedOnceValue(const GuardedOnceValue&) noexcept {}
  GuardedOnceValue& operator=(const GuardedOnceValue&) = delete;

  template <class F>
  const T& get(F&& compute) const {
    if (!computed_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!computed_.load(std::memory_order_relaxed)) {
        // emplace leaves the optional empty when the computation throws.
        value_.emplace(std::forward<F>(compute)());
        computed_.store(true, std::memory_order_release);
      }
    }
    return *value_;
  }

  // Whether the value has been computed (for printed forms that must not compute it).
  [[nodiscard]] bool isComputed() const noexcept {
    return computed_.load(std::memory_order_acquire);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> computed_{false};
};

}  // namespace platform
