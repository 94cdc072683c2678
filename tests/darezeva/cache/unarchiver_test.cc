/*
 * Unpacks archives into a temporary folder and compares what lands on disk with what went in:
 * contents, modes, times, links and names. Source trees are packed mostly by the system's own
 * tools, so the unpacker is checked against archives it had no part in making; headers those tools
 * would not readily write are built by hand or patched. A test typically writes a source tree,
 * packs it, extracts to a separate destination and inspects that. Expected modes are masked with
 * the process's umask, and times are compared in nanoseconds.
 */
#include "darezeva/cache/unarchiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/cache/decompressing_stream.h"
#include "platform/io_error.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using testing::kFixtureTime;
using testing::modeOf;
using testing::runTool;
using testing::timeOf;
using testing::writeEntry;

// File times are read in nanoseconds while kFixtureTime is in whole seconds, so expected values
// are multiplied by this.
constexpr std::int64_t kSecond = 1'000'000'000;

// A small tree shaped like a runtime's: an executable, a data file, an empty folder and a
// relative link, all with the fixture time.
void writeRuntimeTree(const fs::path& root) {
  writeEntry(root / "jdk/bin/java", "#!/bin/sh\necho java\n", 0755);
  writeEntry(root / "jdk/lib/modules", "the modules", 0644);
  fs::create_directories(root / "jdk/conf/empty");
  fs::create_symlink("../lib/modules", root / "jdk/bin/modules-link");
  // Runs once everything has been created, because adding an entry to a folder moves that folder's
  // own time to the present. Setting a time first and then writing into the folder would lose it.
  for (const char* path :
       {"jdk/bin/modules-link", "jdk/conf/empty", "jdk/conf", "jdk/lib", "jdk/bin", "jdk"}) {
    testing::setTime(root / path, kFixtureTime);
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder and its own unarchiver under the default limits.
class UnArchiverTest : public ::testing::Test {
 protected:
  fs::path path(std::string_view name) const { return tmp_.path() / name; }
  void extract(const ArchiveType& type, const fs::path& archive, const fs::path& dest,
               bool overwrite = false) const {
    unArchiver_.extract(type, archive, dest, overwrite);
  }

  test_support::ScopedTempDir tmp_;
  UnArchiver::DefaultUnArchiver unArchiver_{UnpackLimits{}};
  // Files are created under the process's umask, so a stored 0755 shows up as 0755 only if the
  // umask allows it; with 027 it becomes 0750. Masking the expectations lets the tests pass under
  // any umask.
  mode_t umask_ = testing::currentUmask();
};

struct ToolCase {
  ArchiveType type;
  std::vector<std::string> command;  // "ARCHIVE" stands for the archive's path
};

// Packs one tree in six formats and holds them all to the same expectations. In the zip command,
// -y stores the link as a link; without it zip would store the contents of the file it points to.
TEST_F(UnArchiverTest, EveryArchiveTypeUnpacksFoldersFilesLinksModesAndTimes) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "bzip2", "xz", "zstd", "zip");
  writeRuntimeTree(path("src"));
  const std::vector<ToolCase> cases = {
      {ArchiveType::Tar, {"tar", "-cf", "ARCHIVE", "jdk"}},
      {ArchiveType::Tgz, {"tar", "-czf", "ARCHIVE", "jdk"}},
      {ArchiveType::Tbz2, {"tar", "-cjf", "ARCHIVE", "jdk"}},
      {ArchiveType::Txz, {"tar", "-cJf", "ARCHIVE", "jdk"}},
      {ArchiveType::Tzst, {"tar", "--zstd", "-cf", "ARCHIVE", "jdk"}},
      {ArchiveType::Zip, {"zip", "-qry", "ARCHIVE", "jdk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.toString());
    const fs::path archive = path("archive." + std::string(c.type.name()));
    std::vector<std::string> command = c.command;
    // Fills in the placeholder in a copy, since the cases themselves are const.
    for (auto& arg : command) {
      if (arg == "ARCHIVE") arg = archive.string();
    }
    // Running inside src makes the stored names start at jdk/, so the same relative paths can be
    // checked under dest.
    runTool(command, path("src"));
    // A destination whose parents do not exist yet.
    const fs::path dest = path("out-" + std::string(c.type.name())) / "a" / "b";

    extract(c.type, archive, dest);

    EXPECT_EQ(readFile(dest / "jdk/bin/java"), "#!/bin/sh\necho java\n");
    EXPECT_EQ(modeOf(dest / "jdk/bin/java"), 0755 & ~umask_);
    EXPECT_EQ(readFile(dest / "jdk/lib/modules"), "the modules");
    EXPECT_EQ(modeOf(dest / "jdk/lib/modules"), 0644 & ~umask_);
    // symlink_status does not follow links, so only a real folder passes.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest / "jdk/conf/empty")));
    // Stops here if it fails, because read_symlink throws on anything that is not a link.
    ASSERT_TRUE(fs::is_symlink(dest / "jdk/bin/modules-link"));
    EXPECT_EQ(fs::read_symlink(dest / "jdk/bin/modules-link"), "../lib/modules");
    // Reading through the link resolves ../lib/modules from the unpacked jdk/bin, so it finds the
    // unpacked copy.
    EXPECT_EQ(readFile(dest / "jdk/bin/modules-link"), "the modules");
    EXPECT_EQ(timeOf(dest / "jdk/bin/java"), kFixtureTime * kSecond);
    // Writing modules into jdk/lib moves the folder's time, so the stored time survives only if it
    // is applied after the folder's contents are in place.
    EXPECT_EQ(timeOf(dest / "jdk/lib"), kFixtureTime * kSecond);
  }
}

TEST_F(UnArchiverTest, ArEntriesBecomeFilesWithTheirModesAndTimes) {
  SKIP_WITHOUT_TOOLS("ar");
  writeEntry(path("src/run.sh"), "#!/bin/sh\n", 0755, kFixtureTime);
  // Seven seconds later than run.sh, so that the time checks below can tell one entry's time from
  // the other's.
  writeEntry(path("src/data.txt"), "odd-sized data", 0644, kFixtureTime + 7);
  // Longer than the 15 characters of a short name: kept in the archive's name table.
  writeEntry(path("src/a-rather-long-member-name.txt"), "long", 0600);
  // U: the real modes and times instead of the deterministic zeros.
  runTool(
      {"ar", "rcU", path("x.ar").string(), "run.sh", "data.txt", "a-rather-long-member-name.txt"},
      path("src"));

  extract(ArchiveType::Ar, path("x.ar"), path("out/deep"));

  // The expected names are in alphabetical order, not in the order in which ar was given them.
  EXPECT_EQ(testing::listTree(path("out/deep")),
            (std::vector<std::string>{"a-rather-long-member-name.txt", "data.txt", "run.sh"}));
  EXPECT_EQ(readFile(path("out/deep/run.sh")), "#!/bin/sh\n");
  EXPECT_EQ(modeOf(path("out/deep/run.sh")), 0755 & ~umask_);
  EXPECT_EQ(modeOf(path("out/deep/data.txt")), 0644 & ~umask_);
  EXPECT_EQ(modeOf(path("out/deep/a-rather-long-member-name.txt")), 0600 & ~umask_);
  EXPECT_EQ(readFile(path("out/deep/data.txt")), "odd-sized data");
  EXPECT_EQ(timeOf(path("out/deep/run.sh")), kFixtureTime * kSecond);
  EXPECT_EQ(timeOf(path("out/deep/data.txt")), (kFixtureTime + 7) * kSecond);
}

// The archive is assembled by hand to get headers of chosen shapes: a raw "/" member holding the
// symbol index, a mode of 0, a mode with file type bits in front, and a long name in the BSD
// style.
TEST_F(UnArchiverTest, ArEntryWithModeZeroGetsTheDefaultPermissionsAndTheIndexIsNoFile) {
  test_support::writeFile(path("x.ar"),
                          testing::arArchive({
                              {.name = "/", .data = "symbol index", .rawName = true},
                              {.name = "zero", .data = "z", .mode = "0"},
                              {.name = "exec", .data = "e", .mode = "100755"},
                              {.name = "a-bsd-style-long-name", .data = "b", .bsdName = true},
                          }));

  extract(ArchiveType::Ar, path("x.ar"), path("out"));

  EXPECT_EQ(testing::listTree(path("out")),
            (std::vector<std::string>{"a-bsd-style-long-name", "exec", "zero"}));
  // A mode of 0 is taken as none given, so the file gets 0666 less the umask: 0644 under 022.
  // Taken literally, it would leave a file its owner could not read.
  EXPECT_EQ(modeOf(path("out/zero")), 0666 & ~umask_);
  // Of the stored 100755 only the permission bits 0755 count; the leading 100 marks a regular
  // file.
  EXPECT_EQ(modeOf(path("out/exec")), 0755 & ~umask_);
  // The BSD style puts the long name in front of the member's data, so content of just "b" shows
  // that the name was split off.
  EXPECT_EQ(readFile(path("out/a-bsd-style-long-name")), "b");
}

TEST_F(UnArchiverTest, SingleCompressedFilesBecomeOneFileWithTheCurrentTime) {
  SKIP_WITHOUT_TOOLS("gzip", "xz");
  writeEntry(path("runtime"), "gzip content\n");
  runTool({"gzip", "-k", path("runtime").string()});
  writeEntry(path("payload"), "xz content\n");
  runTool({"xz", "-k", path("payload").string()});
  // Without a suffix to strip, the output keeps the archive's whole name, download, whereas
  // runtime.gz becomes runtime.
  fs::rename(path("payload.xz"), path("download"));
  // Two seconds of slack, so that a file time coarser than the system clock does not seem to
  // precede the start.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  const std::int64_t startNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();

  struct Case {
    ArchiveType type;
    fs::path archive;
    std::string output;
    std::string content;
  };
  for (const auto& c : std::vector<Case>{
           {ArchiveType::Gzip, path("runtime.gz"), "runtime", "gzip content\n"},
           {ArchiveType::Xz, path("download"), "download", "xz content\n"},
       }) {
    SCOPED_TRACE(c.type.toString());
    const fs::path dest = path("out-" + c.output) / "nested";
    extract(c.type, c.archive, dest);
    EXPECT_EQ(testing::listTree(dest), std::vector<std::string>{c.output});
    EXPECT_EQ(readFile(dest / c.output), c.content);
    // The gzip header can carry the source file's time, but the output is expected to be dated at
    // the moment of unpacking.
    EXPECT_GE(timeOf(dest / c.output), startNanos);
    EXPECT_EQ(modeOf(dest / c.output), 0666 & ~umask_);
  }
}

TEST_F(UnArchiverTest, GzipFileOfSeveralMembersUnpacksThemAll) {
  SKIP_WITHOUT_TOOLS("gzip");
  writeEntry(path("one"), "first ");
  writeEntry(path("two"), "second");
  // Gzip members may simply be joined end to end. A reader that stopped at the end of the first
  // would give "first " alone.
  const std::string gz =
      runTool({"gzip", "-c", path("one").string()}) + runTool({"gzip", "-c", path("two").string()});
  test_support::writeFile(path("both.gz"), gz);

  extract(ArchiveType::Gzip, path("both.gz"), path("out"));

  EXPECT_EQ(readFile(path("out/both")), "first second");
}

TEST_F(UnArchiverTest, OverwriteOffKeepsNewerFilesAndReplacesOlderOnes) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/newer-on-disk"), "from the archive", 0644, kFixtureTime);
  writeEntry(path("src/older-on-disk"), "from the archive", 0644, kFixtureTime);
  runTool({"tar", "-cf", path("x.tar").string(), "newer-on-disk", "older-on-disk"}, path("src"));
  // Each round has its own destination, so the files replaced in one cannot affect the other.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    const fs::path dest = path(overwrite ? "overwrite" : "keep");
    // The files on disk lie one second either side of the archive's time. With overwrite off, the
    // later one stays and the earlier one is replaced; with it on, both are replaced.
    writeEntry(dest / "newer-on-disk", "on disk", 0644, kFixtureTime + 1);
    writeEntry(dest / "older-on-disk", "on disk", 0644, kFixtureTime - 1);

    extract(ArchiveType::Tar, path("x.tar"), dest, overwrite);

    EXPECT_EQ(readFile(dest / "newer-on-disk"), overwrite ? "from the archive" : "on disk");
    EXPECT_EQ(readFile(dest / "older-on-disk"), "from the archive");
  }
}

