#include "tests/support/child_tests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace test_support {
namespace {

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

}  // namespace
}  // namespace test_support
