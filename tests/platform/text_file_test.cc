/*
 * Exercises reading and writing of whole files in real temporary folders. Writes go through a
 * temporary file that replaces the target, so the tests look both at the content and at what is
 * left in the folder, after success and after failure. The readers differ in what they accept:
 * bytes, valid UTF-8, or only regular files up to a size limit. Further tests fix the modes of new
 * files and folders under different umasks and let a reader race a writer.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/io_error.h"
#include "platform/utf16.h"
#include "tests/support/files.h"
#include "tests/support/process_settings.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using test_support::modeOf;

TEST(ValidUtf8PrefixLength, StopsAtTheFirstMalformedSequence) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  // The expected number is a byte count up to the start of the broken sequence: "a" followed by an
  // encoded surrogate gives 1, and "ab" followed by a lone lead byte gives 2. A valid four-byte
  // sequence plus "x" counts as 5.
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"caf\xC3\xA9", 5},
      {"\xEF\xBF\xBD", 3},  // an encoded replacement character is valid
      {"ab\xFF"
       "cd",
       2},                       // a byte that never starts a sequence
      {"ab\xC3", 2},             // a sequence cut off at the end
      {"a\xED\xA0\x80", 1},      // an encoded surrogate
      {"\xF0\x9F\x98\x80x", 5},  // outside the basic plane
      {"x\xC0\xAF", 1},          // an overlong form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validUtf8PrefixLength(c.text), c.expected);
  }
}

TEST(TextFile, WriteThenReadGivesTheSameBytesAndLeavesNoTemporaryFile) {
  test_support::ScopedTempDir dir;
  const auto path = dir.path() / "value";
  writeFileAtomically(path, "first\nsecond");
  // The second and third writes go over an existing file, so replacing is covered as well as
  // creating.
  writeFileAtomically(path, "\"k\"\n");
  EXPECT_EQ(readFileBytes(path), "\"k\"\n");
  writeFileAtomically(path, "live", Durability::kVisibleOnly);
  EXPECT_EQ(readFileBytes(path), "live");
  int entries = 0;
  // Only the target may remain; a leftover temporary file would make the count 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(TextFile, MissingFileAndMalformedTextRaiseSystemErrors) {
  test_support::ScopedTempDir dir;
  try {
    (void)readFileBytes(dir.path() / "absent");
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("absent"), std::string::npos);
  }
  const auto bad = dir.path() / "bad";
  // Writing and the byte reader do not check the encoding, so the same file can show that only the
  // UTF-8 reader rejects it.
  writeFileAtomically(bad, "ok\xFF");
  EXPECT_EQ(readFileBytes(bad), "ok\xFF");
  try {
    (void)readUtf8File(bad);
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EILSEQ);
  }
}

TEST(ReadRegularUtf8File, ReadsOnlyARegularFileWithinTheLimitWithoutBlocking) {
  namespace fs = std::filesystem;
  test_support::ScopedTempDir dir;
  writeFileAtomically(dir.path() / "ten", "0123456789");
  writeFileAtomically(dir.path() / "eleven", "0123456789a");
  // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "ten", dir.path() / "link");
  // /dev/zero never ends, so a reader that skipped the check of the file type or the limit would
  // not come to a natural stop.
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink(dir.path() / "absent", dir.path() / "dangling");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    std::string name;
    std::optional<std::string> text;
  } cases[] = {
      {"ten", "0123456789"},    {"link", "0123456789"},   {"eleven", std::nullopt},
      {"fifo", std::nullopt},   {"zero", std::nullopt},   {"/dev/null", std::nullopt},
      {"folder", std::nullopt}, {"absent", std::nullopt}, {"dangling", std::nullopt},
      {"ten/x", std::nullopt},
  };
  // Joining a folder with an absolute path gives the absolute path, so "/dev/null" is the device
  // itself. The limit of 10 is inclusive: "ten" fits exactly, and "eleven" is one byte over. Links
  // are followed, so "link" reads as its target. In "ten/x" a regular file stands where a folder
  // is needed, which gives no value, just as an absent file does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readRegularUtf8File(dir.path() / c.name, 10), c.text);
  }
  // Malformed text in an acceptable file is an error, unlike an unsuitable file, which merely
  // gives no value.
  writeFileAtomically(dir.path() / "bad", "ok\xFF");
  try {
    (void)readRegularUtf8File(dir.path() / "bad", 10);
    FAIL() << "expected an error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.error(), EILSEQ);
  }
}

TEST(ReadFileBytesUpTo, ReadsNoMoreThanOneByteBeyondTheBound) {
  namespace fs = std::filesystem;
  test_support::ScopedTempDir dir;
  writeFileAtomically(dir.path() / "ten", "0123456789");
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  writeFileAtomically(dir.path() / "bytes", std::string("\xFF\x00x", 3));
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  struct Case {
    std::string name;
    std::size_t bound;
    std::optional<std::string> bytes;
  } cases[] = {
      {"ten", 10, "0123456789"}, {"ten", 11, "0123456789"},
      {"ten", 9, std::nullopt},  {"bytes", 3, std::string("\xFF\x00x", 3)},
      {"zero", 4, std::nullopt}, {"fifo", 4, ""},
  };
  // Unlike the reader above, this one takes files that are not regular. The writerless FIFO reads
  // as empty, and /dev/zero is given up once it exceeds 4 bytes. For "ten" a bound of 10 still
  // fits and 9 does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.bound));
    EXPECT_EQ(readFileBytesUpTo(dir.path() / c.name, c.bound), c.bytes);
  }
  // Here a missing file is an error, while no value means too long.
  try {
    (void)readFileBytesUpTo(dir.path() / "absent", 4);
    FAIL() << "expected an error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.error(), ENOENT);
  }
}

TEST(TextFile, ModesOfWrittenFilesAndCreatedFoldersDoNotDependOnTheUmask) {
  test_support::ScopedTempDir dir;
  {
    // With nothing masked, a file created with the usual 0666 would keep that mode; 0644 shows
    // that the mode is set on purpose.
    const test_support::ScopedUmask none(0);
    writeFileAtomically(dir.path() / "shared", "x");
    writeFileAtomically(dir.path() / "private", "x", Durability::kVisibleOnly,
                        FileAccess::kOwnerOnly);
  }
  {
    // This mask would turn a requested 0750 into 0700, so the mode has to be applied apart from
    // the creation, and to each new folder on the way.
    const test_support::ScopedUmask strict(077);
    createFolders(dir.path() / "a" / "b" / "c", 0750);
  }
  EXPECT_EQ(modeOf(dir.path() / "shared"), 0644u);
  EXPECT_EQ(modeOf(dir.path() / "private"), 0600u);
  for (const char* created : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(created);
    EXPECT_EQ(modeOf(dir.path() / created), 0750u);
  }
  EXPECT_EQ(modeOf(dir.path()), 0700u);  // an existing folder keeps its mode
  std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "link");
  // The path runs through a symbolic link to an existing folder; that must be accepted, and b
  // keeps its 0750 although 0700 is asked for.
  createFolders(dir.path() / "link" / "b", 0700);
  EXPECT_EQ(modeOf(dir.path() / "a" / "b"), 0750u);
  writeFileAtomically(dir.path() / "file", "x");
  try {
    createFolders(dir.path() / "file" / "sub", 0700);
    FAIL() << "expected an error";
  } catch (const IoError& e) {
    // The message names the part of the path that is in the way, not the full path asked for.
    EXPECT_NE(std::string(e.what()).find("Cannot create folder " + (dir.path() / "file").string()),
              std::string::npos)
        << e.what();
  }
}

TEST(TextFile, FailuresArePlatformIoErrorsWithTheSystemsMessage) {
  test_support::ScopedTempDir dir;
  const auto absent = dir.path() / "absent";
  try {
    (void)readUtf8File(absent);
    FAIL() << "expected an error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.error(), ENOENT);
    // The expected text is built by the standard library from the same path and error number, so
    // it does not depend on the system's wording.
    EXPECT_EQ(std::string(e.what()),
              std::system_error(ENOENT, std::generic_category(), absent.string()).what());
  }
  // A folder where the temporary file should go.
  EXPECT_THROW(writeFileAtomically(absent / "value", "x"), IoError);
}

TEST(TextFile, FailedWriteKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test_support::ScopedTempDir dir;
  const auto path = dir.path() / "value";
  writeFileAtomically(path, "old");
  // Without write permission on the folder no temporary file can be created in it. The mode is
  // restored afterwards, as the folder could not be emptied otherwise.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  EXPECT_THROW(writeFileAtomically(path, "new"), std::system_error);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(readFileBytes(path), "old");
}

TEST(TextFile, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  test_support::ScopedTempDir dir;
  const auto target = dir.path() / "value";
  // A file cannot be renamed over a folder, so the write fails at its last step, when the
  // temporary file already exists and has to be removed.
  std::filesystem::create_directories(target / "inside");
  EXPECT_THROW(writeFileAtomically(target, "new"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(TextFile, ConcurrentReaderSeesOnlyCompleteFiles) {
  test_support::ScopedTempDir dir;
  const auto path = dir.path() / "value";
  const std::string small = "\"k\"\n\"v\"";
  // The two contents differ greatly in length, 7 bytes against 64 KiB, so a truncated or partly
  // written file would equal neither.
  const std::string large(64 * 1024, 'x');
  writeFileAtomically(path, small);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) writeFileAtomically(path, i % 2 ? small : large);
  });
  // Mismatches are counted and checked after the join; leaving the test early with the thread
  // still joinable would terminate the process.
  int bad = 0;
  for (int i = 0; i < 500; ++i) {
    const std::string read = readFileBytes(path);
    if (read != small && read != large) ++bad;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace platform