TEST_F(UnArchiverTest, DestinationReachedThroughASymbolicLinkUnpacksIntoItsRealFolder) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  writeRuntimeTree(path("src"));
  runTool({"tar", "-czf", path("x.tgz").string(), "jdk"}, path("src"));
  fs::create_directories(path("real/home"));
  // Only home is a link; cache/jdk.tgz below it does not exist yet and has to be created inside
  // real/home. The checks use the real path, so they would fail if the link had been replaced by a
  // folder.
  fs::create_symlink(path("real/home"), path("home"));

  extract(ArchiveType::Tgz, path("x.tgz"), path("home/cache/jdk.tgz"));

  EXPECT_EQ(readFile(path("real/home/cache/jdk.tgz/jdk/bin/java")), "#!/bin/sh\necho java\n");
  EXPECT_TRUE(fs::is_symlink(path("real/home/cache/jdk.tgz/jdk/bin/modules-link")));
}

TEST_F(UnArchiverTest, FolderItselfAsAnEntryLeavesTheFolderAlone) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/file"), "f");
  // Packing "." stores an entry for the folder itself, here with mode 0500 and the fixture time.
  // Both differ from what out has, so applying that entry to the destination would show.
  fs::permissions(path("src"), fs::perms(0500));
  testing::setTime(path("src"), kFixtureTime);
  runTool({"tar", "-cf", path("x.tar").string(), "."}, path("src"));
  // Makes src writable again; otherwise an ordinary user could not delete the file in it when the
  // temporary folder is removed.
  fs::permissions(path("src"), fs::perms(0755));
  fs::create_directories(path("out"));
  fs::permissions(path("out"), fs::perms(0750));
  const std::int64_t before = timeOf(path("out"));

  extract(ArchiveType::Tar, path("x.tar"), path("out"));

  EXPECT_EQ(readFile(path("out/file")), "f");
  EXPECT_EQ(modeOf(path("out")), 0750);
  EXPECT_NE(timeOf(path("out")), kFixtureTime * kSecond);
  // Writing file into out may move its time forward, so the check allows any time from before the
  // extraction onwards.
  EXPECT_GE(timeOf(path("out")), before);
}

