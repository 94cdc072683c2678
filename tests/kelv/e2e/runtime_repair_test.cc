// A managed runtime heals itself end to end: the disk of the cache fills up while `kelv`
// unpacks the runtime archive. The run fails and says why, and leaves no runtime behind
// that a later run could trust; once there is room again the next run unpacks the whole
// runtime and starts the daemon on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/kelv/e2e/managed_java_workspace.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;
using test_support::SmallDisk;

constexpr std::uint64_t kPage = 4096;

// `bytes` that no compression shrinks, so that the archive stays small only in name.
std::string noise(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(random() & 0xff);
  return text;
}

// The entries below `folder`, as paths relative to it.
std::set<fs::path> entriesBelow(const fs::path& folder) {
  std::set<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.insert(fs::relative(entry.path(), folder));
  }
  return entries;
}

// The paths on `disk` that belong to the runtime: its unpacked folder, or what an
// unpacking of it left (a temporary folder, a lock file, an aside folder).
std::vector<fs::path> runtimeLeftovers(const fs::path& disk) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(disk)) {
    if (entry.path().filename().string().find("zulu-21") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// `home` holds exactly the runtime that went into the archive: the same entries, the same
// bytes, and bin/java executable.
void expectWholeRuntime(const ManagedJavaWorkspace& ws, const fs::path& home) {
  const fs::path source = ws.runtimeSource();
  EXPECT_EQ(entriesBelow(home), entriesBelow(source));
  for (const fs::path& entry : entriesBelow(source)) {
    if (!fs::is_regular_file(source / entry)) continue;
    SCOPED_TRACE(entry.string());
    EXPECT_EQ(readFile(home / entry), readFile(source / entry));
  }
  struct stat st {};
  ASSERT_EQ(::stat((home / "bin/java").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

// The disk fills up at several points of the unpacking: in the first large file, in
// bin/java, in the last file, when the folder is finished. Every such run fails naming the
// full disk and publishes nothing; with room again the next run runs on a whole runtime.
TEST(KelvRuntimeRepair, AnUnpackingOnAFullDiskPublishesNothingAndTheNextRunHasAWholeRuntime) {
  SKIP_WITHOUT_RUNTIME_TOOLS();
  ManagedJavaWorkspace ws;
  // bin/java lies between two files that no compression shrinks.
  ws.publishRuntime({{"lib/modules", noise(96 * kPage, 1)}, {"lib/tail", noise(32 * kPage, 2)}}, 1);

  // What one run needs on a disk of its own.
  std::uint64_t needed = 0;
  {
    test_support::ScopedTempDir tmp;
    SmallDisk measure(tmp.path() / "disk", 16 << 20);
    if (measure.kind() != SmallDisk::Kind::kTmpfs) {
      GTEST_SKIP() << "no tmpfs: " << measure.unavailable();
    }
    const std::uint64_t empty = measure.freeBytes();
    std::map<std::string, std::string> env = ws.env();
    env["XDG_CACHE_HOME"] = measure.folder().string();
    const KelvRun sized = ws.run({"foo"}, env);
    ASSERT_EQ(sized.status, 0) << sized.err;
    ASSERT_EQ(ws.javaStarts(), 1) << "the daemon ran on the managed runtime";
    needed = empty - measure.freeBytes();
    ws.stopDaemon();
    fs::remove(ws.javaHomeCache());
  }
  ASSERT_GT(needed, 128 * kPage);

  long starts = ws.javaStarts();
  for (const std::uint64_t pagesShort : {1, 2, 8, 31, 33, 34, 40, 64, 100, 120}) {
    SCOPED_TRACE(std::to_string(pagesShort) + " pages short");
    test_support::ScopedTempDir tmp;
    SmallDisk disk(tmp.path() / "disk", 16 << 20);
    ASSERT_EQ(disk.kind(), SmallDisk::Kind::kTmpfs) << disk.unavailable();
    std::map<std::string, std::string> env = ws.env();
    env["XDG_CACHE_HOME"] = disk.folder().string();

    disk.fillLeaving(needed - pagesShort * kPage);
    const KelvRun full = ws.run({"bar"}, env);
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(ws.javaStarts(), starts) << "nothing ran on the cut runtime";
    EXPECT_EQ(ws.cachedHome(), "") << "no Java home was kept";
    EXPECT_EQ(runtimeLeftovers(disk.folder()), std::vector<fs::path>());

    disk.freeBallast();
    const KelvRun mended = ws.run({"baz"}, env);
    ASSERT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(mended.out, "ran");
    EXPECT_EQ(ws.javaStarts(), ++starts) << "the daemon ran on the managed runtime";
    const fs::path home = ws.cachedHome();
    EXPECT_TRUE(home.string().starts_with(disk.folder().string())) << home;
    expectWholeRuntime(ws, home);
    ws.stopDaemon();
    fs::remove(ws.javaHomeCache());
  }
}

}  // namespace
}  // namespace kelv::e2e
