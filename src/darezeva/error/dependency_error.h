// The failures of one dependency's resolution that the resolver hands back as values (the
// error side of a two-sided result) instead of raising them; the front end's error family
// extends them here.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace darezeva::error {

// An exception value that carries only its message, built completely by the constructor
// of the concrete error. Copies are cheap and never throw.
class DependencyError : public std::runtime_error {
 public:
  // The full name of the concrete error type, for example
  // "darezeva.error.VariantError.NoVariantFound".
  [[nodiscard]] virtual std::string_view typeName() const noexcept = 0;
  // The message, exactly as built.
  [[nodiscard]] std::string message() const { return what(); }
  // The type's full name, ": " and the message.
  [[nodiscard]] std::string toString() const;

 protected:
  explicit DependencyError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace darezeva::error
