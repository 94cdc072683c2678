/*
 * Tests the check that reads a downloaded archive through before it is used. integrityCheck0
 * answers true, false or nothing, and raises when the archive cannot be opened; verify acts on the
 * archive file, keeping it with an empty marker file or deleting it. The first fixture builds real
 * zip and gzip files in a temporary folder and damages or cuts them. The second sends such files
 * through ArchiveCache with a source that counts its calls, which shows whether a file was fetched
 * again. Modification times matter throughout, since a marker counts only while it is not older
 * than its archive.
 */
#include "darezeva/cache/archive_integrity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/decompressing_stream.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/unpack_error.h"
#include "platform/byte_stream.h"
#include "platform/io_error.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/darezeva/cache/local_file_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = ArchiveIntegrity::Outcome;
using test_support::readFile;
using test_support::writeFile;
using testing::runTool;

// Text that compresses into enough deflate data to damage in its middle.
std::string sampleText() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

// Flips the bits of the byte at `offset` of the file.
void damageAt(const fs::path& file, std::size_t offset) {
  // Inverting all bits always changes the byte, while the file keeps its length. Rewriting the
  // file also renews its modification time, which matters to tests that compare it with a marker.
  std::string bytes = readFile(file).value();
  bytes.at(offset) = static_cast<char>(~bytes.at(offset));
  writeFile(file, bytes);
}

// Everything a test makes lies below one temporary folder. The same folder is passed to
// ArchiveIntegrity::verify and, in the lock test, to CacheLocks::withLockOr.
class ArchiveIntegrityTest : public ::testing::Test {
 protected:
  fs::path path(std::string_view name) const { return tmp_.path() / name; }
  fs::path marker(const fs::path& file) const {
    return FileCache::auxiliaryFile(file, ArchiveIntegrity::kMarkerKey);
  }

  // A zip archive whose one entry is stored as it is, so its data can be found and damaged.
  fs::path storedZip(std::string_view name) const {
    testing::writeEntry(path("src/data.txt"), sampleText());
    const fs::path zip = path(name);
    // Run inside src so that the entry is named "data.txt" without a folder; -0 stores the text
    // uncompressed.
    runTool({"zip", "-q0", zip.string(), "data.txt"}, path("src"));
    return zip;
  }
  fs::path gzip(std::string_view name) const {
    writeFile(path("plain"), sampleText());
    // gzip replaces "plain" by "plain.gz", so the input is written anew on each call and the
    // result renamed to the wanted name.
    runTool({"gzip", "-f", path("plain").string()});
    fs::rename(path("plain.gz"), path(name));
    return path(name);
  }
  Outcome verify(std::string_view url, const fs::path& file) const {
    return ArchiveIntegrity::verify(tmp_.path(), url, file);
  }

  test_support::ScopedTempDir tmp_;
};

TEST_F(ArchiveIntegrityTest, ReadsZipAndGzipArchivesThroughAndNothingElse) {
  SKIP_WITHOUT_TOOLS("zip", "gzip", "tar", "xz");
  const fs::path zip = storedZip("a.zip");
  const fs::path badZip = storedZip("bad.zip");
  // Hits the "n" of "line" in the stored text. The zip structure stays whole and only the entry's
  // CRC no longer matches, so the answer is false and not an exception.
  damageAt(badZip, readFile(badZip)->find("line 7919") + 2);
  const fs::path gz = gzip("a.gz");
  const fs::path badGz = gzip("bad.gz");
  // The middle of the file is deflate data, well away from the gzip header and the trailer with
  // the CRC and length.
  damageAt(badGz, fs::file_size(badGz) / 2);
  testing::writeEntry(path("src/x"), "x");
  runTool({"tar", "-cJf", path("a.tar.xz").string(), "x"}, path("src"));

  struct Case {
    std::string url;
    fs::path file;
    std::optional<bool> expected;
  };
  // The URL's ending picks the reader, not the file's name or content: the damaged gzip gives
  // false as .tar.gz but nothing as .tar, and the damaged zip gives nothing under a URL without an
  // ending.
  const std::vector<Case> cases = {
      {"https://h/a.zip", zip, true},
      {"https://h/a.jar", zip, true},
      {"https://h/a.zip", badZip, false},
      {"https://h/a.gz", gz, true},
      {"https://h/a.tgz", gz, true},
      {"https://h/a.tar.gz", badGz, false},
      {"https://h/a.apk", badGz, false},
      {"https://h/a.tar.xz", path("a.tar.xz"), std::nullopt},
      {"https://h/a.tar", badGz, std::nullopt},
      {"https://h/download", badZip, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.file.filename().string());
    EXPECT_EQ(ArchiveIntegrity::integrityCheck0(c.url, c.file), c.expected);
  }
}

