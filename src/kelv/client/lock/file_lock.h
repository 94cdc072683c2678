// A Lock on a lock file: the exclusive advisory lock over the whole file, which also
// excludes the daemon's own lock on the same file.
#pragma once

#include <memory>
#include <string>

#include "kelv/client/lock/lock.h"
#include "platform/file_lock.h"

namespace kelv::client::lock {

class FileLocked final : public Locked {
 public:
  explicit FileLocked(platform::HeldFileLock held) : held_(std::move(held)) {}
  void close() override { release(); }
  void release() { held_.release(); }

 private:
  platform::HeldFileLock held_;
};

// Opens (creating if needed, never truncating) the file at construction; a later lock()
// or probe() opens it again when its descriptor was closed or the path now names
// another file. Used by one thread at a time.
class FileLock final : public Lock {
 public:
  explicit FileLock(std::string path) : file_(std::move(path)) {}

  std::unique_ptr<Locked> lock() override;
  bool probe() override;
  // "FileLock{@" + identity hash + ", path='" + path + "'}".
  std::string toString() const override;

  const std::string& path() const { return file_.path(); }
  bool isOpen() const { return file_.isOpen(); }
  // Closes the descriptor (as a failure of the handle would); the next operation
  // reopens the file.
  void closeChannel() { file_.close(); }

 private:
  platform::LockFile file_;
};

}  // namespace kelv::client::lock
