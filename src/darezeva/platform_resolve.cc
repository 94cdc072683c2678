#include "darezeva/platform_resolve.h"

#include <memory>

#include "darezeva/paths/darezeva_paths.h"
#include "darezeva/proxy/setup_proxy.h"
#include "scala/cli/config/keys.h"

namespace darezeva {
PlatformResolve& PlatformResolve::process() {
  static PlatformResolve* const kProcess = new PlatformResolve(
      [] {
        return DarezevaEnv::defaultRepositories(DarezevaEnv::repositories().read(),
                                                DarezevaEnv::scalaCliConfig().read());
      },
      [] {
        // Read in this order: the main mirror file, the extra one, the database, the
        // configuration directories.
        const util::EnvValues mirrors = DarezevaEnv::mirrors().read();
        const util::EnvValues mirrorsExtra = DarezevaEnv::mirrorsExtra().read();
        const util::EnvValues scalaCliConfig = DarezevaEnv::scalaCliConfig().read();
        const util::EnvValues configDir = DarezevaEnv::configDir().read();
        return DarezevaEnv::defaultMirrors(mirrors, mirrorsExtra, scalaCliConfig, configDir);
      });
  return *kProcess;
}

const DarezevaEnv::Repositories& PlatformResolve::repositories() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The value is computed before it is stored, so a computation that raises stores nothing.
  if (!repositories_) repositories_.emplace(computeRepositories_());
  return *repositories_;
}

const DarezevaEnv::Mirrors& PlatformResolve::mirrors() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!mirrors_) mirrors_.emplace(computeMirrors_());
  return *mirrors_;
}

void PlatformResolve::proxySetup() {
  proxySetup(proxy::SetupProxy::process(), paths::DarezevaPaths::process().scalaConfigFile());
}

void PlatformResolve::proxySetup(proxy::SetupProxy& setup,
                                 const std::filesystem::path& configFile) {
  if (setup.setup()) return;
  const scala::cli::config::ConfigDb db = DarezevaEnv::openConfigDb(configFile);
  const auto& keys = scala::cli::config::Keys::table();
  const std::optional<std::string> address = DarezevaEnv::readKey(db, keys.httpProxyAddress);
  const auto user = DarezevaEnv::readKey(db, keys.httpProxyUser);
  const auto password = DarezevaEnv::readKey(db, keys.httpProxyPassword);
  if (!address) return;
  std::optional<std::string> userText;
  if (user) userText = user->get().value();
  std::optional<std::string> passwordText;
  if (password) passwordText = password->get().value();
  setup.setProxyProperties(address, userText, passwordText);
  (void)setup.setupAuthenticator();
}

}  // namespace darezeva
