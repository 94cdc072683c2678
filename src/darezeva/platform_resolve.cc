#include "darezeva/platform_resolve.h"

#include <memory>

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

}  // namespace darezeva
