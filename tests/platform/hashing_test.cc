#include "platform/hashing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

TEST(IdentityHash, IsTheAddressHashTruncated) {
  const int a = 0;
  const int b = 0;
  EXPECT_EQ(identityHash(&a), identityHash(&a));
  EXPECT_EQ(identityHash(&a), static_cast<std::int32_t>(std::hash<const void*>{}(&a)));
  EXPECT_NE(identityHash(&a), identityHash(&b));
  EXPECT_EQ(identityHash(nullptr), 0);
}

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

TEST(Murmur3, TupleSeedsArePrecomputedPairRecipe) {
  // The module and publication tuple seeds are mix(productSeed, textHash("TupleN")).
  EXPECT_EQ(murmur3::mix(murmur3::kProductSeed, static_cast<std::uint32_t>(textHash("Tuple3"))),
            0xF484B62Du);
  EXPECT_EQ(murmur3::mix(murmur3::kProductSeed, static_cast<std::uint32_t>(textHash("Tuple4"))),
            0xA40BA8D8u);
  EXPECT_EQ(
      murmur3::pairHash(3, 4),
      murmur3::finalizeHash(
          murmur3::mix(murmur3::mix(murmur3::mix(murmur3::kProductSeed,
                                                 static_cast<std::uint32_t>(textHash("Tuple2"))),
                                    3),
                       4),
          2));
  EXPECT_NE(murmur3::pairHash(3, 4), murmur3::pairHash(4, 3));
}

TEST(Murmur3, TheConstantNamesOfTheRecipesAreHashedWhileCompiling) {
  // Each holds only if its hash is a constant expression: no text is hashed at run time.
  static_assert(asciiTextHash("None") == 2433880);
  static_assert(noneHash() == asciiTextHash("None"));
  constexpr std::int32_t pair = murmur3::pairHash(3, 4);
  constexpr std::int32_t some = murmur3::someHash(42);
  constexpr std::uint32_t tuple2 = murmur3::namedProductSeed("Tuple2");
  // And the constants are the run-time recipes' values.
  const std::vector<std::pair<std::string, std::int32_t>> names = {
      {"None", asciiTextHash("None")},
      {"Some", asciiTextHash("Some")},
      {"Tuple2", asciiTextHash("Tuple2")},
      {"", asciiTextHash("")},
      {"ConfigurationBased", asciiTextHash("ConfigurationBased")}};
  for (const auto& [name, hash] : names) EXPECT_EQ(hash, textHash(name)) << name;
  EXPECT_EQ(tuple2,
            murmur3::mix(murmur3::kProductSeed, static_cast<std::uint32_t>(textHash("Tuple2"))));
  EXPECT_EQ(pair, murmur3::namedProductHash(murmur3::kProductSeed, "Tuple2", {3, 4}));
  EXPECT_EQ(some, murmur3::namedProductHash(murmur3::kProductSeed, "Some", {42}));
  for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 7}, {1 << 30, -99}}) {
    EXPECT_EQ(murmur3::pairHash(a, b),
              murmur3::namedProductHash(murmur3::kProductSeed, "Tuple2", {a, b}));
    EXPECT_EQ(murmur3::someHash(a), murmur3::namedProductHash(murmur3::kProductSeed, "Some", {a}));
  }
}

TEST(Murmur3, ProductHashBuiltStepByStepMatchesTheListForms) {
  murmur3::ProductHash named(murmur3::kProductSeed, "P");
  named.add(1).add(-2);
  EXPECT_EQ(named.result(), murmur3::namedProductHash(murmur3::kProductSeed, "P", {1, -2}));
  // The name is mixed in but not counted.
  EXPECT_EQ(
      named.result(),
      murmur3::finalizeHash(murmur3::mix(murmur3::mix(murmur3::mix(murmur3::kProductSeed, 'P'), 1),
                                         static_cast<std::uint32_t>(-2)),
                            2));
  EXPECT_EQ(murmur3::ProductHash(5).result(), murmur3::productHash(5, {}));
  EXPECT_EQ(murmur3::ProductHash(5).add(7).result(), murmur3::productHash(5, {7}));
}

