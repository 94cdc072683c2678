#include "tests/support/child_tests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "TEST_SUPPORT_CHILD_MARKER";

// Runs only as the child of the tests below: it echoes its environment's marker and
// fails when asked to.
TEST(ChildTestsInChild, EchoesTheMarker) {
  const char* marker = std::getenv(kMarker);
  if (marker == nullptr) GTEST_SKIP() << "runs only as a child";
  std::cerr << "marker=" << marker << "\n";
  EXPECT_NE(std::string(marker), "fail");
}

TEST(ChildTests, RunsTheFilteredTestsWithTheGivenEnvironment) {
  const ChildRun ok = runTestsInChild("ChildTestsInChild.*", {{kMarker, "hello"}});
  EXPECT_TRUE(ok.passed()) << ok.out << ok.err;
  EXPECT_EQ(ok.err, "marker=hello\n");

  const ChildRun failed = runTestsInChild("ChildTestsInChild.*", {{kMarker, "fail"}});
  EXPECT_NE(failed.status, 0);
  EXPECT_FALSE(failed.passed());

  // Without the marker the child skips, which does not count as passing.
  const ChildRun skipped = runTestsInChild("ChildTestsInChild.*", {}, {"TEST_SUPPORT_CHILD_"});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_FALSE(skipped.passed());

  const ChildRun none = runTestsInChild("NoSuchTest.*", {{kMarker, "x"}});
  EXPECT_FALSE(none.passed());
}

// A parent run as one shard of many, or writing a report, hands neither to its child: the
// child would run only its own share of the filtered tests (often none) and write over the
// parent's report.
TEST(ChildTests, TheChildRunsItsTestsWholeWhateverTheParentsRunSettings) {
  ScopedTempDir dir;
  const std::string report = dir.file("report.xml");
  struct Setting {
    const char* name;
    std::string value;
  };
  const Setting settings[] = {{"GTEST_TOTAL_SHARDS", "50"},
                              {"GTEST_SHARD_INDEX", "49"},
                              {"GTEST_OUTPUT", "xml:" + report}};
  for (const Setting& setting : settings) ASSERT_EQ(::setenv(setting.name, setting.value.c_str(), 1), 0);
  const ChildRun run = runTestsInChild("ChildTestsInChild.*", {{kMarker, "hello"}});
  for (const Setting& setting : settings) ::unsetenv(setting.name);
  EXPECT_TRUE(run.passed()) << run.out << run.err;
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace test_support
