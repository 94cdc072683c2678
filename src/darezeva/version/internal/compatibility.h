// Character tests on single UTF-16 code units, by Unicode general category.
#pragma once

#include "platform/unicode.h"

namespace darezeva::version::internal {

struct Compatibility {
  struct RichChar {
    // Lu, Ll, Lt, Lm or Lo; a surrogate unit is never a letter.
    static bool letter(char16_t unit) noexcept { return platform::isLetter(unit); }
    // A letter or a decimal digit (Nd).
    static bool letterOrDigit(char16_t unit) noexcept { return platform::isLetterOrDigit(unit); }
  };
};

}  // namespace darezeva::version::internal
