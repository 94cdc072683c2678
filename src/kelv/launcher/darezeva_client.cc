#include "kelv/launcher/darezeva_client.h"

#include <memory>

#include "darezeva/cache/internal/thread_util.h"
#include "darezeva/jvm/java_home.h"
#include "darezeva/platform_resolve.h"

namespace kelv::launcher {

namespace {

// The pool the Java home lookup runs its steps on; the steps run one after another, so
// one thread serves every lookup of the process. Created on first use, never destroyed.
platform::Executor& javaHomePool() {
  static const std::shared_ptr<platform::ThreadPool>* const pool =
      new std::shared_ptr<platform::ThreadPool>(
          darezeva::cache::internal::ThreadUtil::fixedThreadPool(1));
  return **pool;
}

class ThisBuildDarezevaClient final : public DarezevaClient {
 public:
  void proxySetup() const override { darezeva::PlatformResolve::proxySetup(); }

  std::vector<std::string> resolveKelvDaemon() const override {
    throw ResolverUnavailableError(
        "Resolving the daemon's class path is not available in this build; the launcher "
        "needs it in its value cache (\"resolve-runner\")");
  }

  std::string resolveJavaHome(const std::string& jvmId,
                              const std::optional<std::string>& indexVersion) const override {
    // Without a runtime cache the lookup answers the system runtime only; an id that needs
    // the cache fails with NoJvmCacheError.
    const darezeva::jvm::JavaHome finder = darezeva::jvm::JavaHome::apply().withUpdate(true);
    try {
      return finder.get(jvmId).unsafeRun(javaHomePool());
    } catch (const darezeva::jvm::NoJvmCacheError&) {
      std::string id = indexVersion ? jvmId + ":" + *indexVersion : jvmId;
      throw ResolverUnavailableError("Looking up the Java runtime " + id +
                                     " is not available in this build; the launcher needs its "
                                     "home in its value cache (\"java-home\")");
    }
  }
};

}  // namespace

const DarezevaClient& DarezevaClient::process() {
  static const ThisBuildDarezevaClient client;
  return client;
}

}  // namespace kelv::launcher
