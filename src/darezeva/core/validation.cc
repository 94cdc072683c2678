#include "darezeva/core/validation.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace darezeva::core {
namespace {

// Tried in this order; the first one present is reported.
constexpr std::array<char, 2> kRejected = {'/', '\\'};

// Nonzero when some byte of x equals the byte repeated in `pattern` (exact as to
// presence; the classic zero-byte test on x ^ pattern).
constexpr std::uint64_t hasByte(std::uint64_t x, std::uint64_t pattern) noexcept {
  const std::uint64_t v = x ^ pattern;
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// The first rejected character present in the text, or 0; "/" wins wherever it stands.
// Eight bytes per step: valid texts, the common case, pay one short linear scan.
char firstRejected(std::string_view value) noexcept {
  constexpr std::uint64_t kSlashes = 0x2F2F2F2F2F2F2F2Full;      // '/'
  constexpr std::uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5Cull;  // '\'
  static_assert(kRejected[0] == '/' && kRejected[1] == '\\');
  std::uint64_t slash = 0, backslash = 0;
  std::size_t i = 0;
  for (; i + 8 <= value.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, value.data() + i, 8);
    slash |= hasByte(x, kSlashes);
    backslash |= hasByte(x, kBackslashes);
  }
  for (; i < value.size(); ++i) {
    slash |= value[i] == '/';
    backslash |= value[i] == '\\';
  }
  if (slash != 0) return kRejected[0];
  if (backslash != 0) return kRejected[1];
  return 0;
}

std::string message(std::string_view value, std::string_view name, char c) {
  std::string out(name);
  out += ' ';
  out += value;
  out += " contains invalid '";
  out += c;
  out += '\'';
  return out;
}

}  // namespace

util::Either<std::string, std::string> Validation::validateCoordinate(std::string_view value,
                                                                      std::string_view name) {
  if (const char c = firstRejected(value)) return std::unexpected(message(value, name, c));
  return std::string(value);
}

void Validation::assertValid(std::string_view value, std::string_view name) {
  if (const char c = firstRejected(value)) throw AssertionError(message(value, name, c));
}

}  // namespace darezeva::core