TEST_F(ArchiveIntegrityTest, ReadsNoMoreThanUnpackingWouldWrite) {
  SKIP_WITHOUT_TOOLS("zip", "gzip");
  const fs::path zip = storedZip("a.zip");
  testing::writeEntry(path("src/other.txt"), "other");
  // Holds data.txt, left in src by storedZip, and the five bytes of other.txt, hence the limit of
  // size + 5 with two entries below.
  runTool({"zip", "-q", path("two.zip").string(), "data.txt", "other.txt"}, path("src"));
  const fs::path gz = gzip("a.gz");
  const auto size = static_cast<std::int64_t>(sampleText().size());
  constexpr std::int64_t kFraming = ArchiveIntegrity::kTarFramingPerEntry;

  struct Case {
    std::string url;
    fs::path file;
    UnpackLimits limits;
    std::string failure;  // empty: reads through
  };
  const std::string bytes = "Maximum output size limit reached";
  // Each limit is tried at the exact fit and one below. For tar names the byte limit grows by
  // kFraming per allowed entry: {size - 2 * kFraming, 2} allows size bytes again, while {size -
  // kFraming - 1, 1} allows size - 1. The gzip file holds plain text, so these cases rest on the
  // decompressed length and not on real tar entries.
  const std::vector<Case> cases = {
      {"https://h/a.zip", zip, {size, 1}, ""},
      {"https://h/a.zip", zip, {size - 1, 1}, bytes},
      {"https://h/a.zip", path("two.zip"), {size + 5, 2}, ""},
      {"https://h/a.zip", path("two.zip"), {size + 5, 1}, "Maximum entry count limit reached"},
      {"https://h/a.gz", gz, {size, 1}, ""},
      {"https://h/a.gz", gz, {size - 1, 1}, bytes},
      // A compressed tar archive holds its headers besides its entries' bytes.
      {"https://h/a.tar.gz", gz, {size - kFraming, 1}, ""},
      {"https://h/a.tar.gz", gz, {size - kFraming - 1, 1}, bytes},
      {"https://h/a.tgz", gz, {size - 2 * kFraming, 2}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.file.filename().string() + " " +
                 std::to_string(c.limits.maxBytes));
    if (c.failure.empty()) {
      // A missing answer would fail here as well, since an empty optional does not equal true.
      EXPECT_EQ(ArchiveIntegrity::integrityCheck0(c.url, c.file, c.limits), true);
    } else {
      EXPECT_THROW_MESSAGE((void)ArchiveIntegrity::integrityCheck0(c.url, c.file, c.limits),
                           UnpackError, c.failure);
    }
  }
}

TEST_F(ArchiveIntegrityTest, ArchivesThatCannotBeOpenedRaise) {
  SKIP_WITHOUT_TOOLS("zip", "gzip");
  const fs::path cut = storedZip("cut.zip");
  // The record that ends a zip file takes 22 bytes when there is no comment, so cutting 30 removes
  // it and the entries can no longer be located.
  fs::resize_file(cut, fs::file_size(cut) - 30);
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.zip", cut), UnpackError);
  writeFile(path("page.html"), "<html>not found</html>");
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.zip", path("page.html")),
               UnpackError);

  const fs::path shortGz = gzip("short.gz");
  fs::resize_file(shortGz, fs::file_size(shortGz) / 2);
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.gz", shortGz),
               TruncatedDataError);
  // Shorter than the ten-byte gzip header, so the data ends before any deflate data begins. It
  // must raise the same error as a cut in the middle.
  fs::resize_file(shortGz, 5);
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.gz", shortGz),
               TruncatedDataError);
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.gz", path("page.html")),
               DataFormatError);
  EXPECT_THROW((void)ArchiveIntegrity::integrityCheck0("https://h/a.gz", path("none.gz")),
               platform::IoError);
}

