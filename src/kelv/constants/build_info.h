// Build values of the launcher front end, read once from the embedded
// "kelv/constants/BuildInfo.buildinfo.properties". A value is absent when the text
// does not hold its key. Thread-safe: the first use initialises, others wait.
#pragma once

#include <optional>
#include <string>

namespace kelv::constants {

class BuildInfo {
 public:
  BuildInfo() = delete;
  static const std::optional<std::string>& darezevaJvmIndexVersion();
  static const std::optional<std::string>& kelvBinPlatform();
  static const std::optional<std::string>& kelvDocUrl();
  static const std::optional<std::string>& kelvVersion();
};

}  // namespace kelv::constants
