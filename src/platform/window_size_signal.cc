#include "platform/window_size_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/io_error.h"
#include "platform/thread_name.h"

namespace platform {
namespace {

// The writing end of the self-pipe, read by the handler; -1 until the pipe exists.
std::atomic<int> pipeWriter{-1};

extern "C" void noteWindowSizeChange(int) {
  const int saved = errno;
  const char byte = 0;
  // A full pipe drops the byte: a run of the callback is pending anyway.
  [[maybe_unused]] const ssize_t ignored = ::write(pipeWriter.load(), &byte, 1);
  errno = saved;
}

// The pipe, the callback and the dispatcher thread: made once, never destroyed, so a
// signal that arrives while the process exits still finds an open pipe.
class Dispatcher {
 public:
  Dispatcher() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw IoError::fromErrno("cannot watch window-size changes");
    // Only the handler's end is non-blocking: the dispatcher sleeps in read().
    if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      throw IoError::fromErrno("cannot watch window-size changes", error);
    }
    reader_ = fds[0];
    pipeWriter.store(fds[1]);
    try {
      std::thread([this] { loop(); }).detach();
    } catch (const std::system_error& e) {
      pipeWriter.store(-1);
      ::close(fds[0]);
      ::close(fds[1]);
      throw IoError("cannot start the signal dispatcher: " + std::string(e.what()),
                    e.code().value());
    }
  }

  void setCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
  }

 private:
  void loop() {
    setCurrentThreadName("Signal Dispatcher");
    char bytes[64];
    for (;;) {
      const ssize_t n = ::read(reader_, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::function<void()> callback;
      {
        std::lock_guard lock(mutex_);
        callback = callback_;
      }
      if (!callback) continue;
      try {
        callback();
      } catch (...) {
        // Nothing can take the failure on this thread; the next signal tries again.
      }
    }
  }

  int reader_ = -1;
  std::mutex mutex_;
  std::function<void()> callback_;
};

}  // namespace

void onWindowSizeChange(std::function<void()> callback) {
  static std::mutex installing;
  std::lock_guard lock(installing);
  static Dispatcher* const dispatcher = new Dispatcher();
  dispatcher->setCallback(std::move(callback));
  struct sigaction action {};
  action.sa_handler = noteWindowSizeChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, nullptr) != 0) {
    throw IoError::fromErrno("cannot handle window-size changes");
  }
}

}  // namespace platform
