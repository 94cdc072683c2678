// The three "latest" markers a dependency may ask for instead of a version or range.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/record.h"
#include "platform/utf16.h"

namespace darezeva::version {

// A closed set of three values: Stable < Release < Integration. Copies are
// indistinguishable from the case they were taken from; no other value can be made.
class Latest : public platform::RecordWithoutFields {
 public:
  static const Latest Stable;
  static const Latest Release;
  static const Latest Integration;

  // The case whose asString is exactly `text` (case-sensitive, no trimming), else none.
  static std::optional<Latest> apply(std::string_view text) noexcept {
    if (text == "latest.release") return Release;
    if (text == "latest.integration") return Integration;
    if (text == "latest.stable") return Stable;
    return std::nullopt;
  }

  // "stable", "release" or "integration".
  constexpr std::string_view name() const noexcept {
    return order_ == 0 ? "stable" : (order_ == 1 ? "release" : "integration");
  }
  constexpr std::int32_t order() const noexcept { return order_; }
  // "latest." + name.
  std::string asString() const { return "latest." + std::string(name()); }

  // -1, 0 or 1 by order.
  constexpr int compare(const Latest& other) const noexcept {
    return order_ < other.order_ ? -1 : (order_ > other.order_ ? 1 : 0);
  }
  constexpr bool operator==(const Latest& other) const noexcept = default;
  constexpr std::strong_ordering operator<=>(const Latest& other) const noexcept {
    return order_ <=> other.order_;
  }

  // The bare case name: "Stable", "Release" or "Integration".
  constexpr std::string_view caseName() const noexcept {
    return order_ == 0 ? "Stable" : (order_ == 1 ? "Release" : "Integration");
  }
  std::string toString() const { return std::string(caseName()); }
  // The text hash of the case name.
  std::int32_t hashCode() const noexcept { return platform::textHash(caseName()); }

  // The case name; a case has no elements (RecordWithoutFields).
  constexpr std::string_view productPrefix() const noexcept { return caseName(); }

 private:
  explicit constexpr Latest(std::int32_t order) noexcept : order_(order) {}
  std::int32_t order_;
};

inline constexpr Latest Latest::Stable{0};
inline constexpr Latest Latest::Release{1};
inline constexpr Latest Latest::Integration{2};

inline std::ostream& operator<<(std::ostream& out, const Latest& latest) {
  return out << latest.caseName();
}

}  // namespace darezeva::version
