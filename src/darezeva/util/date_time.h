// The time stamps of repository metadata (Maven "lastUpdated", Ivy "publication"): six
// integers stored as read, without range checks.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

namespace darezeva::util {

// An immutable time stamp, ordered field by field from the year on. Listings name it
// Versions::DateTime.
class DateTime {
 public:
  DateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
           std::int32_t minute, std::int32_t second) noexcept
      : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {}
  static DateTime apply(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                        std::int32_t minute, std::int32_t second) noexcept {
    return DateTime(year, month, day, hour, minute, second);
  }

  std::int32_t year() const noexcept { return year_; }
  std::int32_t month() const noexcept { return month_; }
  std::int32_t day() const noexcept { return day_; }
  std::int32_t hour() const noexcept { return hour_; }
  std::int32_t minute() const noexcept { return minute_; }
  std::int32_t second() const noexcept { return second_; }

  // -1, 0 or 1 as this time stamp is before, equal to or after the other (signed fields
  // compared from the year to the second).
  int compare(const DateTime& other) const noexcept;
  int compareTo(const DateTime& other) const noexcept { return compare(other); }

  // 17/37 record hash over "DateTime" and the six values; computed on every call.
  std::int32_t hashCode() const noexcept;
  // "DateTime(2024, 1, 31, 23, 59, 59)": decimal, no leading zeros.
  std::string toString() const;

  friend bool operator==(const DateTime&, const DateTime&) noexcept = default;
  friend std::strong_ordering operator<=>(const DateTime&, const DateTime&) noexcept = default;

 private:
  std::int32_t year_;
  std::int32_t month_;
  std::int32_t day_;
  std::int32_t hour_;
  std::int32_t minute_;
  std::int32_t second_;
};

std::ostream& operator<<(std::ostream& out, const DateTime& time);

}  // namespace darezeva::util
