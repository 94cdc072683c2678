/*
 * Turns the parsed entries of a mirror file into the mirror objects of the parameters, keeping
 * their order.
 */
#include "darezeva/internal/platform_mirror_conf_file.h"

#include "darezeva/paths/mirror.h"

namespace darezeva::internal {

std::vector<params::Mirror::Ptr> PlatformMirrorConfFile::mirrors() const {
  std::vector<params::Mirror::Ptr> out;
  for (const paths::Mirror& entry : paths::Mirror::parseConfFile(path(), optional())) {
    if (entry.type() == "maven") {
      out.push_back(params::MavenMirror::apply(entry.from(), entry.to()));
    } else {
      // Takes every type other than "maven", without testing the text again.
      out.push_back(params::TreeMirror::apply(entry.from(), entry.to()));
    }
  }
  return out;
}

}  // namespace darezeva::internal
