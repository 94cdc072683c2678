// Running one piece of test code on several threads at once.
#pragma once

#include <functional>

namespace test_support {

// Runs body(0) ... body(threads - 1), each on a thread of its own; the bodies start
// together once every thread is running, and the call returns when all have ended. The
// first exception a body raises is raised again here (after every thread has ended).
// GoogleTest assertions may be used in the bodies.
void runConcurrently(int threads, const std::function<void(int index)>& body);

}  // namespace test_support
