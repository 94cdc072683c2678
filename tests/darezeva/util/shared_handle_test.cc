/*
 * Tests handles that share an immutable representation, once with interning and once with a plain
 * shared pointer. Two small handle types take their hash from the caller, so collisions can be
 * staged at will. Both representations count reads of their fields in one global counter, which
 * shows at which stage an equality check was decided.
 */
#include "darezeva/util/shared_handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>

namespace darezeva::util {
namespace {

// A text whose hash is chosen by the test, so that equal hashes over different texts
// can be made; counts how often equality reads the fields.
int fieldReads = 0;

struct NameRep final : Interned<NameRep> {
  NameRep(std::int32_t hash, std::string n) : Interned(hash), name(std::move(n)) {}
  // The tuple refers to the member instead of copying it, so it must not outlive the
  // representation.
  std::tuple<const std::string&> fields() const noexcept {
    ++fieldReads;
    return {name};
  }
  const std::string name;
};

class Name : public SharedHandle<Name, NameRep> {
 public:
  static Name apply(const std::string& name, std::int32_t hash) {
    // The lookup key is a tuple of references like the one fields() returns, so a representation
    // already interned can be compared with it directly. The lambda builds a new one from the same
    // hash and name.
    return Name(intern(hash, std::tie(name), [&] { return new NameRep(hash, name); }));
  }
  const std::string& name() const noexcept { return rep_->name; }

 private:
  using SharedHandle::SharedHandle;
};

// The same, shared without interning: every apply makes a new instance.
struct PlainRep {
  PlainRep(std::int32_t h, std::string n) : hash(h), name(std::move(n)) {}
  std::int32_t hashCode() const noexcept { return hash; }
  std::tuple<const std::string&> fields() const noexcept {
    ++fieldReads;
    return {name};
  }
  const std::int32_t hash;
  const std::string name;
};

class Plain : public SharedHandle<Plain, PlainRep, std::shared_ptr<const PlainRep>> {
 public:
  static Plain apply(std::string name, std::int32_t hash) {
    return Plain(std::make_shared<const PlainRep>(hash, std::move(name)));
  }

 private:
  using SharedHandle::SharedHandle;
};

TEST(SharedHandle, InternedValuesAreOneInstancePerFields) {
  const Name a = Name::apply("a", 7);
  const Name again = Name::apply("a", 7);
  const Name other = Name::apply("b", 7);  // same hash, other fields
  EXPECT_TRUE(a.isSameInstance(again));
  EXPECT_FALSE(a.isSameInstance(other));
  EXPECT_EQ(other.name(), "b");
  EXPECT_EQ(a.hashCode(), 7);
  // Three applies leave two entries, because the second found the first one's.
  EXPECT_EQ(Name::internedCount(), 2u);
}

TEST(SharedHandle, EqualityTriesIdentityThenHashThenFields) {
  const Plain a = Plain::apply("a", 1);
  const Plain copy = a;
  const Plain twin = Plain::apply("a", 1);
  const Plain sameHash = Plain::apply("b", 1);
  const Plain otherHash = Plain::apply("a", 2);
  EXPECT_FALSE(a.isSameInstance(twin));

  // The counter is shared by both representations and keeps its value between tests, so it is
  // reset before measuring.
  fieldReads = 0;
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a == otherHash);  // hashes differ: fields never read
  EXPECT_EQ(fieldReads, 0);
  EXPECT_TRUE(a == twin);
  EXPECT_FALSE(a == sameHash);
  // Equal hashes on different instances force a look at the fields. The exact number of reads is
  // left open.
  EXPECT_GT(fieldReads, 0);
}

TEST(SharedHandle, HandlesAreKeysOfTheUnorderedContainersByTheirHash) {
  // The two equal handles collapse into one key, while b stays apart despite its equal hash.
  const std::unordered_set<Plain> keys = {Plain::apply("a", 1), Plain::apply("a", 1),
                                          Plain::apply("b", 1)};
  EXPECT_EQ(keys.size(), 2u);
  // The signed hash is widened as an unsigned 32-bit number: -1 gives 0xFFFFFFFF, without sign
  // extension into the upper half of a 64-bit size.
  EXPECT_EQ(std::hash<Plain>{}(Plain::apply("x", -1)), std::size_t{0xFFFFFFFFu});
  EXPECT_EQ(std::hash<Name>{}(Name::apply("n", 5)), std::size_t{5});
}

}  // namespace
}  // namespace darezeva::util
