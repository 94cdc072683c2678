/*
 * Reads and writes whole contents through raw descriptors and checks the errno value each call
 * answers, with 0 for success. Reads append to the caller's string and stop one byte past a limit,
 * which lets the caller tell "exactly the limit" from "too much". Pipes, folders and invalid
 * descriptors stand in for the sources that are no regular file. For files, the tests also read
 * fileSystemCalls() before and after to fix how many system calls are spent.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// Hides platform::openForReading() inside this namespace, so a test that means the library's
// function has to qualify it.
UniqueFd openForReading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(ReadAll, ReadsToTheEndOrOneBytePastTheLimit) {
  test_support::ScopedTempDir dir;
  const std::string big(100000, 'x');
  test_support::writeFile(dir.file("big"), big);
  test_support::writeFile(dir.file("empty"), "");
  // The bytes taken are the smaller of the file size and limit + 1: a limit of 10 gives 11, and
  // 99999 gives all 100000. The "no limit" row uses the maximum less one, so that limit + 1 can
  // still be represented.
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
    // The text already there must survive, since the functions append.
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
  // The write end stays open, so a blocking read after "abc" would wait forever. With O_NONBLOCK
  // it answers EAGAIN.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd reader(fds[0]), writer(fds[1]);
  ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
  EXPECT_EQ(readAll(reader.get(), out), EAGAIN);  // the writer is open, nothing more waits
  EXPECT_EQ(out, "beforeabc");
}

TEST(ReadAllOfFile, TakesARegularFileWholeInOneReadAndRoomOfItsSize) {
  test_support::ScopedTempDir dir;
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t limit;
    std::size_t taken;
  } cases[] = {
      {"empty", 0, 100, 0},
      {"one byte", 1, 100, 1},
      {"a small file", 4677, std::numeric_limits<std::size_t>::max() - 1, 4677},
      {"larger than a plain read's first room", 200000,
       std::numeric_limits<std::size_t>::max() - 1, 200000},
      {"exactly the limit", 4677, 4677, 4677},
      {"one byte past the limit", 4678, 4677, 4678},
      {"far past the limit", 100000, 10, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.size, ' ');
    // The letters repeat after 26 bytes, so a lost or misplaced piece shows up in the comparison,
    // which it would not in a file of equal bytes.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 26);
    test_support::writeFile(dir.file(c.name), content);
    const UniqueFd fd = openForReading(dir.file(c.name));
    std::string out = "kept:";
    // Taken after the file is open, so the difference covers readAllOfFile() alone.
    const std::size_t before = fileSystemCalls();
    EXPECT_EQ(readAllOfFile(fd.get(), out, c.limit), 0);
    EXPECT_EQ(fileSystemCalls() - before, 2u) << "the fstat and one read";
    EXPECT_EQ(out, "kept:" + content.substr(0, c.taken));
    // Room for what there is, not for a read of a file of unknown size.
    EXPECT_LE(out.capacity(), 2 * (5 + c.taken) + 32);
  }
}

TEST(ReadAllOfFile, ReadsWhatIsNoRegularFileAsReadAllDoes) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd reader(fds[0]), writer(fds[1]);
  ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
  std::string out = "before";
  EXPECT_EQ(readAllOfFile(reader.get(), out), EAGAIN);  // a short read is no end here
  EXPECT_EQ(out, "beforeabc");
  test_support::ScopedTempDir dir;
  // A folder can be opened for reading; it is the read that fails, with EISDIR.
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(readAllOfFile(folder.get(), out), EISDIR);
  EXPECT_EQ(readAllOfFile(-1, out), EBADF);
  EXPECT_EQ(out, "beforeabc");
}

TEST(FileLooks, AnswerWhatTheSystemFindsOneCallEach) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.file("file"), "x");
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // A dangling link separates the first two columns: following it finds nothing, yet the name
  // itself is there. "file/below" asks for something beneath a regular file, which counts as
  // absent and not as a failure.
  struct Case {
    const char* name;
    bool exists;  // links followed
    bool entry;   // the name itself
    bool opens;
  } cases[] = {
      {"file", true, true, true},       {"folder", true, true, true},
      {"link", true, true, true},       {"dangling", false, true, false},
      {"absent", false, false, false},  {"file/below", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / c.name;
    // Three looks follow, so a difference of 3 means one call each, also where the answer is no.
    const std::size_t before = fileSystemCalls();
    EXPECT_EQ(pathExists(path), c.exists);
    EXPECT_EQ(entryExists(path), c.entry);
    EXPECT_EQ(platform::openForReading(path).valid(), c.opens);
    EXPECT_EQ(fileSystemCalls() - before, 3u);
  }
  // Not blocking: a FIFO without a writer opens at once.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(platform::openForReading(dir.path() / "fifo").valid());
}

TEST(WriteAll, WritesEverythingThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd reader(fds[0]), writer(fds[1]);
  // Far more than a pipe holds: the writes are partial until the reader drains it.
  const std::string big(1 << 20, 'y');
  std::string received;
  // The reader has to run beside the writer: 1 << 20 is 1048576 bytes, and writeAll() would block
  // on a full pipe with nobody reading.
  std::thread drain([&] { EXPECT_EQ(readAll(reader.get(), received), 0); });
  EXPECT_EQ(writeAll(writer.get(), big), 0);
  EXPECT_EQ(writeAll(writer.get(), ""), 0);
  // Closing the write end is what ends readAll() in the thread. Without it join() would never
  // return.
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
