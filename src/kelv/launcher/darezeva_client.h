// The launcher's calls into the resolver: the proxy set-up, the daemon's class path and the
// Java home of a runtime id. All are reached through this interface, so the launcher runs
// whenever its value cache already holds their results; the build's own implementation is
// `DarezevaClient::process()`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelv::launcher {

class DarezevaClient {
 public:
  virtual ~DarezevaClient() = default;

  // Applies the proxy settings of the process once, before the first download.
  virtual void proxySetup() const = 0;

  // The daemon program's class path (local files, in resolution order).
  virtual std::vector<std::string> resolveKelvDaemon() const = 0;

  // The home folder of the Java runtime `jvmId`, from the runtime index of
  // `indexVersion` (the resolver's default when absent); downloads and unpacks it
  // when needed.
  virtual std::string resolveJavaHome(const std::string& jvmId,
                                      const std::optional<std::string>& indexVersion) const = 0;

  // The implementation of this build. The proxy set-up is the resolver's
  // (PlatformResolve::proxySetup), linked into the launcher: it runs at every start. The
  // class path and the Java home are resolveKelvDaemon (over the process environment) and
  // resolveJavaHome of darezeva_resolver.h, which run in the resolver library beside the
  // executable (darezeva_library.h): its first call loads that library with the resolver's
  // own libraries, and raises DarezevaLibraryError when it is missing or cannot be
  // trusted. The state the launcher holds for the resolver (the system properties, the
  // proxy authenticator, the calling thread's name) is handed over at each call.
  static const DarezevaClient& process();
};

}  // namespace kelv::launcher
