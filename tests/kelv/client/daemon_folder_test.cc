/*
 * These tests cover the file system rules around the daemon folder: how it is created, which modes
 * and file types are refused, and how numbers are parsed from text. Each file test builds real
 * files, links and modes in its own temporary folder, then checks the result or the exact error. A
 * refusal on grounds of safety is an `UnsafeDaemonFolderError`, while a file that is missing or
 * cannot be opened is a `platform::IoError`.
 */
#include "kelv/client/daemon_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kelv/client/client_errors.h"
#include "platform/io_error.h"
#include "tests/platform/scoped_temp_dir.h"

namespace kelv::client {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so a comparison with
  // 0700 also shows that none of those three is set.
  return st.st_mode & 07777;
}

TEST(DaemonFolder, CreatedPrivateWithItsParents) {
  platform::testing::ScopedTempDir dir;
  // `out` does not exist yet in the fresh folder, so the call has to create two levels.
  std::string folder = dir.file("out/kelv-daemon");
  ensureDaemonFolder(folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(modeOf(folder), 0700u);
  ensureDaemonFolder(folder);  // an existing private folder is fine
}

TEST(DaemonFolder, FolderWritableByOthersIsRefused) {
  platform::testing::ScopedTempDir dir;
  std::string folder = dir.file("kelv-daemon");
  // The mode is set by a separate chmod because the umask would cut the write bits from a mode
  // given at creation.
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  try {
    ensureDaemonFolder(folder);
    FAIL() << "accepted";
  } catch (const UnsafeDaemonFolderError& e) {
    EXPECT_EQ(std::string(e.what()), "Refusing to use the daemon folder " + folder +
                                         ": it is writable by group or others (mode 777)");
  }
}

TEST(DaemonFolder, FilesAreReadOnlyWhenSafe) {
  platform::testing::ScopedTempDir dir;
  std::string path = dir.file("socketPort");
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // the file is read.
  std::ofstream(path) << "4242";
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(readDaemonFile(path), "4242");

  // A group-writable file is refused where the group can reach it, and accepted in a
  // folder that grants nobody but its owner access; other-writable never.
  struct Case {
    mode_t folderMode;
    mode_t fileMode;
    bool accepted;
  };
  // The 0710 row is the narrowest refusal: the group cannot list the folder, but its execute bit
  // is enough to reach the file by name, so 0664 is refused. With 0700 the same 0664 passes,
  // whereas 0646 fails there because of the write bit for others.
  const Case cases[] = {
      {0755, 0664, false}, {0750, 0664, false}, {0710, 0664, false}, {0700, 0664, true},
      {0700, 0660, true},  {0700, 0646, false}, {0700, 0666, false}, {0755, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << "folder " << c.folderMode << " file " << c.fileMode);
    ::chmod(dir.path().c_str(), c.folderMode);
    ::chmod(path.c_str(), c.fileMode);
    if (c.accepted) {
      EXPECT_EQ(readDaemonFile(path), "4242");
    } else {
      EXPECT_THROW(readDaemonFile(path), UnsafeDaemonFolderError);
    }
  }
  ::chmod(dir.path().c_str(), 0700);

  // The target is a regular 0644 file in a 0700 folder, which the checks above accept, so the link
  // itself is the only thing left to cause the error.
  std::filesystem::create_symlink(path, dir.file("link"));
  ::chmod(path.c_str(), 0644);
  EXPECT_THROW(readDaemonFile(dir.file("link")), platform::IoError);
  EXPECT_THROW(readDaemonFile(dir.file("missing")), platform::IoError);
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte, including newlines. A file that cannot be opened also gives an empty string,
  // so an empty result alone does not prove that the file exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DaemonFolder, FilesTheClientCreatesAreOpenedWithoutFollowingLinks) {
  platform::testing::ScopedTempDir dir;
  const std::string target = dir.file("target");
  std::ofstream(target) << "precious";
  std::filesystem::create_symlink(target, dir.file("stdout"));
  // This link dangles on purpose: an open that creates files and follows links would make
  // `nowhere`, which is checked at the end.
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("launcherLock"));
  // Opening a FIFO for writing normally waits for a reader, and this one never gets any.
  ASSERT_EQ(::mkfifo(dir.file("stderr").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("daemonLock"));
  struct Case {
    const char* name;
    DaemonFileUse use;
    std::string refusal;
  };
  const Case cases[] = {
      {"stdout", DaemonFileUse::kOutput, "it is a symbolic link"},
      {"launcherLock", DaemonFileUse::kLock, "it is a symbolic link"},
      {"stderr", DaemonFileUse::kOutput, "it is not a regular file"},  // must not block
      {"daemonLock", DaemonFileUse::kLock, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)openDaemonFile(dir.file(c.name), c.use);
      FAIL() << "opened";
    } catch (const UnsafeDaemonFolderError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Refusing to use the daemon file " + dir.file(c.name) + ": " + c.refusal);
    }
  }
  // Output files are emptied when opened, so following the `stdout` link would have wiped this
  // text.
  EXPECT_EQ(contentOf(target), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

TEST(DaemonFolder, OutputFilesAreEmptiedAndLockFilesKept) {
  platform::testing::ScopedTempDir dir;
  std::ofstream(dir.file("stdout")) << "an earlier start";
  std::ofstream(dir.file("launcherLock")) << "never touched";
  {
    platform::UniqueFd out = openDaemonFile(dir.file("stdout"), DaemonFileUse::kOutput);
    // The new text is shorter than the old, so a file that was not emptied would still show the
    // tail of "an earlier start". The descriptor closes at the end of the block, before the
    // content is read.
    ASSERT_EQ(::write(out.get(), "new", 3), 3);
  }
  EXPECT_EQ(contentOf(dir.file("stdout")), "new");
  (void)openDaemonFile(dir.file("launcherLock"), DaemonFileUse::kLock);
  EXPECT_EQ(contentOf(dir.file("launcherLock")), "never touched");
  (void)openDaemonFile(dir.file("daemonLock"), DaemonFileUse::kLock);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("daemonLock")));
  // Only the file itself is created on demand. A missing parent folder is an error.
  EXPECT_THROW((void)openDaemonFile(dir.file("missing/stdout"), DaemonFileUse::kOutput),
               platform::IoError);
}

TEST(DaemonFolder, DecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  // The whole text must be the number: an optional sign, then digits, with no space, newline or
  // trailing letter. Both ends of the 64-bit range parse, and 9223372036854775808, one past the
  // maximum, is an error instead of wrapping round.
  std::vector<Case> cases = {
      {"4242", 4242},
      {"+17", 17},
      {"-1", -1},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"123\n", std::nullopt},
      {" 1", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value) {
      EXPECT_EQ(parseLong(c.text), *c.value);
    } else {
      try {
        parseLong(c.text);
        FAIL() << "parsed";
      } catch (const NumberFormatError& e) {
        // The message quotes the input unchanged, so for `123\n` it contains a real line break.
        EXPECT_EQ(std::string(e.what()), "For input string: \"" + c.text + "\"");
      }
    }
  }
  EXPECT_EQ(parseInt("2147483647"), INT32_MAX);
  // This value fits in 64 bits, so the refusal comes from the narrower 32-bit range.
  EXPECT_THROW(parseInt("2147483648"), NumberFormatError);
  EXPECT_EQ(parseInt("-2147483648"), INT32_MIN);
}

}  // namespace
}  // namespace kelv::client
