#include "platform/lazy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace platform {
namespace {

TEST(OnceValue, ComputesOnceUnderConcurrentFirstUse) {
  for (int round = 0; round < 50; ++round) {
    OnceValue<std::string> value;
    std::atomic<int> computations{0};
    std::vector<const std::string*> seen(8);
    test_support::runConcurrently(8, [&](int t) {
      seen[t] = &value.get([&] {
        computations.fetch_add(1);
        return std::string("computed");
      });
    });
    ASSERT_EQ(computations.load(), 1);
    for (const std::string* s : seen) {
      ASSERT_EQ(s, seen[0]);
      ASSERT_EQ(*s, "computed");
    }
    EXPECT_TRUE(value.isComputed());
  }
}

TEST(RacyLazy, EveryReaderSeesOneCompleteValue) {
  for (int round = 0; round < 50; ++round) {
    RacyLazy<std::vector<int>> lazy;
    EXPECT_EQ(lazy.peek(), nullptr);
    std::vector<const std::vector<int>*> seen(8);
    test_support::runConcurrently(
        8, [&](int t) { seen[t] = &lazy.get([] { return std::vector<int>(100, 7); }); });
    for (const auto* v : seen) {
      ASSERT_EQ(v, seen[0]);  // the first stored value is kept for everyone
      ASSERT_EQ(v->size(), 100u);
    }
  }
}

TEST(OnceValue, CopiesStartEmpty) {
  OnceValue<int> a;
  EXPECT_EQ(a.get([] { return 1; }), 1);
  OnceValue<int> b(a);
  EXPECT_FALSE(b.isComputed());
  EXPECT_EQ(b.get([] { return 2; }), 2);
}

}  // namespace
}  // namespace platform
