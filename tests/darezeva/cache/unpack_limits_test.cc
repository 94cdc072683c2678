#include "darezeva/cache/unpack_limits.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/environment.h"
#include "platform/system_properties.h"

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

}  // namespace
}  // namespace darezeva::cache
