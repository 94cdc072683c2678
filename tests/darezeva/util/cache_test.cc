/*
 * Checks InternMap, which keeps one shared instance per distinct value for as long as some handle
 * owns it. An intern call supplies a hash, a predicate that recognises the value and a factory
 * that runs only on a miss. When the last InternPtr goes, the entry leaves the map, so size()
 * doubles as a count of live values. The tests cover hits, collisions, release, growth and
 * threads.
 */
#include "darezeva/util/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace darezeva::util {
namespace {

// The hash comes from the caller instead of being computed from the text, which lets the tests
// force collisions. The text is const because lookups match on it.
struct TextRep final : Interned<TextRep> {
  TextRep(std::int32_t hash, std::string t) : Interned(hash), text(std::move(t)) {}
  const std::string text;
};

struct Fixture {
  InternMap<TextRep> map;
  // A plain int, so the helper below fits a single thread only; the racing test calls map.intern
  // directly.
  int made = 0;

  InternPtr<TextRep> intern(const std::string& text, std::int32_t hash) {
    return Cache::cacheMethod(
        map, hash, [&](const TextRep& r) { return r.text == text; },
        [&] {
          ++made;
          return new TextRep(hash, text);
        });
  }
};

TEST(InternMap, HitReturnsTheLiveInstanceWithoutBuilding) {
  Fixture f;
  const auto a = f.intern("a", 1);
  const auto again = f.intern("a", 1);
  EXPECT_EQ(a.get(), again.get());
  EXPECT_EQ(f.made, 1);
  EXPECT_EQ(f.map.size(), 1u);
}

TEST(InternMap, EqualHashesWithDifferentFieldsStayDistinct) {
  Fixture f;
  // Both values use hash 7, so only the predicate on the text can tell them apart.
  const auto a = f.intern("a", 7);
  const auto b = f.intern("b", 7);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b->text, "b");
  EXPECT_EQ(f.intern("a", 7).get(), a.get());
  EXPECT_EQ(f.intern("b", 7).get(), b.get());
  EXPECT_EQ(f.map.size(), 2u);
}

TEST(InternMap, ReleasedEntriesLeaveTheMapAndReinterningBuildsAgain) {
  Fixture f;
  {
    auto a = f.intern("a", 1);
    auto copy = a;  // a second owner keeps it alive
    a = InternPtr<TextRep>();
    EXPECT_EQ(f.map.size(), 1u);
    // The temporary handle returned here dies at the end of the statement, and the entry survives
    // because copy still owns it.
    EXPECT_EQ(f.intern("a", 1).get(), copy.get());
  }
  EXPECT_EQ(f.map.size(), 0u);
  const auto fresh = f.intern("a", 1);
  EXPECT_EQ(fresh->text, "a");
  // One build inside the block and one after it; the second lookup in the block was a hit.
  EXPECT_EQ(f.made, 2);
  EXPECT_EQ(f.map.size(), 1u);
}

TEST(InternMap, GrowthAndRemovalKeepEveryLiveEntryReachable) {
  // Clustered hashes (many equal, many neighbours) fill long probe runs; releasing in
  // an interleaved order exercises the backward shifts of removal across wrap-arounds.
  Fixture f;
  constexpr int kCount = 2000;
  std::vector<InternPtr<TextRep>> held;
  // With 61 hashes for 2000 values, each hash is shared by 32 or 33 entries.
  for (int i = 0; i < kCount; ++i) held.push_back(f.intern("v" + std::to_string(i), i % 61));
  EXPECT_EQ(f.map.size(), static_cast<std::size_t>(kCount));
  // Each pass drops more handles, and clearing an empty one again does no harm. Only indices not
  // divisible by 2, 3 or 5 survive, which is 534 of the 2000.
  for (int step : {3, 2, 5}) {
    for (int i = 0; i < kCount; i += step) held[i] = InternPtr<TextRep>();
    for (int i = 0; i < kCount; ++i) {
      SCOPED_TRACE(i);
      // Interning a released value would build it anew and spoil the count of builds.
      if (!held[i]) continue;
      const int madeBefore = f.made;
      EXPECT_EQ(f.intern("v" + std::to_string(i), i % 61).get(), held[i].get());
      EXPECT_EQ(f.made, madeBefore);
    }
  }
  std::size_t live = 0;
  for (const auto& h : held) live += h ? 1 : 0;
  EXPECT_EQ(f.map.size(), live);
  held.clear();
  EXPECT_EQ(f.map.size(), 0u);
}

TEST(InternMap, HandlesMoveWithoutCounting) {
  Fixture f;
  auto a = f.intern("a", 1);
  const TextRep* raw = a.get();
  InternPtr<TextRep> moved = std::move(a);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
  EXPECT_EQ(moved.get(), raw);
  // An assignment that released the old value before taking the new one would drop the last owner
  // here.
  moved = moved;  // self-assignment keeps the value alive
  EXPECT_EQ(f.intern("a", 1).get(), raw);
  EXPECT_EQ(f.made, 1);
}

TEST(InternMap, RacingThreadsShareOneInstanceAndChurnLeavesNothing) {
  Fixture f;
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  const auto held = f.intern("held", 42);
  std::atomic<bool> differs{false};
  test_support::runConcurrently(kThreads, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      // The held value is always found.
      if (f.map
              .intern(
                  42, [](const TextRep& r) { return r.text == "held"; },
                  [] { return new TextRep(42, "held"); })
              .get() != held.get()) {
        differs = true;
      }
      // Values made and dropped at once race the removal path with the probes.
      const std::string text = "churn" + std::to_string((i + t) % 5);
      const std::int32_t hash = (i + t) % 5;
      auto p = f.map.intern(
          hash, [&](const TextRep& r) { return r.text == text; },
          [&] { return new TextRep(hash, text); });
      if (p->text != text) differs = true;
    }
  });
  EXPECT_FALSE(differs.load());
  // Each p is dropped at the end of its round, so only the held value remains.
  EXPECT_EQ(f.map.size(), 1u);
}

}  // namespace
}  // namespace darezeva::util
