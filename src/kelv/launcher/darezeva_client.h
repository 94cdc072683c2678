// The launcher's calls into the resolver: the daemon's class path and the Java home of a
// runtime id. Both are reached through this interface, so the launcher runs whenever
// its value cache already holds their results; the build's own implementation is
// `DarezevaClient::process()`.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/maven/maven_repository.h"
#include "platform/environment.h"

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

  // The implementation of this build: the daemon's class path through the resolver
  // (resolveKelvDaemon below, over the process environment), and the runtime installed on
  // the system (the id "system", and the system half of "system|" chains, through the
  // resolver's Java home lookup). Managed runtimes are not part of it yet: they raise
  // ResolverUnavailableError naming the value cache entry that would have made them
  // unnecessary. The proxy set-up is the resolver's (PlatformResolve::proxySetup). The
  // lookup's own errors (no system runtime found) reach the caller unchanged.
  static const DarezevaClient& process();
};

// The repositories of the daemon's resolution: the local test repositories of `env`,
// then the resolver's default repositories. Raises as localTestRepositories.
[[nodiscard]] std::vector<std::shared_ptr<const darezeva::core::Repository>> daemonRepositories(
    const platform::Environment& env);

// The daemon program's class path: com.quenfol:kelv-runner-daemon_3 at the launcher's
// version resolved over the local test repositories of `env` and then the default
// repositories, with a file cache of the defaults that shows its progress on standard
// error, and its artifacts' local files in resolution order. Blocks until done, the work
// running on the process-wide general-purpose pool. Raises std::invalid_argument for a
// bad "KELV_LOCAL_TEST_REPO" before resolving anything, and std::runtime_error whose
// message is the resolver error's printed form when the resolution or a download fails.
[[nodiscard]] std::vector<std::string> resolveKelvDaemon(const platform::Environment& env);

// The local test repositories that "KELV_LOCAL_TEST_REPO" names in `env`, in its order:
// none when it is unset; else its value split at every ":" (empty parts at the end
// dropped, others kept), each part an absolute path that becomes a Maven repository whose
// root is the path's "file:" URI (bytes outside the URI path characters percent-encoded).
// Raises std::invalid_argument("<part> is not an absolute path") for the first part that
// is not, an empty one included.
[[nodiscard]] std::vector<std::shared_ptr<const darezeva::maven::MavenRepository>>
localTestRepositories(const platform::Environment& env);

}  // namespace kelv::launcher
