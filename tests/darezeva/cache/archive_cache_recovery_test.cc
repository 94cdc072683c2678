// The archive cache after things went wrong: a disk that filled up, read-only folders of
// an ordinary user, folders that cannot be deleted, archives too big to unpack. Nothing
// broken is ever handed out, and the next run mends what it can.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/file_cache.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/darezeva/cache/local_file_source.h"
#include "tests/support/child_tests.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::readFile;
using test_support::SmallDisk;
using testing::CountingUnArchiver;
using testing::fileUrl;
using testing::LocalFileSource;
using testing::runTool;
using testing::timeOf;
using testing::writeEntry;

constexpr const char* kChildWork = "KELV_TEST_ARCHIVE_CACHE_ORDINARY_USER_WORK";

platform::ThreadPool& pool() {
  static auto* pool = new platform::ThreadPool(2, platform::ThreadFactory("recovery-test"), 1min);
  return *pool;
}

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

// An archive cache whose archives lie under `work`/files and unpack under `work`/arc.
class Caches {
 public:
  explicit Caches(fs::path work) : work_(std::move(work)) {}

  fs::path files() const { return work_ / "files"; }
  fs::path location() const { return work_ / "arc"; }
  ArchiveCache cache(std::shared_ptr<const UnArchiver> unArchiver) const {
    // Not the default stream opener: the defaults read locations an ordinary user in a
    // child of root may not reach.
    return ArchiveCache(location(), source_.source(), std::move(unArchiver),
                        std::make_shared<const UnArchiver::DefaultUnArchiver>(UnpackLimits{}));
  }
  ArchiveCache cache() const { return cache(unArchiver_); }
  const CountingUnArchiver& unArchiver() const { return *unArchiver_; }

  // The task's result; a failed task raises.
  ArchiveCache::FileTask::Result get(const fs::path& archive) const {
    return cache().get(util::Artifact::apply(fileUrl(archive))).run().unsafeRun(pool());
  }
  std::optional<fs::path> getIfExists(const fs::path& archive) const {
    return cache()
        .getIfExists(util::Artifact::apply(fileUrl(archive)))
        .run()
        .unsafeRun(pool())
        .value();
  }
  fs::path folderOf(const fs::path& archive) const {
    return location() / "file" / archive.relative_path();
  }
  // The names beside the folder that only the cache's own work uses.
  fs::path temporaryOf(const fs::path& archive) const {
    return folderOf(archive).parent_path() / ("." + archive.filename().string() + ".part");
  }
  fs::path oldOf(const fs::path& archive) const {
    return folderOf(archive).parent_path() / ("." + archive.filename().string() + ".old");
  }

  // A tar.gz of a small runtime under files(); `java` is its bin/java. With `readOnly`
  // its folders are 0555 and its files 0444 (bin/java 0555), as runtime archives often
  // have them.
  fs::path runtimeTgz(const std::string& java, bool readOnly = false) const {
    const fs::path src = work_ / "src";
    writeEntry(src / "jdk/bin/java", java, 0755);
    writeEntry(src / "jdk/release", "JAVA_VERSION=\"21\"\n");
    writeEntry(src / "jdk/lib/modules", "modules");
    if (readOnly) {
      fs::permissions(src / "jdk/bin/java", static_cast<fs::perms>(0555));
      fs::permissions(src / "jdk/release", static_cast<fs::perms>(0444));
      fs::permissions(src / "jdk/lib/modules", static_cast<fs::perms>(0444));
      for (const char* folder : {"jdk/bin", "jdk/lib", "jdk"})
        fs::permissions(src / folder, static_cast<fs::perms>(0555));
    }
    fs::create_directories(files());
    const fs::path archive = files() / "jdk.tar.gz";
    runTool({"tar", "-czf", archive.string(), "jdk"}, src);
    return archive;
  }

 private:
  fs::path work_;
  LocalFileSource source_{work_ / "files"};
  std::shared_ptr<CountingUnArchiver> unArchiver_ = std::make_shared<CountingUnArchiver>();
};

class ArchiveCacheRecoveryTest : public ::testing::Test {
 protected:
  test_support::ScopedTempDir tmp_;
  Caches caches_{tmp_.path()};
};

