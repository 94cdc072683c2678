// Which profiles of a project are active.
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {

// Decides one profile by the first rule that applies: the user's entry for its id, then its
// default flag, then its activation conditions. profiles0 runs this test over a whole project.
bool Resolution::profileIsActive0(const Profile& profile, const PropertyMap& properties,
                                  const Activation::Os& osInfo,
                                  const std::optional<version::Version>& jdkVersion0,
                                  const std::optional<UserActivations>& userActivations) {
  if (userActivations) {
    // With user activations, being active by default counts for nothing.
    if (const auto found = userActivations->find(profile.id()); found != userActivations->end()) {
      // The entry is final both ways: false keeps the profile off even where its conditions would
      // hold.
      return found->second;
    }
  } else if (profile.activeByDefault().value_or(false)) {
    // Reached only when userActivations is nullopt; an empty map already disables this shortcut.
    return true;
  }
  return profile.activation().isActive(properties, osInfo, jdkVersion0);
}

// Returns copies in declaration order. Each profile is judged alone, so one activated by its
// conditions does not switch off those active by default.
std::vector<Profile> Resolution::profiles0(const Project& project, const PropertyMap& properties,
                                           const Activation::Os& osInfo,
                                           const std::optional<version::Version>& jdkVersion0,
                                           const std::optional<UserActivations>& userActivations) {
  std::vector<Profile> active;
  for (const Profile& profile : project.profiles()) {
    if (profileIsActive0(profile, properties, osInfo, jdkVersion0, userActivations)) {
      active.push_back(profile);
    }
  }
  return active;
}

}  // namespace darezeva::core
