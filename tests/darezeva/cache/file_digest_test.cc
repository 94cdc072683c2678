#include "darezeva/cache/file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/artifact_error.h"
#include "darezeva/cache/cache_checksum.h"
#include "platform/io_error.h"
#include "platform/message_digest.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using internal::Retry;

constexpr std::string_view kSha1OfAbc = "a9993e364706816aba3e25717850c26c9cd0d89d";

const Retry kRetry(3, std::chrono::milliseconds(1), 2.0);

struct CachedFile {
  test_support::ScopedTempDir dir;
  fs::path root = dir.path() / "cache";
  fs::path file = root / "https" / "repo.example" / "lib-1.0.jar";
  fs::path computed = file.parent_path() / ".lib-1.0.jar__sha1.computed";

  explicit CachedFile(std::string_view content) {
    fs::create_directories(file.parent_path());
    test_support::writeFile(file, content);
  }
};

TEST(FileDigest, ComputesTheDigestInChunks) {
  test_support::ScopedTempDir dir;
  const fs::path file = dir.path() / "big.bin";
  // Longer than several chunks and not a multiple of their size.
  std::string content;
  for (int i = 0; i < 50000; ++i) content += static_cast<char>(i * 7);
  test_support::writeFile(file, content);
  platform::MessageDigest whole("SHA-256");
  whole.update(content);
  EXPECT_EQ(FileDigest::computeDigest("SHA-256", file, kRetry), whole.finish());

  EXPECT_TRUE(test_support::throwsWithMessage<platform::NoSuchAlgorithmError>(
      [&] { static_cast<void>(FileDigest::computeDigest("SHA-999", file, kRetry)); },
      "SHA-999 MessageDigest not available"));
  EXPECT_THROW(static_cast<void>(FileDigest::computeDigest("SHA-1", dir.path() / "none", kRetry)),
               platform::IoError);
}

TEST(FileDigest, PersistsTheDigestOnceInsideTheCache) {
  CachedFile cached("abc");
  EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(),
            kSha1OfAbc);
  ASSERT_EQ(FileDigest::computedFile(cached.file, "SHA-1"), cached.computed);
  const std::optional<std::string> raw = test_support::readFile(cached.computed);
  ASSERT_TRUE(raw);
  ASSERT_GT(raw->size(), 20u);
  EXPECT_EQ(ChecksumValue::fromBytes(raw->substr(0, 20)).hex(), kSha1OfAbc);
  struct stat first {};
  ASSERT_EQ(::stat(cached.computed.c_str(), &first), 0);

  // Asked again for the unchanged file: the kept digest answers, and it is not written
  // again.
  EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(),
            kSha1OfAbc);
  struct stat second {};
  ASSERT_EQ(::stat(cached.computed.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  // Nothing but the file and its digest is left in the folder (no temporary file).
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cached.file.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(FileDigest, ATrailingSlashOfTheRootAndAnotherTypeStillCount) {
  CachedFile cached("abc");
  const ChecksumValue sha256 =
      FileDigest::persistedDigest(cached.root.string() + "/", "SHA-256", cached.file, kRetry);
  EXPECT_EQ(sha256.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(fs::exists(cached.file.parent_path() / ".lib-1.0.jar__sha256.computed"));
}

TEST(FileDigest, FilesOutsideTheCacheAreHashedEveryTime) {
  CachedFile cached("abc");
  const fs::path outside = cached.dir.path() / "cache-other" / "lib.jar";
  fs::create_directories(outside.parent_path());
  test_support::writeFile(outside, "abc");
  EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", outside, kRetry).hex(), kSha1OfAbc);
  EXPECT_FALSE(fs::exists(FileDigest::computedFile(outside, "SHA-1")));
  test_support::writeFile(outside, "abd");
  EXPECT_NE(FileDigest::persistedDigest(cached.root, "SHA-1", outside, kRetry).hex(), kSha1OfAbc);
  // A link from inside the root to a file outside it is judged by where it leads.
  const fs::path link = cached.root / "link.jar";
  fs::create_symlink(outside, link);
  static_cast<void>(FileDigest::persistedDigest(cached.root, "SHA-1", link, kRetry));
  EXPECT_FALSE(fs::exists(FileDigest::computedFile(link, "SHA-1")));
}

TEST(FileDigest, AnUnusablePersistedDigestIsReplaced) {
  struct Case {
    std::string name;
    std::function<void(const CachedFile&)> plant;
  };
  const std::vector<Case> cases = {
      {"wrong length", [](const CachedFile& c) { test_support::writeFile(c.computed, "short"); }},
      {"link to another file",
       [](const CachedFile& c) {
         test_support::writeFile(c.dir.path() / "victim", std::string(20, 'v'));
         fs::create_symlink(c.dir.path() / "victim", c.computed);
       }},
      {"FIFO", [](const CachedFile& c) { ASSERT_EQ(::mkfifo(c.computed.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedFile cached("abc");
    c.plant(cached);
    EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(),
              kSha1OfAbc);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cached.computed)));
    EXPECT_EQ(test_support::readFile(cached.computed)->substr(0, 20),
              FileDigest::computeDigest("SHA-1", cached.file, kRetry));
    if (fs::exists(cached.dir.path() / "victim")) {
      EXPECT_EQ(*test_support::readFile(cached.dir.path() / "victim"), std::string(20, 'v'));
    }
  }
}

// The kept digest vouches only for the file it was computed from: a copy damaged in place
// (even with its size and modification time put back) is hashed again, so a wrong content
// shows as a wrong checksum instead of being handed out.
TEST(FileDigest, AFileChangedSinceItsDigestWasKeptIsHashedAgain) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
    std::string content;  // what the file holds afterwards
  };
  const std::string original = "the content of a jar";
  const std::vector<Case> cases = {
      {"truncated",
       [](const fs::path& f) { fs::resize_file(f, 7); },
       original.substr(0, 7)},
      {"emptied", [](const fs::path& f) { test_support::writeFile(f, ""); }, ""},
      {"bytes changed, size and time put back",
       [](const fs::path& f) {
         struct stat before {};
         ASSERT_EQ(::stat(f.c_str(), &before), 0);
         // Past the clock tick of the first write, as any later damage is.
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         test_support::writeFile(f, "THE content of a jar");
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
       },
       "THE content of a jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedFile cached(original);
    const std::string kept =
        FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex();
    ASSERT_EQ(kept, ChecksumValue::fromBytes(FileDigest::computeDigest("SHA-1", cached.file, kRetry))
                        .hex());
    c.damage(cached.file);
    ASSERT_EQ(test_support::readFile(cached.file), c.content);
    const std::string fresh =
        ChecksumValue::fromBytes(FileDigest::computeDigest("SHA-1", cached.file, kRetry)).hex();
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(), fresh);
    // The digest kept now is the new one, and it answers without a change.
    EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(), fresh);
  }
}

