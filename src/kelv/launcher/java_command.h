// The Java runtime the build tool runs on and the command line that starts it: the Java
// home of the configured runtime id (kept in the value cache under "java-home"), its
// "java" executable, the launcher's own executable, and the Java command line up to the
// class path, which the daemon start and the no-daemon run extend.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelv/constants/out_files.h"
#include "kelv/launcher/darezeva_client.h"
#include "kelv/launcher/kelv_config.h"

namespace platform {
class SystemProperties;
}

namespace kelv::launcher {

// What the Java command line depends on: the configuration context, the system
// properties and the resolver. Borrowed references.
struct JavaLaunchContext {
  const LauncherContext& config;
  const platform::SystemProperties& props;
  const DarezevaClient& resolver;
};

namespace KelvProcessLauncher {

// The value-cache key of a Java home: the runtime id, plus ":" and the index version
// when there is one.
std::string javaHomeCacheKey(const std::string& jvmId, const std::optional<std::string>& index);

// The Java home of the configured runtime id ("kelv-jvm-version", else the build's
// default), through the value cache (a looked-up home is stored made absolute against
// the working folder, without "." elements); absent only when there is no runtime id at
// all. For the id "system" with an empty home, the "java.home" property (when set and not
// empty) or else "JAVA_HOME". Raises the configuration reader's, the cache's and the
// resolver's errors unchanged.
std::optional<std::string> javaHome(const JavaLaunchContext& ctx, constants::OutFolderMode mode);

// The "java" executable of the Java home as an absolute path without "." elements
// ("java.exe" on Windows), or the bare "java" without a Java home. Its existence is not
// checked.
std::string javaExe(const JavaLaunchContext& ctx, constants::OutFolderMode mode);

// Whether "os.name" begins with "Windows".
bool isWin(const platform::SystemProperties& props);

// The absolute path of the running executable. Raises std::runtime_error "Failed to
// determine Kelv client executable path" with the lookup's error nested.
std::string getExecutablePath();

// Whether a property holds proxy credentials (its name ends in "proxyUser" or
// "proxyPassword"): its "-D" element must never be on a command line, where every
// user of the machine can read it.
bool isSecretProperty(std::string_view name);

// The Java command line up to the class path: the executable, "-D" elements for the
// "KELV_" properties, "-Dkelv.server_timeout=" when "KELV_SERVER_TIMEOUT_MILLIS" is set,
// "-Dfile.encoding=UTF-8", the "kelv-jvm-opts" values, "-cp" and the class path joined
// by ":". Elements are never split or quoted. The elements of "KELV_" properties that
// hold proxy credentials (isSecretProperty) are appended to `secrets` instead, for an
// argument file.
std::vector<std::string> kelvLaunchJvmCommand(const JavaLaunchContext& ctx,
                                              constants::OutFolderMode mode,
                                              const std::vector<std::string>& classPath,
                                              std::vector<std::string>& secrets);

}  // namespace KelvProcessLauncher
}  // namespace kelv::launcher
