/*
 * Serves two build values from one table that is loaded on the first call to either accessor and
 * kept for the rest of the program.
 */
#include "kelv/client/versions.h"

#include "kelv/constants/build_info_resource.h"

namespace kelv::client {
namespace {

struct Values {
  std::optional<std::string> darezevaJvmIndexVersion, jlineNativeVersion;
};

const Values& values() {
  // Concurrent first calls wait for a single load. If loading throws, nothing is stored and the
  // next call tries again.
  static const Values v = [] {
    const constants::BuildInfoTable t =
        constants::loadBuildInfoResource("kelv/client/Versions.buildinfo.properties",
                                         "Could not load resource Versions.buildinfo.properties");
    return Values{t.get("darezevaJvmIndexVersion"), t.get("jlineNativeVersion")};
  }();
  return v;
}

}  // namespace

const std::optional<std::string>& Versions::darezevaJvmIndexVersion() {
  return values().darezevaJvmIndexVersion;
}
const std::optional<std::string>& Versions::jlineNativeVersion() {
  return values().jlineNativeVersion;
}

}  // namespace kelv::client