TEST_F(UnArchiverTest, NamesThatAreNotAsciiKeepTheirUtf8Bytes) {
  SKIP_WITHOUT_TOOLS("tar", "zip");
  const std::string name = "caf\xc3\xa9-\xe2\x82\xac.txt";
  writeEntry(path("src") / name, "utf-8");
  runTool({"tar", "-cf", path("x.tar").string(), name}, path("src"));
  runTool({"zip", "-q", path("x.zip").string(), name}, path("src"));
  // The same archive with its names flagged as UTF-8 (bit 11 of the flags of the local and
  // the central headers), as most other zip writers flag them.
  std::string flagged = readFile(path("x.zip")).value();
  // The flags are a two-byte little-endian field at offset 6 of the local header and 8 of the
  // central one. Bit 11 is bit 3 of the second byte, hence offset + 1 and 0x08. The archive has a
  // single entry, so the first match of each signature is the one to patch.
  for (const auto& [signature, offset] :
       {std::pair{std::string("PK\x03\x04"), 6}, std::pair{std::string("PK\x01\x02"), 8}}) {
    const std::size_t at = flagged.find(signature);
    ASSERT_NE(at, std::string::npos);
    flagged[at + offset + 1] = static_cast<char>(flagged[at + offset + 1] | 0x08);
  }
  test_support::writeFile(path("flagged.zip"), flagged);
  for (const auto& [type, archive] :
       {std::pair{ArchiveType::Tar, path("x.tar")}, std::pair{ArchiveType::Zip, path("x.zip")},
        std::pair{ArchiveType::Zip, path("flagged.zip")}}) {
    SCOPED_TRACE(archive.filename().string());
    const fs::path dest = path("out-" + archive.filename().string());
    extract(type, archive, dest);
    EXPECT_EQ(testing::listTree(dest), std::vector<std::string>{name});
  }
}

