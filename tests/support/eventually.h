// Waiting in tests for something another thread or process does.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Polls `condition` every millisecond until it holds or `limit` passes; the answer is its
// last value.
template <class F>
[[nodiscard]] bool eventually(F&& condition,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
