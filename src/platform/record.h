// What every record shares beyond its printed form and hash recipe.
//
// The record view: a record names itself (`productPrefix()`, the name its printed form
// starts with), counts its fields (`productArity()`) and hands out field n, from 0, as a
// ProductElement (`productElement(n)`); any other n throws std::out_of_range whose
// message is n in decimal. A record with fixed fields writes
//
//   static constexpr std::string_view productPrefix() { return "Interval"; }
//   static constexpr int productArity() { return 2; }
//   ProductElement productElement(int n) const { return productElementOf(n, from_, to_); }
//
// and a record without fields (a case of a closed set) derives from RecordWithoutFields.
//
// The field list: a record with value fields keeps them in one aggregate (`Fields`, with
// its defaults as member initializers, set by one-line `withX` copies) and names them once,
// in declaration order, as `std::tie(f.a, f.b, ...)`. Equality walks that list with
// sameFields, the hash with hashOfFields (platform/hashing.h) and the printed form with
// printedFields (platform/printing.h), each field by an overload for its type, so that a field added to the list
// takes part in all three.
//
// The hash bridge: the unordered containers hash a record by its own hashCode().
#pragma once

#include <any>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

namespace platform {

// A field of a record as productElement hands it out: a copy of the field, read back
// with std::any_cast to the field's type.
using ProductElement = std::any;

// Throws the failure of a field position outside a record: std::out_of_range whose
// message is n in decimal.
[[noreturn]] inline void throwProductIndex(int n) { throw std::out_of_range(std::to_string(n)); }

// Field n of `fields` (listed in field order) as a ProductElement; throwProductIndex(n)
// when n is not a position among them.
template <class... Fields>
ProductElement productElementOf(int n, const Fields&... fields) {
  if (n < 0 || n >= static_cast<int>(sizeof...(Fields))) throwProductIndex(n);
  ProductElement out;
  int i = 0;
  ((i++ == n ? void(out = fields) : void()), ...);
  return out;
}

// Whether two field lists (std::tie of the same fields of two records) match pairwise
// under `same`, first to last, stopping at the first pair that does not.
template <class... Fields, class Same>
bool sameFields(const std::tuple<const Fields&...>& a, const std::tuple<const Fields&...>& b,
                Same&& same) {
  return std::apply(
      [&](const Fields&... x) {
        return std::apply([&](const Fields&... y) { return (same(x, y) && ...); }, b);
      },
      a);
}

// The record view of a record without fields: no elements, every position out of range.
struct RecordWithoutFields {
  static constexpr int productArity() noexcept { return 0; }
  [[noreturn]] static ProductElement productElement(int n) { throwProductIndex(n); }
  // No fields to tell apart, so the derived record's defaulted comparisons see only its own.
  friend constexpr bool operator==(const RecordWithoutFields&,
                                   const RecordWithoutFields&) noexcept = default;
  friend constexpr auto operator<=>(const RecordWithoutFields&,
                                    const RecordWithoutFields&) noexcept = default;
};

// A record whose hashCode() is its hash in the unordered containers.
template <class T>
concept HashCodeRecord = requires(const T& t) {
  { t.hashCode() } -> std::same_as<std::int32_t>;
};

// Hashes a record by its hashCode(), read as unsigned 32 bits.
struct HashCodeHash {
  template <HashCodeRecord T>
  std::size_t operator()(const T& value) const noexcept(noexcept(value.hashCode())) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(value.hashCode()));
  }
};

}  // namespace platform

// Every record with a hashCode() is a key of std::unordered_set/map without a hasher of
// its own.
namespace std {
template <platform::HashCodeRecord T>
struct hash<T> : platform::HashCodeHash {};
}  // namespace std
