/*
 * Relays bytes from a source descriptor to whichever socket is attached, on one thread running
 * run(). Each turn either sends what pending_ holds or, when it is empty, polls and reads at most
 * one buffer into it. mutex_ guards the destination, the pending bytes and the state flags;
 * changed_ wakes a thread waiting for a state change, and a byte in the wake pipe ends a blocking
 * poll. The caller must detach a socket before closing it.
 */
#include "kelv/constants/input_pumper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>

#include "platform/io_error.h"
#include "platform/tcp_socket.h"
#include "platform/thread_name.h"

namespace kelv::constants {

InputPumper::InputPumper(int sourceFd) : source_(sourceFd) {
  int fds[2];
  // Non-blocking ends let run() read the pipe until it is empty without hanging there.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw platform::IoError::fromErrno("pipe");
  wakeRead_.reset(fds[0]);
  wakeWrite_.reset(fds[1]);
  thread_ = std::thread([this] { run(); });
}

InputPumper::~InputPumper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  char b = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_.get(), &b, 1);
  thread_.join();
}

void InputPumper::attach(int socketFd, const std::string& connectionName) {
  {
    std::lock_guard lock(mutex_);
    destination_ = socketFd;
    destinationName_ = connectionName;
  }
  changed_.notify_all();
}

void InputPumper::detach(int socketFd) {
  // A send blocked on a daemon that no longer reads must not hold the lock forever.
  ::shutdown(socketFd, SHUT_WR);
  {
    std::lock_guard lock(mutex_);
    if (destination_ == socketFd) destination_ = -1;
  }
  changed_.notify_all();
  char b = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_.get(), &b, 1);
}

bool InputPumper::ended() const {
  std::lock_guard lock(mutex_);
  // finished_ alone is not enough, since a stop also sets it.
  return finished_ && endOfInput_;
}

bool InputPumper::waitUntilEnded(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return finished_ && endOfInput_; });
}

std::string InputPumper::threadName() const {
  std::lock_guard lock(mutex_);
  return threadName_;
}

void InputPumper::run() {
  std::array<std::byte, kBufferSize> buffer{};
  std::unique_lock lock(mutex_);
  for (;;) {
    // After the end of the input, unsent bytes keep the thread waiting here for the next attach().
    changed_.wait(lock,
                  [&] { return stop_ || destination_ >= 0 || (endOfInput_ && pending_.empty()); });
    if (stop_ || (endOfInput_ && pending_.empty())) break;
    std::string name = "inPump-" + destinationName_;
    if (name != threadName_) {
      threadName_ = name;
      platform::setCurrentThreadName(name);
    }
    if (!pending_.empty()) {
      int error = 0;
      // The lock stays held during the send, so once detach() has taken it, no send to that socket
      // is under way.
      std::size_t sent = platform::sendAll(
          destination_, std::as_bytes(std::span(pending_.data(), pending_.size())), error);
      pending_.erase(0, sent);
      // A gone connection keeps what it could not take for the next one.
      if (error != 0) destination_ = -1;
      continue;
    }
    lock.unlock();
    std::array<pollfd, 2> fds = {pollfd{source_, POLLIN, 0}, pollfd{wakeRead_.get(), POLLIN, 0}};
    int ready = ::poll(fds.data(), fds.size(), -1);
    // Saved now because the pipe reads below can overwrite errno.
    int pollError = errno;
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
      }
    }
    ssize_t n = 0;
    // Any event counts, so a hang-up without data also leads to the read that finds the end.
    bool readSource = ready > 0 && fds[0].revents != 0;
    int readError = 0;
    if (readSource) {
      n = ::read(source_, buffer.data(), buffer.size());
      readError = errno;
    }
    lock.lock();
    if (ready < 0 && pollError != EINTR) {
      endOfInput_ = true;
      continue;
    }
    if (!readSource) continue;
    if (n > 0) {
      // Sent on the next turn to whatever connection is attached by then.
      pending_.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    } else if (n == 0 || (readError != EINTR && readError != EAGAIN)) {
      endOfInput_ = true;
    }
  }
  finished_ = true;
  lock.unlock();
  changed_.notify_all();
}

}  // namespace kelv::constants
