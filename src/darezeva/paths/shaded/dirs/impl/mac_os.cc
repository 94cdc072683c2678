/*
 * Cleans the three name parts and joins those that are left with dots, keeping their case.
 */
#include "darezeva/paths/shaded/dirs/impl/mac_os.h"

#include "darezeva/paths/shaded/dirs/impl/util.h"

namespace darezeva::paths::shaded::dirs::impl {

std::string MacOs::applicationPath(std::string_view qualifier, std::string_view organization,
                                   std::string_view application) {
  std::string out;
  for (std::string_view part : {qualifier, organization, application}) {
    const std::string cleaned = Util::trimLowercaseReplaceWhitespace(part, "-", false);
    // Tested after cleaning, so a part of blanks alone adds no dot: "org", " " and "My App" give
    // "org.My-App".
    if (cleaned.empty()) continue;
    if (!out.empty()) out += '.';
    out += cleaned;
  }
  return out;
}

}  // namespace darezeva::paths::shaded::dirs::impl
