// The resolver library's one entry point (see darezeva_service.h).
#include "kelv/launcher/darezeva_service.h"

#include <string_view>
#include <type_traits>

#include "kelv/launcher/darezeva_resolver.h"
#include "platform/environment.h"

namespace kelv::launcher {
namespace {

// Holds no data of its own: each method replaces this library's process-wide state and then
// delegates, so overlapping calls would mix their callers' states.
class ResolverService final : public DarezevaService {
 public:
  std::vector<std::string> resolveKelvDaemon(const DarezevaCallerState& caller) const override {
    // Comes first because the resolver reads properties, authenticator and thread name from this
    // library's own copies, which would otherwise still hold an earlier call's values.
    DarezevaCallerState::adopt(caller);
    // The qualifier selects the free function; the bare name would find this method.
    return launcher::resolveKelvDaemon(platform::Environment::process());
  }

  std::string resolveJavaHome(const DarezevaCallerState& caller, const std::string& jvmId,
                              const std::optional<std::string>& indexVersion) const override {
    DarezevaCallerState::adopt(caller);
    return launcher::resolveJavaHome(jvmId, indexVersion);
  }
};

}  // namespace
}  // namespace kelv::launcher

extern "C" const kelv::launcher::DarezevaService* kelv_darezeva_service(int version) {
  static const kelv::launcher::ResolverService* const service =
      new kelv::launcher::ResolverService();  // never destroyed: pool threads outlive calls
  return version == kelv::launcher::kDarezevaServiceVersion ? service : nullptr;
}

// A lookup by symbol name carries no type, so signature and name are checked here at build time.
static_assert(
    std::is_same_v<decltype(&kelv_darezeva_service), kelv::launcher::DarezevaServiceFactory>);
static_assert(std::string_view(kelv::launcher::kDarezevaServiceSymbol) == "kelv_darezeva_service");
