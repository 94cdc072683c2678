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

// Transients over random earlier versions, two at a time from one start and their sets
// interleaved, each reading its own sets back as it goes: each gives what the sets one
// after the other give, and neither changes the start, the other or a map made before.
template <class Hash>
void checkTransientsAgainstSingleSets(unsigned seed, int rounds = 200, unsigned keys = 700) {
  using Map = PersistentMap<int, int, Hash>;
  std::mt19937 random(seed);
  std::vector<std::pair<Map, std::vector<std::pair<int, int>>>> versions = {{Map(), {}}};
  for (int round = 0; round < rounds; ++round) {
    const Map start = versions[random() % versions.size()].first;
    const std::vector<std::pair<int, int>> before = walked(start);
    typename Map::Transient first(start);
    typename Map::Transient second(start);
    Map firstSingle = start;
    Map secondSingle = start;
    const int sets = static_cast<int>(random() % 60);
    for (int i = 0; i < sets; ++i) {
      const bool toFirst = random() % 2 == 0;
      typename Map::Transient& transient = toFirst ? first : second;
      Map& single = toFirst ? firstSingle : secondSingle;
      const int key = static_cast<int>(random() % keys);
      const int value = static_cast<int>(random());
      ASSERT_EQ(transient.contains(key), single.contains(key));
      transient.set(key, value);
      single = single.set(key, value);
      ASSERT_EQ(transient.size(), single.size());
      ASSERT_EQ(*transient.find(key), value);
      const int probe = static_cast<int>(random() % keys);
      const int* found = transient.find(probe);
      const int* expected = single.find(probe);
      ASSERT_EQ(found == nullptr, expected == nullptr);
      if (found != nullptr) {
        ASSERT_EQ(*found, *expected);
      }
    }
    const Map firstMade = std::move(first).done();
    const Map secondMade = std::move(second).done();
    ASSERT_EQ(walked(firstMade), walked(firstSingle));
    ASSERT_EQ(walked(secondMade), walked(secondSingle));
    ASSERT_EQ(firstMade.size(), firstSingle.size());
    ASSERT_EQ(walked(start), before);
    versions.emplace_back(firstMade, walked(firstMade));
    versions.emplace_back(secondMade, walked(secondMade));
    // A map made by a transient, changed by plain sets afterwards, stays as it was.
    const Map later = firstMade.set(static_cast<int>(random() % keys), -1);
    versions.emplace_back(later, walked(later));
  }
  for (const auto& [map, seen] : versions) {
    ASSERT_EQ(walked(map), seen);
  }
}

TEST(PersistentMap, TransientsGiveWhatSetsOneAfterTheOtherGive) {
  checkTransientsAgainstSingleSets<SpreadHash>(7);
}
TEST(PersistentMap, TransientsUnderSharedLowBits) {
  checkTransientsAgainstSingleSets<LowBitsHash>(8);
}
TEST(PersistentMap, TransientsWhenEveryHashCollides) {
  checkTransientsAgainstSingleSets<ConstantHash>(9, 100, 60);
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
