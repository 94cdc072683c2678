/*
 * Looks up Windows known folders through the native bridge, one call per identifier, and picks
 * between that and the PowerShell lookup by the runtime's version text.
 */
#include "darezeva/paths/shaded/dirs/jni/windows_jni.h"

#include <cstdint>

#include "darezeva/jniutils/windows_queries.h"
#include "darezeva/paths/shaded/dirs/impl/windows_power_shell.h"
#include "platform/system_properties.h"
#include "platform/text.h"

namespace darezeva::paths::shaded::dirs::jni {

std::vector<std::optional<std::string>> WindowsJni::winDirs(const std::vector<std::string>& guids) {
  std::vector<std::optional<std::string>> out;
  out.reserve(guids.size());
  for (const std::string& guid : guids) {
    out.emplace_back(jniutils::WindowsKnownFolders::knownFolderPath("{" + guid + "}"));
  }
  return out;
}

impl::WindowsFactory WindowsJni::factory() {
  return [] { return std::make_unique<WindowsJni>(); };
}

WindowsLookup WindowsJni::jdkAwareLookup(const std::optional<std::string>& javaVersion) {
  std::string_view version = javaVersion ? std::string_view(*javaVersion) : "0";
  // "1.8.0" becomes "8.0" and then 8, which gives the native bridge; "22.0.1" gives 22 and so
  // PowerShell. Without a dot, find returns npos and the whole text is parsed.
  if (version.starts_with("1.")) version.remove_prefix(2);
  const std::optional<std::int32_t> major =
      platform::parseDecimal<std::int32_t>(version.substr(0, version.find('.')));
  if (!major || *major >= 22) return WindowsLookup::kPowerShell;
  return WindowsLookup::kNativeBridge;
}

impl::WindowsFactory WindowsJni::getJdkAwareSupplier() {
  // The version is read now, so the returned factory keeps this choice if the property changes
  // later.
  return jdkAwareLookup(platform::SystemProperties::global().get("java.version")) ==
                 WindowsLookup::kPowerShell
             ? impl::WindowsDefault::factory()
             : factory();
}

}  // namespace darezeva::paths::shaded::dirs::jni
