#include "darezeva/util/persistent_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace darezeva::util {
namespace {

// Hashes that collide on purpose: the low bits only, or all 32 bits.
struct LowBitsHash {
  std::size_t operator()(int k) const { return static_cast<std::size_t>(k & 0x3ff); }
};
struct ConstantHash {
  std::size_t operator()(int) const { return 0x12345678u; }
};
struct SpreadHash {
  std::size_t operator()(int k) const {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(k) * 0x9E3779B1u);
  }
};

template <class Map>
std::map<int, int> contents(const Map& m) {
  std::map<int, int> out;
  m.forEach([&](int k, int v) { out.emplace(k, v); });
  return out;
}

// Random sets and erasures against std::map, keeping every version and checking that
// each still holds what it held when it was made.
template <class Hash>
void checkAgainstAModel(unsigned seed, int steps = 3000, unsigned keys = 1500) {
  using Map = PersistentMap<int, int, Hash>;
  std::mt19937 random(seed);
  std::vector<std::pair<Map, std::map<int, int>>> versions = {{Map(), {}}};
  for (int step = 0; step < steps; ++step) {
    auto [map, model] = versions.back();
    const int key = static_cast<int>(random() % keys);
    if (random() % 3 == 0) {
      map = map.erase(key);
      model.erase(key);
    } else {
      map = map.set(key, step);
      model[key] = step;
    }
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(map.contains(key), model.contains(key));
    versions.emplace_back(map, model);
  }
  for (const auto& [map, model] : versions) {
    ASSERT_EQ(contents(map), model);
    for (const auto& [k, v] : model) {
      ASSERT_NE(map.find(k), nullptr);
      ASSERT_EQ(*map.find(k), v);
    }
    ASSERT_EQ(map.find(-1), nullptr);
  }
}

TEST(PersistentMap, AgreesWithAMapAndKeepsOldVersions) { checkAgainstAModel<SpreadHash>(1); }
TEST(PersistentMap, AgreesWithAMapUnderSharedLowBits) { checkAgainstAModel<LowBitsHash>(2); }
TEST(PersistentMap, AgreesWithAMapWhenEveryHashCollides) {
  checkAgainstAModel<ConstantHash>(3, 600, 200);
}

// The entries in the order forEach visits them: equal for trees of one shape.
template <class Map>
std::vector<std::pair<int, int>> walked(const Map& m) {
  std::vector<std::pair<int, int>> out;
  m.forEach([&](int k, int v) { out.emplace_back(k, v); });
  return out;
}

// Batches of random sets (keys repeated within a batch among them) over random earlier
// versions: each gives what the sets one after the other give, in the same shape, and
// leaves the map it started from as it was.
template <class Hash>
void checkBatchesAgainstSingleSets(unsigned seed, int batches = 300, unsigned keys = 700) {
  using Map = PersistentMap<int, int, Hash>;
  std::mt19937 random(seed);
  std::vector<std::pair<Map, std::vector<std::pair<int, int>>>> versions = {{Map(), {}}};
  for (int round = 0; round < batches; ++round) {
    const auto& [start, before] = versions[random() % versions.size()];
    std::vector<std::pair<int, int>> batch(random() % 40);
    for (auto& [k, v] : batch) {
      k = static_cast<int>(random() % keys);
      v = static_cast<int>(random());
    }
    Map single = start;
    for (const auto& [k, v] : batch) single = single.set(k, v);
    const Map batched = start.setAll(batch);
    ASSERT_EQ(batched.size(), single.size());
    ASSERT_EQ(walked(batched), walked(single));
    ASSERT_EQ(walked(start), before);
    for (const auto& [k, v] : batch) {
      ASSERT_EQ(*batched.find(k), *single.find(k));
    }
    if (batch.empty()) {
      ASSERT_TRUE(batched.isSameInstance(start));
    }
    versions.emplace_back(batched, walked(batched));
  }
  for (const auto& [map, seen] : versions) {
    ASSERT_EQ(walked(map), seen);
  }
}

TEST(PersistentMap, SetAllGivesWhatSetsOneAfterTheOtherGive) {
  checkBatchesAgainstSingleSets<SpreadHash>(4);
}
TEST(PersistentMap, SetAllUnderSharedLowBits) { checkBatchesAgainstSingleSets<LowBitsHash>(5); }
TEST(PersistentMap, SetAllWhenEveryHashCollides) {
  checkBatchesAgainstSingleSets<ConstantHash>(6, 150, 60);
}

TEST(PersistentMap, UnchangedMapsShareTheirTree) {
  using Map = PersistentMap<std::string, int>;
  const Map empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.erase("a").isSameInstance(empty));
  const Map one = empty.set("a", 1);
  EXPECT_TRUE(one.erase("b").isSameInstance(one));
  EXPECT_FALSE(one.set("a", 2).isSameInstance(one));
  EXPECT_EQ(*one.set("a", 2).find("a"), 2);
  EXPECT_EQ(*one.find("a"), 1);
  EXPECT_TRUE(one.erase("a").empty());
  const Map copy = one;
  EXPECT_TRUE(copy.isSameInstance(one));
}

TEST(PersistentMap, ForEachStopsWhenTheCallbackSaysSo) {
  PersistentMap<int, int, SpreadHash> m;
  for (int i = 0; i < 100; ++i) m = m.set(i, i);
  int visited = 0;
  m.forEach([&](int, int) { return ++visited < 10; });
  EXPECT_EQ(visited, 10);
}

}  // namespace
}  // namespace darezeva::util
