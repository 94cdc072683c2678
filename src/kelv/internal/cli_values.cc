/*
 * Gives the command-line value shapes their hashes and printed forms, and the text map its lookup
 * and update. Flag and Leftover hash as products named after their class and print through a
 * RecordPrinter. TextMap is a vector of pairs searched from the front; entries enter it only
 * through put, which keeps its keys unique, and both get and equality rely on that.
 */
#include "kelv/internal/cli_values.h"

#include <algorithm>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/utf16.h"

namespace kelv::internal {
namespace {

namespace m3 = platform::murmur3;
using m3::kProductSeed;

std::int32_t textFieldHash(const std::string& s) noexcept { return platform::textHash(s); }

}  // namespace

std::int32_t Flag::hashCode() const noexcept {
  return m3::namedProductHash(kProductSeed, "Flag", {platform::hashBool(value_)});
}

std::string Flag::toString() const {
  return std::move(platform::RecordPrinter("Flag", platform::kLauncherSeparator).field(value_))
      .str();
}

std::int32_t Leftover::hashCode() const noexcept {
  return m3::namedProductHash(kProductSeed, "Leftover", {textListHash(value_)});
}

std::string Leftover::toString() const {
  return std::move(platform::RecordPrinter("Leftover", platform::kLauncherSeparator).field(value_))
      .str();
}

TextMap::TextMap(std::initializer_list<std::pair<std::string, std::string>> entries) {
  for (const auto& [k, v] : entries) put(k, v);
}

// Replaces in place, so after a=1, b=2 a put of a=3 leaves a first, as a=3, b=2. The constructor
// comes through here too, so a key repeated in its list ends with the last value.
void TextMap::put(std::string key, std::string value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<std::string> TextMap::get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool TextMap::operator==(const TextMap& o) const {
  // With equal sizes and unique keys on both sides, finding each entry of this map in the other is
  // enough; no reverse search is needed.
  if (entries_.size() != o.entries_.size()) return false;
  return std::all_of(entries_.begin(), entries_.end(), [&](const auto& e) {
    const auto other = o.get(e.first);
    return other && *other == e.second;
  });
}

// Order-independent: each entry hashes as the pair of its key's and value's hashes.
std::int32_t TextMap::hashCode() const noexcept {
  return m3::mapHash(entries_, textFieldHash, textFieldHash);
}

std::string TextMap::toString() const { return platform::printedMap(entries_); }

std::int32_t textListHash(const std::vector<std::string>& list) noexcept {
  return m3::seqHash(list, textFieldHash);
}

}  // namespace kelv::internal
