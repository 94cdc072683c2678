#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io_error.h"

namespace platform {

namespace {

struct flock wholeFile(short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however far it grows
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

HeldFileLock& HeldFileLock::operator=(HeldFileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

void HeldFileLock::release() noexcept {
  if (!fd_) return;
  if (fd_->valid()) {
    struct flock fl = wholeFile(F_UNLCK);
    while (::fcntl(fd_->get(), F_OFD_SETLK, &fl) < 0 && errno == EINTR) {
    }
  }
  fd_.reset();
}

LockFile::LockFile(std::string path) : path_(std::move(path)) { reopen(); }

void LockFile::reopen() {
  // A link planted under the lock file's name would have the lock open, and create, a
  // file elsewhere.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if (error == ELOOP && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw IoError("cannot open lock file " + path_ + ": it is a symbolic link", ELOOP);
    }
    throw IoError::fromErrno("cannot open lock file " + path_, error);
  }
  fd_ = std::make_shared<UniqueFd>(fd);
  justOpened_ = true;
}

void LockFile::close() { fd_.reset(); }

bool LockFile::pathStillNamesOurFile() const {
  struct stat ours, now;
  if (::fstat(fd_->get(), &ours) != 0) return false;
  // The name itself, not what a link there points to: a link is no lock file.
  if (::lstat(path_.c_str(), &now) != 0) return false;
  return ours.st_dev == now.st_dev && ours.st_ino == now.st_ino;
}

void LockFile::openIfNeeded() {
  // A file opened just now is the one its path names (and the check after locking
  // catches a replacement meanwhile): looking again would only cost two calls.
  const bool fresh = std::exchange(justOpened_, false);
  if (!isOpen() || (!fresh && !pathStillNamesOurFile())) reopen();
  justOpened_ = false;
}

HeldFileLock LockFile::lock() {
  for (;;) {
    openIfNeeded();
    struct flock fl = wholeFile(F_WRLCK);
    if (::fcntl(fd_->get(), F_OFD_SETLKW, &fl) < 0) {
      if (errno == EINTR) continue;
      throw IoError::fromErrno("cannot lock " + path_);
    }
    HeldFileLock held(fd_);
    // The file may have been deleted or replaced while we waited: a lock on an unlinked
    // inode excludes nobody, so take the lock again on the file the path names now.
    if (pathStillNamesOurFile()) return held;
  }
}

TryLockResult LockFile::tryLock() {
  TryLockResult result;
  try {
    for (;;) {
      openIfNeeded();
      struct flock fl = wholeFile(F_WRLCK);
      if (::fcntl(fd_->get(), F_OFD_SETLK, &fl) < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) {
          result.status = LockAttempt::kBusy;
          return result;
        }
        result.error = IoError::fromErrno("cannot lock " + path_);
        return result;
      }
      HeldFileLock held(fd_);
      if (pathStillNamesOurFile()) {
        result.status = LockAttempt::kLocked;
        result.lock = std::move(held);
        return result;
      }
    }
  } catch (const IoError& e) {
    result.status = LockAttempt::kError;
    result.error = e;
    return result;
  }
}

}  // namespace platform
