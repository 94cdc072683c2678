/*
 * These tests drive one client connection without a JVM, with the test itself playing the daemon
 * at the other end of a socket pair. `runWithConnection` sends the first message, relays input to
 * the daemon and splits the incoming frames between the two output streams until an exit code
 * arrives. It blocks meanwhile, so the daemon's part runs on a second thread wherever an answer is
 * needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "kelv/client/client_init_data.h"
#include "kelv/client/server_launcher.h"
#include "tests/kelv/client/standin_daemon.h"
#include "tests/support/expect_error.h"

namespace kelv::client {
namespace {

using namespace std::chrono_literals;

// A connection whose daemon end is driven by the test.
struct Pair {
  platform::TcpConnection client;
  platform::UniqueFd daemon;
  Pair() {
    int sv[2];
    // A Unix socket pair has no host or port, so the tests pass the connection's name in as plain
    // text.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("");
    client = platform::TcpConnection(platform::UniqueFd(sv[0]));
    daemon.reset(sv[1]);
  }
  std::string read(std::size_t n) {
    std::string out;
    // A stream socket may deliver fewer bytes than asked for, so this loops until it has n. It
    // returns a shorter string if the peer closes or the read fails.
    while (out.size() < n) {
      char buf[256];
      // Capping the request at the bytes still wanted leaves anything after them for the next
      // read.
      ssize_t got = ::recv(daemon.get(), buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  void send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that ends the
    // process.
    ASSERT_EQ(::send(daemon.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
};

// Members are initialised in the order declared, so `streams` and `relay` must stay below `input`,
// `out` and `err`. The lambda holds `this`, so a fixture must not be copied or moved.
struct Fixture {
  testing::InputPipe input;
  std::shared_ptr<platform::StringOutputStream> out =
      std::make_shared<platform::StringOutputStream>();
  std::shared_ptr<platform::StringOutputStream> err =
      std::make_shared<platform::StringOutputStream>();
  ServerLauncher::Streams streams{input.readFd(), out, err};
  constants::InputPumper relay{input.readFd()};
  ClientInitData init{false, "1.0", std::nullopt, {"a"}, {}, {}};
  std::function<void(platform::OutputStream&)> firstMessage = [this](platform::OutputStream& o) {
    init.write(o);
  };
};

TEST(RunWithConnection, SendsTheFirstMessageRelaysBothWaysAndReturnsTheCode) {
  Pair pair;
  Fixture f;
  std::thread daemon([&] {
    // This fixture's first message is exactly 29 bytes. If its fields change, the number must
    // change too, or the next read would no longer begin at `in!`.
    EXPECT_EQ(pair.read(29).size(), 29u);
    f.input.write("in!");
    EXPECT_EQ(pair.read(3), "in!");
    // A positive first byte is a length for stdout and a negative one for stderr: 0x03 takes
    // `out`, and 0xFD, which is -3, takes `err`. Zero announces the exit code, 0x2A or 42. The
    // explicit sizes 8 and 2 are needed because a zero byte would otherwise end the string.
    pair.send(std::string("\x03out\xFD"
                          "err",
                          8) +
              std::string("\x00\x2A", 2));
  });
  int code = ServerLauncher::runWithConnection(pair.client, f.streams, "conn", f.relay,
                                               f.firstMessage, [] {});
  daemon.join();
  EXPECT_EQ(code, 42);
  EXPECT_EQ(f.out->text(), "out");
  EXPECT_EQ(f.err->text(), "err");
  EXPECT_EQ(f.relay.threadName(), "inPump-conn");
}

TEST(RunWithConnection, EndWithoutExitCodeIsAnError) {
  Pair pair;
  Fixture f;
  std::thread daemon([&] {
    pair.read(29);
    pair.send(
        "\x04"
        "last");
    // Closing the socket ends the stream after a complete output frame but before any exit code.
    pair.daemon.reset();
  });
  EXPECT_THROW_MESSAGE(ServerLauncher::runWithConnection(pair.client, f.streams, "conn", f.relay,
                                                         f.firstMessage, [] {}),
                       ClientError, "Exit code not set on server exit");
  daemon.join();
  EXPECT_EQ(f.out->text(), "last");  // written and flushed before the error
}

TEST(RunWithConnection, FailingClientLogicEndsTheConnectionWithoutWaitingForTheDaemon) {
  Pair pair;
  Fixture f;
  // The steady clock is not affected by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(
      ServerLauncher::runWithConnection(pair.client, f.streams, "conn", f.relay, f.firstMessage,
                                        [] { throw ClientError("Force failure for testing: x"); }),
      ClientError);
  // The daemon end never answered; the output thread was stopped, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunWithConnection, OutputThreadIsNamedAfterTheConnection) {
  Pair pair;
  Fixture f;
  // An exit frame alone: zero, then code 7. The frames come from memory, so the thread ends by
  // itself.
  platform::StringInputStream frames(std::string("\x00\x07", 2));
  auto thread = ServerLauncher::startStreamPumpers(frames, pair.client.fd(), f.streams,
                                                   "KelvServerLauncher[a -> b]", f.relay);
  thread->join();
  // The name and the exit code are read after the join, when the thread has finished with them.
  EXPECT_EQ(thread->name(), "outPump-KelvServerLauncher[a -> b]");
  EXPECT_EQ(thread->exitCode(), 7);
  // The pumpers were started directly, so the test has to detach the relay from this descriptor
  // itself.
  f.relay.detach(pair.client.fd());
}

}  // namespace
}  // namespace kelv::client
