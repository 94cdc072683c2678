/*
 * Runs ArchiveCache against real archives that tar, gzip and zip build in a temporary folder, and
 * checks what ends up on disk. A test asks for an artifact, runs the resulting task on one shared
 * thread pool, and then compares the unpacked folder with the archive, chiefly by modification
 * time, which is how a folder counts as current. How often something was unpacked is read from the
 * counting unarchiver that a fixture's caches share. Failures show in two ways, as an error inside
 * the result or as an exception, and the tests keep the two apart. Sharing between processes is
 * tested by running a test of this file in two children, which get their paths through the
 * environment.
 */
#include "darezeva/cache/archive_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/cache_defaults.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/util/authentication.h"
#include "platform/thread_pool.h"
#include "platform/tree_removal.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/darezeva/cache/local_file_source.h"
#include "tests/support/child_tests.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/swapped_folders.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::readFile;
using testing::CountingUnArchiver;
using testing::fileUrl;
using testing::LocalFileSource;
using testing::runTool;
using testing::timeOf;
using testing::writeEntry;

// The parent test passes the paths to the child test through these environment variables. With
// either one unset the child test skips itself, so an ordinary run of all tests does not fail on
// it.
constexpr const char* kChildLocation = "KELV_TEST_ARCHIVE_CACHE_LOCATION";
constexpr const char* kChildArchive = "KELV_TEST_ARCHIVE_CACHE_ARCHIVE";

// The pool is never deleted, so its destructor does not run during static destruction at exit.
platform::ThreadPool& pool() {
  static auto* pool = new platform::ThreadPool(4, platform::ThreadFactory("archive-test"), 1min);
  return *pool;
}

// An archive cache over a temporary folder: archives under "files" (the file cache's root),
// unpacked folders under "arc".
class ArchiveCacheTest : public ::testing::Test {
 protected:
  fs::path path(std::string_view name) const { return tmp_.path() / name; }
  fs::path files() const { return path("files"); }

  // Each call makes a new cache object, but all of them use the fixture's source and unarchiver,
  // so their counts add up over a whole test. A folder that a second call reuses was therefore not
  // remembered by the cache object of the first.
  ArchiveCache cache(const fs::path& location) const {
    return ArchiveCache(location, source_.source(), unArchiver_,
                        ArchiveCache::apply().openStream());
  }
  ArchiveCache cache() const { return cache(path("arc")); }

  // Errors the cache reports come back inside the Result, while a broken archive makes unsafeRun
  // raise. Tests of the first kind check for a false result, those of the second expect an
  // exception.
  ArchiveCache::FileTask::Result get(const ArchiveCache& c, const std::string& url) const {
    return c.get(util::Artifact::apply(url)).run().unsafeRun(pool());
  }
  ArchiveCache::FileTask::Result get(const std::string& url) const { return get(cache(), url); }

  // The folder a "file:" archive of ours unpacks into.
  fs::path folderOf(const fs::path& archive) const {
    // relative_path() drops the leading slash; without that, joining an absolute path would
    // discard everything to its left. An archive /tmp/t/files/a.zip thus maps to
    // arc/file/tmp/t/files/a.zip.
    return path("arc") / "file" / archive.relative_path();
  }

  // A tar.gz of a small runtime under "files".
  fs::path runtimeTgz(std::string_view name = "jdk.tar.gz") const {
    writeEntry(path("src/jdk/bin/java"), "#!/bin/sh\n", 0755);
    writeEntry(path("src/jdk/release"), "JAVA_VERSION=\"21\"\n");
    const fs::path archive = files() / name;
    fs::create_directories(files());
    // tar runs inside "src" so that the entries start with "jdk/" rather than with the temporary
    // path. The tree under "src" stays, and some tests pack it again in another format.
    runTool({"tar", "-czf", archive.string(), "jdk"}, path("src"));
    return archive;
  }

  test_support::ScopedTempDir tmp_;
  // Initialized from tmp_, so it must stay declared after it.
  LocalFileSource source_{tmp_.path() / "files"};
  // Held as non-const here so that tests can set a hook and read the count while the caches use
  // the same object.
  std::shared_ptr<CountingUnArchiver> unArchiver_ = std::make_shared<CountingUnArchiver>();
};

