/*
 * Runs the TCP connection and the socket output stream against real sockets on the local machine.
 * A small listener supplies a port for the connect tests, while the tests of a closed or blocked
 * peer use a Unix socket pair, which needs no port. Failures must arrive as I/O errors with the
 * system's error number.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/io_error.h"

namespace platform {
namespace {

// A listening socket on 127.0.0.1 with a port chosen by the system.
struct Listener {
  UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  // The zeroed address leaves the port at 0, which asks the system to pick one; getsockname then
  // reads it back in network byte order. The order bind, listen, getsockname matters, as the port
  // is known only once bound.
  Listener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd.get(), 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
};

TEST(TcpSocket, ConnectsAndNamesBothEnds) {
  Listener listener;
  TcpConnection c = TcpConnection::connectLoopback(listener.port);
  // The kernel finishes the handshake from the listen backlog, so connecting and then accepting on
  // the same thread does not deadlock.
  UniqueFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.valid());
  SocketAddress local = c.localAddress();
  EXPECT_EQ(local.toString(), "/127.0.0.1:" + std::to_string(local.port));
  EXPECT_NE(local.port, 0);
  EXPECT_EQ(c.remoteAddress().toString(), "localhost/127.0.0.1:" + std::to_string(listener.port));

  SocketOutputStream out(c.fd());
  out.write("ping");
  char buf[8] = {};
  EXPECT_EQ(::recv(accepted.get(), buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
}

TEST(TcpSocket, RefusedConnectionIsAnIoError) {
  int port;
  {
    // The inner scope closes the listener, leaving a port number on which nobody listens.
    Listener gone;
    port = gone.port;
  }
  try {
    TcpConnection::connectLoopback(port);
    FAIL() << "connected";
  } catch (const IoError& e) {
    EXPECT_EQ(e.error(), ECONNREFUSED);
    EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos);
  }
}

TEST(TcpSocket, SendingToAClosedPeerIsAnErrorNotASignal) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ::close(sv[1]);
  // By default such a write raises SIGPIPE, which would end the whole test process.
  SocketOutputStream out(sv[0]);
  EXPECT_THROW(out.write("x"), IoError);
  ::close(sv[0]);
}

TEST(TcpSocket, ShutdownWakesABlockedReader) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  TcpConnection c{UniqueFd(sv[0])};
  UniqueFd peer(sv[1]);
  std::thread reader([&] {
    char b;
    EXPECT_EQ(::recv(c.fd(), &b, 1, 0), 0);
  });
  // Gives the reader time to block in recv. Should it start late, recv on the shut-down socket
  // still returns 0, so the test cannot fail from timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.shutdownBoth();
  reader.join();
}

}  // namespace
}  // namespace platform
