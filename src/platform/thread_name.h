// Logical thread names: kept in full for logs and tests; the operating system gets the
// first 15 bytes (its limit).
#pragma once

#include <string>

namespace platform {

// Names the calling thread.
void setCurrentThreadName(const std::string& name);
// The calling thread's logical name ("" when it was never named).
const std::string& currentThreadName();

}  // namespace platform
