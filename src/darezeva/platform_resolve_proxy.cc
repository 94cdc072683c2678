// The proxy set-up of PlatformResolve, in a file of its own: the launcher runs it at every
// start, and it must link without the repository configuration beside it.
#include <filesystem>
#include <optional>
#include <string>

#include "darezeva/darezeva_env.h"
#include "darezeva/paths/darezeva_paths.h"
#include "darezeva/platform_resolve.h"
#include "darezeva/proxy/setup_proxy.h"
#include "scala/cli/config/keys.h"

namespace darezeva {

void PlatformResolve::proxySetup() {
  proxySetup(proxy::SetupProxy::process(), paths::DarezevaPaths::process().scalaConfigFile());
}

void PlatformResolve::proxySetup(proxy::SetupProxy& setup,
                                 const std::filesystem::path& configFile) {
  if (setup.setup()) return;
  const scala::cli::config::ConfigDb db = DarezevaEnv::openConfigDb(configFile);
  // No entry, no proxy: the key table, built on first use, is not needed for that answer.
  if (db.entries().empty()) return;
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
