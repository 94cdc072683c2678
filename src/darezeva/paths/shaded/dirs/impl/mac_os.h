// The application folder name of the macOS rule.
#pragma once

#include <string>
#include <string_view>

namespace darezeva::paths::shaded::dirs::impl {

class MacOs {
 public:
  MacOs() = delete;
  // The non-empty cleaned parts (blank runs made "-", no lower-casing) of qualifier,
  // organization and application, joined with "."; for an empty qualifier and
  // organization, the cleaned application alone.
  [[nodiscard]] static std::string applicationPath(std::string_view qualifier,
                                                   std::string_view organization,
                                                   std::string_view application);
};

}  // namespace darezeva::paths::shaded::dirs::impl
