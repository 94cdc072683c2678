// What every record shares beyond its printed form and hash recipe: the bridge that lets
// the unordered containers hash a record by its own hashCode().
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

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