// Only the end of the text decides. "a.tar.gz" must give Tgz although it also ends in ".gz", the
// match is case-sensitive, and a query or fragment after the name hides the ending. For a nested
// URL the last archive counts: "a.zip!lib/b.tgz" is Tgz, not Zip.
TEST(ArchiveCacheType, FollowsTheEndOfTheUrl) {
  struct Case {
    std::string url;
    std::optional<ArchiveType> type;
  };
  const std::vector<Case> cases = {
      {"https://h/a.tar", ArchiveType::Tar},
      {"https://h/a.tar.gz", ArchiveType::Tgz},
      {"https://h/a.tgz", ArchiveType::Tgz},
      {"https://h/a.apk", ArchiveType::Tgz},
      {"https://h/a.tar.bz2", ArchiveType::Tbz2},
      {"https://h/a.tbz2", ArchiveType::Tbz2},
      {"https://h/a.tar.xz", ArchiveType::Txz},
      {"https://h/a.txz", ArchiveType::Txz},
      {"https://h/a.tar.zst", ArchiveType::Tzst},
      {"https://h/a.tzst", ArchiveType::Tzst},
      {"https://h/a.zip", ArchiveType::Zip},
      {"https://h/a.jar", ArchiveType::Zip},
      {"https://h/a.ar", ArchiveType::Ar},
      {"https://h/a.deb", ArchiveType::Ar},
      {"https://h/a.gz", ArchiveType::Gzip},
      {"https://h/a.xz", ArchiveType::Xz},
      {"https://h/a.ZIP", std::nullopt},
      {"https://h/a.zip?x=1", std::nullopt},
      {"https://h/a.zip#top", std::nullopt},
      {"https://h/archive", std::nullopt},
      {"https://h/a.zip!lib/b.tgz", ArchiveType::Tgz},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ArchiveCache::archiveType(c.url), c.type);
  }
}

// The text before the first "!" gives the folder and each later piece becomes a segment. The
// trailing "!" yields an empty segment that must not be dropped, because get treats it as the
// folder itself. The user name becomes part of the host's folder, with "@" written as %40, and the
// password does not appear in the path.
TEST_F(ArchiveCacheTest, LocalDirMapsTheArchiveUrlAndKeepsEverySegment) {
  const auto [folder, segments] =
      cache().localDir(util::Artifact::apply("https://h.example/dist/jdk.zip!lib/b.tgz!")
                           .withAuthentication(util::Authentication::apply("alice", "secret")));
  EXPECT_EQ(folder, path("arc") / "https" / "alice%40h.example" / "dist" / "jdk.zip");
  EXPECT_EQ(segments, (std::vector<std::string>{"lib/b.tgz", ""}));

  // A file URL with an empty host adds no folder for it, so the path follows "file" directly.
  const auto [local, none] = cache().localDir(util::Artifact::apply("file:///opt/a.tgz"));
  EXPECT_EQ(local, path("arc") / "file" / "opt" / "a.tgz");
  EXPECT_TRUE(none.empty());
}

// The exceptions come from get and getIfExists themselves: no task is run here, so a bad URL is
// refused before anything is fetched or unpacked.
TEST_F(ArchiveCacheTest, RefusesUrlsWhoseFolderOrSegmentsLeaveTheirPlace) {
  // These climb out with "..", start at the root, and climb out in a middle segment. In the last,
  // "lib/../../b.tgz" enters one folder and leaves two, which ends one level above the archive's
  // folder.
  for (const std::string url : {"https://h/a.zip!../../x.tgz", "https://h/a.zip!/etc/b.tgz",
                                "https://h/a.zip!lib/../../b.tgz!x.gz"}) {
    SCOPED_TRACE(url);
    EXPECT_THROW_MESSAGE((void)cache().get(util::Artifact::apply(url)), std::invalid_argument,
                         url + " names a path that leads outside its archive");
    EXPECT_THROW((void)cache().getIfExists(util::Artifact::apply(url)), std::invalid_argument);
  }
  EXPECT_THROW((void)cache().get(util::Artifact::apply("no-protocol.zip")), std::exception);
  EXPECT_THROW((void)cache().get(util::Artifact::apply("https://h/../a.zip")),
               std::invalid_argument);
}

