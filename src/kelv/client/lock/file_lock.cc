/*
 * Turns the platform's file lock into the client's Lock: lock() waits and hands ownership to a
 * FileLocked, while probe() tries once and keeps nothing.
 */
#include "kelv/client/lock/file_lock.h"

#include "kelv/client/identity.h"
#include "platform/io_error.h"

namespace kelv::client::lock {

std::unique_ptr<Locked> FileLock::lock() { return std::make_unique<FileLocked>(file_.lock()); }

bool FileLock::probe() {
  platform::TryLockResult attempt = file_.tryLock();
  switch (attempt.status) {
    case platform::LockAttempt::kLocked:
      // Released before returning, so a probe that succeeds does not shut the daemon out.
      attempt.lock.release();
      return true;
    case platform::LockAttempt::kBusy:
      return false;
    case platform::LockAttempt::kError:
      break;
  }
  throw attempt.error.value();
}

std::string FileLock::toString() const {
  return "FileLock{@" + identityHashHex(this) + ", path='" + file_.path() + "'}";
}

}  // namespace kelv::client::lock
