/*
 * Settles from three environment variables, the first decisive one winning, whether output may be
 * coloured.
 */
#include "darezeva/core/compatibility/colored_output.h"

#include "platform/unicode.h"

namespace darezeva::core::compatibility {

bool coloredOutput(const platform::Environment& env) {
  if (env.get("INSIDE_EMACS")) return false;
  if (const auto progress = env.get("DAREZEVA_PROGRESS")) {
    const std::string value = platform::toLowerCase(*progress);
    if (value == "true" || value == "enable" || value == "1") return true;
    if (value == "false" || value == "disable" || value == "0") return false;
  }
  // An unrecognised value such as "yes" also ends here, as if unset.
  return !env.get("DAREZEVA_NO_TERM");
}

}  // namespace darezeva::core::compatibility
