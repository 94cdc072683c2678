// The value shapes of the launcher's command-line record: a flag, the leftover task arguments
// and a text map that keeps its keys in insertion order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::internal {

// An option that takes no value: true when it was given.
class Flag {
 public:
  Flag() noexcept = default;
  explicit Flag(bool value) noexcept : value_(value) {}
  bool value() const noexcept { return value_; }
  bool operator==(const Flag&) const = default;
  std::int32_t hashCode() const noexcept;
  std::string toString() const;  // "Flag(true)"

 private:
  bool value_ = false;
};

// The arguments that follow the options, in their order.
class Leftover {
 public:
  Leftover() = default;
  explicit Leftover(std::vector<std::string> value) : value_(std::move(value)) {}
  const std::vector<std::string>& value() const noexcept { return value_; }
  bool operator==(const Leftover&) const = default;
  std::int32_t hashCode() const noexcept;
  std::string toString() const;  // "Leftover(List(a, b))"

 private:
  std::vector<std::string> value_;
};

// Text keys to text values. Keys keep the position of their first insertion; a later value for
// the same key replaces the earlier one. Equality and hash ignore the order.
class TextMap {
 public:
  TextMap() = default;
  TextMap(std::initializer_list<std::pair<std::string, std::string>> entries);

  void put(std::string key, std::string value);
  std::optional<std::string> get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept {
    return entries_;
  }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  bool operator==(const TextMap& o) const;
  std::int32_t hashCode() const noexcept;
  std::string toString() const;  // "Map(a -> 1, b -> 2)"

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Hashes of the field shapes, as the record hashes mix them in.
std::int32_t textListHash(const std::vector<std::string>& list) noexcept;

}  // namespace kelv::internal
