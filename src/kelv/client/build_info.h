// Build values of the daemon client, read once from the embedded
// "kelv/client/BuildInfo.buildinfo.properties": the default Java runtime id and the
// launcher's version. Thread-safe: the first use initialises, others wait.
#pragma once

#include <optional>
#include <string>

namespace kelv::client {

class BuildInfo {
 public:
  BuildInfo() = delete;
  static const std::optional<std::string>& defaultJvmId();
  static const std::optional<std::string>& kelvVersion();
};

}  // namespace kelv::client
