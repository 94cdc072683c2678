/*
 * Checks that a length of time is written as a whole number of one unit.
 */
#include "platform/duration_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(PrintedDuration, UsesTheLargestUnitThatHoldsTheLengthExactly) {
  // 25h is not a whole number of days, so it stays in hours, while zero fits each unit and takes
  // days. Both 1 and -1 take the singular.
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0 days"},           {24h, "1 day"},           {-48h, "-2 days"},
      {25h, "25 hours"},         {90min, "90 minutes"},    {1s, "1 second"},
      {10ms, "10 milliseconds"}, {-1us, "-1 microsecond"}, {1001ns, "1001 nanoseconds"},
  };
  for (const auto& [length, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(printedDuration(length), text);
  }
}

}  // namespace
}  // namespace platform
