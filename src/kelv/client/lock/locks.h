// The two locks of one daemon folder: "launcherLock", held by a launcher while it finds
// or starts the daemon and connects, and "daemonLock", held by the daemon while it runs
// (a launcher only probes it).
#pragma once

#include <memory>
#include <string>

#include "kelv/client/lock/lock.h"

namespace kelv::client::lock {

// A pair of shared locks; copies share the locks and the identity.
class Locks {
 public:
  Locks(std::shared_ptr<Lock> launcherLock, std::shared_ptr<Lock> daemonLock)
      : launcherLock_(std::move(launcherLock)),
        daemonLock_(std::move(daemonLock)),
        identity_(std::make_shared<char>()) {}

  // FileLocks on folder + "/launcherLock" and folder + "/daemonLock", both files opened
  // (and created when missing) before it returns. Raises UnsafeDaemonFolderError when
  // either is a symbolic link or not a regular file, platform::IoError otherwise.
  static Locks files(const std::string& daemonFolder);

  Lock& launcherLock() const { return *launcherLock_; }
  Lock& daemonLock() const { return *daemonLock_; }
  // "kelv.client.lock.Locks@" + identity hash.
  std::string toString() const;

 private:
  std::shared_ptr<Lock> launcherLock_;
  std::shared_ptr<Lock> daemonLock_;
  std::shared_ptr<char> identity_;
};

}  // namespace kelv::client::lock
