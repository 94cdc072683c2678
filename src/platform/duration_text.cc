/*
 * Turns a nanosecond count into text by trying units from the largest down and printing the first
 * that divides it without remainder, so nothing is rounded.
 */
#include "platform/duration_text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

std::string printedDuration(std::chrono::nanoseconds length) {
  struct Unit {
    std::int64_t nanos;
    std::string_view name;
  };
  // Must stay in descending order: the first exact match wins, so a smaller unit placed earlier
  // would hide larger ones.
  static constexpr std::array<Unit, 7> kUnits = {{{86'400'000'000'000, "day"},
                                                  {3'600'000'000'000, "hour"},
                                                  {60'000'000'000, "minute"},
                                                  {1'000'000'000, "second"},
                                                  {1'000'000, "millisecond"},
                                                  {1'000, "microsecond"},
                                                  {1, "nanosecond"}}};
  const std::int64_t n = length.count();
  for (const Unit& unit : kUnits) {
    // For 5'400'000'000'000, days and hours leave a remainder and minutes give 90; zero already
    // matches days.
    if (n % unit.nanos != 0) continue;
    const std::int64_t amount = n / unit.nanos;
    std::string text = std::to_string(amount) + " " + std::string(unit.name);
    if (amount != 1 && amount != -1) text += 's';
    return text;
  }
  return std::to_string(n) + " nanoseconds";
}

}  // namespace platform
