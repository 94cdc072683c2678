/*
 * Points descriptor 2 at a pipe or a read-only file and checks what the process-wide error stream
 * does with the bytes. CapturedDescriptorTwo swaps the descriptor in its constructor and swaps it
 * back in take() or its destructor, whichever comes first.
 */
#include "platform/error_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Descriptor 2 pointed at a pipe for the test's lifetime; what was written is read back.
class CapturedDescriptorTwo {
 public:
  CapturedDescriptorTwo() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_ = UniqueFd(ends[0]);
    const UniqueFd write(ends[1]);
    // The copy is numbered 3 or higher, so it never takes the place of a standard descriptor.
    saved_ = UniqueFd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    EXPECT_EQ(::dup2(write.get(), STDERR_FILENO), STDERR_FILENO);
  }
  ~CapturedDescriptorTwo() { restore(); }

  // Everything written so far; descriptor 2 is its own again.
  std::string take() {
    // Descriptor 2 is the last write end of the pipe, so it has to be replaced before readAll()
    // can reach the end.
    restore();
    std::string out;
    EXPECT_EQ(readAll(read_.get(), out), 0);
    return out;
  }

 private:
  void restore() {
    if (saved_) {
      ::dup2(saved_.get(), STDERR_FILENO);
      saved_ = UniqueFd();
    }
  }
  UniqueFd read_;
  UniqueFd saved_;
};

TEST(StandardErrorStream, WritesTheBytesToDescriptorTwoAsTheyAreWritten) {
  CapturedDescriptorTwo captured;
  std::ostream& out = standardErrorStream();
  out << "darezeva-proxy, not found: /x" << std::endl;
  out << 'c';
  // No flush follows, so these bytes arrive only if the stream passes them on at once.
  out.write("\0tail\n", 6);
  EXPECT_TRUE(out.good());
  EXPECT_EQ(captured.take(),
            std::string("darezeva-proxy, not found: /x\nc") + std::string("\0tail\n", 6));
}

TEST(StandardErrorStream, IsOneStreamForTheProcess) {
  EXPECT_EQ(&standardErrorStream(), &standardErrorStream());
}

TEST(StandardErrorStream, AFailedWriteMarksTheStreamBad) {
  CapturedDescriptorTwo captured;
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ASSERT_EQ(::dup2(readOnly, STDERR_FILENO), STDERR_FILENO);
  ::close(readOnly);
  std::ostream& out = standardErrorStream();
  out << "lost" << std::flush;
  EXPECT_TRUE(out.bad());
  // The stream is shared by the whole process and would stay bad for later writers.
  out.clear();
  captured.take();
}

}  // namespace
}  // namespace platform