TEST_F(ArchiveIntegrityTest, AMarkerNotOlderThanTheArchiveSavesTheReading) {
  SKIP_WITHOUT_TOOLS("zip");
  const fs::path zip = storedZip("a.zip");
  // Puts the archive in the past, so the marker that verify writes now is newer than it.
  testing::setTime(zip, testing::kFixtureTime);
  EXPECT_EQ(verify("https://h/a.zip", zip), Outcome::kKept);
  ASSERT_TRUE(fs::is_regular_file(marker(zip)));
  EXPECT_EQ(fs::file_size(marker(zip)), 0u);
  EXPECT_FALSE(fs::exists(zip.string() + ".lock"));

  // Damaged without a newer time: not read again.
  damageAt(zip, readFile(zip)->find("line 7919") + 2);
  // damageAt has just rewritten the file; without the old time the archive would be newer than its
  // marker and would be read again.
  testing::setTime(zip, testing::kFixtureTime);
  EXPECT_EQ(verify("https://h/a.zip", zip), Outcome::kKept);
  EXPECT_TRUE(fs::exists(zip));

  // A newer archive is read again, and a damaged one goes with its auxiliary files.
  writeFile(FileCache::auxiliaryFile(zip, "SHA-1"), "0123");
  // Null times mean the current time. With the marker then set back to kFixtureTime, the archive
  // is clearly the newer of the two, whatever the clock's resolution.
  ASSERT_EQ(::utimensat(AT_FDCWD, zip.c_str(), nullptr, 0), 0);
  testing::setTime(marker(zip), testing::kFixtureTime);
  EXPECT_EQ(verify("https://h/a.zip", zip), Outcome::kDeleted);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(marker(zip)));
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(zip, "SHA-1")));
}

// integrityCheck0 has no answer for .tar.xz, yet verify must treat that as kept and write the
// marker, not as damage.
TEST_F(ArchiveIntegrityTest, ArchivesWithoutACheckGetTheirMarker) {
  SKIP_WITHOUT_TOOLS("tar", "xz");
  testing::writeEntry(path("src/x"), "x");
  runTool({"tar", "-cJf", path("a.tar.xz").string(), "x"}, path("src"));
  EXPECT_EQ(verify("https://h/a.tar.xz", path("a.tar.xz")), Outcome::kKept);
  EXPECT_TRUE(fs::exists(marker(path("a.tar.xz"))));
}

TEST_F(ArchiveIntegrityTest, TheMarkerIsNeverWrittenThroughALink) {
  SKIP_WITHOUT_TOOLS("zip");
  const fs::path zip = storedZip("a.zip");
  writeFile(path("elsewhere"), "precious");
  // A link stands where the marker belongs. Afterwards the link must be gone and its target
  // unchanged, so opening the marker path for writing in the usual way would fail this test.
  fs::create_symlink(path("elsewhere"), marker(zip));
  EXPECT_EQ(verify("https://h/a.zip", zip), Outcome::kKept);
  EXPECT_FALSE(fs::is_symlink(marker(zip)));
  EXPECT_EQ(readFile(path("elsewhere")), "precious");
}

TEST_F(ArchiveIntegrityTest, WaitsForTheFileCacheLockOfTheArchive) {
  SKIP_WITHOUT_TOOLS("zip");
  const fs::path zip = storedZip("a.zip");
  std::thread other;
  (void)CacheLocks::withLockOr(
      tmp_.path(), zip,
      [&] {
        // Started while this thread holds the lock, so verify has to wait until the callback
        // returns. The pause gives a verify that ignores the lock time to write its marker; a slow
        // start of the thread cannot make the test fail.
        other = std::thread([&] { EXPECT_EQ(verify("https://h/a.zip", zip), Outcome::kKept); });
        std::this_thread::sleep_for(200ms);
        // The file cache may still be writing the archive: nothing is read yet.
        EXPECT_FALSE(fs::exists(marker(zip)));
        return 0;
      },
      [] { return std::optional<int>(-1); });
  // Must come after the lock is released: joining inside the callback would leave both threads
  // waiting for each other.
  other.join();
  EXPECT_TRUE(fs::exists(marker(zip)));
}

