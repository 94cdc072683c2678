/*
 * Opens loopback connections, describes their two ends and sends bytes on a socket. Connecting and
 * stream writes report failure by IoError, while the address queries return an empty address
 * instead. SocketOutputStream sends through sendAll, which hands its error back as a number so
 * that a caller can also learn how much went out.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/io_error.h"

namespace platform {

std::string SocketAddress::toString() const {
  return hostName.value_or("") + "/" + numeric + ":" + std::to_string(port);
}

TcpConnection TcpConnection::connectLoopback(int port) {
  if (port < 0 || port > 65535) {
    throw IoError("connect: port out of range: " + std::to_string(port), EINVAL);
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw IoError::fromErrno("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    throw IoError::fromErrno("connect to 127.0.0.1:" + std::to_string(port));
  }
  return TcpConnection(std::move(fd), "localhost");
}

namespace {

// Turns the system's binary address into text and a host-order port. Another family, such as that
// of a Unix socket pair, leaves the text empty and the port 0, which prints as "/:0".
SocketAddress describe(const sockaddr_storage& ss) {
  SocketAddress out;
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    out.port = ntohs(in.sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    out.port = ntohs(in6.sin6_port);
  }
  out.numeric = text;
  return out;
}

}  // namespace

SocketAddress TcpConnection::localAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return describe(ss);
}

SocketAddress TcpConnection::remoteAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  SocketAddress out = describe(ss);
  // The name is the one given at construction; no lookup is made.
  if (!remoteHostName_.empty()) out.hostName = remoteHostName_;
  return out;
}

void TcpConnection::shutdownWrite() noexcept {
  if (fd_) ::shutdown(fd_.get(), SHUT_WR);
}

void TcpConnection::shutdownBoth() noexcept {
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

// One send may take only part of the bytes: if it takes 4 of 10, the next starts at offset 4 with
// 6 left. If that one fails, the result is 4 with `error` set. An empty span sends nothing and
// succeeds.
std::size_t sendAll(int fd, std::span<const std::byte> bytes, int& error) {
  error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  return done;
}

void SocketOutputStream::write(std::span<const std::byte> bytes) {
  int error = 0;
  // The count is dropped, so after an exception the caller cannot tell how many bytes were already
  // sent.
  sendAll(fd_, bytes, error);
  if (error != 0) throw IoError::fromErrno("send", error);
}

}  // namespace platform
