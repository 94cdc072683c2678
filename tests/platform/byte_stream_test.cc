/*
 * Checks that the buffered streams reach the stream beneath them no more often than needed and
 * keep the byte order, and that the descriptor streams report the end of input and a closed pipe
 * correctly. In-memory streams stand beneath the buffers, and real pipes beneath the descriptors.
 */
#include "platform/byte_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/io_error.h"

namespace platform {
namespace {

// Counts the writes and sizes reaching it.
class CountingStream final : public InputStream {
 public:
  explicit CountingStream(std::string bytes) : inner_(std::move(bytes)) {}
  std::size_t read(std::span<std::byte> buffer) override {
    // Counts the read that finds the end as well.
    ++reads;
    return inner_.read(buffer);
  }
  int reads = 0;

 private:
  StringInputStream inner_;
};

TEST(ByteStream, BufferedInputReachesTheSourceOncePerBuffer) {
  CountingStream source(std::string(100, 'x') + "yz");
  BufferedInputStream in(source, 64);
  std::string seen;
  for (int b; (b = in.readByte()) >= 0;) seen += static_cast<char>(b);
  EXPECT_EQ(seen, std::string(100, 'x') + "yz");
  EXPECT_EQ(source.reads, 3);  // 64 + 38 + the end
}

TEST(ByteStream, BufferedOutputPassesOnWhenFullAndOnFlush) {
  StringOutputStream sink;
  BufferedOutputStream out(sink, 4);
  out.write("ab");
  EXPECT_EQ(sink.text(), "");
  // Two held bytes and three new ones exceed 4, so "ab" is passed on and "cde" held; the large
  // write below must send "cde" first.
  out.write("cde");
  EXPECT_EQ(sink.text(), "ab");
  out.write("0123456789");  // larger than the buffer: goes straight through
  EXPECT_EQ(sink.text(), "abcde0123456789");
  out.write("z");
  out.flush();
  EXPECT_EQ(sink.text(), "abcde0123456789z");
  EXPECT_EQ(sink.flushCount(), 1);
}

TEST(ByteStream, WritingToAClosedPipeIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FdOutputStream out(fds[1]);
  try {
    out.write("hello");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.error(), EPIPE);
  }
  // The signal was consumed, not left pending for the thread.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  ::close(fds[1]);
}

TEST(ByteStream, FdStreamsRoundTrip) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdOutputStream out(fds[1]);
  out.write("abc");
  ::close(fds[1]);
  // The writing end is already closed; otherwise the second read would block instead of returning
  // 0.
  FdInputStream in(fds[0]);
  std::byte buf[8];
  EXPECT_EQ(in.read(buf), 3u);
  EXPECT_EQ(in.read(buf), 0u);
  ::close(fds[0]);
}

}  // namespace
}  // namespace platform
