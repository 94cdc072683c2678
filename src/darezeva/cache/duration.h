// A length of time that may also be infinite in either direction or undefined: the time
// to live of cached files, and the pauses of the retry loops (finite only).
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace darezeva::cache {

class Duration {
 public:
  enum class Kind { Finite, Inf, MinusInf, Undefined };

  // A finite duration (every count of nanoseconds but the smallest, which has no
  // opposite).
  static constexpr Duration finite(std::chrono::nanoseconds length) noexcept {
    return Duration(Kind::Finite, length);
  }
  static constexpr Duration inf() noexcept { return Duration(Kind::Inf, {}); }
  static constexpr Duration minusInf() noexcept { return Duration(Kind::MinusInf, {}); }
  static constexpr Duration undefined() noexcept { return Duration(Kind::Undefined, {}); }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr bool isFinite() const noexcept { return kind_ == Kind::Finite; }
  // The length of a finite duration, nothing for the others.
  constexpr std::optional<std::chrono::nanoseconds> toNanos() const noexcept {
    if (!isFinite()) return std::nullopt;
    return length_;
  }

  // "24 hours", "90 minutes", "1 second" (the largest unit that holds the length
  // exactly), "Duration.Inf", "Duration.MinusInf", "Duration.Undefined".
  std::string toString() const;
  friend constexpr bool operator==(const Duration&, const Duration&) noexcept = default;

 private:
  constexpr Duration(Kind kind, std::chrono::nanoseconds length) noexcept
      : kind_(kind), length_(length) {}

  Kind kind_;
  std::chrono::nanoseconds length_;
};

std::ostream& operator<<(std::ostream& out, const Duration& duration);

}  // namespace darezeva::cache