TEST_F(ArchiveCacheRecoveryTest, AFullDiskPublishesNothingAndTheNextRunWithSpaceUnpacks) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const std::string java = testing::noise(256 * 1024);
  const fs::path archive = caches_.runtimeTgz(java);
  SmallDisk disk(caches_.location(), 64 * 1024);
  SKIP_WITHOUT_SMALL_DISK(disk);
  const int full = disk.kind() == SmallDisk::Kind::kTmpfs ? ENOSPC : EFBIG;

  const std::string message = failureOf([&] { (void)caches_.get(archive); });
  EXPECT_NE(message.find(std::strerror(full)), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(caches_.folderOf(archive)));
  EXPECT_FALSE(fs::exists(caches_.temporaryOf(archive)));
  EXPECT_FALSE(fs::exists(caches_.folderOf(archive).string() + ".lock"));
  EXPECT_EQ(caches_.getIfExists(archive), std::nullopt);

  disk.resize(8 * 1024 * 1024);
  const auto unpacked = caches_.get(archive);
  ASSERT_TRUE(unpacked) << unpacked.error()->what();
  EXPECT_TRUE(testing::holdsBytes(*unpacked / "jdk/bin/java", java));
  EXPECT_EQ(testing::modeOf(*unpacked / "jdk/bin/java") & 0100, 0100u);
  EXPECT_EQ(timeOf(*unpacked), timeOf(archive));
  EXPECT_EQ(caches_.getIfExists(archive), *unpacked);
}

// Runs only in the child of the next test, as an ordinary user where the test runs as root.
TEST(ArchiveCacheOrdinaryUserChild, ReplacesAndDeletesReadOnlyFolders) {
  const char* work = std::getenv(kChildWork);
  if (work == nullptr) GTEST_SKIP() << "runs only as a child";
  test_support::dropRootKeeping({work});
  const Caches caches{fs::path(work)};
  const fs::path archive = caches.files() / "jdk.tar.gz";
  const fs::path folder = caches.folderOf(archive);

  const auto first = caches.get(archive);
  ASSERT_TRUE(first) << first.error()->what();
  ASSERT_EQ(testing::modeOf(folder / "jdk/lib") & 0222, 0u) << "the folders are not read-only";

  // A newer archive: the stale folder is deleted and replaced.
  testing::setTime(archive, testing::kFixtureTime + 60);
  ASSERT_TRUE(caches.get(archive));
  EXPECT_EQ(caches.unArchiver().count(), 2);
  EXPECT_EQ(timeOf(folder), timeOf(archive));
  EXPECT_FALSE(fs::exists(caches.temporaryOf(archive)));
  EXPECT_FALSE(fs::exists(caches.oldOf(archive)));

  // An unpacking cut off before its folder came into place left a read-only tree.
  UnArchiver::DefaultUnArchiver(UnpackLimits{})
      .extract(ArchiveType::Tgz, archive, caches.temporaryOf(archive), false);
  testing::setTime(archive, testing::kFixtureTime + 120);
  const auto again = caches.get(archive);
  ASSERT_TRUE(again);
  EXPECT_EQ(readFile(*again / "jdk/release"), "JAVA_VERSION=\"21\"\n");
  EXPECT_FALSE(fs::exists(caches.temporaryOf(archive)));

  // Folders the owner may not even list go too.
  ASSERT_EQ(::chmod((folder / "jdk/bin").c_str(), 0), 0);
  ASSERT_EQ(::chmod((folder / "jdk/lib").c_str(), 0300), 0);
  ArchiveCache::deleteRecursive(folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(caches.getIfExists(archive), std::nullopt);
}

TEST_F(ArchiveCacheRecoveryTest, AnOrdinaryUserReplacesAndDeletesReadOnlyFolders) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  (void)caches_.runtimeTgz("#!/bin/sh\n", true);
  // The child's user must reach the folder.
  fs::permissions(tmp_.path(), static_cast<fs::perms>(0755));
  const auto run = test_support::runTestsInChild("ArchiveCacheOrdinaryUserChild.*",
                                                 {{kChildWork, tmp_.path().string()}});
  EXPECT_TRUE(run.passed()) << run.out << run.err;
}

