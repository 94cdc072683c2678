#include "platform/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

struct Key {
  std::int32_t hash;
  std::string text;
  std::int32_t hashCode() const noexcept { return hash; }
  bool operator==(const Key&) const = default;
};

TEST(HashCodeHash, IsTheHashCodeReadAsUnsigned32Bits) {
  EXPECT_EQ(HashCodeHash{}(Key{-1, ""}), std::size_t{0xFFFFFFFFu});
  EXPECT_EQ(HashCodeHash{}(Key{42, ""}), std::size_t{42});
  EXPECT_EQ(std::hash<Key>{}(Key{-2, "x"}), std::size_t{0xFFFFFFFEu});
}

TEST(HashCodeHash, RecordsAreUnorderedKeysWithoutAHasherOfTheirOwn) {
  std::unordered_map<Key, int> map;
  map[Key{1, "a"}] = 1;
  map[Key{1, "b"}] = 2;  // a colliding hash still tells the keys apart
  map[Key{1, "a"}] = 3;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(Key{1, "a"}), 3);
  EXPECT_EQ(map.at(Key{1, "b"}), 2);
}

}  // namespace
}  // namespace platform
