// Helpers of records whose fields are immutable values shared between copies: a copy that
// changes one field shares every other, and equality looks at identity before contents.
#pragma once

#include <memory>
#include <utility>

namespace darezeva::util {

// `value` moved into a shared immutable value.
template <class T>
std::shared_ptr<const T> shared(T value) {
  return std::make_shared<const T>(std::move(value));
}

// Equal values, the very same one included.
template <class T>
bool same(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  return a == b || *a == *b;
}

// The same keys with equal values, whatever the order of either map.
template <class Map>
bool sameMapEntries(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const auto found = b.find(key);
    if (found == b.end() || !(found->second == value)) return false;
  }
  return true;
}

// sameMapEntries of two shared maps, the very same one included.
template <class Map>
bool sameMaps(const std::shared_ptr<const Map>& a, const std::shared_ptr<const Map>& b) {
  return a == b || sameMapEntries(*a, *b);
}

}  // namespace darezeva::util
