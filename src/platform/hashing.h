// The hash recipes of the system's records, in wrapping 32-bit arithmetic.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/utf16.h"

namespace platform {

// Hash of a flag in the records' recipes.
constexpr std::int32_t hashBool(bool b) noexcept { return b ? 1231 : 1237; }

// textHash of an ASCII text, computed while compiling: the type names that recipes mix in
// are constants, hashed once rather than at every hash.
consteval std::int32_t asciiTextHash(std::string_view text) {
  std::uint32_t h = 0;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7f) throw "asciiTextHash takes ASCII texts only";
    h = 31u * h + static_cast<unsigned char>(c);
  }
  return static_cast<std::int32_t>(h);
}

// Hash of an absent optional value in every recipe: textHash("None").
constexpr std::int32_t noneHash() noexcept { return asciiTextHash("None"); }

// Hash of an object's identity (its address), for fields that records compare by
// identity: the same for the same object, unrelated to what the object holds, and
// different from one run to the next. A function object, so that argument-dependent
// lookup never draws it into an unqualified call of another function of that name.
struct IdentityHash {
  std::int32_t operator()(const void* object) const noexcept {
    return static_cast<std::int32_t>(std::hash<const void*>{}(object));
  }
};
inline constexpr IdentityHash identityHash{};

// The plain record hash: start from 17 + textHash(name); for each field
// h = 37 * h + fieldHash; the result is 37 * h.
class RecordHash {
 public:
  explicit RecordHash(std::string_view typeName) noexcept
      : h_(17u + static_cast<std::uint32_t>(textHash(typeName))) {}
  RecordHash& add(std::int32_t fieldHash) noexcept {
    h_ = 37u * h_ + static_cast<std::uint32_t>(fieldHash);
    return *this;
  }
  RecordHash& addText(std::string_view text) noexcept { return add(textHash(text)); }
  RecordHash& addBool(bool b) noexcept { return add(hashBool(b)); }
  std::int32_t result() const noexcept { return static_cast<std::int32_t>(37u * h_); }

 private:
  std::uint32_t h_;
};

// The record hash of `typeName` over a field list (std::tie of a record's fields, in
// declaration order), each field hashed by `fieldHash`.
template <class FieldList, class FieldHash>
std::int32_t hashOfFields(std::string_view typeName, const FieldList& fields,
                          FieldHash&& fieldHash) {
  return std::apply(
      [&](const auto&... field) {
        RecordHash hash(typeName);
        (hash.add(fieldHash(field)), ...);
        return hash.result();
      },
      fields);
}

