/*
 * Loads the embedded build table on first use and hands out references to the cached values, which
 * both accessors take from one function-local static.
 */
#include "kelv/client/build_info.h"

#include "kelv/constants/build_info_resource.h"

namespace kelv::client {
namespace {

struct Values {
  std::optional<std::string> defaultJvmId, kelvVersion;
};

const Values& values() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const Values v = [] {
    const constants::BuildInfoTable t = constants::loadBuildInfoResource(
        "kelv/client/BuildInfo.buildinfo.properties", std::nullopt);
    return Values{t.get("defaultJvmId"), t.get("kelvVersion")};
  }();
  return v;
}

}  // namespace

const std::optional<std::string>& BuildInfo::defaultJvmId() { return values().defaultJvmId; }
const std::optional<std::string>& BuildInfo::kelvVersion() { return values().kelvVersion; }

}  // namespace kelv::client
