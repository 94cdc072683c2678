// A non-negative integer of any size, as read from a long run of decimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace darezeva::version {

// Immutable; holds its canonical decimal digits (no leading zeros, "0" for zero).
// Only what the version order needs: comparison, decimal printing and a hash.
class BigNatural {
 public:
  BigNatural() : digits_("0") {}
  explicit BigNatural(std::uint64_t value) : digits_(std::to_string(value)) {}

  // From ASCII decimal digits; leading zeros are dropped. Requires only '0'-'9'.
  static BigNatural fromDecimal(std::string_view digits) {
    std::size_t start = 0;
    while (start + 1 < digits.size() && digits[start] == '0') ++start;
    BigNatural n;
    if (!digits.empty()) n.digits_.assign(digits.substr(start));
    return n;
  }

  bool isZero() const noexcept { return digits_ == "0"; }
  int signum() const noexcept { return isZero() ? 0 : 1; }

  // -1, 0 or 1.
  int compare(const BigNatural& other) const noexcept {
    if (digits_.size() != other.digits_.size()) {
      return digits_.size() < other.digits_.size() ? -1 : 1;
    }
    const int c = digits_.compare(other.digits_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // -1, 0 or 1 against a machine integer of either sign.
  int compare(std::int64_t other) const {
    if (other < 0) return 1;
    return compare(BigNatural(static_cast<std::uint64_t>(other)));
  }

  // The decimal form, without leading zeros.
  const std::string& toString() const noexcept { return digits_; }

  // The value itself when it fits in 32 signed bits, else the text hash of the digits.
  std::int32_t hashCode() const noexcept {
    if (digits_.size() <= 10) {
      std::int64_t value = 0;
      for (char c : digits_) value = value * 10 + (c - '0');
      if (value <= INT32_MAX) return static_cast<std::int32_t>(value);
    }
    return platform::textHash(digits_);
  }

  bool operator==(const BigNatural& other) const noexcept { return digits_ == other.digits_; }

 private:
  std::string digits_;
};

}  // namespace darezeva::version
