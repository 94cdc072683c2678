#include "darezeva/core/validation.h"

#include <array>

namespace darezeva::core {
namespace {

// Tried in this order; the first one present is reported.
constexpr std::array<char, 2> kRejected = {'/', '\\'};

// The first rejected character present in the text, or 0; "/" wins wherever it stands.
// One pass: coordinate texts are short, so this beats one search per character.
char firstRejected(std::string_view value) noexcept {
  char found = 0;
  for (char c : value) {
    if (c == kRejected[0]) return c;
    if (c == kRejected[1]) found = c;
  }
  return found;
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

std::expected<std::string, std::string> Validation::validateCoordinate(std::string_view value,
                                                                       std::string_view name) {
  if (const char c = firstRejected(value)) return std::unexpected(message(value, name, c));
  return std::string(value);
}

void Validation::assertValid(std::string_view value, std::string_view name) {
  if (const char c = firstRejected(value)) throw AssertionError(message(value, name, c));
}

}  // namespace darezeva::core