TEST_F(ArchiveCacheTest, UnpacksOnceAndReusesTheFolderWhileItIsCurrent) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  const auto first = get(fileUrl(archive));
  ASSERT_TRUE(first) << first.error()->what();
  EXPECT_EQ(*first, folderOf(archive));
  EXPECT_EQ(first->filename(), "jdk.tar.gz");
  EXPECT_EQ(readFile(*first / "jdk/release"), "JAVA_VERSION=\"21\"\n");
  // The folder takes over the archive's time, and the next get compares the two to decide whether
  // the folder is still current.
  EXPECT_EQ(timeOf(*first), timeOf(archive));
  // 022 are the write bits of group and others. A folder with either of them set would not be
  // reused.
  EXPECT_EQ(testing::modeOf(*first) & 022, 0u);
  // Neither the hidden folder used while unpacking nor the lock file may remain after a success.
  EXPECT_FALSE(fs::exists(*first / ".." / ".jdk.tar.gz.part"));
  EXPECT_FALSE(fs::exists(first->string() + ".lock"));

  const auto second = get(fileUrl(archive));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(unArchiver_->count(), 1);
  // A current folder still asks the file cache for the archive.
  EXPECT_EQ(source_.calls(), 2);
}

TEST_F(ArchiveCacheTest, ANewerArchiveReplacesTheFolder) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  const auto first = get(fileUrl(archive));
  ASSERT_TRUE(first);
  writeEntry(*first / "added-by-hand", "stale");
  testing::setTime(*first, testing::kFixtureTime);  // the entry changed the folder's time
  // The folder and the archive now differ by 60 seconds whatever their times were before, so the
  // difference does not depend on how fast the test ran.
  testing::setTime(archive, testing::kFixtureTime + 60);
  const auto second = get(fileUrl(archive));
  ASSERT_TRUE(second);
  EXPECT_EQ(unArchiver_->count(), 2);
  // The file added by hand would have survived an unpacking over the old folder, so its absence
  // shows that the whole folder was replaced.
  EXPECT_FALSE(fs::exists(*second / "added-by-hand"));
  EXPECT_EQ(timeOf(*second), timeOf(archive));
}

TEST_F(ArchiveCacheTest, ASingleCompressedFileYieldsTheFileItHolds) {
  SKIP_WITHOUT_TOOLS("gzip");
  writeEntry(files() / "tool", "the tool");
  // gzip replaces "tool" with "tool.gz", so the only archive left has the ending that selects the
  // single-file case.
  runTool({"gzip", (files() / "tool").string()});
  const auto result = get(fileUrl(files() / "tool.gz"));
  ASSERT_TRUE(result) << result.error()->what();
  // The archive still gets a folder of its own, named "tool.gz", but the result is the file "tool"
  // inside it. getIfExists must give that same file and not the folder.
  EXPECT_EQ(*result, folderOf(files() / "tool.gz") / "tool");
  EXPECT_EQ(readFile(*result), "the tool");
  const auto existing = cache()
                            .getIfExists(util::Artifact::apply(fileUrl(files() / "tool.gz")))
                            .run()
                            .unsafeRun(pool());
  ASSERT_TRUE(existing);
  EXPECT_EQ(*existing, *result);
}

TEST_F(ArchiveCacheTest, TellsTheTypeFromTheContentWhenTheUrlNamesNone) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip");
  // Renaming removes the ending, so the URL no longer tells the type and the cache has to look at
  // the bytes. Here it must see the tar inside the gzip data, or the result would be one file and
  // not a tree.
  fs::rename(runtimeTgz(), files() / "runtime");
  const auto tgz = get(fileUrl(files() / "runtime"));
  ASSERT_TRUE(tgz) << tgz.error()->what();
  EXPECT_EQ(readFile(*tgz / "jdk/release"), "JAVA_VERSION=\"21\"\n");

  // The same gzip format without a tar inside must come out as a single file.
  writeEntry(files() / "plain", "plain text");
  runTool({"gzip", (files() / "plain").string()});
  fs::rename(files() / "plain.gz", files() / "plain-download");
  const auto gz = get(fileUrl(files() / "plain-download"));
  ASSERT_TRUE(gz) << gz.error()->what();
  EXPECT_EQ(readFile(*gz), "plain text");

  runTool({"zip", "-qr", (files() / "z.zip").string(), "jdk"}, path("src"));
  fs::rename(files() / "z.zip", files() / "zip-download");
  const auto zip = get(fileUrl(files() / "zip-download"));
  // Zip content is recognised by its MIME type but not accepted without an ending. This is
  // reported in the result, not raised, and no folder is made for it.
  ASSERT_FALSE(zip);
  EXPECT_STREQ(zip.error()->what(), ("download error: Cannot detect archive type of " +
                                     (files() / "zip-download").string() +
                                     ", or unsupported archive type (MIME type application/zip)")
                                        .c_str());
  EXPECT_FALSE(fs::exists(folderOf(files() / "zip-download")));
}

