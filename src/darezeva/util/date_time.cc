/*
 * Orders, hashes and prints a time stamp over the same six fields, taken from the year down to the
 * second.
 */
#include "darezeva/util/date_time.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::util {

int DateTime::compare(const DateTime& other) const noexcept {
  const auto order = *this <=> other;
  // The first differing field decides: 2024-1-31 against 2024-2-1 gives -1 by the month, whatever
  // the days.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::int32_t DateTime::hashCode() const noexcept {
  return platform::RecordHash("DateTime")
      .add(year_)
      .add(month_)
      .add(day_)
      .add(hour_)
      .add(minute_)
      .add(second_)
      .result();
}

std::string DateTime::toString() const {
  return platform::printRecord("DateTime", year_, month_, day_, hour_, minute_, second_);
}

std::ostream& operator<<(std::ostream& out, const DateTime& time) { return out << time.toString(); }

}  // namespace darezeva::util
