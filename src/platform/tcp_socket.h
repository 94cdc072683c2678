// TCP client connections over the loopback interface.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/byte_stream.h"
#include "platform/unique_fd.h"

namespace platform {

// One end of a connection: the host name when one is known, the numeric address and
// the port. Prints as "host/numeric:port", or "/numeric:port" without a host name.
struct SocketAddress {
  std::optional<std::string> hostName;
  std::string numeric;
  int port = 0;
  std::string toString() const;
};

// A connected TCP socket, closed when destroyed. Move-only. Reads and writes may run on
// two threads at once (one each); shutdown and close wake a thread blocked in either.
class TcpConnection {
 public:
  TcpConnection() = default;
  // Adopts a connected stream socket (tests use one end of a socket pair).
  explicit TcpConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  // As above, with the host name the peer was reached by ("" for none).
  TcpConnection(UniqueFd fd, std::string remoteHostName)
      : fd_(std::move(fd)), remoteHostName_(std::move(remoteHostName)) {}

  // Connects to 127.0.0.1 at `port`, blocking as the system's connect does. Raises
  // IoError ("Connection refused" when nothing listens).
  static TcpConnection connectLoopback(int port);

  int fd() const { return fd_.get(); }
  bool isOpen() const { return fd_.valid(); }
  SocketAddress localAddress() const;
  // The peer; on the loopback it carries the host name "localhost".
  SocketAddress remoteAddress() const;

  // Ends the writing direction (the peer reads the end); wakes a blocked writer.
  void shutdownWrite() noexcept;
  // Ends both directions; wakes blocked readers and writers.
  void shutdownBoth() noexcept;
  void close() noexcept { fd_.reset(); }

 private:
  UniqueFd fd_;
  std::string remoteHostName_;
};

// Writes a socket it does not own; a gone peer is an IoError, never a SIGPIPE.
class SocketOutputStream final : public OutputStream {
 public:
  explicit SocketOutputStream(int fd) : fd_(fd) {}
  void write(std::span<const std::byte> bytes) override;
  using OutputStream::write;

 private:
  int fd_;
};

// Sends all of `bytes` on the socket `fd` without raising SIGPIPE; returns how many were
// sent before a failure (bytes.size() on success) and sets `error` to the errno value
// of the failure, or 0.
std::size_t sendAll(int fd, std::span<const std::byte> bytes, int& error);

}  // namespace platform
