/*
 * Checks how DateTime orders, prints and hashes its six integers. The fields are taken as they
 * are: month 13 or a negative second is accepted, since no calendar rules apply. One ascending
 * table serves as the reference for all comparisons.
 */
#include "darezeva/util/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "darezeva/core/versions.h"
#include "platform/utf16.h"

namespace darezeva::util {
namespace {

// Ascending: each field decides only where the fields before it are equal, and values
// are compared as signed integers without range checks.
const std::vector<DateTime>& ascending() {
  // The last row has the largest 32-bit year; comparing by subtraction would overflow against the
  // year -1. January 31 stands before February 1, so a larger day must not outweigh a smaller
  // month.
  static const std::vector<DateTime> kTimes = {
      DateTime(-1, 12, 31, 23, 59, 59),
      DateTime(0, 1, 1, 0, 0, 0),
      DateTime(2023, 12, 31, 23, 59, 59),
      DateTime(2024, 1, 1, 0, 0, 0),
      DateTime(2024, 1, 1, 0, 0, 1),
      DateTime(2024, 1, 1, 0, 1, 0),
      DateTime(2024, 1, 1, 1, 0, 0),
      DateTime(2024, 1, 31, 0, 0, 0),
      DateTime(2024, 2, 1, 0, 0, 0),
      DateTime(2024, 13, 0, 0, 0, 0),
      DateTime(std::numeric_limits<std::int32_t>::max(), 0, 0, 0, 0, 0),
  };
  return kTimes;
}

TEST(DateTime, OrdersFieldByFieldFromTheYear) {
  const auto& times = ascending();
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (std::size_t j = 0; j < times.size(); ++j) {
      SCOPED_TRACE(times[i].toString() + " vs " + times[j].toString());
      // The table position gives the expected answer for every ordered pair, including each value
      // with itself. The result must be exactly -1, 0 or 1, not merely have the right sign.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(times[i].compare(times[j]), expected);
      EXPECT_EQ(times[i].compareTo(times[j]), expected);
      EXPECT_EQ(times[i] == times[j], i == j);
    }
  }
  EXPECT_EQ(DateTime(2024, 1, 31, 0, 0, 0).compare(DateTime(2023, 12, 31, 23, 59, 59)), 1);
  EXPECT_EQ(DateTime(2024, 1, 31, 0, 0, 0).compare(DateTime(2024, 1, 31, 0, 0, 0)), 0);
}

TEST(DateTime, PrintedFormIsDecimalWithoutLeadingZeros) {
  EXPECT_EQ(DateTime(2024, 1, 31, 23, 59, 59).toString(), "DateTime(2024, 1, 31, 23, 59, 59)");
  EXPECT_EQ(DateTime(0, 0, 0, 0, 0, 0).toString(), "DateTime(0, 0, 0, 0, 0, 0)");
  EXPECT_EQ(DateTime(-5, 99, 1, 0, 7, -1).toString(), "DateTime(-5, 99, 1, 0, 7, -1)");
}

TEST(DateTime, HashIsTheRecordRecipeOverTheValues) {
  const DateTime t(2024, 1, 31, 23, 59, 59);
  // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined. Each value
  // is added after multiplying by 37, and a last multiplication follows with nothing added.
  std::uint32_t h = 17u + static_cast<std::uint32_t>(platform::textHash("DateTime"));
  for (std::int32_t v : {2024, 1, 31, 23, 59, 59}) h = 37u * h + static_cast<std::uint32_t>(v);
  EXPECT_EQ(t.hashCode(), static_cast<std::int32_t>(37u * h));
  EXPECT_EQ(t.hashCode(), DateTime(2024, 1, 31, 23, 59, 59).hashCode());
  // One second less lowers the running value by 1, and the last multiplication turns that into 37,
  // so these two hashes must differ.
  EXPECT_NE(t.hashCode(), DateTime(2024, 1, 31, 23, 59, 58).hashCode());
}

}  // namespace
}  // namespace darezeva::util
