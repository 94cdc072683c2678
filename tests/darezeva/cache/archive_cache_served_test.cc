// The archive cache in front of a real file cache and a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/archive_integrity.h"
#include "darezeva/cache/file_cache.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/darezeva/cache/local_file_source.h"
#include "tests/darezeva/cache/served_cache.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using testing::runTool;
using testing::writeEntry;

class ArchiveCacheServedTest : public ::testing::Test {
 protected:
  ArchiveCache archiveCache() const {
    return ArchiveCache(tmp_.path() / "arc", ArchiveCache::FileSource::of(served_.cache),
                        unArchiver_, ArchiveCache::apply().openStream());
  }
  ArchiveCache::FileTask::Result get(const util::Artifact& artifact) const {
    return archiveCache().get(artifact).run().unsafeRun(*served_.cache.pool());
  }
  // The bytes of an archive that `command` (with "ARCHIVE" for its path) builds from a
  // small runtime tree.
  std::string archiveBytes(std::string_view name, std::vector<std::string> command) const {
    writeEntry(tmp_.path() / "src/jdk/release", "JAVA_VERSION=\"21\"\n" + std::string(4000, 'x'));
    const fs::path archive = tmp_.path() / name;
    for (auto& arg : command) {
      if (arg == "ARCHIVE") arg = archive.string();
    }
    runTool(command, tmp_.path() / "src");
    return readFile(archive).value();
  }

  test_support::ScopedTempDir tmp_;
  testing::ServedCache served_;
  std::shared_ptr<testing::CountingUnArchiver> unArchiver_ =
      std::make_shared<testing::CountingUnArchiver>();
};

TEST_F(ArchiveCacheServedTest, DownloadsVerifiesAndUnpacksOnce) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const std::string bytes = archiveBytes("jdk.tar.gz", {"tar", "-czf", "ARCHIVE", "jdk"});
  served_.serve("dist/jdk.tar.gz", bytes);
  served_.serve("dist/jdk.tar.gz.sha1", testing::sha1Hex(bytes));
  const util::Artifact artifact = served_.artifact("dist/jdk.tar.gz");

  const auto first = get(artifact);
  ASSERT_TRUE(first) << first.error()->what();
  EXPECT_EQ(first->filename(), "jdk.tar.gz");
  EXPECT_TRUE(first->string().starts_with((tmp_.path() / "arc" / "http").string()));
  EXPECT_EQ(readFile(*first / "jdk/release")->substr(0, 18), "JAVA_VERSION=\"21\"\n");
  const fs::path downloaded = served_.cached(artifact);
  EXPECT_EQ(readFile(downloaded), bytes);
  EXPECT_TRUE(fs::exists(FileCache::auxiliaryFile(downloaded, ArchiveIntegrity::kMarkerKey)));

  const auto second = get(artifact);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(served_.gets("dist/jdk.tar.gz"), 1);
  EXPECT_EQ(unArchiver_->count(), 1);
}

TEST_F(ArchiveCacheServedTest, ADamagedDownloadIsFetchedOnceMore) {
  SKIP_WITHOUT_TOOLS("zip");
  const std::string good = archiveBytes("a.zip", {"zip", "-q0r", "ARCHIVE", "jdk"});
  std::string damaged = good;
  const auto at = damaged.find(std::string(100, 'x'));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 50] = 'y';
  auto answers = std::make_shared<std::atomic<int>>(0);
  served_.server.setHandler([answers, good, damaged](const test_support::HttpServer::Exchange& e)
                                -> std::optional<test_support::HttpServer::Reply> {
    if (e.target != "/dist/a.zip") return test_support::HttpServer::Reply{404, {}, "", {}};
    if (e.method != "GET") return test_support::HttpServer::Reply{200, {}, "", {}};
    return test_support::HttpServer::Reply{200, {}, (*answers)++ == 0 ? damaged : good, {}};
  });
  const util::Artifact artifact = util::Artifact::apply(served_.url("dist/a.zip"));

  const auto result = get(artifact);
  ASSERT_TRUE(result) << result.error()->what();
  EXPECT_EQ(answers->load(), 2);
  EXPECT_EQ(readFile(*result / "jdk/release"), readFile(tmp_.path() / "src/jdk/release"));
  EXPECT_EQ(readFile(served_.cached(artifact)), good);
}

// What a launcher that deleted a stale folder in place left when part of it could not be
// deleted (read-only folders): the folder under its own name, still bearing the time of
// the archive it was unpacked from, with only some of its files. The file cache holds the
// newer archive by then, which the folder's time does not match.
TEST_F(ArchiveCacheServedTest, AFolderLeftHalfDeletedInPlaceIsNeverHandedOut) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  writeEntry(tmp_.path() / "src/jdk/bin/java", "#!/bin/sh\n", 0755);
  writeEntry(tmp_.path() / "src/jdk/lib/modules", std::string(3000, 'm'));
  const std::string bytes = archiveBytes("jdk.tar.gz", {"tar", "-czf", "ARCHIVE", "jdk"});
  served_.serve("dist/jdk.tar.gz", bytes);
  const util::Artifact artifact = util::Artifact::apply(served_.url("dist/jdk.tar.gz"));
  const auto getIfExists = [&] {
    const auto found = archiveCache().getIfExists(artifact).run().unsafeRun(*served_.cache.pool());
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  };
  const auto unpacked = get(artifact);
  ASSERT_TRUE(unpacked) << unpacked.error()->what();
  const fs::path folder = *unpacked;
  EXPECT_EQ(getIfExists(), folder) << "a folder whose time is the archive's is whole";

  // A newer copy of the archive came, and the old folder was deleted in place, in part.
  const fs::path downloaded = served_.cached(artifact);
  testing::setTime(downloaded, testing::timeOf(downloaded) / 1'000'000'000 + 60);
  const std::int64_t folderTime = testing::timeOf(folder);
  fs::remove(folder / "jdk/release");
  fs::remove_all(folder / "jdk/lib");
  ASSERT_EQ(testing::timeOf(folder), folderTime) << "the folder bears the old archive's time";
  EXPECT_EQ(getIfExists(), std::nullopt);

  const auto replaced = get(artifact);
  ASSERT_TRUE(replaced) << replaced.error()->what();
  EXPECT_EQ(*replaced, folder);
  EXPECT_EQ(readFile(folder / "jdk/lib/modules"), std::string(3000, 'm'));
  EXPECT_EQ(getIfExists(), folder);
  EXPECT_EQ(served_.gets("dist/jdk.tar.gz"), 1);

  // With no archive in the file cache to compare with, the folder is handed out as it is.
  fs::remove(downloaded);
  EXPECT_EQ(getIfExists(), folder);
}

}  // namespace
}  // namespace darezeva::cache