TEST_F(UnArchiverTest, SetUserAndGroupIdBitsAreDropped) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/tool"), "t", 06755);
  // 01777 carries the sticky bit, which is expected to go as well, leaving 0777 less the umask.
  writeEntry(path("src/shared"), "s", 01777);
  runTool({"tar", "-cf", path("x.tar").string(), "tool", "shared"}, path("src"));

  extract(ArchiveType::Tar, path("x.tar"), path("out"));

  EXPECT_EQ(modeOf(path("out/tool")), 0755 & ~umask_);
  EXPECT_EQ(modeOf(path("out/shared")), 0777 & ~umask_);
}

TEST_F(UnArchiverTest, OneUnArchiverServesSeveralThreadsAtOnce) {
  SKIP_WITHOUT_TOOLS("tar", "zip", "gzip");
  writeRuntimeTree(path("src"));
  const std::string name = "caf\xc3\xa9";
  writeEntry(path("src/jdk") / name, "utf-8");
  runTool({"tar", "-czf", path("x.tgz").string(), "jdk"}, path("src"));
  runTool({"zip", "-qry", path("x.zip").string(), "jdk"}, path("src"));

  // All six tasks share one unarchiver and the two archives: even numbers unpack the zip, odd ones
  // the tgz. Each writes to its own folder, so any mix-up has to come from the shared object.
  test_support::runConcurrently(6, [&](int i) {
    const bool zip = i % 2 == 0;
    const fs::path dest = path("out-" + std::to_string(i));
    extract(zip ? ArchiveType::Zip : ArchiveType::Tgz, path(zip ? "x.zip" : "x.tgz"), dest);
    EXPECT_EQ(readFile(dest / "jdk/bin/java"), "#!/bin/sh\necho java\n");
    EXPECT_EQ(readFile(dest / "jdk" / name), "utf-8");
  });
}

