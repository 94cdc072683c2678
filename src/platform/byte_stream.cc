/*
 * Implements the byte streams over descriptors, over other streams and over memory. The descriptor
 * streams retry or convert system errors into IoError; the buffered ones hold a reference to
 * another stream, which must outlive them, and move bytes through a vector in between. Output held
 * in a buffer reaches its sink when a later write does not fit or on flush(), so a writer has to
 * flush before it drops the stream.
 */
#include "platform/byte_stream.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/fd_io.h"
#include "platform/io_error.h"

namespace platform {

int InputStream::readByte() {
  std::byte b{};
  if (read(std::span(&b, 1)) == 0) return -1;
  return static_cast<int>(b);
}

std::size_t FdInputStream::read(std::span<std::byte> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the read before any data arrives is no failure, so the call is
    // repeated.
    if (errno == EINTR) continue;
    throw IoError::fromErrno("read");
  }
}

FileInputStream::FileInputStream(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!fd_) throw IoError::fromErrno(path_);
}

std::size_t FileInputStream::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    throw IoError::fromErrno(path_);
  }
}

namespace {

// Holds SIGPIPE back for the calling thread; on the way out consumes one that the
// guarded writes raised, then restores the thread's mask.
class SigpipeGuard {
 public:
  // Blocking has to precede the write: a SIGPIPE raised meanwhile then stays pending instead of
  // ending the process.
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    // If the caller had SIGPIPE blocked already, a pending one is left for it. Otherwise it must
    // be consumed before the mask is restored, or it would be delivered at that moment. The zero
    // timeout makes this a poll that cannot hang.
    if (raised_ && !sigismember(&old_, SIGPIPE)) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool raised_ = false;
};

}  // namespace

void FdOutputStream::write(std::span<const std::byte> bytes) {
  SigpipeGuard guard;
  const int error =
      writeAll(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (error == 0) return;
  // Only EPIPE comes with a SIGPIPE; the guard's destructor consumes it while the exception below
  // leaves the function.
  if (error == EPIPE) guard.raised();
  throw IoError::fromErrno("write", error);
}

std::size_t BufferedInputStream::read(std::span<std::byte> buffer) {
  if (begin_ == end_) {
    // A request at least as large as the buffer bypasses it.
    if (buffer.size() >= buffer_.size()) return source_.read(buffer);
    begin_ = 0;
    end_ = source_.read(buffer_);
    // Both positions are now 0, so the next call asks the source again.
    if (end_ == 0) return 0;
  }
  // Serves only what is buffered: with 30 bytes left, a request for 100 returns 30.
  std::size_t n = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

void BufferedOutputStream::write(std::span<const std::byte> bytes) {
  // With a capacity of 8192 and 8000 bytes held, 300 more do not fit: the 8000 go out first, which
  // keeps the order, and the 300 are buffered. Exactly 192 more would fill the buffer and stay
  // there.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (!buffer_.empty()) {
      sink_.write(buffer_);
      buffer_.clear();
    }
    if (bytes.size() >= capacity_) {
      sink_.write(bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void BufferedOutputStream::flush() {
  if (!buffer_.empty()) {
    sink_.write(buffer_);
    buffer_.clear();
  }
  sink_.flush();
}

std::size_t StringInputStream::read(std::span<std::byte> buffer) {
  std::size_t n = std::min(buffer.size(), bytes_.size() - pos_);
  std::memcpy(buffer.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

void StringOutputStream::write(std::span<const std::byte> bytes) {
  std::lock_guard lock(mutex_);
  if (fail_) throw IoError("write: stream closed", EPIPE);
  text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void StringOutputStream::flush() {
  std::lock_guard lock(mutex_);
  if (fail_) throw IoError("flush: stream closed", EPIPE);
  // Counts successful flushes only, as a failing one has thrown above.
  ++flushes_;
}

std::string StringOutputStream::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

int StringOutputStream::flushCount() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void StringOutputStream::failWrites(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

}  // namespace platform
