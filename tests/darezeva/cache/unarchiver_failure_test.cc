// What a failing unpacking leaves behind: a disk that fills up, an archive cut in the middle
// of an entry, and entries that declare more than they carry.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "darezeva/cache/unarchiver.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::SmallDisk;
using testing::noise;
using testing::runTool;
using testing::writeEntry;

// The message of what `call` raises, or a failure saying it raised nothing.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "raised nothing";
  return {};
}

class UnArchiverFailureTest : public ::testing::Test {
 protected:
  fs::path path(std::string_view name) const { return tmp_.path() / name; }

  test_support::ScopedTempDir tmp_;
  UnArchiver::DefaultUnArchiver unArchiver_{UnpackLimits{}};
};

TEST_F(UnArchiverFailureTest, AFullDiskFailsTheUnpackingAndLeavesNoCutFile) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip");
  const std::string java = noise(256 * 1024);
  writeEntry(path("src/jdk/release"), "JAVA_VERSION=\"21\"\n");
  writeEntry(path("src/jdk/bin/java"), java, 0755);
  runTool({"tar", "-czf", path("jdk.tgz").string(), "jdk/release", "jdk/bin/java"}, path("src"));
  runTool({"zip", "-qr", path("jdk.zip").string(), "jdk/release", "jdk/bin/java"}, path("src"));
  test_support::writeFile(path("jdk.ar"), testing::arArchive({{.name = "java", .data = java}}));
  runTool({"gzip", "-k", path("src/jdk/bin/java").string()});
  struct Case {
    ArchiveType type;
    fs::path archive;
    std::string cut;  // the file the full disk cuts, below the destination
  };
  const std::vector<Case> cases = {
      {ArchiveType::Tgz, path("jdk.tgz"), "jdk/bin/java"},
      {ArchiveType::Zip, path("jdk.zip"), "jdk/bin/java"},
      {ArchiveType::Ar, path("jdk.ar"), "java"},
      {ArchiveType::Gzip, path("src/jdk/bin/java.gz"), "java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.toString());
    const fs::path disk = path("disk-" + c.type.toString());
    SmallDisk small(disk, 64 * 1024);
    SKIP_WITHOUT_SMALL_DISK(small);
    const int full = small.kind() == SmallDisk::Kind::kTmpfs ? ENOSPC : EFBIG;
    const std::string message =
        failureOf([&] { unArchiver_.extract(c.type, c.archive, disk / "dest", false); });
    EXPECT_NE(message.find(std::strerror(full)), std::string::npos) << message;
    if (c.type != ArchiveType::Gzip) {
      EXPECT_TRUE(message.starts_with("Cannot unpack " + c.archive.string() +
                                      ": cannot write the entry " + c.cut + ": "))
          << message;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(disk / "dest" / c.cut)));

    // With space again the same folder unpacks whole.
    small.resize(4 * 1024 * 1024);
    unArchiver_.extract(c.type, c.archive, disk / "dest", false);
    EXPECT_TRUE(testing::holdsBytes(disk / "dest" / c.cut, java));
  }
}

TEST_F(UnArchiverFailureTest, AnEntryCutShortIsRemovedAndNotKeptByTheNextUnpacking) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  // Big enough for the decompressor to hand out the first entry before it meets the cut.
  const std::string modules = noise(1024 * 1024);
  writeEntry(path("src/jdk/release"), "JAVA_VERSION=\"21\"\n");
  writeEntry(path("src/jdk/lib/modules"), modules);
  runTool({"tar", "-cf", path("jdk.tar").string(), "jdk/release", "jdk/lib/modules"}, path("src"));
  runTool({"tar", "-czf", path("jdk.tgz").string(), "jdk/release", "jdk/lib/modules"}, path("src"));
  for (const auto& [type, archive] : {std::pair{ArchiveType::Tar, path("jdk.tar")},
                                      std::pair{ArchiveType::Tgz, path("jdk.tgz")}}) {
    SCOPED_TRACE(type.toString());
    const std::string whole = readFile(archive).value();
    // Half way through the data of lib/modules.
    const fs::path cut = path("cut-" + archive.filename().string());
    test_support::writeFile(cut, whole.substr(0, whole.size() / 2));
    const fs::path dest = path("out-" + type.toString());

    EXPECT_THROW(unArchiver_.extract(type, cut, dest, false), UnpackError);
    EXPECT_EQ(readFile(dest / "jdk/release"), "JAVA_VERSION=\"21\"\n");
    EXPECT_FALSE(fs::exists(dest / "jdk/lib/modules"));

    // Unpacking into a folder that is not fresh keeps only files at least as new as the
    // entries: a cut file left with the entry's time would be kept.
    unArchiver_.extract(type, archive, dest, false);
    EXPECT_TRUE(testing::holdsBytes(dest / "jdk/lib/modules", modules));
  }
}

TEST_F(UnArchiverFailureTest, AnEntryCountsTheSizeItDeclaresAgainstTheByteCap) {
  SKIP_WITHOUT_TOOLS("tar");
  // A 64 MiB file that is all hole but for a few bytes: its tar archive is a few KB.
  constexpr std::int64_t kDeclared = 64 * 1024 * 1024;
  writeEntry(path("src/sparse"), "data at the start");
  fs::resize_file(path("src/sparse"), kDeclared);
  runTool({"tar", "--sparse", "-cf", path("sparse.tar").string(), "sparse"}, path("src"));
  ASSERT_LT(fs::file_size(path("sparse.tar")), 64u * 1024);

  EXPECT_THROW_MESSAGE(UnArchiver::DefaultUnArchiver(UnpackLimits{kDeclared - 1, 10})
                           .extract(ArchiveType::Tar, path("sparse.tar"), path("capped"), false),
                       UnpackError, "Maximum output size limit reached");
  EXPECT_FALSE(fs::exists(path("capped/sparse")));

  UnArchiver::DefaultUnArchiver(UnpackLimits{kDeclared, 10})
      .extract(ArchiveType::Tar, path("sparse.tar"), path("whole"), false);
  EXPECT_EQ(fs::file_size(path("whole/sparse")), static_cast<std::uintmax_t>(kDeclared));
  std::ifstream written(path("whole/sparse"), std::ios::binary);
  std::string start(17, '\0');
  written.read(start.data(), 17);
  EXPECT_EQ(start, "data at the start");
}

}  // namespace
}  // namespace darezeva::cache