TEST(Murmur3, OptionalValuesHashAsNoneOrSomeOfTheValue) {
  EXPECT_EQ(noneHash(), textHash("None"));
  EXPECT_EQ(
      murmur3::someHash(42),
      murmur3::finalizeHash(murmur3::mix(murmur3::mix(murmur3::kProductSeed,
                                                      static_cast<std::uint32_t>(textHash("Some"))),
                                         42),
                            1));
  EXPECT_NE(murmur3::someHash(noneHash()), noneHash());
}

TEST(Murmur3, SequenceHashFollowsTheOrder) {
  EXPECT_EQ(murmur3::kSeqSeed, static_cast<std::uint32_t>(textHash("Seq")));
  const auto id = [](int v) { return v; };
  EXPECT_EQ(murmur3::seqHash(std::vector<int>{}, id), murmur3::finalizeHash(murmur3::kSeqSeed, 0));
  EXPECT_EQ(murmur3::seqHash(std::vector<int>{3, 4}, id),
            murmur3::finalizeHash(murmur3::mix(murmur3::mix(murmur3::kSeqSeed, 3), 4), 2));
  EXPECT_NE(murmur3::seqHash(std::vector<int>{3, 4}, id),
            murmur3::seqHash(std::vector<int>{4, 3}, id));
  EXPECT_NE(murmur3::seqHash(std::vector<int>{3}, id),
            murmur3::seqHash(std::vector<int>{3, 0}, id));
  // Each element goes through the element hash.
  const std::vector<std::string> texts{"a", "bc"};
  EXPECT_EQ(murmur3::seqHash(texts, [](const std::string& t) { return textHash(t); }),
            murmur3::seqHash(std::vector<int>{textHash("a"), textHash("bc")}, id));
}

TEST(Murmur3, CollectionHashesIgnoreOrderButNotContent) {
  EXPECT_EQ(murmur3::kSetSeed, static_cast<std::uint32_t>(textHash("Set")));
  EXPECT_EQ(murmur3::kMapSeed, static_cast<std::uint32_t>(textHash("Map")));
  const auto id = [](int v) { return v; };
  const std::vector<int> abc{1, 2, 3}, cba{3, 2, 1}, abd{1, 2, 4}, ab{1, 2};
  EXPECT_EQ(murmur3::setHash(abc, id), murmur3::setHash(cba, id));
  EXPECT_NE(murmur3::setHash(abc, id), murmur3::setHash(abd, id));
  EXPECT_NE(murmur3::setHash(abc, id), murmur3::setHash(ab, id));
  // The empty set is the seed mixed with sum 0, xor 0 and product 1, finalised with 0.
  EXPECT_EQ(murmur3::setHash(std::vector<int>{}, id),
            murmur3::finalizeHash(
                murmur3::mixLast(murmur3::mix(murmur3::mix(murmur3::kSetSeed, 0), 0), 1), 0));
  // Sets and maps of the same hashes differ by their seeds.
  EXPECT_NE(murmur3::setHash(std::vector<int>{}, id),
            (murmur3::mapHash(std::vector<std::pair<int, int>>{}, id, id)));
  const std::vector<std::pair<int, int>> m1{{1, 10}, {2, 20}}, m2{{2, 20}, {1, 10}},
      swapped{{1, 20}, {2, 10}};
  EXPECT_EQ(murmur3::mapHash(m1, id, id), murmur3::mapHash(m2, id, id));
  EXPECT_NE(murmur3::mapHash(m1, id, id), murmur3::mapHash(swapped, id, id));
  // One entry: the unordered accumulation of its pair hash.
  const std::int32_t e = murmur3::pairHash(1, 10);
  EXPECT_EQ(murmur3::mapHash(std::vector<std::pair<int, int>>{{1, 10}}, id, id),
            murmur3::UnorderedHash().add(e).result(murmur3::kMapSeed));
}

}  // namespace
}  // namespace platform