TEST_F(ArchiveCacheTest, NestedArchivesUnpackBesideThemselves) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip");
  writeEntry(path("inner/bin/run"), "run me", 0755);
  writeEntry(path("outer/README"), "outer");
  fs::create_directories(path("outer/lib"));
  runTool({"tar", "-czf", path("outer/lib/b.tgz").string(), "bin"}, path("inner"));
  fs::create_directories(files());
  runTool({"zip", "-qr", (files() / "a.zip").string(), "README", "lib"}, path("outer"));
  const std::string url = fileUrl(files() / "a.zip");
  const fs::path outer = folderOf(files() / "a.zip");

  const auto run = get(url + "!lib/b.tgz!bin/run");
  ASSERT_TRUE(run) << run.error()->what();
  // A nested archive unpacks into a folder beside it with a dot before its name, since the plain
  // name "b.tgz" is taken by the archive file.
  EXPECT_EQ(*run, outer / "lib" / ".b.tgz" / "bin" / "run");
  EXPECT_EQ(readFile(*run), "run me");
  // The last segment is a path, never tested; an empty one is the folder itself.
  const auto missing = get(url + "!lib/b.tgz!bin/none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, outer / "lib" / ".b.tgz" / "bin" / "none");
  const auto itself = get(url + "!");
  ASSERT_TRUE(itself);
  EXPECT_EQ(*itself, outer);
  // Three calls of get went before, yet only the outer zip and the nested tgz were unpacked, once
  // each.
  EXPECT_EQ(unArchiver_->count(), 2);

  // Every segment of getIfExists is a nested archive.
  const auto nested =
      cache().getIfExists(util::Artifact::apply(url + "!lib/b.tgz")).run().unsafeRun(pool());
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, outer / "lib" / ".b.tgz");
  // A nested archive that is not there fails the task.
  EXPECT_THROW((void)get(url + "!lib/none.tgz!x"), std::exception);
}

// Unpacking "b.tgz" creates ".b.tgz" directly inside the outer folder, and a new entry changes
// that folder's modification time. Unless the outer folder gets the archive's time back, the next
// get would take it for stale and unpack again. In the test above the nested folder lies in "lib",
// so the outer folder's own time is not touched.
TEST_F(ArchiveCacheTest, ANestedArchiveAtTheTopKeepsTheOuterFolderCurrent) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip");
  writeEntry(path("inner/bin/run"), "run me", 0755);
  fs::create_directories(path("outer"));
  runTool({"tar", "-czf", path("outer/b.tgz").string(), "bin"}, path("inner"));
  fs::create_directories(files());
  runTool({"zip", "-qr", (files() / "a.zip").string(), "b.tgz"}, path("outer"));
  const std::string url = fileUrl(files() / "a.zip") + "!b.tgz!bin/run";
  ASSERT_TRUE(get(url));
  EXPECT_EQ(timeOf(folderOf(files() / "a.zip")), timeOf(files() / "a.zip"));
  const auto again = get(url);
  ASSERT_TRUE(again);
  EXPECT_EQ(readFile(*again), "run me");
  // One unpacking for each of the two archives; a third would mean that the second get found one
  // of the folders stale.
  EXPECT_EQ(unArchiver_->count(), 2);
}

TEST_F(ArchiveCacheTest, GetIfExistsFindsOnlyWhatGetUnpacked) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  const auto artifact = util::Artifact::apply(fileUrl(archive));
  const auto before = cache().getIfExists(artifact).run().unsafeRun(pool());
  ASSERT_TRUE(before);
  // Finding nothing is a success with an empty value, not an error, and the source is not asked
  // for the archive.
  EXPECT_EQ(*before, std::nullopt);
  EXPECT_EQ(source_.calls(), 0);
  const auto got = get(fileUrl(archive));
  ASSERT_TRUE(got);
  const auto after = cache().getIfExists(artifact).run().unsafeRun(pool());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *got);

  // get can fall back on the content when the URL names no type, but getIfExists reports an error
  // for such a URL.
  const auto unknown =
      cache().getIfExists(util::Artifact::apply("https://h/runtime")).run().unsafeRun(pool());
  ASSERT_FALSE(unknown);
  EXPECT_STREQ(unknown.error()->what(),
               "download error: Cannot get archive format from URL for https://h/runtime");
}

