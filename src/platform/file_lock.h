// Advisory whole-file locks between processes, taken through an open read-write
// descriptor of a lock file.
//
// The locks are open-file-description record locks over the whole file: they conflict
// with the classic record locks a JVM takes on the same file, and also with a second
// descriptor of the same file in this process, so threads holding separate LockFiles
// exclude each other like processes do. A lock ends when its HeldFileLock is released
// or destroyed, or when the last descriptor of its file description is closed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace platform {

// A held lock; releases it when destroyed. Move-only.
class HeldFileLock {
 public:
  HeldFileLock() = default;
  HeldFileLock(HeldFileLock&& other) noexcept = default;
  HeldFileLock& operator=(HeldFileLock&& other) noexcept;
  HeldFileLock(const HeldFileLock&) = delete;
  HeldFileLock& operator=(const HeldFileLock&) = delete;
  ~HeldFileLock() { release(); }

  bool held() const { return fd_ != nullptr; }
  // Releases the lock now; later calls do nothing.
  void release() noexcept;

 private:
  friend class LockFile;
  explicit HeldFileLock(std::shared_ptr<UniqueFd> fd) : fd_(std::move(fd)) {}
  std::shared_ptr<UniqueFd> fd_;
};

enum class LockAttempt { kLocked, kBusy, kError };

// The answer of one non-blocking attempt: the held lock, "someone else holds it", or
// the system's refusal.
struct TryLockResult {
  LockAttempt status = LockAttempt::kError;
  HeldFileLock lock;
  // Set for kError: the refusal, naming the path, with its errno value.
  std::optional<IoError> error;
};

// One lock file. The descriptor stays open as long as this object or a lock taken
// through it lives. Not thread-safe: one thread uses one LockFile.
class LockFile {
 public:
  // Opens `path` read-write, creating it (mode 0666 before the umask) if missing and
  // never truncating it, without following a link in its place. Raises IoError when it
  // cannot be opened ("cannot open lock file <path>: it is a symbolic link" for a link,
  // with the error ELOOP).
  explicit LockFile(std::string path);

  const std::string& path() const { return path_; }
  bool isOpen() const { return fd_ != nullptr && fd_->valid(); }
  // Opens the file again as the constructor does, replacing the descriptor held before.
  void reopen();
  // Closes this object's descriptor; the next lock or attempt opens the file again.
  void close();

  // Takes the exclusive lock over the whole file, waiting as long as it takes. Opens the
  // file first when it is closed or the path now names another file (or a link), and
  // takes the lock again on the path's file when the file was replaced while it waited.
  // Raises IoError.
  HeldFileLock lock();
  // One attempt without waiting, with the same opening rules as lock().
  TryLockResult tryLock();

 private:
  void openIfNeeded();
  bool pathStillNamesOurFile() const;

  std::string path_;
  std::shared_ptr<UniqueFd> fd_;
  // Set by each opening, cleared by the next lock or attempt.
  bool justOpened_ = false;
};

}  // namespace platform
