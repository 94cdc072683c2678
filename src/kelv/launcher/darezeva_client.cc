#include "kelv/launcher/darezeva_client.h"

namespace kelv::launcher {

namespace {

class UnavailableDarezevaClient final : public DarezevaClient {
 public:
  void proxySetup() const override {}

  std::vector<std::string> resolveKelvDaemon() const override {
    throw ResolverUnavailableError(
        "Resolving the daemon's class path is not available in this build; the launcher "
        "needs it in its value cache (\"resolve-runner\")");
  }

  std::string resolveJavaHome(const std::string& jvmId,
                              const std::optional<std::string>& indexVersion) const override {
    std::string id = indexVersion ? jvmId + ":" + *indexVersion : jvmId;
    throw ResolverUnavailableError("Looking up the Java runtime " + id +
                                   " is not available in this build; the launcher needs its "
                                   "home in its value cache (\"java-home\")");
  }
};

}  // namespace

const DarezevaClient& DarezevaClient::process() {
  static const UnavailableDarezevaClient client;
  return client;
}

}  // namespace kelv::launcher
