#include "platform/tree_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_tests.h"
#include "tests/support/files.h"
#include "tests/support/swapped_folders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::expectOutsideIntact;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::swapForLinkToOutside;
using test_support::writeFile;
using test_support::writeOutside;

constexpr const char* kChildWork = "KELV_TEST_TREE_REMOVAL_ORDINARY_USER_WORK";

// "none", or the failure's path relative to `base` and its reason.
std::string describe(const std::optional<TreeRemovalFailure>& failure, const fs::path& base) {
  if (!failure) return "none";
  return failure->path.lexically_relative(base).string() + ": " + std::strerror(failure->error);
}

void write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  writeFile(file, content);
}

TEST(TreeRemoval, RemovesWhatStandsAtTheTopAsItIsWithoutFollowingLinks) {
  ScopedTempDir dir;
  const fs::path base = dir.path();
  writeOutside(base);
  const fs::path top = base / "top";
  const std::function<void()> kinds[] = {
      [] {},  // nothing
      [&] {
        write(top / "a/keep", "x");
        write(top / "a/b/keep", "x");
        fs::create_directory_symlink(base / "outside", top / "a/link");
        fs::create_symlink(base / "outside/keep", top / "file-link");
        fs::create_symlink(base / "nowhere", top / "dangling");
        ASSERT_EQ(::mkfifo((top / "a/b/fifo").c_str(), 0600), 0);
        fs::create_directories(top / "empty/er");
      },
      [&] { fs::create_directory_symlink(base / "outside", top); },
      [&] { fs::create_symlink(base / "outside/keep", top); },
      [&] { fs::create_symlink(base / "nowhere", top); },
      [&] { write(top, "a file"); },
      [&] { ASSERT_EQ(::mkfifo(top.c_str(), 0600), 0); },
  };
  int index = 0;
  for (const auto& make : kinds) {
    SCOPED_TRACE(index++);
    make();
    const TreeRemovalResult result = removeTree(top, {.makeOwnFoldersWritable = true});
    EXPECT_EQ(describe(result.firstUndeleted, base), "none");
    EXPECT_EQ(describe(result.firstUnlisted, base), "none");
    EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
    expectOutsideIntact(base);
  }
  // A link named with a trailing slash is still the link.
  fs::create_directory_symlink(base / "outside", top);
  const TreeRemovalResult slash = removeTree(top.string() + "//");
  EXPECT_EQ(describe(slash.firstUndeleted, base), "none");
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  expectOutsideIntact(base);
  // A component of the path that is no folder: nothing stands there.
  const TreeRemovalResult below = removeTree(base / "outside/keep/top");
  EXPECT_EQ(describe(below.firstUndeleted, base), "none");
  EXPECT_EQ(describe(below.firstUnlisted, base), "none");
}

TEST(TreeRemoval, StaysInsideTheTreeWhenItsEntriesAreSwappedMeanwhile) {
  // Each case: when the removal is about to empty `reached`, `swap` replaces an entry of the
  // tree {tree/a/keep, tree/a/b/keep, tree/f}; whatever stands in its place goes, and
  // nothing outside the tree is touched.
  struct Case {
    std::string name;
    std::string reached;
    std::function<void(const fs::path& base)> swap;
  };
  const auto linkOutside = [](std::string entry) {
    return [entry](const fs::path& base) { swapForLinkToOutside(base, entry); };
  };
  const Case cases[] = {
      {"the folder being emptied, for a link", "tree/a", linkOutside("tree/a")},
      {"a folder not entered yet, for a link", "tree", linkOutside("tree/a")},
      {"a folder further down, for a link", "tree/a", linkOutside("tree/a/b")},
      {"a folder not entered yet, for a file", "tree",
       [](const fs::path& base) {
         fs::rename(base / "tree/a", base / "moved");
         write(base / "tree/a", "a file");
       }},
      {"a folder not entered yet, for a FIFO", "tree",
       [](const fs::path& base) {
         fs::rename(base / "tree/a", base / "moved");
         ASSERT_EQ(::mkfifo((base / "tree/a").c_str(), 0600), 0);
       }},
      {"a file, for a folder", "tree",
       [](const fs::path& base) {
         fs::remove(base / "tree/f");
         write(base / "tree/f/inside", "x");
       }},
  };
  ScopedTempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir.path() / ("case" + std::to_string(index++));
    writeOutside(base);
    write(base / "tree/a/keep", "tree");
    write(base / "tree/a/b/keep", "tree");
    write(base / "tree/f", "tree");
    bool swapped = false;
    const ScopedTreeRemovalHook hook([&](const fs::path& folder) {
      if (swapped || folder != base / c.reached) return;
      swapped = true;
      c.swap(base);
    });
    const TreeRemovalResult result = removeTree(base / "tree");
    EXPECT_TRUE(swapped);
    EXPECT_EQ(describe(result.firstUndeleted, base), "none");
    EXPECT_EQ(describe(result.firstUnlisted, base), "none");
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "tree")));
    expectOutsideIntact(base);
  }
}

TEST(TreeRemovalAsOrdinaryUserChild, MakesOwnFoldersWritableOnlyWhenAsked) {
  const char* work = std::getenv(kChildWork);
  if (work == nullptr) GTEST_SKIP() << "runs only as a child";
  test_support::dropRootKeeping({work});
  // Each case: the tree {tree/z/f, tree/x/f} with the folder tree/x given `mode` (or, with
  // `locked`, the tree inside a folder its owner may not enter), removed with or without
  // the owner's permissions made; the removal goes on after a failure.
  struct Case {
    mode_t mode;
    bool writable;
    bool locked;
    std::string undeleted;
    std::string unlisted;
  };
  const Case cases[] = {
      {0555, false, false, "tree/x/f: Permission denied", "none"},
      {0555, true, false, "none", "none"},
      {0, false, false, "tree: Directory not empty", "tree/x: Permission denied"},
      {0, true, false, "none", "none"},
      {0300, true, false, "none", "none"},
      {0100, true, false, "none", "none"},
      {0755, true, true, "none", "locked/tree: Permission denied"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    const fs::path base = fs::path(work) / ("case" + std::to_string(index++));
    const fs::path tree = (c.locked ? base / "locked" : base) / "tree";
    write(tree / "z/f", "x");
    write(tree / "x/f", "x");
    ASSERT_EQ(::chmod((tree / "x").c_str(), c.mode), 0);
    if (c.locked) {
      ASSERT_EQ(::chmod((base / "locked").c_str(), 0), 0);
    }
    const TreeRemovalResult result = removeTree(tree, {.makeOwnFoldersWritable = c.writable});
    EXPECT_EQ(describe(result.firstUndeleted, base), c.undeleted);
    EXPECT_EQ(describe(result.firstUnlisted, base), c.unlisted);
    if (c.locked) {
      ASSERT_EQ(::chmod((base / "locked").c_str(), 0700), 0);
      EXPECT_TRUE(fs::exists(tree / "z/f"));
    } else {
      // What could go went.
      EXPECT_FALSE(fs::exists(tree / "z"));
      EXPECT_EQ(fs::exists(fs::symlink_status(tree)), c.undeleted != "none");
    }
  }
}

TEST(TreeRemoval, AnOrdinaryUserMeetsThePermissionsOfItsFolders) {
  ScopedTempDir dir;
  // The child's user must reach the folder.
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  const auto run = test_support::runTestsInChild("TreeRemovalAsOrdinaryUserChild.*",
                                                 {{kChildWork, dir.path().string()}});
  EXPECT_TRUE(run.passed()) << run.out << run.err;
}

}  // namespace
}  // namespace platform
