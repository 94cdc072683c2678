// The one check coordinate texts pass before they enter the model: no "/" and no "\".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "darezeva/util/either.h"

namespace darezeva::core {

// The assertion failure that the module and dependency factories raise for an invalid
// coordinate; its message is exactly the validation message.
class AssertionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Validation {
 public:
  Validation() = delete;

  // The text unchanged, or the message name + " " + value + " contains invalid '" + c
  // + "'" for the first rejected character c in the order "/", "\". Never throws
  // except for allocation failure.
  [[nodiscard]] static util::Either<std::string, std::string> validateCoordinate(
      std::string_view value, std::string_view name);

  // Returns normally when validateCoordinate accepts the text, else throws
  // AssertionError with its message. Allocates nothing when the text is valid.
  static void assertValid(std::string_view value, std::string_view name);
};

}  // namespace darezeva::core
