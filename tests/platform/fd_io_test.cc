#include "platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

UniqueFd openForReading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(ReadAll, ReadsToTheEndOrOneBytePastTheLimit) {
  test_support::ScopedTempDir dir;
  const std::string big(100000, 'x');
  test_support::writeFile(dir.file("big"), big);
  test_support::writeFile(dir.file("empty"), "");
  struct Case {
    const char* name;
    std::size_t limit;
    std::size_t taken;
  } cases[] = {
      {"no limit", std::numeric_limits<std::size_t>::max() - 1, big.size()},
      {"the limit is the size", big.size(), big.size()},
      {"one byte less", big.size() - 1, big.size()},
      {"a small limit", 10, 11},
      {"nothing allowed", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd fd = openForReading(dir.file("big"));
    std::string out = "kept:";
    EXPECT_EQ(readAll(fd.get(), out, c.limit), 0);
    EXPECT_EQ(out, "kept:" + big.substr(0, c.taken));
  }
  const UniqueFd empty = openForReading(dir.file("empty"));
  std::string out;
  EXPECT_EQ(readAll(empty.get(), out), 0);
  EXPECT_EQ(out, "");
}

TEST(ReadAll, AnswersTheErrorAndKeepsWhatCameBefore) {
  std::string out = "before";
  EXPECT_EQ(readAll(-1, out), EBADF);
  EXPECT_EQ(out, "before");
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd reader(fds[0]), writer(fds[1]);
  ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
  EXPECT_EQ(readAll(reader.get(), out), EAGAIN);  // the writer is open, nothing more waits
  EXPECT_EQ(out, "beforeabc");
}

TEST(WriteAll, WritesEverythingThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd reader(fds[0]), writer(fds[1]);
  // Far more than a pipe holds: the writes are partial until the reader drains it.
  const std::string big(1 << 20, 'y');
  std::string received;
  std::thread drain([&] { EXPECT_EQ(readAll(reader.get(), received), 0); });
  EXPECT_EQ(writeAll(writer.get(), big), 0);
  EXPECT_EQ(writeAll(writer.get(), ""), 0);
  writer.reset();
  drain.join();
  EXPECT_EQ(received, big);
}

TEST(WriteAll, AnswersTheErrorOfTheFailedWrite) {
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.file("f"), "");
  const UniqueFd readOnly = openForReading(dir.file("f"));
  EXPECT_EQ(writeAll(readOnly.get(), "x"), EBADF);
  EXPECT_EQ(writeAll(readOnly.get(), ""), 0) << "nothing to write, nothing written";
}

}  // namespace
}  // namespace platform
