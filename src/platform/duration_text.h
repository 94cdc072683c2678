// The printed form of a finite length of time.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// The length in the largest unit that holds it exactly, from days down to nanoseconds:
// "10 milliseconds", "1 second", "90 minutes", "-1 day", "0 days".
[[nodiscard]] std::string printedDuration(std::chrono::nanoseconds length);

}  // namespace platform
