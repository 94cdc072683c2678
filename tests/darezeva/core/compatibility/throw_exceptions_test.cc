// The throw-exceptions switch is read once per process, so each case runs in a child
// process of this test binary, started with the property's value in its environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/compatibility/xml_parse_error.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "tests/support/child_tests.h"

namespace darezeva::core::compatibility {
namespace {

constexpr const char* kValueVariable = "DAREZEVA_TEST_THROW_EXCEPTIONS";

// Runs in the child: the property is set as the process starts (as the launcher sets "-D"
// properties), a successful tree parse does not fix the switch, the first failed one does,
// and a later change of the property changes nothing.
TEST(ThrowExceptionsInChild, IsReadAtTheFirstFailedParseAndThenFixed) {
  const char* value = std::getenv(kValueVariable);
  if (value == nullptr) GTEST_SKIP() << "runs only as the child of ThrowExceptions tests";
  auto& properties = platform::SystemProperties::global();
  ASSERT_TRUE(xmlParseDom("<ok/>").has_value());
  properties.set(kThrowExceptionsProperty, value);
  const bool on = platform::toLowerAscii(value) == "true";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (on) {
      EXPECT_THROW((void)xmlParseDom(""), XmlParseError);
    } else {
      const auto root = xmlParseDom("");
      ASSERT_FALSE(root.has_value());
      EXPECT_FALSE(root.error().empty());
    }
    EXPECT_EQ(throwExceptions(), on);
    // The switch was read at the first failure: flipping the property changes nothing.
    properties.set(kThrowExceptionsProperty, on ? "false" : "true");
  }
}

// Runs the child test with `value` in its environment; its output, and whether it passed.
std::pair<bool, std::string> runChild(const std::string& value) {
  const test_support::ChildRun run = test_support::runTestsInChild(
      "ThrowExceptionsInChild.*", {{std::string(kValueVariable), value}});
  return {run.status == 0, run.out + run.err};
}

TEST(ThrowExceptions, OnForTrueInAnyCaseOffForAnythingElse) {
  for (const std::string value : {"TRUE", "true", "tRuE", "false", "yes", "", " true"}) {
    SCOPED_TRACE("'" + value + "'");
    const auto [passed, output] = runChild(value);
    EXPECT_TRUE(passed) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("[  PASSED  ] 1 test."));
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("SKIPPED")));
  }
}

}  // namespace
}  // namespace darezeva::core::compatibility