TEST_F(ArchiveCacheRecoveryTest, AStaleFolderThatCannotBeDeletedIsNeverHandedOut) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = caches_.runtimeTgz("#!/bin/sh\n");
  const fs::path folder = caches_.folderOf(archive);
  ASSERT_TRUE(caches_.get(archive));
  // A folder inside holds a file system of its own: it cannot be deleted, not even by root.
  std::optional<SmallDisk> mounted(std::in_place, folder / "jdk/lib", 64 * 1024);
  if (mounted->kind() != SmallDisk::Kind::kTmpfs) {
    GTEST_SKIP() << "a folder that cannot be deleted needs a file system mounted inside it, "
                    "which this user may not do";
  }
  test_support::writeFile(folder / "jdk/lib/mounted", "x");
  // What the folder's name stands for at any time: nothing, or a whole runtime.
  const auto expectWholeOrNothing = [&] {
    const auto existing = caches_.getIfExists(archive);
    if (existing) {
      EXPECT_EQ(readFile(*existing / "jdk/release"), "JAVA_VERSION=\"21\"\n");
    }
  };

  testing::setTime(archive, testing::kFixtureTime + 60);
  const std::string error = [&] {
    try {
      const auto replaced = caches_.get(archive);
      return replaced ? std::string() : std::string(replaced.error()->what());
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }();
  EXPECT_EQ(error, "");
  expectWholeOrNothing();
  EXPECT_EQ(timeOf(folder), timeOf(archive));
  EXPECT_TRUE(fs::exists(caches_.oldOf(archive) / "jdk/lib"));

  // The leftover is in the way of the next replacement, which says so and changes nothing.
  testing::setTime(archive, testing::kFixtureTime + 120);
  const std::string blocked = failureOf([&] { (void)caches_.get(archive); });
  EXPECT_TRUE(blocked.starts_with("Cannot delete " + caches_.oldOf(archive).string() +
                                  ", which an earlier replacement left: cannot delete "))
      << blocked;
  expectWholeOrNothing();

  mounted.reset();
  ASSERT_TRUE(caches_.get(archive));
  EXPECT_EQ(timeOf(folder), timeOf(archive));
  EXPECT_FALSE(fs::exists(caches_.oldOf(archive)));
  expectWholeOrNothing();
}

TEST_F(ArchiveCacheRecoveryTest, AZipTooBigToUnpackIsNeitherReadThroughNorMarkedChecked) {
  SKIP_WITHOUT_TOOLS("zip");
  writeEntry(tmp_.path() / "src/zeros", std::string(4 * 1024 * 1024, '\0'));
  for (const char* name : {"a", "b", "c", "d"}) writeEntry(tmp_.path() / "src" / name, name);
  fs::create_directories(caches_.files());
  const fs::path bomb = caches_.files() / "bomb.zip";
  const fs::path many = caches_.files() / "many.zip";
  runTool({"zip", "-q", bomb.string(), "zeros"}, tmp_.path() / "src");
  runTool({"zip", "-q", many.string(), "a", "b", "c", "d"}, tmp_.path() / "src");
  struct Case {
    fs::path archive;
    UnpackLimits limits;
    std::string message;
  };
  for (const auto& c : {Case{bomb, {1024 * 1024, 100}, "Maximum output size limit reached"},
                        Case{many, {1024 * 1024, 3}, "Maximum entry count limit reached"}}) {
    SCOPED_TRACE(c.archive.filename().string());
    const ArchiveCache capped =
        caches_.cache(std::make_shared<const UnArchiver::DefaultUnArchiver>(c.limits));
    EXPECT_EQ(failureOf([&] {
                (void)capped.get(util::Artifact::apply(fileUrl(c.archive))).run().unsafeRun(pool());
              }),
              c.message);
    EXPECT_TRUE(fs::exists(c.archive));
    EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(c.archive, "integrity")));
    EXPECT_FALSE(fs::exists(caches_.folderOf(c.archive)));
  }
}

}  // namespace
}  // namespace darezeva::cache
