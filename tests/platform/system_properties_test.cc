/*
 * Checks a table of named string properties, from plain set, get and remove to defaults drawn from
 * an environment and values computed on demand. Most tests build a table of their own, so they do
 * not affect each other; one reads the process-wide table. Two tests run eight threads against one
 * table, to show that a deferred value is computed once and that readers never get a half-written
 * value. The last test classifies operating system names and expects to run on Linux.
 */
#include "platform/system_properties.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>

#include "platform/environment.h"
#include "platform/os.h"
#include "tests/support/concurrency.h"

namespace platform {
namespace {

TEST(SystemProperties, PlatformDefaultsFollowTheGivenEnvironment) {
  SystemProperties props;
  // The environment is passed in as a map, so the expected home and user do not depend on who runs
  // the test.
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
  // An empty value is set first, so the removal is tried on a key that is present; removing an
  // absent key must simply do nothing.
  props.set("c", "");
  props.remove("c");
  props.remove("absent");
  const std::vector<std::pair<std::string, std::string>> expected{{"a", "1"}, {"b", "3"}};
  EXPECT_EQ(props.entries(), expected);
}

TEST(SystemProperties, ADeferredValueIsComputedOnceWhenItsKeyIsFirstRead) {
  SystemProperties props;
  int computed = 0;
  props.set("a", "1");
  // The counter is captured by reference and shows exactly when the computation runs, which the
  // returned value alone could not.
  props.setDeferred("lazy", [&computed] {
    ++computed;
    return std::string("value");
  });
  // The filter sees only the key, so a listing can leave out a deferred entry without computing
  // it; the counter still reads 0 afterwards.
  const auto notLazy = [](std::string_view key) { return key != "lazy"; };
  const std::vector<std::pair<std::string, std::string>> others{{"a", "1"}};
  EXPECT_EQ(props.entries(notLazy), others);
  EXPECT_EQ(computed, 0);
  EXPECT_EQ(props.get("lazy"), "value");
  EXPECT_EQ(props.getOr("lazy", "fallback"), "value");
  const std::vector<std::pair<std::string, std::string>> all{{"a", "1"}, {"lazy", "value"}};
  EXPECT_EQ(props.entries(), all);
  EXPECT_EQ(computed, 1);

  // Listing takes a deferred value like a read; set and remove replace it unread.
  props.setDeferred("b", [&computed] {
    ++computed;
    return std::string("2");
  });
  const std::vector<std::pair<std::string, std::string>> withB{
      {"a", "1"}, {"b", "2"}, {"lazy", "value"}};
  EXPECT_EQ(props.entries(), withB);
  EXPECT_EQ(computed, 2);
  // The first round overwrites the pending value and the second removes it. Either way the
  // computation must be dropped, so the counter stays at the 2 reached above.
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced);
    props.setDeferred("c", [&computed] {
      ++computed;
      return std::string("never");
    });
    if (replaced) {
      props.set("c", "3");
      EXPECT_EQ(props.get("c"), "3");
    } else {
      props.remove("c");
      EXPECT_FALSE(props.get("c").has_value());
    }
    EXPECT_EQ(computed, 2);
  }
  props.set("d", "4");
  // Deferring also works over a value already set: the old "4" is gone and the read gives the
  // computed one.
  props.setDeferred("d", [] { return std::string("later"); });
  EXPECT_EQ(props.get("d"), "later");
}

TEST(SystemProperties, ConcurrentFirstReadersOfADeferredValueComputeItOnce) {
  SystemProperties props;
  // Atomic, so that a table which wrongly ran the computation in two threads would show as a count
  // above 1 rather than as a data race on the counter.
  std::atomic<int> computed{0};
  props.setDeferred("lazy", [&computed] {
    ++computed;
    return std::string("value");
  });
  const std::vector<std::pair<std::string, std::string>> listed{{"lazy", "value"}};
  // Even threads read the key and odd ones list the table, so both ways of taking a deferred value
  // compete for the first read.
  test_support::runConcurrently(8, [&props, &listed](int t) {
    if (t % 2 == 0) {
      ASSERT_EQ(props.get("lazy"), "value");
    } else {
      ASSERT_EQ(props.entries(), listed);
    }
  });
  EXPECT_EQ(computed.load(), 1);
}

TEST(SystemProperties, WithoutUserTheNameComesFromThePasswordDatabase) {
  SystemProperties props;
  // USER is present but empty, which must count the same as not being set.
  SystemProperties::fillPlatformDefaults(props, MapEnvironment{{"HOME", "/h"}, {"USER", ""}});
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(props.get("user.name"), std::string(entry->pw_name));
  EXPECT_EQ(props.get("user.home"), "/h");
}

TEST(SystemProperties, ConcurrentWritersAndReadersSeeWholeValues) {
  SystemProperties props;
  test_support::runConcurrently(8, [&props](int t) {
    for (int i = 0; i < 500; ++i) {
      props.set("k" + std::to_string(t), std::to_string(i));
      // Each thread reads its neighbour's key, with thread 7 wrapping round to key 0. That
      // neighbour may not have written yet, so a missing value is allowed but an empty one is not.
      const auto v = props.get("k" + std::to_string((t + 1) % 8));
      if (v) {
        ASSERT_FALSE(v->empty());
      }
    }
  });
  // Each key has a single writer, so its last write, 499, must be the one that remains.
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
