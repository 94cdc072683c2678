/*
 * Checks where the cache puts its files: how a URL maps to a path, how the auxiliary files beside
 * a cached file are named, and which of them clearing removes. An auxiliary file's name is a dot,
 * the file's name, two underscores and a normalised key, and clearing works by that prefix alone.
 * The naming tests only compare paths; the clearing tests fill a temporary folder, clear it and
 * compare the names that are left.
 */
#include "darezeva/cache/file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// Lists one level only, and as a set, so comparisons do not depend on the order in which the
// folder is read.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
  return out;
}

TEST(FileCacheLayout, LocalFilesGoThroughTheUrlMapping) {
  // The user becomes part of the host folder, with its "@" escaped as "%40", so files fetched for
  // different users do not share a path.
  EXPECT_EQ(FileCache::localFile0("https://h/a b.jar", "/c", "bob", false).string(),
            "/c/https/bob%40h/a%20b.jar");
  // The last argument decides for "file:" URLs: false uses the file where it is, true gives it a
  // place below the cache root.
  EXPECT_EQ(FileCache::localFile0("file:///x.jar", "/c", std::nullopt, false).string(), "/x.jar");
  EXPECT_EQ(FileCache::localFile0("file:///x.jar", "/c", std::nullopt, true).string(),
            "/c/file/x.jar");
}

TEST(FileCacheLayout, NamesAuxiliaryFilesByNormalisedKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SHA-1", "/c/h/.lib-1.0.jar__sha1"},
      {"SHA-256", "/c/h/.lib-1.0.jar__sha256"},
      {"MD5", "/c/h/.lib-1.0.jar__md5"},
      {"sha1.computed", "/c/h/.lib-1.0.jar__sha1.computed"},
      {"links", "/c/h/.lib-1.0.jar__links"},
      {"integrity", "/c/h/.lib-1.0.jar__integrity"},
      // Plain case mapping without language rules: I gives i, not a dotless i.
      {"I-\xc3\x89-x", "/c/h/.lib-1.0.jar__i\xc3\xa9x"},
  };
  // Normalising lowers the case and drops dashes but keeps dots, so "SHA-256" becomes "sha256" and
  // "sha1.computed" stays as it is.
  for (const auto& [key, file] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(FileCache::auxiliaryFile("/c/h/lib-1.0.jar", key).string(), file);
  }
  EXPECT_EQ(FileCache::auxiliaryFilePrefix("/c/h/lib-1.0.jar"), ".lib-1.0.jar__");
  // A name that already starts with a dot gets another one, so the prefix rule has no exception.
  EXPECT_EQ(FileCache::auxiliaryFile("/c/h/.directory", "links").string(),
            "/c/h/..directory__links");
}

// Whatever the path, its auxiliary file is the one beside it: the parent folder joined
// with the prefix and the normalised key, as the path's elements give them.
TEST(FileCacheLayout, AuxiliaryFilesStandBesideTheirFileWhateverThePath) {
  const std::vector<std::string> files = {
      "/c/h/lib-1.0.jar",
      "/lib.jar",
      "lib.jar",
      "c/h/lib.jar",
      "/c//h/lib.jar",
      "/c/h//lib.jar",
      "//lib.jar",
      "/c/h/",
      "/c/h/.",
      "/c/h/..",
      ".",
      "..",
      "/",
      "",
      "/c/./h/lib.jar",
      "/c/h/a b%20c:d?e#f",
      "/c/\xc3\xa9/x",
      "/c/h/.directory",
      "./lib.jar",
      "c/h///",
  };
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"SHA-1", "sha1"}, {"links", "links"}, {"SHA-1.computed", "sha1.computed"}};
  for (const std::string& file : files) {
    for (const auto& [key, normalised] : keys) {
      SCOPED_TRACE(file + " " + key);
      const fs::path expected =
          fs::path(file).parent_path() / (FileCache::auxiliaryFilePrefix(file) + normalised);
      // Compared as strings on purpose: path equality goes by elements and would accept "/c/h" for
      // "/c//h", hiding a difference in the separators.
      EXPECT_EQ(FileCache::auxiliaryFile(file, key).string(), expected.string());
    }
  }
}

