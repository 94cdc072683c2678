/*
 * Reads environment variables through one interface from three sources: a map the test fills, a
 * snapshot of a list of "NAME=value" entries, and the live process environment. In each of them
 * get() tells a variable set to the empty string from one that is not set, and all() lists the
 * pairs. A snapshot is expected in the order of the names, with the first value of a repeated
 * name. The process snapshot is taken before a variable is changed, so that it can be told apart
 * from the live view.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Goes through all() and not get(), so a test can check that the listing agrees with the single
// lookup.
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

TEST(Environment, ASnapshotHoldsTheFirstOfEachNameInTheOrderOfTheNames) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::vector<const char*> entries;
    Vars expected;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"sorted by name, whatever the order given",
       {"PATH=/bin", "HOME=/h", "A_B=1", "A=2"},
       {{"A", "2"}, {"A_B", "1"}, {"HOME", "/h"}, {"PATH", "/bin"}}},
      {"a repeated name keeps its first value",
       {"X=first", "Y=1", "X=second", "X=third"},
       {{"X", "first"}, {"Y", "1"}}},
      {"entries without '=' are left out, empty names and values kept",
       {"NOEQUALS", "=bare", "EMPTY=", "V=a=b"},
       {{"", "bare"}, {"EMPTY", ""}, {"V", "a=b"}}},
      {"bytes beyond ASCII sort after it",
       {"\xC3\xA9=e", "z=last ascii", "Z=upper"},
       {{"Z", "upper"}, {"z", "last ascii"}, {"\xC3\xA9", "e"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> entries = c.entries;
    // The list is ended by a null pointer, as environ is, which is how snapshotOf() can tell its
    // length from the pointer alone.
    entries.push_back(nullptr);
    const std::unique_ptr<Environment> env = Environment::snapshotOf(entries.data());
    EXPECT_EQ(env->all(), c.expected);
    for (const auto& [name, value] : c.expected) EXPECT_EQ(env->get(name), value) << name;
    // "A_" sorts between "A" and "A_B", and "X=first" is a whole entry. Both must be missed, so a
    // lookup has to compare the full name and not a prefix.
    for (const char* absent : {"NOEQUALS", "MISSING", "X=first", "A_"}) {
      if (std::none_of(c.expected.begin(), c.expected.end(),
                       [&](const auto& v) { return v.first == absent; })) {
        EXPECT_FALSE(env->get(absent).has_value()) << absent;
      }
    }
  }
}

TEST(Environment, ProcessEnvironmentAnswersForEveryVariableOfTheProcess) {
  const Environment& env = Environment::process();
  std::size_t count = 0;
  // The count goes up in the loop header, so entries skipped for having no '=' are counted too.
  // The listing leaves them out and merges repeated names, which is why it may be shorter than the
  // count.
  for (char** e = environ; *e != nullptr; ++e, ++count) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const char* value = ::getenv(entry.substr(0, eq).c_str());
    ASSERT_NE(value, nullptr) << entry;
    EXPECT_EQ(env.get(entry.substr(0, eq)), value) << entry;
  }
  const auto all = env.all();
  EXPECT_LE(all.size(), count);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST(Environment, LiveReadsTheVariablesAsTheyAreAtEachCall) {
  // Each test runs in a process of its own and this one starts no threads, so setting a
  // variable here races with nobody.
  constexpr const char* kName = "KELV_TEST_ENVIRONMENT_LIVE";
  ASSERT_EQ(::unsetenv(kName), 0);
  const Environment& live = Environment::live();
  EXPECT_EQ(live.get(kName), std::nullopt);
  (void)Environment::process();  // the snapshot, taken before the variable is set
  // The value holds an '=' itself, so the entry is "NAME=a=b" and has to be split at the first
  // one.
  ASSERT_EQ(::setenv(kName, "a=b", 1), 0);
  EXPECT_EQ(live.get(kName), "a=b");
  EXPECT_TRUE(listed(live, kName, "a=b"));
  // The snapshot was taken while the variable was unset and must not follow the change.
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
  // The stored entry ends in "_A=B=c", so comparing only the start of it with "_A=B" would wrongly
  // find "c". The last name is 23 characters, a NUL and an 'x', 25 in all; cut at the NUL it would
  // match the variable.
  for (const std::string& name : {std::string(), std::string("KELV_TEST_ENVIRONMENT_A=B"),
                                  std::string("KELV_TEST_ENVIRONMENT_A\0x", 25)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(live.get(name), std::nullopt);
  }
}

}  // namespace
}  // namespace platform
