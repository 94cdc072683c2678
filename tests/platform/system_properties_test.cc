#include "platform/system_properties.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/os.h"
#include "tests/support/concurrency.h"

namespace platform {
namespace {

TEST(SystemProperties, PlatformDefaultsFollowTheGivenEnvironment) {
  SystemProperties props;
  MapEnvironment env{{"HOME", "/tmp/some-home"}, {"USER", "tester"}};
  SystemProperties::fillPlatformDefaults(props, env);
  EXPECT_EQ(props.get("user.home"), "/tmp/some-home");
  EXPECT_EQ(props.get("user.name"), "tester");
  EXPECT_EQ(props.get("java.version"), "23.0.1");
  EXPECT_EQ(props.get("java.specification.version"), "23");
  EXPECT_EQ(props.get("os.name"), OsDescriptor::current().name);
  EXPECT_EQ(props.get("path.separator"), ":");
  EXPECT_FALSE(props.get("no.such.key").has_value());
  EXPECT_EQ(props.getOr("no.such.key", "dflt"), "dflt");
}

TEST(SystemProperties, SetRemoveAndEntriesInKeyOrder) {
  SystemProperties props;
  props.set("b", "2");
  props.set("a", "1");
  props.set("b", "3");
  props.set("c", "");
  props.remove("c");
  props.remove("absent");
  const std::vector<std::pair<std::string, std::string>> expected{{"a", "1"}, {"b", "3"}};
  EXPECT_EQ(props.entries(), expected);
}

TEST(SystemProperties, ConcurrentWritersAndReadersSeeWholeValues) {
  SystemProperties props;
  test_support::runConcurrently(8, [&props](int t) {
    for (int i = 0; i < 500; ++i) {
      props.set("k" + std::to_string(t), std::to_string(i));
      const auto v = props.get("k" + std::to_string((t + 1) % 8));
      if (v) {
        ASSERT_FALSE(v->empty());
      }
    }
  });
  for (int t = 0; t < 8; ++t) EXPECT_EQ(props.get("k" + std::to_string(t)), "499");
}

TEST(SystemProperties, GlobalTableHoldsTheFixedJavaVersion) {
  EXPECT_EQ(SystemProperties::global().get("java.version"), "23.0.1");
  EXPECT_TRUE(SystemProperties::global().get("user.dir").has_value());
}

TEST(OsDescriptor, ClassifiesNames) {
  const OsDescriptor win{"Windows 10", "amd64", "10.0"};
  const OsDescriptor mac{"Mac OS X", "aarch64", "14.1"};
  const OsDescriptor linux{"Linux", "amd64", "6.1"};
  EXPECT_TRUE(win.isWindows() && !win.isMac() && !win.isLinux());
  EXPECT_TRUE(mac.isMac() && !mac.isWindows());
  EXPECT_TRUE(linux.isLinux());
  EXPECT_TRUE(OsDescriptor::current().isLinux());
  EXPECT_FALSE(OsDescriptor::current().arch.empty());
}

}  // namespace
}  // namespace platform