TEST_F(ArchiveCacheTest, DownloadErrorsComeBackUnchanged) {
  // The test keeps a pointer to this error, so the comparison below checks that the very same
  // object comes back, not one with an equal message.
  const auto error = std::make_shared<const ArtifactError::NotFound>("https://h/jdk.zip");
  const ArchiveCache failing = cache().withCache(ArchiveCache::FileSource(
      files(), ArchiveCache::FileSource::File([error](const util::Artifact&) {
        return ArchiveCache::FileTask::FromEither::apply(
            ArchiveCache::FileTask::Result(std::unexpect, error));
      })));
  const auto result = get(failing, "https://h/jdk.zip");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), error);
  EXPECT_EQ(unArchiver_->count(), 0);
}

TEST_F(ArchiveCacheTest, ATruncatedArchiveLeavesNoFolderBehind) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  const auto size = fs::file_size(archive);
  // Half of the gzip stream is gone, so the type still follows from the URL and the failure comes
  // while unpacking. By then a partial folder and a lock may exist, and both must be cleaned up.
  fs::resize_file(archive, size / 2);
  EXPECT_THROW((void)get(fileUrl(archive)), std::exception);
  const fs::path folder = folderOf(archive);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder.parent_path() / ".jdk.tar.gz.part"));
  EXPECT_FALSE(fs::exists(folder.string() + ".lock"));
}

TEST_F(ArchiveCacheTest, AFailedUnpackingLeavesAStaleFolderAsItWas) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  (void)runtimeTgz();
  const fs::path archive = files() / "a.tar";
  // runtimeTgz above was called only for the tree it leaves in "src". This archive is not
  // compressed, so it can be cut at a block boundary.
  runTool({"tar", "-cf", archive.string(), "jdk"}, path("src"));
  const auto good = get(fileUrl(archive));
  ASSERT_TRUE(good);
  const auto before = testing::listTree(*good);
  // Tar works in blocks of 512 bytes, so 1024 keeps two of them: the header for "jdk/" and the
  // block after it. The start is still readable and the rest is missing.
  fs::resize_file(archive, 1024);
  // The time must differ from the folder's, or the cache would hand out the existing folder and
  // never reach the damaged archive.
  testing::setTime(archive, testing::kFixtureTime + 60);
  EXPECT_THROW((void)get(fileUrl(archive)), std::exception);
  EXPECT_EQ(testing::listTree(*good), before);
  EXPECT_FALSE(fs::exists(good->parent_path() / ".a.tar.part"));
}

// A link above the cache's location is accepted, and the result keeps the path as the caller gave
// it, with "home" not resolved to "real-home". A link in place of an unpacked folder is treated
// differently, as the next test shows.
TEST_F(ArchiveCacheTest, WorksUnderALocationReachedThroughASymbolicLink) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  fs::create_directories(path("real-home/arc"));
  fs::create_directory_symlink(path("real-home"), path("home"));
  const ArchiveCache linked = cache(path("home") / "arc");
  const auto result = get(linked, fileUrl(archive));
  ASSERT_TRUE(result) << result.error()->what();
  EXPECT_EQ(*result, path("home") / "arc" / "file" / archive.relative_path());
  EXPECT_EQ(readFile(path("real-home") / "arc" / "file" / archive.relative_path() / "jdk/release"),
            "JAVA_VERSION=\"21\"\n");
  ASSERT_TRUE(get(linked, fileUrl(archive)));
  EXPECT_EQ(unArchiver_->count(), 1);
}