// A digest kept as the bare digest bytes, as earlier versions wrote it, says nothing about
// which content it was computed from: it is computed again and kept in the new form.
TEST(FileDigest, ADigestKeptWithoutItsFileStampIsComputedAgain) {
  CachedFile cached("abd");
  platform::MessageDigest ofAbc("SHA-1");
  ofAbc.update("abc");
  test_support::writeFile(cached.computed, ofAbc.finish());
  const std::string fresh =
      ChecksumValue::fromBytes(FileDigest::computeDigest("SHA-1", cached.file, kRetry)).hex();
  ASSERT_NE(fresh, kSha1OfAbc);
  EXPECT_EQ(FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry).hex(), fresh);
  EXPECT_GT(test_support::readFile(cached.computed)->size(), 20u);
}

TEST(FileDigest, AMismatchNamesBothValuesWithoutLeadingZeros) {
  // The SHA-1 of "abc" and an expected value that starts with zeros.
  CachedFile cached("abc");
  const std::string expectedText = "0000" + std::string(kSha1OfAbc.substr(4));
  const ChecksumValue expected = *CacheChecksum::parseRawChecksum(expectedText + "  lib.jar\n");
  const ChecksumValue actual =
      FileDigest::persistedDigest(cached.root, "SHA-1", cached.file, kRetry);
  ASSERT_NE(actual, expected);
  const ArtifactError::WrongChecksum error("SHA-1", actual.hex(), expected.hex(),
                                           cached.file.string(), "/sums/lib.jar.sha1");
  EXPECT_EQ(std::string(error.what()), "wrong checksum: " + cached.file.string() +
                                           " (expected SHA-1 " + std::string(kSha1OfAbc.substr(4)) +
                                           " in /sums/lib.jar.sha1, got " +
                                           std::string(kSha1OfAbc) + ")");
}

}  // namespace
}  // namespace darezeva::cache
