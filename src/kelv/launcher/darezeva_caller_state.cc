/*
 * Copies the process's system properties, proxy authenticator and thread name into one value, and
 * makes such a value the process's state again.
 */
#include <set>
#include <string>

#include "darezeva/proxy/proxy_authenticator.h"
#include "kelv/launcher/darezeva_service.h"
#include "platform/system_properties.h"
#include "platform/thread_name.h"

namespace kelv::launcher {

DarezevaCallerState DarezevaCallerState::ofProcess() {
  return {platform::SystemProperties::global().entries(),
          darezeva::proxy::DefaultAuthenticator::get(), platform::currentThreadName()};
}

void DarezevaCallerState::adopt(const DarezevaCallerState& state) {
  platform::SystemProperties& props = platform::SystemProperties::global();
  std::set<std::string> kept;
  for (const auto& [name, value] : state.properties) {
    props.set(name, value);
    kept.insert(name);
  }
  // Names absent from the snapshot are dropped: with a=1 in the snapshot and a=0, b=2 in force, a
  // becomes 1 and b goes.
  for (const auto& [name, value] : props.entries()) {
    if (!kept.contains(name)) props.remove(name);
  }
  darezeva::proxy::DefaultAuthenticator::set(state.authenticator);
  if (platform::currentThreadName() != state.threadName) {
    platform::setCurrentThreadName(state.threadName);
  }
}

}  // namespace kelv::launcher
