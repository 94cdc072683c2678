// Running one piece of test code on several threads at once, and waiting for what other
// threads or processes do.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Runs body(0) ... body(threads - 1), each on a thread of its own; the bodies start
// together once every thread is running, and the call returns when all have ended. The
// first exception a body raises is raised again here (after every thread has ended).
// GoogleTest assertions may be used in the bodies.
void runConcurrently(int threads, const std::function<void(int index)>& body);

// Asks `condition` every few milliseconds until it holds (true) or `limit` has passed
// (false, after a last look at the end). The limit only bounds a test that fails.
[[nodiscard]] bool eventually(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace test_support
