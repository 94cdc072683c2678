/*
 * Checks how the unpacking limits are read from settings and how a budget enforces them. Limits
 * come from the environment, then system properties, then built-in defaults, each limit settled on
 * its own. A budget then counts entries and bytes as unpacking proceeds, and throws UnpackError
 * once either limit would be passed.
 */
#include "darezeva/cache/unpack_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "darezeva/cache/unpack_error.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "tests/support/expect_error.h"

namespace darezeva::cache {
namespace {

TEST(UnpackLimits, EnvironmentComesFirstThenThePropertyThenTheDefault) {
  struct Case {
    const char* name;
    platform::MapEnvironment env;
    std::vector<std::pair<std::string, std::string>> props;
    UnpackLimits expected;
    std::string warnings;
  };
  // In the last case the byte limit falls from the environment's 0 to the property's 12, while the
  // entry limit finds both " 9" and "1e6" unusable and ends at the default. Warnings are compared
  // as exact text, so their order matters too.
  const std::vector<Case> cases = {
      {"defaults", {}, {}, {}, ""},
      {"environment",
       {{"DAREZEVA_UNPACK_MAX_BYTES", "1000"}, {"DAREZEVA_UNPACK_MAX_ENTRIES", "7"}},
       {{"darezeva.unpack.max-bytes", "5"}, {"darezeva.unpack.max-entries", "5"}},
       {1000, 7},
       ""},
      {"properties",
       {},
       {{"darezeva.unpack.max-bytes", "5"}, {"darezeva.unpack.max-entries", "6"}},
       {5, 6},
       ""},
      {"unusable values are reported and skipped",
       {{"DAREZEVA_UNPACK_MAX_BYTES", "0"}, {"DAREZEVA_UNPACK_MAX_ENTRIES", " 9"}},
       {{"darezeva.unpack.max-bytes", "12"}, {"darezeva.unpack.max-entries", "1e6"}},
       {12, UnpackLimits::kDefaultMaxEntries},
       "Ignoring DAREZEVA_UNPACK_MAX_BYTES=0: not a positive whole number\n"
       "Ignoring DAREZEVA_UNPACK_MAX_ENTRIES= 9: not a positive whole number\n"
       "Ignoring darezeva.unpack.max-entries=1e6: not a positive whole number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SystemProperties props;
    for (const auto& [key, value] : c.props) props.set(key, value);
    std::ostringstream warnings;
    EXPECT_EQ(UnpackLimits::fromSettings(c.env, props, warnings), c.expected);
    EXPECT_EQ(warnings.str(), c.warnings);
  }
}

// reachData takes the entry's running total, not an increment: 40 declared and 40 reached cost 40.
// The second entry costs 30, the greater of 10 and 30, making 70.
TEST(UnpackBudget, AnEntryCostsWhatItDeclaresOrWhatItsDataReachesWhicheverIsMore) {
  UnpackBudget budget(UnpackLimits{100, 3});
  budget.startEntry(40);  // declared, and its data stays within
  budget.reachData(40);
  budget.startEntry(10);  // declared 10, yet its data reaches 30
  budget.reachData(30);
  EXPECT_EQ(budget.bytes(), 70);
  budget.startEntry(std::nullopt);  // declares nothing: only its data counts
  budget.reachData(30);
  EXPECT_EQ(budget.bytes(), 100);
  // Reaching exactly 100 was accepted; one byte more is not.
  EXPECT_THROW_MESSAGE(budget.reachData(31), UnpackError, "Maximum output size limit reached");
  // Three entries have been started, so a fourth is refused even though it declares no bytes.
  EXPECT_THROW_MESSAGE(budget.startEntry(0), UnpackError, "Maximum entry count limit reached");
}

TEST(UnpackBudget, AHugeDeclaredSizeFailsWithoutWrappingAround) {
  UnpackBudget budget(UnpackLimits{});
  budget.startEntry(1000);
  // Adding 1000 to the largest 64-bit value would overflow, and a wrapped negative sum would slip
  // under the limit. The refused entry must also leave the count at 1000.
  EXPECT_THROW_MESSAGE(budget.startEntry(std::numeric_limits<std::int64_t>::max()), UnpackError,
                       "Maximum output size limit reached");
  EXPECT_EQ(budget.bytes(), 1000);
}

}  // namespace
}  // namespace darezeva::cache
