#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

bool listed(const Environment& env, const std::string& name, const std::string& value) {
  const auto all = env.all();
  return std::find(all.begin(), all.end(), std::pair(name, value)) != all.end();
}

TEST(Environment, MapEnvironmentDistinguishesEmptyFromUnset) {
  MapEnvironment env{{"EMPTY", ""}, {"X", "1"}};
  EXPECT_EQ(env.get("EMPTY"), "");
  EXPECT_FALSE(env.get("UNSET").has_value());
  env.set("Y", "2");
  env.remove("X");
  const std::vector<std::pair<std::string, std::string>> expected{{"EMPTY", ""}, {"Y", "2"}};
  EXPECT_EQ(env.all(), expected);
}

TEST(Environment, ProcessEnvironmentIsASnapshotOfTheRealOne) {
  // PATH is set in every test run (ctest passes the environment through).
  EXPECT_TRUE(Environment::process().get("PATH").has_value());
  EXPECT_FALSE(Environment::process().get("KELV_SURELY_UNSET_VARIABLE_0xdead").has_value());
}

TEST(Environment, LiveReadsTheVariablesAsTheyAreAtEachCall) {
  // Each test runs in a process of its own and this one starts no threads, so setting a
  // variable here races with nobody.
  constexpr const char* kName = "KELV_TEST_ENVIRONMENT_LIVE";
  ASSERT_EQ(::unsetenv(kName), 0);
  const Environment& live = Environment::live();
  EXPECT_EQ(live.get(kName), std::nullopt);
  (void)Environment::process();  // the snapshot, taken before the variable is set
  ASSERT_EQ(::setenv(kName, "a=b", 1), 0);
  EXPECT_EQ(live.get(kName), "a=b");
  EXPECT_TRUE(listed(live, kName, "a=b"));
  EXPECT_EQ(Environment::process().get(kName), std::nullopt);
  ASSERT_EQ(::setenv(kName, "", 1), 0);
  EXPECT_EQ(live.get(kName), "");
  ASSERT_EQ(::unsetenv(kName), 0);
  EXPECT_EQ(live.get(kName), std::nullopt);
  EXPECT_FALSE(listed(live, kName, ""));
}

TEST(Environment, LiveNeverFindsNamesThatCannotBeSet) {
  ASSERT_EQ(::setenv("KELV_TEST_ENVIRONMENT_A", "B=c", 1), 0);
  const Environment& live = Environment::live();
  EXPECT_EQ(live.get("KELV_TEST_ENVIRONMENT_A"), "B=c");
  for (const std::string& name : {std::string(), std::string("KELV_TEST_ENVIRONMENT_A=B"),
                                  std::string("KELV_TEST_ENVIRONMENT_A\0x", 25)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(live.get(name), std::nullopt);
  }
}

}  // namespace
}  // namespace platform
