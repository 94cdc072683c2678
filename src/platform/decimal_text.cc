#include "platform/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace platform {

std::string shortestDecimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string fixedHalfUp(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (decimals < 0) decimals = 0;

  // The shortest round-trip form in scientific notation: "d.ddde±x" (or "de±x").
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                       std::fabs(value), std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  // The value is 0.digits * 10^(exponent + 1); keep `kept` leading digits.
  const long kept = static_cast<long>(exponent) + 1 + decimals;
  std::string rounded;  // the digits of value * 10^decimals, rounded
  if (kept < 0) {
    rounded = "0";
  } else {
    const auto keptDigits = static_cast<std::size_t>(kept);
    rounded = digits.substr(0, std::min(keptDigits, digits.size()));
    if (rounded.size() < keptDigits) rounded.append(keptDigits - rounded.size(), '0');
    const bool up = keptDigits < digits.size() && digits[keptDigits] >= '5';
    if (up) {
      std::size_t i = rounded.size();
      while (i > 0 && rounded[i - 1] == '9') rounded[--i] = '0';
      if (i == 0) {
        rounded.insert(rounded.begin(), '1');
      } else {
        ++rounded[i - 1];
      }
    }
    if (rounded.empty()) rounded.push_back('0');
  }

  // Leading zeros so that there is at least one digit before the point.
  const auto fraction = static_cast<std::size_t>(decimals);
  if (rounded.size() <= fraction) rounded.insert(0, fraction + 1 - rounded.size(), '0');
  std::string text = std::signbit(value) ? "-" : "";
  const std::size_t integerDigits = rounded.size() - fraction;
  // Leading zeros of the integer part (from a zero mantissa) are dropped, one kept.
  std::size_t first = 0;
  while (first + 1 < integerDigits && rounded[first] == '0') ++first;
  text.append(rounded, first, integerDigits - first);
  if (fraction > 0) {
    text += '.';
    text.append(rounded, integerDigits, fraction);
  }
  return text;
}

}  // namespace platform
