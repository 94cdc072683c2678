// The configuration database readers of DarezevaEnv, in a file of their own: the proxy
// set-up reads the database at every launcher start without the repository settings.
#include <filesystem>
#include <memory>
#include <utility>

#include "darezeva/darezeva_env.h"

namespace darezeva {

namespace fs = std::filesystem;
using scala::cli::config::ConfigDb;

ConfigurationError DarezevaEnv::formatError(ConfigDb::ConfigDbFormatError error) {
  auto cause = std::make_shared<const ConfigDb::ConfigDbFormatError>(std::move(error));
  return ConfigurationError(cause->what(), cause);
}

ConfigDb DarezevaEnv::openConfigDb(const fs::path& file) {
  auto db = ConfigDb::open(file);
  if (!db) throw formatError(std::move(db.error()));
  return std::move(*db);
}

}  // namespace darezeva
