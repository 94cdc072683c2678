// Build values of the daemon client, read once from the embedded
// "kelv/client/Versions.buildinfo.properties": the Java runtime index version and the
// terminal native library's version. Throws std::runtime_error
// "Could not load resource Versions.buildinfo.properties" if the program lacks it.
#pragma once

#include <optional>
#include <string>

namespace kelv::client {

class Versions {
 public:
  Versions() = delete;
  static const std::optional<std::string>& darezevaJvmIndexVersion();
  static const std::optional<std::string>& jlineNativeVersion();
};

}  // namespace kelv::client
