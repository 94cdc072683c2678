/*
 * Holds the parts of the retry record that need no template: growing the delay, pausing the thread
 * and printing the settings.
 */
#include "darezeva/cache/internal/retry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <thread>

#include "platform/decimal_text.h"
#include "platform/duration_text.h"

namespace darezeva::cache::internal {

std::chrono::nanoseconds Retry::nextDelay(std::chrono::nanoseconds current, double multiplier) {
  const double product = static_cast<double>(current.count()) * multiplier;
  if (!std::isfinite(product)) return current;
  // 2^63 itself is not representable as a count of nanoseconds.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds are checked before llround, whose result is unspecified outside its range. Within
  // it, halves round away from zero: 3 ns times 1.5 is 4.5, giving 5 ns.
  if (product >= kLimit) return std::chrono::nanoseconds::max();
  if (product < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(std::llround(product));
}

void Retry::sleepMillis(std::chrono::milliseconds pause) {
  if (pause > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(pause);
}

std::string Retry::toString() const {
  return "Retry(" + std::to_string(count_) + "," + platform::printedDuration(initialDelay_) + "," +
         platform::shortestDecimal(delayMultiplier_) + ")";
}

}  // namespace darezeva::cache::internal
