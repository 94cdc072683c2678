// The time source of a file cache: the current time in milliseconds since
// 1970-01-01T00:00:00Z, read in a named time zone. Clocks compare, hash and print by
// their zone alone, so two system clocks of one process are equal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace darezeva::cache {

class ZonedClock {
 public:
  using Millis = std::function<std::int64_t()>;

  // The system clock in the process's default zone: the "TZ" variable when it names a
  // zone, else the zone that /etc/localtime links to, else "UTC", worked out on the first
  // call and kept for the process. A new instance at each call.
  [[nodiscard]] static ZonedClock systemDefaultZone();
  // A clock that reads `millis` (shared by the copies), in `zone`.
  ZonedClock(std::string zone, Millis millis);

  const std::string& zone() const noexcept { return zone_; }
  // The current time. Thread-safe when the function given is.
  [[nodiscard]] std::int64_t millis() const { return (*millis_)(); }
  // A function reading this clock (sharing its time source).
  [[nodiscard]] Millis function() const;

  friend bool operator==(const ZonedClock& a, const ZonedClock& b) noexcept {
    return a.zone_ == b.zone_;
  }
  // The text hash of the zone.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "SystemClock[Europe/Paris]".
  [[nodiscard]] std::string toString() const;

 private:
  std::string zone_;
  std::shared_ptr<const Millis> millis_;
};

std::ostream& operator<<(std::ostream& out, const ZonedClock& clock);

}  // namespace darezeva::cache
