// Checksum values and the parser of checksum content: a raw binary digest, or a
// hexadecimal value found in the lines of a checksum file in one of the usual layouts
// (a bare value, a value in groups of digits, a value followed by a file name, or
// "ALGORITHM (name) = value").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::cache {

// A non-negative integer of any size, as checksums are compared: the letter case of a
// hexadecimal text and its leading zeros do not matter.
class ChecksumValue {
 public:
  // The unsigned big-endian number of `bytes` (zero for no bytes).
  [[nodiscard]] static ChecksumValue fromBytes(std::string_view bytes);

  // Lower-case hexadecimal without leading zeros ("0" for zero).
  [[nodiscard]] const std::string& hex() const noexcept { return hex_; }

  friend bool operator==(const ChecksumValue&, const ChecksumValue&) = default;

 private:
  friend struct CacheChecksum;
  explicit ChecksumValue(std::string hex);
  std::string hex_;
};

struct CacheChecksum {
  // The expected value held by checksum content: exactly 16 or 20 bytes are a raw
  // digest; anything else is read as UTF-8 text (malformed sequences replaced) split
  // into lines at "\r\n", "\n" and "\r", and searched with parseChecksumLine, then
  // parseChecksumAlternative. Nothing when no value is recognised.
  [[nodiscard]] static std::optional<ChecksumValue> parseRawChecksum(std::string_view content);

  // Each line lower-cased with every blank (space, tab, line feed, vertical tab, form
  // feed, carriage return) removed is a candidate, in order.
  [[nodiscard]] static std::optional<ChecksumValue> parseChecksumLine(
      std::span<const std::string> lines);
  // First every blank-separated token of every lower-cased line, line by line; then, for
  // each line, the concatenation of its tokens made only of hexadecimal digits.
  [[nodiscard]] static std::optional<ChecksumValue> parseChecksumAlternative(
      std::span<const std::string> lines);
  // The value of the first candidate made only of decimal digits (any the Unicode
  // database classes as one, with its digit value) and "a" to "f", 32, 40, 64 or 128
  // UTF-16 units long, read as a hexadecimal number.
  [[nodiscard]] static std::optional<ChecksumValue> findChecksum(
      std::span<const std::string> candidates);

  // The checksum types of `checksums` without the empty entries and repeated types,
  // first occurrences kept in order.
  [[nodiscard]] static std::vector<std::string> actualChecksums(
      std::span<const std::optional<std::string>> checksums);
};

}  // namespace darezeva::cache
