/*
 * Sends the proxy set-up to the resolver code linked in here, and the other two calls to the
 * loaded resolver library, each with a newly taken caller state.
 */
#include "kelv/launcher/darezeva_client.h"

#include "darezeva/platform_resolve.h"
#include "kelv/launcher/darezeva_library.h"
#include "kelv/launcher/darezeva_service.h"

namespace kelv::launcher {
namespace {

class ThisBuildDarezevaClient final : public DarezevaClient {
 public:
  void proxySetup() const override { darezeva::PlatformResolve::proxySetup(); }

  std::vector<std::string> resolveKelvDaemon() const override {
    // Fetched before the state is taken; a DarezevaLibraryError from loading passes through to the
    // caller.
    const DarezevaService& service = DarezevaLibrary::process();
    return service.resolveKelvDaemon(DarezevaCallerState::ofProcess());
  }

  std::string resolveJavaHome(const std::string& jvmId,
                              const std::optional<std::string>& indexVersion) const override {
    const DarezevaService& service = DarezevaLibrary::process();
    return service.resolveJavaHome(DarezevaCallerState::ofProcess(), jvmId, indexVersion);
  }
};

}  // namespace

const DarezevaClient& DarezevaClient::process() {
  static const ThisBuildDarezevaClient client;
  return client;
}

}  // namespace kelv::launcher
