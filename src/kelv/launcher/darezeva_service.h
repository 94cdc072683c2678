// The interface between the launcher and the resolver library, a shared object of the same
// build loaded with dlopen only when a value must be computed (darezeva_library.h).
//
// The library exports one C symbol, kDarezevaServiceSymbol, of type DarezevaServiceFactory:
// given kDarezevaServiceVersion it answers its one service object (never destroyed), given
// any other version nullptr. Both sides use the one C++ runtime of the process, so the
// strings and vectors passed and the errors raised cross the boundary unchanged: a call
// raises exactly what the resolver raises, with its type and message.
//
// The library links its own copy of the platform layer and of the resolver, with every
// symbol but the factory kept private, so nothing of it is mixed with the launcher's
// copy. What the resolver reads of the process's state that the launcher has set up
// itself is therefore handed over with each call (DarezevaCallerState): the system
// properties (the "-D" arguments and what the proxy set-up wrote), the process-wide proxy
// authenticator the proxy set-up installed, and the calling thread's logical name. The
// environment, the working folder and the standard streams are the process's own on both
// sides.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace darezeva::proxy {
class ProxyAuthenticator;
}  // namespace darezeva::proxy

namespace kelv::launcher {

// The launcher's state the resolver reads, as it stands at the call.
struct DarezevaCallerState {
  std::vector<std::pair<std::string, std::string>> properties;
  std::shared_ptr<const darezeva::proxy::ProxyAuthenticator> authenticator;
  std::string threadName;

  // The state of this process: the global system properties, the default authenticator
  // and the current thread's logical name.
  static DarezevaCallerState ofProcess();
  // Makes `state` this process's: the global properties become exactly its properties, its
  // authenticator the default one, its name the current thread's.
  static void adopt(const DarezevaCallerState& state);
};

// The resolver's side of DarezevaClient (darezeva_resolver.h), run on the caller's thread
// after adopting the caller's state. Thread-compatible: one call at a time.
class DarezevaService {
 public:
  virtual std::vector<std::string> resolveKelvDaemon(const DarezevaCallerState& caller) const = 0;
  virtual std::string resolveJavaHome(const DarezevaCallerState& caller, const std::string& jvmId,
                                      const std::optional<std::string>& indexVersion) const = 0;

 protected:
  ~DarezevaService() = default;
};

// Raised to 2, 3 … whenever DarezevaService or DarezevaCallerState changes.
inline constexpr int kDarezevaServiceVersion = 1;
inline constexpr const char* kDarezevaServiceSymbol = "kelv_darezeva_service";
extern "C" {
using DarezevaServiceFactory = const DarezevaService* (*)(int version);
}

}  // namespace kelv::launcher
