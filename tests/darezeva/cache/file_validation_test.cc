/*
 * Checks how a cached copy is validated against a checksum, and which entry of a configured
 * checksum list decides when several are allowed. The validation tests write artifact and checksum
 * files straight into a temporary cache folder, then run validateChecksum on the cache's own pool,
 * so no server is involved. The tests of the choice need no files: a hand-written map from URL to
 * download outcome goes through checksumCandidates, whose result feeds chooseChecksum or
 * checksumErrors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "platform/message_digest.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// The SHA-1 of "content".
constexpr std::string_view kContentSha1 = "040f06fd774092478d450774f5ba30c5da78acc8";

class FileValidation : public ::testing::Test {
 protected:
  FileValidation() : cache_(FileCache::apply(dir_.path())) {}

  fs::path cached(std::string_view path) const { return dir_.path() / "https" / "h" / path; }
  void put(std::string_view path, std::string_view content) const {
    // Paths may have folders of their own, such as sums/a.sha1, so the parent is taken from the
    // full cached path.
    fs::create_directories(cached(path).parent_path());
    test_support::writeFile(cached(path), content);
  }
  // The validation's error message, or "ok".
  std::string validate(const util::Artifact& artifact, const std::string& sumType) const {
    const auto result = cache_.validateChecksum(artifact, sumType).run().unsafeRun(*cache_.pool());
    return result ? "ok" : result.error()->what();
  }

  // Must stay declared before cache_: members are constructed in this order, and cache_ is built
  // from this folder's path.
  test_support::ScopedTempDir dir_;
  FileCache cache_;
};

TEST_F(FileValidation, ChecksForAValueFromEachSource) {
  const util::Artifact artifact = util::Artifact::apply("https://h/a.jar");
  put("a.jar", "content");
  // With no checksum source at all, the message names the artifact's own file.
  EXPECT_EQ(validate(artifact, "SHA-1"), "checksum not found: " + cached("a.jar").string());

  // The checksum file beside the artifact counts even when the artifact names none.
  put("a.jar.sha1", std::string(kContentSha1) + "  a.jar\n");
  // The file holds the digest followed by a file name, so this also shows that the trailing text
  // is ignored.
  EXPECT_EQ(validate(artifact, "SHA-1"), "ok");
  // A successful check keeps the digest it computed in a hidden file beside the copy.
  EXPECT_TRUE(fs::exists(cached(".a.jar__sha1.computed")));

  // A header value comes first, even when it is malformed.
  put(".a.jar__sha1", "not a checksum");
  // The good a.jar.sha1 is still in place, so "ok" here would mean that the malformed header value
  // had been skipped.
  EXPECT_EQ(validate(artifact, "SHA-1"),
            "checksum format error: " + cached(".a.jar__sha1").string());
}

// Both values print without their leading zeros (this digest starts with one).
TEST_F(FileValidation, ReportsAWrongValueWithoutLeadingZeros) {
  put("a.jar", "content");
  put("sums/a.sha1", "00000000000000000000000000000000000000ab");
  const util::Artifact artifact = util::Artifact::apply("https://h/a.jar")
                                      .withChecksumUrls({{"SHA-1", "https://h/sums/a.sha1"}});
  // The expected value shrinks to "ab", and substr(1) turns the computed 040f... into 40f....
  EXPECT_EQ(validate(artifact, "SHA-1"), "wrong checksum: " + cached("a.jar").string() +
                                             " (expected SHA-1 ab in " +
                                             cached("sums/a.sha1").string() + ", got " +
                                             std::string(kContentSha1.substr(1)) + ")");
  // Upper-case digits are the same number.
  std::string upper(kContentSha1);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put("sums/a.sha1", upper);
  put("a.jar", "content");
  // Dropping the kept digest makes the next check compute it from the rewritten copy. A missing
  // file would not fail this line, since remove then just returns false.
  fs::remove(cached(".a.jar__sha1.computed"));
  EXPECT_EQ(validate(artifact, "SHA-1"), "ok");
}

TEST_F(FileValidation, FilesUsedInPlaceAreHashedEachTime) {
  test_support::ScopedTempDir outside;
  test_support::writeFile(outside.file("x.jar"), "content");
  test_support::writeFile(outside.file("x.jar.sha1"), kContentSha1);
  const util::Artifact artifact = util::Artifact::apply("file://" + outside.file("x.jar"));
  EXPECT_EQ(validate(artifact, "SHA-1"), "ok");
  EXPECT_FALSE(fs::exists(outside.path() / ".x.jar__sha1.computed"));
}

// A digest that cannot be kept (the disk is full) fails the validation of that artifact
// with an error naming the artifact's file and the reason; nothing escapes the task, and
// no half-written digest is left to be trusted later.
TEST(FileValidationOnAFullDisk, ADigestThatCannotBeKeptIsTheArtifactsError) {
  test_support::ScopedTempDir tmp;
  test_support::SmallDisk disk(tmp.path() / "disk", 256 * 1024,
                               test_support::SmallDisk::Prefer::kTmpfs);
  if (disk.kind() != test_support::SmallDisk::Kind::kTmpfs) {
    GTEST_SKIP() << "no tmpfs: " << disk.unavailable();
  }
  const FileCache cache = FileCache::apply(disk.folder());
  const fs::path file = disk.folder() / "https" / "h" / "a.jar";
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "content");
  test_support::writeFile(file.string() + ".sha1", kContentSha1);
  // The disk is filled only after the copy and its checksum are written; otherwise the setup
  // itself would run out of space.
  disk.fillLeaving(0);
  const util::Artifact artifact =
      util::Artifact::apply("https://h/a.jar").withChecksumUrls({{"SHA-1", "https://h/a.jar.sha1"}});
  // Declared outside the macro because EXPECT_NO_THROW runs its statement in a scope of its own.
  std::string outcome;
  EXPECT_NO_THROW({
    const auto result = cache.validateChecksum(artifact, "SHA-1").run().unsafeRun(*cache.pool());
    outcome = result ? "ok" : result.error()->what();
  });
  EXPECT_TRUE(outcome.starts_with("download error: cannot keep the SHA-1 digest of " +
                                  file.string() + " ("))
      << outcome;
  EXPECT_NE(outcome.find("No space left on device"), std::string::npos) << outcome;
  // The prefix matches the kept digest .a.jar__sha1.computed and also any leftover whose name
  // begins the same way.
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".a.jar__")) << entry.path();
  }
  // With room again the same validation succeeds.
  disk.freeBallast();
  const auto again = cache.validateChecksum(artifact, "SHA-1").run().unsafeRun(*cache.pool());
  EXPECT_TRUE(again.has_value());
}

TEST(FileChecksumChoice, TakesTheFirstUsableCandidate) {
  using Kind = FileCache::ChecksumOutcome::Kind;
  const util::Artifact artifact =
      util::Artifact::apply("https://h/a.jar").withChecksumUrls({{"sha1", "https://h/x"}});
  const auto failed = std::make_shared<const ArtifactError::NotFound>("https://h/a.jar.md5");
  // A transfer that failed for another reason than "not found" (a full disk, a server
  // error): the checksum may exist, so the file may not go unchecked.
  const auto broken = std::make_shared<const ArtifactError::DownloadError>("disk full");
  // An empty value means the download succeeded, an error says why it failed, and a URL not in the
  // map, such as SHA-512's, was not downloaded.
  const FileCache::OutcomesByUrl outcomes = {{"https://h/a.jar.sha1", std::nullopt},
                                             {"https://h/a.jar.md5", failed},
                                             {"https://h/a.jar.sha256", broken}};
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> checksums;
    // Two levels of optional: the outer one empty means nothing could be chosen, the inner one
    // empty means the "no checksum needed" entry was chosen.
    std::optional<std::optional<std::string>> chosen;  // nothing: no candidate
  };
  // After a not-found MD5 the empty entry may win, but after SHA-256's DownloadError it may not.
  // The list SHA-256, none, SHA-1 therefore passes over the empty entry and still settles on
  // SHA-1.
  const std::vector<Case> cases = {
      {"first obtained", {"SHA-1", std::nullopt}, std::optional<std::string>("SHA-1")},
      {"absent first", {std::nullopt, "SHA-1"}, std::optional<std::string>()},
      {"failed then absent", {"MD5", std::nullopt}, std::optional<std::string>()},
      {"failed then obtained", {"MD5", "SHA-1"}, std::optional<std::string>("SHA-1")},
      {"missing and not found", {"SHA-512", "MD5"}, std::nullopt},
      {"download failed then absent", {"SHA-256", std::nullopt}, std::nullopt},
      {"download failed then obtained", {"SHA-256", std::nullopt, "SHA-1"},
       std::optional<std::string>("SHA-1")},
      {"not found then download failed then absent", {"MD5", "SHA-256", std::nullopt},
       std::nullopt},
      {"empty list", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto candidates = FileCache::checksumCandidates(artifact, c.checksums, outcomes);
    // Each list entry yields one candidate, the empty entry included.
    ASSERT_EQ(candidates.size(), c.checksums.size());
    const auto chosen = FileCache::chooseChecksum(candidates);
    // An assertion rather than an expectation, because c.chosen is dereferenced below whenever
    // something was chosen.
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->sumType, *c.chosen);
    }
  }
  // The map is looked up with the list's exact text: "sha1" does not name SHA-1's file.
  const auto candidates = FileCache::checksumCandidates(artifact, {"SHA-1", "MD5"}, outcomes);
  EXPECT_EQ(candidates[0].url, "https://h/a.jar.sha1");
  EXPECT_EQ(candidates[0].outcome.kind, Kind::kObtained);
  EXPECT_EQ(candidates[1].outcome.kind, Kind::kFailed);
}

TEST(FileChecksumChoice, ListsWhyEachTypeWasNotUsable) {
  const util::Artifact artifact =
      util::Artifact::apply("https://h/a.jar").withChecksumUrls({{"MD5", "https://h/sums/a.md5"}});
  const FileCache::OutcomesByUrl outcomes = {
      {"https://h/sums/a.md5",
       std::make_shared<const ArtifactError::NotFound>("https://h/sums/a.md5", true)}};
  const auto candidates =
      FileCache::checksumCandidates(artifact, {"SHA-1", std::nullopt, "MD5"}, outcomes);
  // SHA-1 has no outcome in the map and is listed with its derived URL, MD5 is listed with its
  // error's text, and the empty entry adds nothing.
  const ArtifactError::ChecksumErrors error(FileCache::checksumErrors(candidates));
  EXPECT_EQ(std::string(error.what()),
            "checksum errors: SHA-1: https://h/a.jar.sha1 not downloaded, "
            "MD5: not found: https://h/sums/a.md5");
}

}  // namespace
}  // namespace darezeva::cache