TEST_F(ArchiveCacheTest, AFolderWeCouldNotRunProgramsFromIsReplaced) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  const fs::path folder = folderOf(archive);
  ASSERT_TRUE(get(fileUrl(archive)));

  // Writable by others, with the archive's time.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // timeOf counts nanoseconds while setTime takes whole seconds, so the division drops the
  // fraction: 1500000000 becomes 1. The archive is set the same way in the next line so that both
  // times are equal and only the folder's mode can be the reason to reject it.
  testing::setTime(folder, timeOf(archive) / 1'000'000'000);
  testing::setTime(archive, timeOf(archive) / 1'000'000'000);
  const auto artifact = util::Artifact::apply(fileUrl(archive));
  EXPECT_EQ(*cache().getIfExists(artifact).run().unsafeRun(pool()), std::nullopt);
  ASSERT_TRUE(get(fileUrl(archive)));
  EXPECT_EQ(unArchiver_->count(), 2);
  EXPECT_EQ(testing::modeOf(folder) & 022, 0u);

  // A link to a folder someone else prepared, with the archive's time.
  writeEntry(path("planted/jdk/bin/java"), "#!/bin/sh\necho planted\n", 0755);
  // Set after the entry is written, because creating entries changes the folder's time. With equal
  // times, only the fact that it is a link speaks against it.
  testing::setTime(path("planted"), timeOf(archive) / 1'000'000'000);
  ArchiveCache::deleteRecursive(folder);
  fs::create_directory_symlink(path("planted"), folder);
  const auto replaced = get(fileUrl(archive));
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(fs::is_symlink(*replaced));
  EXPECT_EQ(readFile(*replaced / "jdk/bin/java"), "#!/bin/sh\n");
  // The replacement must remove the link and not write or delete through it, so the other folder's
  // file keeps its content.
  EXPECT_EQ(readFile(path("planted/jdk/bin/java")), "#!/bin/sh\necho planted\n");
}

TEST_F(ArchiveCacheTest, ThreadsOfOneProcessUnpackOnce) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  // The delay keeps the first thread unpacking long enough for the others to ask for the same
  // archive meanwhile.
  unArchiver_->setBefore([] { std::this_thread::sleep_for(100ms); });
  std::vector<fs::path> results(4);
  test_support::runConcurrently(4, [&](int i) {
    const auto result = get(fileUrl(archive));
    ASSERT_TRUE(result);
    // The vector has its full size from the start and each thread writes only its own element, so
    // no lock is needed. If the assertion above fails, only the lambda returns; the element stays
    // empty and the comparison at the end fails too.
    results[static_cast<std::size_t>(i)] = *result;
  });
  EXPECT_EQ(unArchiver_->count(), 1);
  for (const auto& result : results) EXPECT_EQ(result, folderOf(archive));
}

TEST(ArchiveCacheInChild, GetsTheSharedArchive) {
  const char* location = std::getenv(kChildLocation);
  const char* archive = std::getenv(kChildArchive);
  if (location == nullptr || archive == nullptr) GTEST_SKIP() << "runs only as a child";
  auto unArchiver = std::make_shared<CountingUnArchiver>();
  // Each unpacking leaves a mark, and lasts long enough for the other process to arrive.
  unArchiver->setBefore([location] {
    // The process id in the name gives each process its own mark, so two unpackings would leave
    // two files and not overwrite one.
    test_support::writeFile(fs::path(location) / ("unpacked-" + std::to_string(::getpid())), "");
    std::this_thread::sleep_for(500ms);
  });
  const LocalFileSource source(fs::path(archive).parent_path());
  const ArchiveCache cache(location, source.source(), unArchiver,
                           ArchiveCache::apply().openStream());
  const auto result = cache.get(util::Artifact::apply(fileUrl(archive))).run().unsafeRun(pool());
  ASSERT_TRUE(result) << result.error()->what();
  EXPECT_EQ(readFile(*result / "jdk/release"), "JAVA_VERSION=\"21\"\n");
}

TEST_F(ArchiveCacheTest, TwoProcessesOnOneArchiveUnpackItOnce) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const fs::path archive = runtimeTgz();
  // The children write their marks straight into this folder, so it exists before either of them
  // starts.
  fs::create_directories(path("arc"));
  std::vector<test_support::ChildRun> runs(2);
  test_support::runConcurrently(2, [&](int i) {
    runs[static_cast<std::size_t>(i)] = test_support::runTestsInChild(
        "ArchiveCacheInChild.*",
        {{kChildLocation, path("arc").string()}, {kChildArchive, archive.string()}});
  });
  for (const auto& run : runs) EXPECT_TRUE(run.passed()) << run.out << run.err;
  int marks = 0;
  for (const auto& entry : fs::directory_iterator(path("arc"))) {
    if (entry.path().filename().string().starts_with("unpacked-")) ++marks;
  }
  // Both children succeeded, so a single mark means that one of them unpacked and the other used
  // its folder.
  EXPECT_EQ(marks, 1);
  EXPECT_TRUE(fs::exists(folderOf(archive) / "jdk/release"));
}

