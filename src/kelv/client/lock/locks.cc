#include "kelv/client/lock/locks.h"

#include "kelv/client/identity.h"
#include "kelv/client/lock/file_lock.h"

namespace kelv::client::lock {

Locks Locks::files(const std::string& daemonFolder) {
  auto launcher = std::make_shared<FileLock>(daemonFolder + "/launcherLock");
  auto daemon = std::make_shared<FileLock>(daemonFolder + "/daemonLock");
  return Locks(std::move(launcher), std::move(daemon));
}

std::string Locks::toString() const {
  return identityForm("kelv.client.lock.Locks", identity_.get());
}

}  // namespace kelv::client::lock
