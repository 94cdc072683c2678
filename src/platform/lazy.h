// Derived values computed on first use and kept with their record.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// A value computed at most once, under a mutex of its own; concurrent first users wait
// for the one computing, later reads take no lock (acquire/release publication). A
// computation that throws stores nothing, releases the mutex and the next caller computes
// again (std::call_once is not used: under ThreadSanitizer its flag stays "running" after
// a throw and the next caller waits forever). The computation may read other OnceValues
// (each has its own mutex), never this one. A copy starts empty.
template <class T>
class OnceValue {
 public:
  OnceValue() = default;
  OnceValue(const OnceValue&) noexcept {}
  OnceValue& operator=(const OnceValue&) = delete;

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

// A value computed without locking: two threads that compute it at once produce
// equal values and the first stored is kept; a reader sees either nothing (and
// computes) or a complete value. A copy starts empty.
template <class T>
class RacyLazy {
 public:
  RacyLazy() = default;
  RacyLazy(const RacyLazy&) noexcept {}
  RacyLazy& operator=(const RacyLazy&) = delete;
  ~RacyLazy() { delete ptr_.load(std::memory_order_relaxed); }

  template <class F>
  const T& get(F&& compute) const {
    if (const T* p = ptr_.load(std::memory_order_acquire)) return *p;
    T* fresh = new T(std::forward<F>(compute)());
    const T* expected = nullptr;
    if (ptr_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return *fresh;
    }
    delete fresh;
    return *expected;
  }
  // The stored value, or nullptr when none has been computed yet.
  const T* peek() const noexcept { return ptr_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<const T*> ptr_{nullptr};
};

// How many derived values one kind of record has computed in this process, which tests
// read to show that a value is computed once and then shared. Relaxed: the count orders
// nothing.
class ComputationCounter {
 public:
  // Counts one computation.
  void add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  [[nodiscard]] std::size_t count() const noexcept {
    return count_.load(std::memory_order_relaxed);
  }
  // `value`, counted as one computation.
  template <class T>
  T counted(T value) noexcept(std::is_nothrow_move_constructible_v<T>) {
    add();
    return value;
  }
  // The value of `slot`, computed by `compute` (and counted) on first use.
  template <class T, class F>
  const T& derive(const OnceValue<T>& slot, F&& compute) {
    return slot.get([&]() -> T {
      add();
      return std::forward<F>(compute)();
    });
  }

 private:
  std::atomic<std::size_t> count_{0};
};

}  // namespace platform
