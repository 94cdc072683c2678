/*
 * Feeds a relay thread from a pipe or a file and checks what reaches the socket that is attached
 * at the moment. Bytes must arrive in order, bytes without a taker must wait for the next
 * connection, and the end of input must end the relay. The tests create the input before the relay
 * and the relay before its connections, and they detach a connection before its descriptor closes,
 * so the relay does not work on a closed descriptor.
 */
#include "kelv/constants/input_pumper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/kelv/client/standin_daemon.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::constants {
namespace {

using namespace std::chrono_literals;

// A socket pair: `client` is what the relay writes to, `daemon` the end a test reads.
struct Connection {
  // A value of -1 marks an end that is already closed. A test that closes an end itself has to set
  // it, or the destructor would close a number that may belong to another file by then.
  int client = -1;
  int daemon = -1;
  Connection() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("");
    client = sv[0];
    daemon = sv[1];
  }
  ~Connection() {
    if (client >= 0) ::close(client);
    if (daemon >= 0) ::close(daemon);
  }
  // Reads what arrives within `wait`.
  std::string received(std::chrono::milliseconds wait = 200ms) const {
    std::string out;
    // The deadline is fixed once and each poll gets only the time left, so bytes that trickle in
    // cannot stretch the wait. An empty result means that nothing came in that time, or that the
    // other end had closed.
    auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{daemon, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(daemon, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads until `count` bytes, the end, or 5 s without progress.
  std::string receivedExactly(std::size_t count) const {
    std::string out;
    while (out.size() < count) {
      pollfd p{daemon, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      // Asking for no more than the missing bytes leaves any surplus in the socket. For 5006 bytes
      // the first read takes at most 4096; if it gets them all, the next asks for 910.
      ssize_t n = ::recv(daemon, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

TEST(InputPumper, RelaysInputToTheAttachedConnection) {
  client::testing::InputPipe input;
  InputPumper relay(input.readFd());
  Connection c;
  relay.attach(c.client, "conn");
  std::string big(5000, 'q');  // more than one 1024-byte piece
  input.write("hello " + big);
  EXPECT_EQ(c.receivedExactly(6 + big.size()), "hello " + big);
  // The name is polled and not read once, so the test does not depend on when the relay thread
  // gets round to setting it.
  EXPECT_TRUE(test_support::eventually([&] { return relay.threadName() == "inPump-conn"; }, 20s));
  relay.detach(c.client);
}

TEST(InputPumper, InputTypedBetweenConnectionsGoesToTheNextOne) {
  client::testing::InputPipe input;
  InputPumper relay(input.readFd());
  Connection first;
  relay.attach(first.client, "first");
  input.write("abc");
  EXPECT_EQ(first.receivedExactly(3), "abc");
  relay.detach(first.client);
  // Nothing is attached now, so these bytes have to wait. The first connection is still open, and
  // its silence below shows that detaching really cut it off; the second must then get "def" ahead
  // of "ghi".
  input.write("def");
  EXPECT_EQ(first.received(100ms), "");
  Connection second;
  relay.attach(second.client, "second");
  input.write("ghi");
  EXPECT_EQ(second.receivedExactly(6), "defghi");
  EXPECT_TRUE(test_support::eventually([&] { return relay.threadName() == "inPump-second"; }, 20s));
  relay.detach(second.client);
}

TEST(InputPumper, BytesAGoneConnectionCouldNotTakeGoToTheNextOne) {
  client::testing::InputPipe input;
  InputPumper relay(input.readFd());
  auto first = std::make_unique<Connection>();
  ::close(first->daemon);
  first->daemon = -1;
  relay.attach(first->client, "gone");
  input.write("kept");
  // The relay notices the gone peer and holds the bytes back.
  std::this_thread::sleep_for(50ms);
  relay.detach(first->client);
  Connection second;
  relay.attach(second.client, "next");
  EXPECT_EQ(second.receivedExactly(4), "kept");
  relay.detach(second.client);
}

TEST(InputPumper, StopsAtTheEndOfInput) {
  struct Case {
    const char* name;
    std::string before;
  };
  for (const Case& c : {Case{"closed pipe", ""}, Case{"end after bytes", "xyz"}}) {
    SCOPED_TRACE(c.name);
    client::testing::InputPipe input;
    InputPumper relay(input.readFd());
    Connection conn;
    relay.attach(conn.client, "c");
    if (!c.before.empty()) input.write(c.before);
    // Closing the only write end makes the reader see the end of input, but a pipe hands out its
    // buffered bytes first. So "xyz" still has to arrive although the writer is gone.
    input.closeWriter();
    EXPECT_TRUE(relay.waitUntilEnded(5s));
    EXPECT_EQ(conn.received(100ms), c.before);
    relay.detach(conn.client);
  }
}

TEST(InputPumper, EmptyFileAsInputEndsTheRelay) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.file("empty"), "");
  int fd = ::open(dir.file("empty").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // The inner block destroys the relay before the descriptor is closed, so its thread cannot
    // read from a closed or reused number.
    InputPumper relay(fd);
    Connection conn;
    relay.attach(conn.client, "c");
    EXPECT_TRUE(relay.waitUntilEnded(5s));
    relay.detach(conn.client);
  }
  ::close(fd);
}

TEST(InputPumper, DetachWakesASendBlockedOnADaemonThatDoesNotRead) {
  client::testing::InputPipe input;
  InputPumper relay(input.readFd());
  Connection conn;
  // The small send buffer fills early, while 60000 bytes stay below Linux's default pipe capacity
  // of 65536. So the test's own write returns and only the relay gets stuck.
  int small = 4096;
  ::setsockopt(conn.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  relay.attach(conn.client, "c");
  input.write(std::string(60000, 'z'));  // fits the pipe, not the socket
  // Gives the relay time to reach the blocked send; an earlier detach would not exercise the
  // wake-up.
  std::this_thread::sleep_for(100ms);
  auto start = std::chrono::steady_clock::now();
  relay.detach(conn.client);  // must not hang on the blocked send
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace kelv::constants
