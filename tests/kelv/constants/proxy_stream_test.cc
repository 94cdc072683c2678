/*
 * Checks the relay that splits one framed byte stream into stdout bytes, stderr bytes and an exit
 * code. A header byte opens each frame: 0 says the next byte is the exit code, 1 to 126 counts
 * stdout bytes, 127 is a heartbeat without payload, and a value h from 128 up announces 256 - h
 * stderr bytes. The tests feed hand-built frames to a pumper, let run() finish, and only then look
 * at the collected streams and the exit state.
 */
#include "kelv/constants/proxy_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/byte_stream.h"
#include "platform/tcp_socket.h"

namespace kelv::constants {
namespace {

// Exit frames need this helper because a string literal turned into std::string ends at its first
// zero byte. Values above 127 keep their bit pattern, so 0xFF goes in as byte 255.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Counts how many bytes the pumper took from its source.
class CountingInput final : public platform::InputStream {
 public:
  explicit CountingInput(std::string bytes) : inner_(std::move(bytes)) {}
  std::size_t read(std::span<std::byte> buffer) override {
    std::size_t n = inner_.read(buffer);
    // Adds what the inner stream delivered, not the buffer size asked for, so a short read is
    // counted correctly.
    consumed += n;
    return n;
  }
  std::size_t consumed = 0;

 private:
  platform::StringInputStream inner_;
};

struct FrameCase {
  const char* name;
  std::string input;
  std::string out;
  std::string err;
  bool codeSet;
  int code;
};

TEST(ProxyStreamPumper, FrameKinds) {
  std::string e128(128, 'e'), o126(126, 'o');
  // 0xFB is 251, and 256 - 251 gives five stderr bytes. Some literals are split because a hex
  // escape swallows every hex digit after it, so "a" to "f" must not follow directly. A lone 0
  // header still sets the code, to -1, whereas a stream that ends without that header leaves it
  // unset. A payload cut short, with 10 bytes announced and 4 present, is not delivered.
  std::vector<FrameCase> cases = {
      {"stdout then exit 42", "\x05hello" + bytes({0, 0x2A}), "hello", "", true, 42},
      {"FB is five stderr bytes",
       "\xFB"
       "abcde" +
           bytes({0, 0}),
       "", "abcde", true, 0},
      {"80 is 128 stderr bytes", "\x80" + e128 + bytes({0, 1}), "", e128, true, 1},
      {"7E is 126 stdout bytes", "\x7E" + o126 + bytes({0, 2}), o126, "", true, 2},
      {"heartbeat between chunks",
       "\x02"
       "ab"
       "\x7F"
       "\x02"
       "cd" +
           bytes({0, 3}),
       "abcd", "", true, 3},
      {"exit 255", bytes({0, 0xFF}), "", "", true, 255},
      {"exit byte missing", bytes({0}), "", "", true, -1},
      {"end without exit", "\x03xyz", "xyz", "", false, 0},
      {"payload cut short",
       "\x01z\x0A"
       "abcd",
       "z", "", false, 0},
      {"empty stream", "", "", "", false, 0},
      {"interleaved",
       "\x01o\xFF"
       "e\x01O\xFE"
       "EE" +
           bytes({0, 7}),
       "oO", "eEE", true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StringInputStream in(c.input);
    platform::StringOutputStream out, err;
    std::mutex lock;
    ProxyStream::Pumper pumper(in, out, err, lock);
    pumper.run();
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(pumper.exitCodeSet(), c.codeSet);
    if (c.codeSet) {
      EXPECT_EQ(pumper.exitCode(), c.code);
    }
  }
}

TEST(ProxyStreamPumper, NothingAfterTheExitCodeIsRead) {
  CountingInput in("\x01x" + bytes({0, 9}) + "\x05junk!");
  platform::StringOutputStream out, err;
  std::mutex lock;
  ProxyStream::Pumper pumper(in, out, err, lock);
  pumper.run();
  EXPECT_EQ(pumper.exitCode(), 9);
  // One header, one payload byte and the two bytes of the exit frame make 4. Reading ahead in
  // larger blocks would take part of the junk and break this count.
  EXPECT_EQ(in.consumed, 4u);
  EXPECT_EQ(out.text(), "x");
}

TEST(ProxyStreamPumper, EachPayloadIsFlushedAndBothStreamsAtTheEnd) {
  platform::StringInputStream in(
      "\x01"
      "a\xFF"
      "b\x01"
      "c" +
      bytes({0, 0}));
  platform::StringOutputStream out, err;
  std::mutex lock;
  ProxyStream::Pumper pumper(in, out, err, lock);
  pumper.run();
  // Two stdout payloads, "a" and "c", flush once each, and the end of the relay adds one more;
  // stderr has one payload and the same final flush.
  EXPECT_EQ(out.flushCount(), 2 + 1);
  EXPECT_EQ(err.flushCount(), 1 + 1);
}

TEST(ProxyStreamPumper, BrokenDestinationEndsTheRelayQuietlyWithoutExitCode) {
  platform::StringInputStream in(
      "\x01"
      "a" +
      bytes({0, 5}));
  platform::StringOutputStream out, err;
  out.failWrites(true);
  std::mutex lock;
  ProxyStream::Pumper pumper(in, out, err, lock);
  pumper.run();  // does not throw
  // The write of "a" fails first, so the exit frame with code 5 behind it is never taken into
  // account.
  EXPECT_FALSE(pumper.exitCodeSet());
}

TEST(ProxyStreamPumper, ReadsFramesArrivingOverASocket) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  platform::FdInputStream raw(sv[0]);
  platform::BufferedInputStream in(raw, 8192);
  platform::StringOutputStream out, err;
  std::mutex lock;
  ProxyStream::Pumper pumper(in, out, err, lock);
  // The pumper runs on its own thread so that it can wait for bytes while this one is still
  // writing them.
  std::thread reader([&] { pumper.run(); });
  // The frames arrive in pieces that cut headers from payloads.
  for (std::string piece : {std::string("\x05he"), std::string("llo\x7F"), std::string("\xFD"),
                            std::string("err"), bytes({0}), bytes({0x65})}) {
    ASSERT_EQ(::write(sv[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The writing end is still open here, so run() has to return on the exit frame; waiting for the
  // end of the stream would hang this join.
  reader.join();
  EXPECT_EQ(out.text(), "hello");
  EXPECT_EQ(err.text(), "err");
  EXPECT_EQ(pumper.exitCode(), 101);
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace kelv::constants
