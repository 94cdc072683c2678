#include "kelv/client/lock/locks.h"

#include "kelv/client/daemon_folder.h"
#include "kelv/client/identity.h"
#include "kelv/client/lock/file_lock.h"

namespace kelv::client::lock {

Locks Locks::files(const std::string& daemonFolder) {
  // Made (or checked) here without following links: a link planted under a lock file's
  // name would have the lock open, and create, a file elsewhere. Only the folder's owner
  // can change them afterwards (the folder is private).
  for (const char* name : {"/launcherLock", "/daemonLock"}) {
    (void)openDaemonFile(daemonFolder + name, DaemonFileUse::kLock);
  }
  auto launcher = std::make_shared<FileLock>(daemonFolder + "/launcherLock");
  auto daemon = std::make_shared<FileLock>(daemonFolder + "/daemonLock");
  return Locks(std::move(launcher), std::move(daemon));
}

std::string Locks::toString() const {
  return identityForm("kelv.client.lock.Locks", identity_.get());
}

}  // namespace kelv::client::lock
