// Derived values computed on first use and kept with their record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// A value computed at most once; concurrent first users wait for the one computing (on its
// byte of state, not a mutex: records carry several of these, and a lock each would be most
// of their size), later reads take no lock (acquire/release publication). A computation that
// throws stores nothing and the next caller, or a waiting one, computes again
// (std::call_once is not used: under ThreadSanitizer its flag stays "running" after a throw
// and the next caller waits forever). The computation may read other OnceValues, never
// this one. A copy starts empty.
template <class T>
class OnceValue {
 public:
  OnceValue() = default;
  OnceValue(const OnceValue&) noexcept {}
  OnceValue& operator=(const OnceValue&) = delete;

  template <class F>
  const T& get(F&& compute) const {
    std::uint8_t state = state_.load(std::memory_order_acquire);
    while (state != kDone) {
      if (state == kUnset) {
        if (!state_.compare_exchange_weak(state, kBusy, std::memory_order_acquire,
                                          std::memory_order_acquire)) {
          continue;
        }
        try {
          value_ = std::forward<F>(compute)();
        } catch (...) {
          state_.store(kUnset, std::memory_order_release);
          state_.notify_all();
          throw;
        }
        state_.store(kDone, std::memory_order_release);
        state_.notify_all();
        break;
      }
      state_.wait(kBusy, std::memory_order_acquire);
      state = state_.load(std::memory_order_acquire);
    }
    if constexpr (kInPlace) {
      return value_;
    } else {
      return *value_;
    }
  }
  // Whether the value has been computed (for printed forms that must not compute it).
  [[nodiscard]] bool isComputed() const noexcept {
    return state_.load(std::memory_order_acquire) == kDone;
  }

 private:
  static constexpr std::uint8_t kUnset = 0;
  static constexpr std::uint8_t kBusy = 1;
  static constexpr std::uint8_t kDone = 2;
  // A value that has an empty state of its own needs no optional around it.
  static constexpr bool kInPlace =
      std::is_nothrow_default_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
  mutable std::atomic<std::uint8_t> state_{kUnset};
  mutable std::conditional_t<kInPlace, T, std::optional<T>> value_;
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
