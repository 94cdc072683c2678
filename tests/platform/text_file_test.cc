#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/io_error.h"
#include "platform/utf16.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(ValidUtf8PrefixLength, StopsAtTheFirstMalformedSequence) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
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
  writeFileAtomically(path, "\"k\"\n");
  EXPECT_EQ(readFileBytes(path), "\"k\"\n");
  writeFileAtomically(path, "live", Durability::kVisibleOnly);
  EXPECT_EQ(readFileBytes(path), "live");
  int entries = 0;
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
  writeFileAtomically(bad, "ok\xFF");
  EXPECT_EQ(readFileBytes(bad), "ok\xFF");
  try {
    (void)readUtf8File(bad);
    FAIL() << "expected an error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EILSEQ);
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
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  EXPECT_THROW(writeFileAtomically(path, "new"), std::system_error);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(readFileBytes(path), "old");
}

TEST(TextFile, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  test_support::ScopedTempDir dir;
  const auto target = dir.path() / "value";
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
  const std::string large(64 * 1024, 'x');
  writeFileAtomically(path, small);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) writeFileAtomically(path, i % 2 ? small : large);
  });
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