// MurmurHash3 (32-bit, x86 variant) mixing steps, as used by the product and
// collection hashes of the records.
namespace murmur3 {

constexpr std::uint32_t rotl(std::uint32_t x, int r) noexcept { return (x << r) | (x >> (32 - r)); }

// Mixes one 32-bit value into the running hash, without the final scrambling.
constexpr std::uint32_t mixLast(std::uint32_t h, std::uint32_t k) noexcept {
  k *= 0xcc9e2d51u;
  k = rotl(k, 15);
  k *= 0x1b873593u;
  return h ^ k;
}

// Mixes one 32-bit value into the running hash.
constexpr std::uint32_t mix(std::uint32_t h, std::uint32_t k) noexcept {
  h = mixLast(h, k);
  h = rotl(h, 13);
  return h * 5u + 0xe6546b64u;
}

// Final avalanche.
constexpr std::uint32_t avalanche(std::uint32_t h) noexcept {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Finalises a hash over `length` mixed elements.
constexpr std::int32_t finalizeHash(std::uint32_t h, std::uint32_t length) noexcept {
  return static_cast<std::int32_t>(avalanche(h ^ length));
}

// The product hash built one element at a time: from `seed` (with a type name, that
// name's hash is mixed in first), each element hash mixed in order, then finalised with
// the element count. The count excludes the name.
class ProductHash {
 public:
  explicit ProductHash(std::uint32_t seed) noexcept : h_(seed) {}
  ProductHash(std::uint32_t seed, std::string_view typeName) noexcept
      : h_(mix(seed, static_cast<std::uint32_t>(textHash(typeName)))) {}
  ProductHash& add(std::int32_t elementHash) noexcept {
    h_ = mix(h_, static_cast<std::uint32_t>(elementHash));
    ++count_;
    return *this;
  }
  std::int32_t result() const noexcept { return finalizeHash(h_, count_); }

 private:
  std::uint32_t h_;
  std::uint32_t count_ = 0;
};

// The product hash of a record over the given element hashes. With a type name, this is
// the "seed, then type name, then fields" recipe.
inline std::int32_t productHash(std::uint32_t seed,
                                std::initializer_list<std::int32_t> elements) noexcept {
  ProductHash h(seed);
  for (std::int32_t e : elements) h.add(e);
  return h.result();
}

inline std::int32_t namedProductHash(std::uint32_t seed, std::string_view typeName,
                                     std::initializer_list<std::int32_t> elements) noexcept {
  ProductHash h(seed, typeName);
  for (std::int32_t e : elements) h.add(e);
  return h.result();
}

// The seed of the product hash of tuples and records.
inline constexpr std::uint32_t kProductSeed = 0xcafebabeu;

// The first step of the product hash of a record named `typeName`, from kProductSeed:
// mix(kProductSeed, textHash(typeName)), computed while compiling.
consteval std::uint32_t namedProductSeed(std::string_view typeName) {
  return mix(kProductSeed, static_cast<std::uint32_t>(asciiTextHash(typeName)));
}

// Hash of a pair: the product hash of the two-element tuple ("Tuple2" then both
// elements, from kProductSeed). The seeds of the wider tuple hashes used by the
// records are this recipe's first step precomputed: mix(kProductSeed, textHash("TupleN")).
constexpr std::int32_t pairHash(std::int32_t first, std::int32_t second) noexcept {
  constexpr std::uint32_t kSeed = namedProductSeed("Tuple2");
  return finalizeHash(
      mix(mix(kSeed, static_cast<std::uint32_t>(first)), static_cast<std::uint32_t>(second)), 2);
}

// Hash of a present optional value: the product hash of "Some" holding it, from
// kProductSeed. An absent one hashes as noneHash().
constexpr std::int32_t someHash(std::int32_t valueHash) noexcept {
  constexpr std::uint32_t kSeed = namedProductSeed("Some");
  return finalizeHash(mix(kSeed, static_cast<std::uint32_t>(valueHash)), 1);
}

// Hash of an optional text: someHash of its text hash when present, else noneHash().
inline std::int32_t optionalTextHash(const std::optional<std::string>& text) noexcept {
  return text ? someHash(textHash(*text)) : noneHash();
}

// Seed of the ordered sequence hash: textHash("Seq").
inline constexpr std::uint32_t kSeqSeed = 83007u;

// Order-dependent hash of a sequence, each element hashed by `elementHash`: the product
// hash of the element hashes from kSeqSeed, without a type name.
template <class Range, class ElementHash>
std::int32_t seqHash(const Range& elements, ElementHash&& elementHash) {
  ProductHash h(kSeqSeed);
  for (const auto& e : elements) h.add(elementHash(e));
  return h.result();
}

// Seeds of the order-independent collection hashes: textHash("Set"), textHash("Map").
inline constexpr std::uint32_t kSetSeed = 83010u;
inline constexpr std::uint32_t kMapSeed = 77116u;

// Order-independent hash of a collection: element hashes are accumulated by sum, xor
// and the product of (h | 1), then mixed into the seed and finalised with the count.
class UnorderedHash {
 public:
  UnorderedHash& add(std::int32_t elementHash) noexcept {
    const auto h = static_cast<std::uint32_t>(elementHash);
    sum_ += h;
    xor_ ^= h;
    product_ *= (h | 1u);
    ++count_;
    return *this;
  }
  std::int32_t result(std::uint32_t seed) const noexcept {
    std::uint32_t h = mix(seed, sum_);
    h = mix(h, xor_);
    h = mixLast(h, product_);
    return finalizeHash(h, count_);
  }

 private:
  std::uint32_t sum_ = 0;
  std::uint32_t xor_ = 0;
  std::uint32_t product_ = 1;
  std::uint32_t count_ = 0;
};

// The set hash over a range, each element hashed by `elementHash`.
template <class Range, class ElementHash>
std::int32_t setHash(const Range& elements, ElementHash&& elementHash) {
  UnorderedHash acc;
  for (const auto& e : elements) acc.add(elementHash(e));
  return acc.result(kSetSeed);
}

// The map hash over a range of (key, value) pairs: each entry hashes as pairHash of
// its key's and value's hashes.
template <class Range, class KeyHash, class ValueHash>
std::int32_t mapHash(const Range& entries, KeyHash&& keyHash, ValueHash&& valueHash) {
  UnorderedHash acc;
  for (const auto& [k, v] : entries) acc.add(pairHash(keyHash(k), valueHash(v)));
  return acc.result(kMapSeed);
}

}  // namespace murmur3
}  // namespace platform
