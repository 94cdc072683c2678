// Build values of the launcher's utilities (the usage header's version), read once from
// the embedded "kelv/util/BuildInfo.buildinfo.properties". Throws std::runtime_error
// "Could not load resource BuildInfo.buildinfo.properties" if the program lacks it.
#pragma once

#include <optional>
#include <string>

namespace kelv::util {

class BuildInfo {
 public:
  BuildInfo() = delete;
  static const std::optional<std::string>& kelvBinPlatform();
  static const std::optional<std::string>& kelvVersion();
  static const std::optional<std::string>& languageVersion();
  static const std::optional<std::string>& workerLanguageVersion212();
  static const std::optional<std::string>& workerLanguageVersion213();
};

}  // namespace kelv::util
