/*
 * Serves the build values from one table that the first accessor call loads and later calls share.
 * The accessors return references into that table, so callers get no copies.
 */
#include "kelv/util/build_info.h"

#include "kelv/constants/build_info_resource.h"

namespace kelv::util {
namespace {

// Filled by position in values(): the field order here must match the order of the get() calls
// there.
struct Values {
  std::optional<std::string> kelvBinPlatform, kelvVersion, languageVersion,
      workerLanguageVersion212, workerLanguageVersion213;
};

const Values& values() {
  // Initialized once, even with concurrent first calls; if loading throws, the next call tries
  // again.
  static const Values v = [] {
    const constants::BuildInfoTable t =
        constants::loadBuildInfoResource("kelv/util/BuildInfo.buildinfo.properties",
                                         "Could not load resource BuildInfo.buildinfo.properties");
    return Values{t.get("kelvBinPlatform"), t.get("kelvVersion"), t.get("languageVersion"),
                  t.get("workerLanguageVersion212"), t.get("workerLanguageVersion213")};
  }();
  return v;
}

}  // namespace

const std::optional<std::string>& BuildInfo::kelvBinPlatform() { return values().kelvBinPlatform; }
const std::optional<std::string>& BuildInfo::kelvVersion() { return values().kelvVersion; }
const std::optional<std::string>& BuildInfo::languageVersion() { return values().languageVersion; }
const std::optional<std::string>& BuildInfo::workerLanguageVersion212() {
  return values().workerLanguageVersion212;
}
const std::optional<std::string>& BuildInfo::workerLanguageVersion213() {
  return values().workerLanguageVersion213;
}

}  // namespace kelv::util
