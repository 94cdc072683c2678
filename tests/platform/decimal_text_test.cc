#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform {
namespace {

TEST(FixedHalfUp, RoundsTheShortestDecimalHalfUp) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      // Ties on the shortest decimal round up, where the binary value would round down.
      {1.25, 1, "1.3"},
      {1280.0 / 1024.0, 1, "1.3"},
      {45.25, 1, "45.3"},
      {9.995, 2, "10.00"},
      {1.005, 2, "1.01"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {0.05, 1, "0.1"},
      // Below the tie the digits are cut.
      {1.24, 1, "1.2"},
      {0.04, 1, "0.0"},
      {0.0004, 2, "0.00"},
      {1e-300, 1, "0.0"},
      // A carry through every digit adds one.
      {99.96, 1, "100.0"},
      {999.95, 1, "1000.0"},
      {1023.9990234375, 1, "1024.0"},
      // Exact values, padded with zeros.
      {0.0, 2, "0.00"},
      {7.0, 1, "7.0"},
      {45.25, 2, "45.25"},
      {45.25, 4, "45.2500"},
      {123.456, 0, "123"},
      {123.456, -1, "123"},
      {1e21, 0, "1000000000000000000000"},
      {1e21, 1, "1000000000000000000000.0"},
      {12345678.9, 1, "12345678.9"},
      // Signs are kept, also on a value that rounds to zero; ties go away from zero.
      {-1.25, 1, "-1.3"},
      {-0.04, 1, "-0.0"},
      {-0.0, 1, "-0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.decimals));
    EXPECT_EQ(fixedHalfUp(c.value, c.decimals), c.text);
  }
}

TEST(FixedHalfUp, NamesValuesThatAreNotFinite) {
  EXPECT_EQ(fixedHalfUp(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
  EXPECT_EQ(fixedHalfUp(std::numeric_limits<double>::infinity(), 2), "Infinity");
  EXPECT_EQ(fixedHalfUp(-std::numeric_limits<double>::infinity(), 0), "-Infinity");
}

TEST(FixedHalfUp, WritesTheLargestDoubleInFull) {
  const std::string text = fixedHalfUp(std::numeric_limits<double>::max(), 1);
  EXPECT_EQ(text.size(), 311u);  // 309 digits, the point and one decimal
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(text.size() - 4), "00.0");
}

}  // namespace
}  // namespace platform