TEST(FileCacheLayout, ClearingDeletesOnlyTheFilesAuxiliaryFiles) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path();
  // Most of these are near misses. ".x.jar.part" lacks the two underscores, ".x.jar.sha1__sha1"
  // belongs to "x.jar.sha1", and ".x___sha1" is the "sha1" file of "x_".
  for (const std::string name :
       {"x.jar", ".x.jar__sha1", ".x.jar__sha1.computed", ".x.jar__links", "x.jar.sha1",
        ".x.jar.part", ".x.jar.checked", ".x.jar.error", "x.jar.lock", ".x.jar.sha1__sha1",
        ".y.jar__sha1", "x_", ".x___sha1"}) {
    test_support::writeFile(folder / name, "data");
  }
  // A link among them goes, the file it points to stays.
  test_support::writeFile(folder / "target", "kept");
  fs::create_symlink(folder / "target", folder / ".x.jar__md5");

  FileCache::clearAuxiliaryFiles(folder / "x.jar");

  EXPECT_EQ(names(folder),
            (std::set<std::string>{"x.jar", "x.jar.sha1", ".x.jar.part", ".x.jar.checked",
                                   ".x.jar.error", "x.jar.lock", ".x.jar.sha1__sha1",
                                   ".y.jar__sha1", "x_", ".x___sha1", "target"}));
  EXPECT_EQ(test_support::readFile(folder / "target"), "kept");

  // The prefix is plain text: the auxiliary files of a sibling "x_" start with ".x__".
  FileCache::clearAuxiliaryFiles(folder / "x");
  EXPECT_FALSE(fs::exists(folder / ".x___sha1"));
}

// A folder of many files is cleared from what is known of its names; side files made
// since it was last cleared, by another process too, go all the same.
TEST(FileCacheLayout, ClearingAFolderOfManyFilesTakesTheSideFilesMadeSinceTheLastClearing) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path();
  for (int i = 0; i < 600; ++i) test_support::writeFile(folder / ("f" + std::to_string(i)), "");
  // The round number goes into the new names, so a list of names remembered from an earlier
  // clearing cannot contain them.
  for (const std::string round : {"1", "2", "3"}) {
    SCOPED_TRACE(round);
    test_support::writeFile(folder / (".x.jar__sha" + round), "data");
    fs::create_directory(folder / (".x.jar__links" + round));
    test_support::writeFile(folder / "other", "data");
    // A rename brings in a matching name without creating a file under it, which is another way
    // for a remembered list to fall behind.
    fs::rename(folder / "other", folder / (".x.jar__md" + round));
    platform::Command command;
    // The shell runs as a separate process, so this process learns of these files only by looking
    // at the folder.
    command.argv = {"/bin/sh", "-c",
                    "cd '" + folder.string() + "' && touch .x.jar__theirs" + round + " .x___sha" +
                        round + " .x.jar.part"};
    ASSERT_EQ(platform::runCommand(command).exitStatus, 0);

    FileCache::clearAuxiliaryFiles(folder / "x.jar");
    // The first call takes the four ".x.jar__" entries; ".x___sha" with its round number starts
    // with ".x__" and goes only with this one.
    FileCache::clearAuxiliaryFiles(folder / "x");

    std::set<std::string> left = names(folder);
    // The 600 plain files and ".x.jar.part", which no prefix matches and which the later rounds
    // merely touch again.
    EXPECT_EQ(left.size(), 601u);
    EXPECT_TRUE(left.contains(".x.jar.part"));
    left.erase(".x.jar.part");
    EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                            [](const std::string& n) { return n.starts_with('f'); }));
  }
}

TEST(FileCacheLayout, ClearingTakesAnEmptyFolderOfSuchANameAndPassesOverAFullOne) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path();
  fs::create_directory(folder / ".x.jar__empty");
  fs::create_directory(folder / ".x.jar__full");
  test_support::writeFile(folder / ".x.jar__full" / "inside", "data");
  test_support::writeFile(folder / ".x.jar__sha1", "data");

  // A folder that cannot be removed must not end the clearing: the other two entries have to go
  // whatever order the listing gives.
  FileCache::clearAuxiliaryFiles(folder / "x.jar");

  EXPECT_EQ(names(folder), (std::set<std::string>{".x.jar__full"}));
  EXPECT_EQ(test_support::readFile(folder / ".x.jar__full" / "inside"), "data");
}

TEST(FileCacheLayout, ClearingAMissingOrUnreadableFolderDeletesNothing) {
  test_support::ScopedTempDir dir;
  // There is nothing to check afterwards; the call passes by not throwing.
  FileCache::clearAuxiliaryFiles(dir.path() / "gone" / "x.jar");

  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  test_support::writeFile(locked / ".x.jar__sha1", "data");
  // Write and search permission without read: files could be deleted by name, but the folder
  // cannot be listed to find them.
  ASSERT_EQ(::chmod(locked.c_str(), 0300), 0);
  FileCache::clearAuxiliaryFiles(locked / "x.jar");
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  // Running as root lists the folder anyway; otherwise the file stays.
  if (::geteuid() != 0) {
    EXPECT_TRUE(fs::exists(locked / ".x.jar__sha1"));
  }
}

}  // namespace
}  // namespace darezeva::cache
