// A wall clock that a test sets by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace test_support {

// Milliseconds since the epoch, changed only by the test; safe to read and change from
// several threads.
class ManualClock {
 public:
  explicit ManualClock(std::int64_t start = 1'700'000'000'000) : now_(start) {}

  std::int64_t now() const { return now_.load(); }
  void set(std::int64_t millis) { now_.store(millis); }
  void advance(std::int64_t millis) { now_.fetch_add(millis); }
  // A function that reads this clock; the clock must outlive it.
  std::function<std::int64_t()> function() const {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace test_support
