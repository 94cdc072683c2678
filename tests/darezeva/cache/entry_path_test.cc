/*
 * Runs three path functions over tables of names, without creating any files, to check that
 * archive entries, link targets and nested archive paths are refused when they would lead out of
 * their folder.
 */
#include "darezeva/cache/entry_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace darezeva::cache {
namespace {

// An empty result and no result mean different things: "" and "." name the folder itself and give
// "", while a refused name gives nullopt. Only an element that is exactly ".." counts as climbing,
// so "..foo/..." passes.
TEST(EntryPathBelow, NormalisesRelativeNamesAndRefusesAbsoluteAndClimbingOnes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"bin/java", "bin/java"},
      {"./jdk/./bin//java/", "jdk/bin/java"},
      {"jdk/", "jdk"},
      {"", ""},
      {".", ""},
      {"./", ""},
      {"..foo/...", "..foo/..."},
      {"a\\..\\b", "a\\..\\b"},  // a backslash is an ordinary character here
      {"/etc/passwd", std::nullopt},
      {"//twice", std::nullopt},
      {"../evil", std::nullopt},
      {"a/../b", std::nullopt},  // stays inside lexically, but "a" might be a link
      {"a/..", std::nullopt},
      {"a/b/../../..", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entryPathBelow(name), expected);
  }
}

// A target may climb as many levels as the link has folders above it: "a/b/link" has two, so
// "../../x" stays and "../../../x" does not.
TEST(SymbolicLinkStaysBelow, AllowsOnlyALeadingClimbNoHigherThanTheLink) {
  struct Case {
    std::string link;
    std::string target;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"link", "file", true},
      {"link", ".", true},
      {"link", "./sub/./file", true},
      {"a/link", "..", true},
      {"a/link", "../b/c", true},
      {"a/b/link", "../../x", true},
      {"a/b/link", "./.././../x", true},
      {"link", "..", false},
      {"link", "../x", false},
      {"a/link", "../../x", false},
      {"a/b/link", "../../../x", false},
      {"link", "/usr/lib", false},
      {"link", "", false},
      {"link", "sub/../x", false},  // "sub" may be a link itself
      {"a/link", "../b/../c", false},
      {"link", "up/..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link + " -> " + c.target);
    EXPECT_EQ(symbolicLinkStaysBelow(c.link, c.target), c.stays);
  }
}

TEST(ResolveBelow, NestedArchivePathsStayInsideTheFolder) {
  const std::filesystem::path folder = "/cache/https/host/jdk.zip";
  EXPECT_EQ(resolveBelow(folder, "lib/inner.tgz"), folder / "lib/inner.tgz");
  EXPECT_EQ(resolveBelow(folder, "./lib//inner.tgz"), folder / "lib/inner.tgz");
  EXPECT_EQ(resolveBelow(folder, ""), folder);
  // The second path climbs twice after entering one folder, so it ends one level above the folder
  // although it starts with a plain name.
  for (const char* escaping : {"../other.zip", "lib/../../other.zip", "/etc/passwd"}) {
    SCOPED_TRACE(escaping);
    EXPECT_EQ(resolveBelow(folder, escaping), std::nullopt);
  }
}

}  // namespace
}  // namespace darezeva::cache
