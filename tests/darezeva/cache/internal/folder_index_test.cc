#include "darezeva/cache/internal/folder_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_runner.h"
#include "platform/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::internal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".x.jar__";

platform::UniqueFd openFolder(const fs::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << folder;
  return fd;
}

std::set<std::string> answered(const fs::path& folder, std::string_view prefix = kPrefix) {
  const platform::UniqueFd fd = openFolder(folder);
  const std::vector<std::string> names = entriesStartingWith(fd.get(), prefix);
  return {names.begin(), names.end()};
}

// What a listing of the folder made now holds under the prefix.
std::set<std::string> listed(const fs::path& folder, std::string_view prefix = kPrefix) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) out.insert(name);
  }
  return out;
}

bool indexed(const fs::path& folder) { return isIndexed(openFolder(folder).get()); }

// A folder of `count` plain files besides what the test adds.
void fill(const fs::path& folder, std::size_t count) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < count; ++i) {
    test_support::writeFile(folder / ("lib" + std::to_string(i) + ".jar"), "");
  }
}

void runShell(const std::string& script) {
  platform::Command command;
  command.argv = {"/bin/sh", "-c", script};
  command.errors = platform::CommandErrors::kMerge;
  const auto result = platform::runCommand(command);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
}

TEST(FolderIndex, OnlyAFolderOfManyEntriesIsIndexed) {
  test_support::ScopedTempDir dir;
  fill(dir.path() / "small", 10);
  test_support::writeFile(dir.path() / "small" / ".x.jar__sha1", "");
  fill(dir.path() / "large", kIndexedFolderEntries);

  EXPECT_EQ(answered(dir.path() / "small"), std::set<std::string>{".x.jar__sha1"});
  EXPECT_EQ(answered(dir.path() / "large"), std::set<std::string>{});
  EXPECT_FALSE(indexed(dir.path() / "small"));
  EXPECT_TRUE(indexed(dir.path() / "large"));
}

// A listing reads the folder from its start whatever was read through the descriptor
// before, and reads on past what one read of entries holds.
TEST(FolderIndex, EveryAnswerOverOneDescriptorHoldsTheWholeFolder) {
  test_support::ScopedTempDir dir;
  // Long names, so that the entries of a folder too small to be indexed take several
  // reads; the matching ones come last.
  const std::string padding(200, 'p');
  std::set<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = (i % 50 == 49 ? std::string(kPrefix) : std::string("lib")) +
                             std::to_string(i) + padding;
    test_support::writeFile(dir.path() / name, "");
    if (name.starts_with(kPrefix)) expected.insert(name);
  }
  ASSERT_EQ(listed(dir.path()), expected);
  const platform::UniqueFd fd = openFolder(dir.path());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> names = entriesStartingWith(fd.get(), kPrefix);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size());
  }
  EXPECT_FALSE(isIndexed(fd.get()));
}

// Every kind of change made after the folder was indexed, by this process or another,
// shows in the next answer as in a listing made then.
TEST(FolderIndex, AnIndexedFolderAnswersAsAListingAfterEveryKindOfChange) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path() / "repo";
  fill(folder, kIndexedFolderEntries);
  test_support::writeFile(folder / ".x.jar__sha1", "old");
  ASSERT_EQ(answered(folder), std::set<std::string>{".x.jar__sha1"});
  ASSERT_TRUE(indexed(folder));

  const std::string shown = folder.string();
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a new file", [&] { test_support::writeFile(folder / ".x.jar__md5", "v"); }},
      {"a new folder", [&] { fs::create_directory(folder / ".x.jar__links"); }},
      {"a new link", [&] { fs::create_symlink("nowhere", folder / ".x.jar__sha256"); }},
      {"a hard link", [&] { fs::create_hard_link(folder / "lib0.jar", folder / ".x.jar__hard"); }},
      {"a rename away", [&] { fs::rename(folder / ".x.jar__md5", folder / "md5.moved"); }},
      {"a rename in", [&] { fs::rename(folder / "lib1.jar", folder / ".x.jar__renamed"); }},
      {"a rename over one",
       [&] {
         test_support::writeFile(folder / "new.tmp", "new");
         fs::rename(folder / "new.tmp", folder / ".x.jar__sha1");
       }},
      {"a swap of two names",
       [&] {
         test_support::writeFile(folder / ".x.jar__one", "1");
         test_support::writeFile(folder / ".x.jar__two", "2");
         ASSERT_EQ(::renameat2(AT_FDCWD, (folder / ".x.jar__one").c_str(), AT_FDCWD,
                               (folder / ".x.jar__two").c_str(), RENAME_EXCHANGE),
                   0);
       }},
      {"a deletion", [&] { fs::remove(folder / ".x.jar__hard"); }},
      {"a folder deleted", [&] { fs::remove(folder / ".x.jar__links"); }},
      {"another process creating",
       [&] { runShell("touch '" + shown + "/.x.jar__other' '" + shown + "/.x.jar__gone'"); }},
      {"another process moving and deleting",
       [&] {
         runShell("mv '" + shown + "/.x.jar__other' '" + shown + "/other' && rm '" + shown +
                  "/.x.jar__gone' && mv '" + shown + "/lib2.jar' '" + shown + "/.x.jar__theirs'");
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    EXPECT_EQ(answered(folder), listed(folder));
    EXPECT_TRUE(indexed(folder));
  }
  EXPECT_EQ(answered(folder),
            (std::set<std::string>{".x.jar__one", ".x.jar__renamed", ".x.jar__sha1",
                                   ".x.jar__sha256", ".x.jar__theirs", ".x.jar__two"}));
  // The prefix is plain text, also in the index.
  EXPECT_EQ(answered(folder, ".lib1"), (std::set<std::string>{}));
  EXPECT_EQ(answered(folder, "lib3"), listed(folder, "lib3"));
  EXPECT_FALSE(listed(folder, "lib3").empty());
}

