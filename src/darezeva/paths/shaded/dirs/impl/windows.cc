/*
 * Joins organization and application with a backslash and ignores the qualifier; when either is
 * empty the other is returned alone, so no stray separator appears.
 */
#include "darezeva/paths/shaded/dirs/impl/windows.h"

namespace darezeva::paths::shaded::dirs::impl {

std::string Windows::applicationPath(std::string_view, std::string_view organization,
                                     std::string_view application) {
  if (organization.empty()) return std::string(application);
  if (application.empty()) return std::string(organization);
  return std::string(organization) + "\\" + std::string(application);
}

}  // namespace darezeva::paths::shaded::dirs::impl
