#include "darezeva/core/validation.h"

#include <array>

namespace darezeva::core {
namespace {

// Tried in this order; the first one present is reported.
constexpr std::array<char, 2> kRejected = {'/', '\\'};

// The first rejected character present in the text, or 0.
char firstRejected(std::string_view value) noexcept {
  for (char c : kRejected) {
    if (value.find(c) != std::string_view::npos) return c;
  }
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

std::expected<std::string, std::string> Validation::validateCoordinate(std::string_view value,
                                                                       std::string_view name) {
  if (const char c = firstRejected(value)) return std::unexpected(message(value, name, c));
  return std::string(value);
}

void Validation::assertValid(std::string_view value, std::string_view name) {
  if (const char c = firstRejected(value)) throw AssertionError(message(value, name, c));
}

}  // namespace darezeva::core
