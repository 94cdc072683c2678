// The resolver side of the launcher: the daemon's class path and the Java home of a runtime
// id, computed by the resolver. They run in the resolver library (darezeva_service.h), so
// only a value-cache miss loads the resolver's own libraries; tests call them directly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/jvm/archive_url_rule.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "platform/environment.h"

namespace kelv::launcher {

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

// The home folder of the Java runtime `jvmId` through the resolver's Java home lookup,
// which goes straight to its full lookup: "system" and "system|" chains from the system,
// every other id from the runtime cache over the runtime index of `indexVersion` (the
// build's index version when absent), loaded over the resolver's default repositories.
// The runtime is downloaded through a file cache of the defaults that shows its progress
// on standard error, verified and unpacked into the default archive cache. Blocks until
// done, the lookup running on that file cache's pool; its failures reach the caller
// unchanged.
[[nodiscard]] std::string resolveJavaHome(const std::string& jvmId,
                                          const std::optional<std::string>& indexVersion);

// The rule for the runtime archives of an index loaded over `repositories`: the index
// comes from one of them, so file archives are allowed only when every one is a file
// repository (a Maven root or an Ivy pattern starting with "file:"); https only otherwise,
// and for an empty list.
[[nodiscard]] darezeva::jvm::ArchiveUrlRule indexArchiveUrlRule(
    const darezeva::Resolve::Repositories& repositories);

// The local test repositories that "KELV_LOCAL_TEST_REPO" names in `env`, in its order:
// none when it is unset; else its value split at every ":" (empty parts at the end
// dropped, others kept), each part an absolute path that becomes a Maven repository whose
// root is the path's "file:" URI (bytes outside the URI path characters percent-encoded).
// Raises std::invalid_argument("<part> is not an absolute path") for the first part that
// is not, an empty one included.
[[nodiscard]] std::vector<std::shared_ptr<const darezeva::maven::MavenRepository>>
localTestRepositories(const platform::Environment& env);

}  // namespace kelv::launcher
