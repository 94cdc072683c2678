// The launcher's calls into the resolver: the daemon's class path and the Java home of a
// runtime id. Both are reached through this interface, so the launcher runs whenever
// its value cache already holds their results; the build's own implementation is
// `DarezevaClient::process()`.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::launcher {

// Raised when this build cannot compute a value the launcher needs.
class ResolverUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

  // The implementation of this build. It finds the runtime installed on the system (the
  // id "system", and the system half of "system|" chains, through the resolver's Java
  // home lookup); the class path and managed runtimes are not part of it yet: both raise
  // ResolverUnavailableError naming the value cache entry that would have made them
  // unnecessary. The proxy set-up is the resolver's (PlatformResolve::proxySetup). The
  // lookup's own errors (no system runtime found) reach the caller unchanged.
  static const DarezevaClient& process();
};

}  // namespace kelv::launcher
