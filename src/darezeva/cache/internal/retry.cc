#include "darezeva/cache/internal/retry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <thread>

#include "platform/duration_text.h"

namespace darezeva::cache::internal {

namespace {

// The shortest text that reads back as `x`, with ".0" on whole numbers.
std::string printedDouble(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  std::string text(buffer.data(), end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::chrono::nanoseconds Retry::nextDelay(std::chrono::nanoseconds current, double multiplier) {
  const double product = static_cast<double>(current.count()) * multiplier;
  if (!std::isfinite(product)) return current;
  // 2^63 itself is not representable as a count of nanoseconds.
  constexpr double kLimit = 9223372036854775808.0;
  if (product >= kLimit) return std::chrono::nanoseconds::max();
  if (product < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(std::llround(product));
}

void Retry::sleepMillis(std::chrono::milliseconds pause) {
  if (pause > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(pause);
}

std::string Retry::toString() const {
  return "Retry(" + std::to_string(count_) + "," + platform::printedDuration(initialDelay_) + "," +
         printedDouble(delayMultiplier_) + ")";
}

}  // namespace darezeva::cache::internal
