// The system clock's zone, which a process works out once: the cases run in children
// started with the environment each case needs.
#include "darezeva/cache/zoned_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "tests/support/child_tests.h"

namespace darezeva::cache {
namespace {

constexpr const char* kExpected = "ZONED_CLOCK_TEST_EXPECTED";

// The zone the case expects, given by the parent; none outside a child.
const char* expectedZone() { return std::getenv(kExpected); }

TEST(ZonedClockInChild, TheZoneIsWorkedOutOnceForTheProcess) {
  if (expectedZone() == nullptr) GTEST_SKIP() << "runs only as a child";
  const ZonedClock first = ZonedClock::systemDefaultZone();
  EXPECT_EQ(first.zone(), expectedZone());
  EXPECT_EQ(first.toString(), std::string("SystemClock[") + expectedZone() + "]");
  // A zone named later is not the process's: the clocks made afterwards keep the first.
  ::setenv("TZ", "Pacific/Chatham", 1);
  const ZonedClock second = ZonedClock::systemDefaultZone();
  EXPECT_EQ(second.zone(), expectedZone());
  EXPECT_EQ(second, first);
  EXPECT_EQ(second.hashCode(), first.hashCode());
  EXPECT_GT(second.millis(), 0);
}

// The zone of the link /etc/localtime, as the system is set now, else "UTC".
std::string systemZone() {
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", error).string();
  const std::size_t at = target.find("zoneinfo/");
  if (error || at == std::string::npos || at + 9 == target.size()) return "UTC";
  return target.substr(at + 9);
}

TEST(ZonedClock, TheProcessZoneComesFromTzElseFromTheSystem) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string zone;
  };
  const Case cases[] = {
      {"a named zone", {{"TZ", "Asia/Kolkata"}}, "Asia/Kolkata"},
      {"a named zone after a colon", {{"TZ", ":Europe/Paris"}}, "Europe/Paris"},
      {"an empty TZ", {{"TZ", ""}}, systemZone()},
      {"a colon alone", {{"TZ", ":"}}, systemZone()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    env[kExpected] = c.zone;
    const auto run =
        test_support::runTestsInChild("ZonedClockInChild.TheZoneIsWorkedOutOnceForTheProcess", env);
    EXPECT_TRUE(run.passed()) << run.out << run.err;
  }
  // Without TZ at all, the system's zone.
  const auto run = test_support::runTestsInChild(
      "ZonedClockInChild.TheZoneIsWorkedOutOnceForTheProcess", {{kExpected, systemZone()}}, {"TZ"});
  EXPECT_TRUE(run.passed()) << run.out << run.err;
}

}  // namespace
}  // namespace darezeva::cache
