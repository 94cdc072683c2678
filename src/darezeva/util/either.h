// Two-sided results: exactly one of an error (the error side) or a value (the value
// side).
#pragma once

#include <expected>
#include <string>

#include "platform/printing.h"

namespace darezeva::util {

template <class E, class A>
using Either = std::expected<A, E>;

// "Left(error)" or "Right(value)", the sides in their printed forms.
template <class E, class A>
std::string printedEither(const Either<E, A>& either) {
  if (either) return "Right(" + platform::printed(*either) + ")";
  return "Left(" + platform::printed(either.error()) + ")";
}

}  // namespace darezeva::util