TEST_F(UnArchiverTest, InputStreamDecompressesGzipAndXzAndRefusesOtherTypes) {
  SKIP_WITHOUT_TOOLS("gzip", "xz");
  writeEntry(path("plain"), "looked at");
  for (const auto& [type, tool] :
       {std::pair{ArchiveType::Gzip, "gzip"}, std::pair{ArchiveType::Xz, "xz"}}) {
    SCOPED_TRACE(type.toString());
    const std::string compressed = runTool({tool, "-c", path("plain").string()});
    auto in =
        unArchiver_.inputStream(type, std::make_unique<platform::StringInputStream>(compressed));
    std::string out;
    // Smaller than the nine bytes of text, so the stream must keep its place across several reads;
    // a read of 0 ends the loop.
    std::byte buffer[4];
    while (const std::size_t n = in->read(buffer)) out.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(out, "looked at");
  }
  // Tgz is refused although it is gzip-compressed, since it holds a tree and not one file. The
  // type alone must decide: the error is invalid_argument, not a complaint about the empty input.
  for (const auto& type : {ArchiveType::Zip, ArchiveType::Tgz, ArchiveType::Ar}) {
    SCOPED_TRACE(type.toString());
    EXPECT_THROW(
        (void)unArchiver_.inputStream(type, std::make_unique<platform::StringInputStream>("")),
        std::invalid_argument);
  }
}

}  // namespace
}  // namespace darezeva::cache
