/*
 * Answers four build-value queries from one shared, lazily loaded copy of an embedded properties
 * table. Whichever accessor runs first pays for the load; later calls return references into the
 * same object.
 */
#include "kelv/constants/build_info.h"

#include "kelv/constants/build_info_resource.h"

namespace kelv::constants {
namespace {

struct Values {
  std::optional<std::string> darezevaJvmIndexVersion, kelvBinPlatform, kelvDocUrl, kelvVersion;
};

const Values& values() {
  // Initialised once even when threads race, and never changed afterwards, so the accessors need
  // no lock of their own.
  static const Values v = [] {
    const BuildInfoTable t =
        loadBuildInfoResource("kelv/constants/BuildInfo.buildinfo.properties", std::nullopt);
    return Values{t.get("darezevaJvmIndexVersion"), t.get("kelvBinPlatform"), t.get("kelvDocUrl"),
                  t.get("kelvVersion")};
  }();
  return v;
}

}  // namespace

const std::optional<std::string>& BuildInfo::darezevaJvmIndexVersion() {
  return values().darezevaJvmIndexVersion;
}
const std::optional<std::string>& BuildInfo::kelvBinPlatform() { return values().kelvBinPlatform; }
const std::optional<std::string>& BuildInfo::kelvDocUrl() { return values().kelvDocUrl; }
const std::optional<std::string>& BuildInfo::kelvVersion() { return values().kelvVersion; }

}  // namespace kelv::constants
