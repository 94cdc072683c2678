/*
 * Turns a duration into text, with fixed words for the three special kinds and the platform's
 * printer for finite lengths.
 */
#include "darezeva/cache/duration.h"

#include "platform/duration_text.h"

namespace darezeva::cache {

std::string Duration::toString() const {
  switch (kind_) {
    case Kind::Inf:
      return "Duration.Inf";
    case Kind::MinusInf:
      return "Duration.MinusInf";
    case Kind::Undefined:
      return "Duration.Undefined";
    case Kind::Finite:
      break;
  }
  // Only finite durations get here; the other kinds carry a zero length without meaning.
  return platform::printedDuration(length_);
}

std::ostream& operator<<(std::ostream& out, const Duration& duration) {
  return out << duration.toString();
}

}  // namespace darezeva::cache
