// Whether the resolver's conflict messages may carry terminal colour sequences.
#pragma once

#include "platform/environment.h"

namespace darezeva::core::compatibility {

// No when "INSIDE_EMACS" is set (any value); else yes for "DAREZEVA_PROGRESS" of "true",
// "enable" or "1" and no for "false", "disable" or "0" (lower-cased with
// language-neutral rules, not trimmed); otherwise yes exactly when "DAREZEVA_NO_TERM" is
// not set. Whether a stream is a terminal does not matter. Reads `env` at every call and
// keeps nothing; callable from any thread.
[[nodiscard]] bool coloredOutput(
    const platform::Environment& env = platform::Environment::process());

}  // namespace darezeva::core::compatibility