// A folder moved away, or deleted, with another made under its path: the new one is
// answered for what it holds, never from the old one's names.
TEST(FolderIndex, AFolderReplacedUnderItsPathIsAnsweredForWhatItHolds) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path() / "repo";
  const std::vector<std::pair<std::string, std::function<void()>>> replacements = {
      {"moved away", [&] { fs::rename(folder, dir.path() / "old"); }},
      {"deleted", [&] { fs::remove_all(folder); }},
  };
  for (const auto& [what, replace] : replacements) {
    SCOPED_TRACE(what);
    fs::remove_all(dir.path() / "old");
    fs::remove_all(folder);
    fill(folder, kIndexedFolderEntries);
    test_support::writeFile(folder / ".x.jar__sha1", "");
    ASSERT_EQ(answered(folder), std::set<std::string>{".x.jar__sha1"});
    ASSERT_TRUE(indexed(folder));

    replace();
    fs::create_directory(folder);
    test_support::writeFile(folder / ".x.jar__md5", "");
    EXPECT_EQ(answered(folder), std::set<std::string>{".x.jar__md5"});
  }
}

// More changes than the system queues between two answers: the reports are lost, so the
// folder is listed again.
TEST(FolderIndex, ChangesBeyondWhatTheSystemQueuesLeadToAListing) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path() / "repo";
  fill(folder, kIndexedFolderEntries);
  ASSERT_EQ(answered(folder), std::set<std::string>{});
  ASSERT_TRUE(indexed(folder));

  // Far more than the usual queue of 16384 reports.
  for (int i = 0; i < 12000; ++i) {
    const fs::path file = folder / ("t" + std::to_string(i));
    test_support::writeFile(file, "");
    fs::remove(file);
  }
  test_support::writeFile(folder / ".x.jar__late", "");

  EXPECT_EQ(answered(folder), std::set<std::string>{".x.jar__late"});
}

// Threads changing the folder while others ask: each answer holds what was there for
// the whole of the question, and the last one what is there.
TEST(FolderIndex, ThreadsChangingAndAskingAtOnceGetWhatIsThere) {
  test_support::ScopedTempDir dir;
  const fs::path folder = dir.path() / "repo";
  fill(folder, kIndexedFolderEntries);
  test_support::writeFile(folder / ".x.jar__kept", "");
  ASSERT_EQ(answered(folder), std::set<std::string>{".x.jar__kept"});

  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const fs::path mine = folder / (".x.jar__" + std::to_string(t) + "-" + std::to_string(i));
        test_support::writeFile(mine, "");
        const std::set<std::string> seen = answered(folder);
        if (!seen.contains(mine.filename()) || !seen.contains(".x.jar__kept")) wrong = true;
        fs::remove(mine);
        if (answered(folder).contains(mine.filename())) wrong = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong.load());
  EXPECT_EQ(answered(folder), std::set<std::string>{".x.jar__kept"});
}

}  // namespace
}  // namespace darezeva::cache::internal
