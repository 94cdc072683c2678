/*
 * Checks ConcurrentMap as a plain map and under simultaneous use. The first test covers put, get,
 * replacement and iteration on one thread. The second has 16 threads writing and reading at once,
 * then counts the entries to show that no write was lost or doubled.
 */
#include "darezeva/util/concurrent_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/concurrency.h"

namespace darezeva::util {
namespace {

TEST(ConcurrentMap, GetsWhatWasPutAndReplaces) {
  ConcurrentMap<std::string, int> map;
  EXPECT_FALSE(map.get("a").has_value());
  map.put("a", 1);
  map.put("b", 2);
  map.put("a", 3);
  EXPECT_EQ(map.get("a"), 3);
  EXPECT_EQ(map.get("b"), 2);
  EXPECT_EQ(map.size(), 2u);
  // Collected into an ordered map so that the comparison does not depend on the order in which
  // forEach visits.
  std::map<std::string, int> seen;
  map.forEach([&](const std::string& k, int v) { seen.emplace(k, v); });
  EXPECT_EQ(seen, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
}

TEST(ConcurrentMap, ThreadsWriteAndReadAtOnce) {
  ConcurrentMap<int, int> map;
  test_support::runConcurrently(16, [&](int t) {
    for (int i = 0; i < 2000; ++i) {
      // Every thread writes the shared keys 0..499 with equal values and keys of its own.
      map.put(i % 500, (i % 500) * 2);
      // Thread t owns the 2000 keys from 10000 + 2000t, so thread 3 has 16000 to 17999 and no
      // range meets another or the shared keys.
      map.put(10000 + t * 2000 + i, t);
      const auto shared = map.get(i % 500);
      ASSERT_TRUE(shared.has_value());
      ASSERT_EQ(*shared, (i % 500) * 2);
    }
  });
  // 500 shared keys and 32000 private ones make 32500.
  EXPECT_EQ(map.size(), 500u + 16u * 2000u);
  EXPECT_EQ(map.get(10000 + 3 * 2000 + 7), 3);
}

}  // namespace
}  // namespace darezeva::util