TEST_F(ArchiveCacheTest, DeleteRecursiveRemovesLinksNotWhatTheyPointTo) {
  writeEntry(path("outside/keep"), "keep");
  writeEntry(path("tree/a/b/file"), "x");
  fs::create_directory_symlink(path("outside"), path("tree/a/link"));
  ArchiveCache::deleteRecursive(path("tree"));
  EXPECT_FALSE(fs::exists(path("tree")));
  EXPECT_EQ(readFile(path("outside/keep")), "keep");
  // A path that does not exist is accepted without an error, and a plain file is deleted like a
  // folder.
  ArchiveCache::deleteRecursive(path("nothing-here"));
  writeEntry(path("single"), "x");
  ArchiveCache::deleteRecursive(path("single"));
  EXPECT_FALSE(fs::exists(path("single")));
}

TEST_F(ArchiveCacheTest, DeleteRecursiveNeverFollowsAFolderSwappedForALinkMeanwhile) {
  // Each case: when the removal is about to empty `reached`, the folder `swapped` moves out
  // of the tree and a link to a folder of the same shape outside takes its place.
  struct Case {
    std::string reached;
    std::string swapped;
  };
  const Case cases[] = {
      {"tree/a", "tree/a"},    // the folder being emptied
      {"tree", "tree/a"},      // a folder listed but not entered yet
      {"tree/a", "tree/a/b"},  // one further down
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reached + " " + c.swapped);
    const fs::path base = path("case" + std::to_string(index++));
    writeEntry(base / "tree/a/keep", "tree");
    writeEntry(base / "tree/a/b/keep", "tree");
    test_support::writeOutside(base);
    bool swapped = false;
    // The hook runs when the removal is about to empty a folder, which makes the swap happen at
    // the same point each time. It refers to locals of this iteration and is withdrawn at the end
    // of it.
    const platform::ScopedTreeRemovalHook hook([&](const fs::path& folder) {
      // The swap happens once per case, at the chosen folder; other calls of the hook pass
      // through.
      if (swapped || folder != base / c.reached) return;
      swapped = true;
      test_support::swapForLinkToOutside(base, c.swapped);
    });
    ArchiveCache::deleteRecursive(base / "tree");
    // Without this check a case whose folder was never reached would pass without testing
    // anything.
    EXPECT_TRUE(swapped);
    // symlink_status looks at the link itself, so a link left in place of the tree would also be
    // noticed, even one that points to nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "tree")));
    test_support::expectOutsideIntact(base);
  }
}

TEST(ArchiveCacheRecord, ComparesAndPrintsItsFields) {
  const ArchiveCache a = ArchiveCache::apply();
  // Two separately made caches are equal and have the same hash, so the comparison goes by their
  // fields.
  EXPECT_EQ(a, ArchiveCache::apply());
  EXPECT_EQ(a.hashCode(), ArchiveCache::apply().hashCode());
  EXPECT_EQ(a.location(), CacheDefaults::archiveCacheLocation());
  EXPECT_EQ(a.cache().location(), FileCache::apply().location());
  EXPECT_EQ(a.toString(), "ArchiveCache(" + a.location().string() + ", " +
                              FileCache::apply().toString() +
                              ", DefaultUnArchiver, DefaultUnArchiver)");
  const ArchiveCache other = a.withCache(ArchiveCache::FileSource(
      "/elsewhere", ArchiveCache::FileSource::File([](const util::Artifact&) {
        return ArchiveCache::FileTask::point("/x");
      })));
  EXPECT_NE(other, a);
  // withCache changes the file source alone and leaves the original as it was. The location and
  // the unarchiver carry over.
  EXPECT_EQ(other.location(), a.location());
  EXPECT_EQ(other.unArchiver(), a.unArchiver());
  EXPECT_EQ(other.cache().location(), "/elsewhere");
  // A source made from a plain function prints a placeholder for it, while the default one above
  // prints as its FileCache.
  EXPECT_EQ(other.cache().toString(), "FileSource(/elsewhere, <function>)");
  const ArchiveCache withFileCache = a.withCache(FileCache::apply("/other/cache"));
  EXPECT_EQ(withFileCache.cache().location(), "/other/cache");
  EXPECT_NE(withFileCache, a);
}

}  // namespace
}  // namespace darezeva::cache
