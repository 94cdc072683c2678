// The Windows known-folder lookup: the paths of folders that only the operating system
// knows, by their identifiers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::paths::shaded::dirs::impl {

class Windows {
 public:
  virtual ~Windows() = default;

  // One answer per identifier (a GUID of 36 characters without braces), in order: the
  // folder's path, the empty text when the system cannot resolve it, or nothing when the
  // lookup's output ended early. Raises what the lookup raises.
  [[nodiscard]] virtual std::vector<std::optional<std::string>> winDirs(
      const std::vector<std::string>& guids) = 0;

  // The application folder name of the Windows rule: organization and application,
  // those not empty, joined with "\"; for an empty organization, the application
  // unchanged (blanks included).
  [[nodiscard]] static std::string applicationPath(std::string_view qualifier,
                                                   std::string_view organization,
                                                   std::string_view application);
};

// Makes a fresh lookup each time it is called.
using WindowsFactory = std::function<std::unique_ptr<Windows>()>;

}  // namespace darezeva::paths::shaded::dirs::impl
