// The client-to-daemon direction after the first message: the bytes of the client's
// standard input, unframed, in pieces of at most 1024 bytes.
//
// One relay serves every connection a launcher makes in turn (the daemon may ask for a
// new connection with the exit code 101): it reads the input only while a connection is
// attached, so input typed between two connections waits for the next one instead of
// going to a closed socket, and bytes that a failed send could not deliver are kept for
// the next connection. It blocks in poll() (never spinning) and stops for good at the
// end of the input.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace kelv::constants {

class InputPumper {
 public:
  static constexpr std::size_t kBufferSize = 1024;

  // Starts the relay thread over `sourceFd` (not owned; it must stay open as long as
  // this object lives). Raises platform::IoError when the wake-up pipe cannot be made.
  explicit InputPumper(int sourceFd);
  // Stops the relay thread and waits for it; no connection may be attached.
  ~InputPumper();
  InputPumper(const InputPumper&) = delete;
  InputPumper& operator=(const InputPumper&) = delete;

  // Makes the connected socket `socketFd` the destination and names the relay thread
  // "inPump-" + `connectionName`. The socket must stay open until detach() returns.
  void attach(int socketFd, const std::string& connectionName);
  // Ends the connection's share of the input: wakes a send blocked on it (by ending the
  // socket's writing direction) and, once this returns, no byte goes to it any more.
  void detach(int socketFd);

  // Whether the input has ended (and every byte read was delivered).
  bool ended() const;
  // Whether the input has ended, waiting up to `timeout` for it.
  bool waitUntilEnded(std::chrono::milliseconds timeout) const;
  // The relay thread's logical name ("" before the first connection).
  std::string threadName() const;

 private:
  void run();

  int source_;
  platform::UniqueFd wakeRead_;
  platform::UniqueFd wakeWrite_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int destination_ = -1;
  std::string destinationName_;
  std::string pending_;
  bool endOfInput_ = false;
  bool stop_ = false;
  bool finished_ = false;
  std::string threadName_;
  std::thread thread_;
};

}  // namespace kelv::constants