// Through the archive cache: a damaged download is fetched once more and unpacked without
// a second check; the next get checks it.
class ArchiveIntegrityThroughGetTest : public ArchiveIntegrityTest {
 protected:
  // Runs one complete get and waits for its result. The pool is made on the first call and shared
  // by later ones, while each call builds a new cache over the same "arc" folder, so what carries
  // over between two gets of a test lies on disk or in source_. Cut archives surface as exceptions
  // rather than as a failed Result, which is why some tests use EXPECT_THROW.
  ArchiveCache::FileTask::Result get(const fs::path& archive) {
    static auto* pool = new platform::ThreadPool(2, platform::ThreadFactory("integrity"), 1min);
    const ArchiveCache cache(path("arc"), source_.source(), ArchiveCache::apply().unArchiver(),
                             ArchiveCache::apply().openStream());
    return cache.get(util::Artifact::apply(testing::fileUrl(archive))).run().unsafeRun(*pool);
  }

  // Uses tmp_ of the base class, which is constructed before this member.
  testing::LocalFileSource source_{tmp_.path()};
};

TEST_F(ArchiveIntegrityThroughGetTest, ADamagedZipIsDownloadedAgain) {
  SKIP_WITHOUT_TOOLS("zip");
  const fs::path zip = storedZip("a.zip");
  const std::string good = readFile(zip).value();
  damageAt(zip, good.find("line 7919") + 2);
  writeFile(FileCache::auxiliaryFile(zip, "SHA-1"), "0123");
  // Captures `good` by reference, so the string has to outlive the last get.
  source_.setFetch([&good](const fs::path& file) { writeFile(file, good); });

  const auto result = get(zip);
  ASSERT_TRUE(result) << result.error()->what();
  EXPECT_EQ(readFile(*result / "data.txt"), sampleText());
  // One call led to the damaged file and one followed its deletion. The old SHA-1 file must go
  // too, since it belonged to the deleted bytes.
  EXPECT_EQ(source_.calls(), 2);
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(zip, "SHA-1")));
  EXPECT_FALSE(fs::exists(marker(zip)));

  // The replacement has no marker yet, so this get reads it through and writes one, with a single
  // further call to the source.
  ASSERT_TRUE(get(zip));
  EXPECT_TRUE(fs::exists(marker(zip)));
  EXPECT_EQ(source_.calls(), 3);
}

// Unlike damaged content, an archive that cannot be opened is neither deleted nor fetched again:
// the error reaches the caller, the call count stays at 1 and no marker is left.
TEST_F(ArchiveIntegrityThroughGetTest, ACutZipFailsTheTaskAndStays) {
  SKIP_WITHOUT_TOOLS("zip");
  const fs::path zip = storedZip("a.zip");
  fs::resize_file(zip, fs::file_size(zip) - 30);
  EXPECT_THROW((void)get(zip), UnpackError);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(marker(zip)));
  EXPECT_EQ(source_.calls(), 1);
}

TEST_F(ArchiveIntegrityThroughGetTest, AGzipFileThatEndsEarlyFailsTheTaskAndStays) {
  SKIP_WITHOUT_TOOLS("gzip");
  const fs::path gz = gzip("a.gz");
  fs::resize_file(gz, fs::file_size(gz) / 2);
  EXPECT_THROW((void)get(gz), TruncatedDataError);
  EXPECT_TRUE(fs::exists(gz));
  EXPECT_FALSE(fs::exists(marker(gz)));
}

TEST_F(ArchiveIntegrityThroughGetTest, ADamagedGzipIsDownloadedAgain) {
  SKIP_WITHOUT_TOOLS("gzip");
  const fs::path gz = gzip("a.gz");
  const std::string good = readFile(gz).value();
  damageAt(gz, good.size() / 2);
  source_.setFetch([&good](const fs::path& file) { writeFile(file, good); });
  const auto result = get(gz);
  ASSERT_TRUE(result) << result.error()->what();
  // A gzip file unpacks to a single file, so the result is that file itself and not a folder as
  // for the zip.
  EXPECT_EQ(readFile(*result), sampleText());
  EXPECT_EQ(source_.calls(), 2);
}

TEST(ArchiveIntegrityRead, ReadAndDiscardReadsToTheEnd) {
  // Far more than a buffer of a few kilobytes, so stopping after one read would leave an "x" for
  // readByte to return instead of -1, the end of the stream.
  platform::StringInputStream in(std::string(200'000, 'x'));
  ArchiveIntegrity::readAndDiscard(in);
  EXPECT_EQ(in.readByte(), -1);
}

}  // namespace
}  // namespace darezeva::cache
