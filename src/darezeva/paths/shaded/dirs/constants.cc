/*
 * Maps a system's name to a family once, at construction, and answers from that. An unknown name
 * does not fail in the constructor; the error is raised only when family() is asked, while
 * familyOpt() stays empty.
 */
#include "darezeva/paths/shaded/dirs/constants.h"

#include <array>
#include <utility>

#include "platform/system_properties.h"
#include "platform/unicode.h"

namespace darezeva::paths::shaded::dirs {

OperatingSystem::OperatingSystem(std::string name) : name_(std::move(name)) {
  static constexpr std::array<std::pair<std::string_view, Family>, 8> kTests = {{
      {"linux", Family::kLinux},
      {"mac", Family::kMacOs},
      {"windows", Family::kWindows},
      {"bsd", Family::kBsd},
      {"sunos", Family::kSolaris},
      {"os/400", Family::kIbmi},
      {"os400", Family::kIbmi},
      {"aix", Family::kAix},
  }};
  const std::string lower = platform::toLowerCase(name_);
  for (const auto& [word, family] : kTests) {
    // The first match wins, and the words are lower case, so "Mac OS X" is searched as "mac os x".
    if (lower.find(word) != std::string::npos) {
      family_ = family;
      return;
    }
  }
}

Family OperatingSystem::family() const {
  if (!family_)
    throw UnsupportedOperatingSystemException("directories are not supported on " + name_);
  return *family_;
}

const OperatingSystem& Constants::current() {
  // Never freed, so the reference stays valid while static objects are destroyed at exit.
  static const auto* const os =
      new OperatingSystem(platform::SystemProperties::global().getOr("os.name", ""));
  return *os;
}

}  // namespace darezeva::paths::shaded::dirs
