// The retry record and its loop: run an attempt, and while it yields nothing yet, or
// fails with one of a given set of exceptions, pause and try again with a growing pause.
//
// `count` limits only the attempts whose exceptions are caught (attempts 1 to count-1);
// attempts that yield nothing are repeated without limit. The loop runs and sleeps on
// the calling thread and keeps its state on that thread's stack.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace darezeva::cache::internal {

class Retry {
 public:
  // Pauses the calling thread for a whole number of milliseconds (nothing for 0 or less).
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  // Whether an exception is one of the kinds to retry.
  using CatchSet = std::function<bool(const std::exception_ptr&)>;

  // What the loop takes from its surroundings: the switch under which it catches
  // nothing, and how it pauses.
  struct Hooks {
    bool throwExceptions = false;
    Sleeper sleep = &Retry::sleepMillis;
  };

  Retry(std::int32_t count, std::chrono::nanoseconds initialDelay, double delayMultiplier)
      : count_(count), initialDelay_(initialDelay), delayMultiplier_(delayMultiplier) {}

  std::int32_t count() const noexcept { return count_; }
  std::chrono::nanoseconds initialDelay() const noexcept { return initialDelay_; }
  double delayMultiplier() const noexcept { return delayMultiplier_; }

  // Runs `attempt` (returning std::optional<T>) until it yields a value, and returns
  // it. Attempts before the count-th, unless hooks.throwExceptions, are guarded: an
  // exception that `catches` accepts counts as nothing; any other leaves the loop, as
  // does every exception of a later attempt. After each pass that ends with nothing it
  // sleeps the current delay truncated to milliseconds, then multiplies the delay.
  template <class F, class R = std::invoke_result_t<F&>>
  typename R::value_type retryOpt(const CatchSet& catches, F&& attempt, const Hooks& hooks) const {
    std::chrono::nanoseconds delay = initialDelay_;
    for (std::int64_t number = 1;; ++number) {
      R result;
      if (number < count_ && !hooks.throwExceptions) {
        try {
          result = attempt();
        } catch (...) {
          if (!catches(std::current_exception())) throw;
        }
      } else {
        result = attempt();
      }
      if (result) return std::move(*result);
      hooks.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
      delay = nextDelay(delay, delayMultiplier_);
    }
  }

  // The loop for an attempt that returns a plain value: at most `count` attempts (at
  // least one), the last one unguarded.
  template <class F>
  auto retry(const CatchSet& catches, F&& attempt, const Hooks& hooks) const {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    return retryOpt(
        catches, [&attempt]() -> std::optional<T> { return attempt(); }, hooks);
  }

  // The delay after `current`: the product rounded to the nearest nanosecond; unchanged
  // when the product is not finite; the largest duration when it is beyond it.
  static std::chrono::nanoseconds nextDelay(std::chrono::nanoseconds current, double multiplier);
  // The sleeper of real runs.
  static void sleepMillis(std::chrono::milliseconds pause);
  // A catch set accepting exceptions of the listed types and of types derived from them.
  template <class... E>
  static CatchSet catching() {
    return [](const std::exception_ptr& failure) { return matches<E...>(failure); };
  }

  friend bool operator==(const Retry&, const Retry&) = default;
  // "Retry(5,10 milliseconds,2.0)".
  std::string toString() const;

 private:
  template <class E = void, class... Rest>
  static bool matches(const std::exception_ptr& failure) {
    if constexpr (std::is_void_v<E>) {
      return false;
    } else {
      try {
        std::rethrow_exception(failure);
      } catch (const E&) {
        return true;
      } catch (...) {
        return matches<Rest...>(failure);
      }
    }
  }

  std::int32_t count_;
  std::chrono::nanoseconds initialDelay_;
  double delayMultiplier_;
};

}  // namespace darezeva::cache::internal
