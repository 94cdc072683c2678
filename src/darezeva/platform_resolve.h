// What every resolve request of the process shares: the default repositories and the
// default mirrors, each computed on its first request and kept, and the proxy set-up
// from the configuration.
//
// Both kept values are computed under one lock, so their computations never overlap;
// concurrent requesters wait on it. A computation that raises keeps nothing: the error
// reaches the requester and the next request computes again, reading the environment,
// the properties, the mirror files and the configuration database anew.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "darezeva/darezeva_env.h"

namespace darezeva::proxy {
class SetupProxy;
}  // namespace darezeva::proxy

namespace darezeva {

class PlatformResolve {
 public:
  using ComputeRepositories = std::function<DarezevaEnv::Repositories()>;
  using ComputeMirrors = std::function<DarezevaEnv::Mirrors()>;

  // Kept values made by the given computations.
  PlatformResolve(ComputeRepositories computeRepositories, ComputeMirrors computeMirrors)
      : computeRepositories_(std::move(computeRepositories)),
        computeMirrors_(std::move(computeMirrors)) {}
  PlatformResolve(const PlatformResolve&) = delete;
  PlatformResolve& operator=(const PlatformResolve&) = delete;

  // The process's: DarezevaEnv's computations over the live readings of the settings.
  [[nodiscard]] static PlatformResolve& process();

  // The process's default repositories (DarezevaEnv::defaultRepositories of
  // `repositories` and `scalaCliConfig`, read at the computation). Thread-safe.
  [[nodiscard]] static const DarezevaEnv::Repositories& defaultRepositories() {
    return process().repositories();
  }
  // The process's default mirrors (DarezevaEnv::defaultMirrors of `mirrors`,
  // `mirrorsExtra`, `scalaCliConfig` and `configDir`). Thread-safe.
  [[nodiscard]] static const DarezevaEnv::Mirrors& defaultMirrors() { return process().mirrors(); }

  // The kept repositories, computed on the first call that does not raise.
  [[nodiscard]] const DarezevaEnv::Repositories& repositories() const;
  // The kept mirrors, computed on the first call that does not raise.
  [[nodiscard]] const DarezevaEnv::Mirrors& mirrors() const;

  // The process's proxy set-up: proxySetup over SetupProxy::process() and the
  // configuration database file of DarezevaPaths::process(). Runs every step again at
  // each call; call it before any other thread downloads.
  static void proxySetup();
  // The Maven settings proxy through `setup`; unless that installed the proxy
  // authenticator, the database at `configFile` (missing: empty): with an
  // `httpProxy.address`, the proxy properties of the address and of the secrets of
  // `httpProxy.user` and `httpProxy.password`, then the authenticator again. Raises
  // ConfigurationError around the database's or a key's error, what producing a secret
  // raises and proxy::ProxyAddressError; properties set before an error stay set.
  // Prints nothing.
  static void proxySetup(proxy::SetupProxy& setup, const std::filesystem::path& configFile);

 private:
  ComputeRepositories computeRepositories_;
  ComputeMirrors computeMirrors_;
  mutable std::mutex lock_;
  mutable std::optional<DarezevaEnv::Repositories> repositories_;
  mutable std::optional<DarezevaEnv::Mirrors> mirrors_;
};

}  // namespace darezeva
