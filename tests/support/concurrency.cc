/*
 * Runs a body on several threads released together, and polls a condition until a time limit.
 */
#include "tests/support/concurrency.h"

#include <exception>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

void runConcurrently(int threads, const std::function<void(int index)>& body) {
  // Each thread counts down and waits, so no body begins before the last thread has arrived.
  std::latch start(threads);
  std::mutex failureLock;
  std::exception_ptr failure;
  std::vector<std::thread> running;
  running.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    // The index is copied because the loop goes on changing it; the other captured locals outlive
    // the threads thanks to the joins below.
    running.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (std::thread& t : running) t.join();
  if (failure) std::rethrow_exception(failure);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // This catches a condition that came true during the last sleep.
  return condition();
}

}  // namespace test_support
