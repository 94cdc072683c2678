#include "platform/hashing.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(RecordHash, FollowsTheSeventeenThirtySevenRecipe) {
  // 37 * (37 * (17 + h("Tag")) + h("rc"))
  const std::uint32_t expected = 37u * (37u * (17u + static_cast<std::uint32_t>(textHash("Tag"))) +
                                        static_cast<std::uint32_t>(textHash("rc")));
  EXPECT_EQ(RecordHash("Tag").addText("rc").result(), static_cast<std::int32_t>(expected));
  EXPECT_EQ(RecordHash("X").result(), static_cast<std::int32_t>(37u * (17u + 'X')));
  EXPECT_EQ(hashBool(true), 1231);
  EXPECT_EQ(hashBool(false), 1237);
}

TEST(Murmur3, MixingMatchesTheReferenceSteps) {
  // The reference 32-bit x86 hash of one 4-byte block 0x00000000 with seed 0 is 0x2362F9DE.
  EXPECT_EQ(static_cast<std::uint32_t>(murmur3::finalizeHash(murmur3::mix(0, 0), 4)), 0x2362F9DEu);
  // productHash of nothing is the finalised seed.
  EXPECT_EQ(murmur3::productHash(7, {}), murmur3::finalizeHash(7, 0));
  EXPECT_NE(murmur3::productHash(1, {1, 2}), murmur3::productHash(1, {2, 1}));
  EXPECT_EQ(murmur3::namedProductHash(0xCAFEBABEu, "P", {1}),
            murmur3::finalizeHash(murmur3::mix(murmur3::mix(0xCAFEBABEu, 'P'), 1), 1));
}

}  // namespace
}  // namespace platform
