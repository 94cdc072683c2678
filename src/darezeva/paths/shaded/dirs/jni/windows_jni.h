// The known-folder lookup through the Windows native bridge, and the choice between it
// and the PowerShell lookup by the runtime version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/paths/shaded/dirs/impl/windows.h"

namespace darezeva::paths::shaded::dirs::jni {

// The two known-folder lookups.
enum class WindowsLookup { kPowerShell, kNativeBridge };

class WindowsJni final : public impl::Windows {
 public:
  // The bridge's answer for each identifier written in braces; its errors pass unchanged.
  [[nodiscard]] std::vector<std::optional<std::string>> winDirs(
      const std::vector<std::string>& guids) override;

  // Makes WindowsJni lookups.
  [[nodiscard]] static impl::WindowsFactory factory();

  // The lookup for a runtime version (absent counts as "0"): a leading "1." is dropped,
  // the number before the first "." is the major version; 22 or more (or a version that
  // is not a number) gives the PowerShell lookup, a smaller one the native bridge.
  [[nodiscard]] static WindowsLookup jdkAwareLookup(const std::optional<std::string>& javaVersion);
  // The factory of jdkAwareLookup for the global "java.version".
  [[nodiscard]] static impl::WindowsFactory getJdkAwareSupplier();
};

}  // namespace darezeva::paths::shaded::dirs::jni
