/*
 * Checks the helpers that give plain structs the behaviour of records: hashing through their own
 * hash code, access to fields by position, and comparison field by field. Small structs defined
 * here stand in for real records, and each test drives the helpers through them. Errors for bad
 * positions are compared by message as well as by type.
 */
#include "platform/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tests/support/expect_error.h"

namespace platform {
namespace {

// The hash is set by hand and independent of the text, so a test can make unequal keys collide.
struct Key {
  std::int32_t hash;
  std::string text;
  std::int32_t hashCode() const noexcept { return hash; }
  bool operator==(const Key&) const = default;
};

TEST(HashCodeHash, IsTheHashCodeReadAsUnsigned32Bits) {
  // The 32-bit code must not be sign-extended: on a 64-bit platform -1 would otherwise become a
  // size_t with all 64 bits set instead of 0xFFFFFFFF.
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

// The arity and the argument list of productElementOf have to agree, and the order of those
// arguments decides which position names which field.
struct Pair {
  static constexpr std::string_view productPrefix() { return "Pair"; }
  static constexpr int productArity() { return 2; }
  ProductElement productElement(int n) const { return productElementOf(n, text, count); }
  std::string text;
  std::optional<std::int32_t> count;
};

struct Marker : RecordWithoutFields {
  std::string_view productPrefix() const { return "Marker"; }
};

TEST(RecordView, ElementsAreCopiesOfTheFieldsInFieldOrder) {
  const Pair p{"a", 3};
  EXPECT_EQ(std::any_cast<std::string>(p.productElement(0)), "a");
  EXPECT_EQ(std::any_cast<std::optional<std::int32_t>>(p.productElement(1)), 3);
  // An optional field is handed out as the optional itself, so asking for the bare integer fails
  // even though a value is present.
  EXPECT_THROW((void)std::any_cast<std::int32_t>(p.productElement(1)), std::bad_any_cast);
}

TEST(RecordView, PositionsOutsideTheFieldsRaiseWithTheirNumber) {
  const Pair p{"a", std::nullopt};
  const Marker m;
  // With two fields the valid positions are 0 and 1, so 2 is the first one past the end.
  for (int n : {2, -1, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_THROW_MESSAGE((void)p.productElement(n), std::out_of_range, std::to_string(n));
  }
  for (int n : {0, 1, -1}) {
    SCOPED_TRACE(n);
    EXPECT_THROW_MESSAGE((void)m.productElement(n), std::out_of_range, std::to_string(n));
  }
  EXPECT_EQ(m.productArity(), 0);
  EXPECT_THROW_MESSAGE(throwProductIndex(-7), std::out_of_range, "-7");
}

TEST(FieldList, SameFieldsComparesPairwiseInOrderAndStopsAtTheFirstDifference) {
  const Pair a{"a", 3};
  const Pair b{"A", 3};
  // std::tie holds references, so the pairs passed in must outlive the tuples; here they are
  // locals of the test.
  const auto fields = [](const Pair& p) { return std::tie(p.text, p.count); };
  std::vector<std::string> compared;
  // Texts compare without case here: a field's own notion of sameness.
  const auto same = [&](const auto& x, const auto& y) {
    // The generic lambda is instantiated once per field type, and the branch is picked at compile
    // time; tolower would not compile for the optional.
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
      compared.push_back("text");
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
               return std::tolower(c) == std::tolower(d);
             });
    } else {
      compared.push_back("count");
      return x == y;
    }
  };
  EXPECT_TRUE(sameFields(fields(a), fields(b), same));
  EXPECT_EQ(compared, (std::vector<std::string>{"text", "count"}));
  compared.clear();
  const Pair c{"b", 3};
  EXPECT_FALSE(sameFields(fields(a), fields(c), same));
  // "a" and "b" already differ, so the count is never looked at.
  EXPECT_EQ(compared, std::vector<std::string>{"text"});
  const Pair d{"a", std::nullopt};
  EXPECT_FALSE(sameFields(fields(a), fields(d), same));
}

}  // namespace
}  // namespace platform
