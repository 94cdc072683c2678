/*
 * Checks the pieces a text fetch is built from, without a server: the listing and the HTML page
 * made for a local folder, the reading of a cached file, and the message for a missing one. The
 * listing tests build a small tree and compare the output byte for byte, then feed a page back to
 * the page reader to see that names survive. The read tests call the cache directly on files they
 * write, so the artifact URLs are never requested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/util/web_page.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;

// An entry ending in "/" becomes a folder, any other a file holding "x". The root is made even for
// an empty list, which the empty-folder cases rely on.
void makeTree(const fs::path& root, const std::vector<std::string>& entries) {
  fs::create_directories(root);
  for (const std::string& entry : entries) {
    if (entry.ends_with('/')) {
      fs::create_directories(root / entry);
    } else {
      test_support::writeFile(root / entry, "x");
    }
  }
}

TEST(LocalFolderListing, ListsEntriesInCodeUnitOrder) {
  test_support::ScopedTempDir dir;
  // Capitals sort before small letters, and the name starting with a non-ASCII letter comes last.
  makeTree(dir.path() / "f", {"b.jar", "A/", "a.pom", "Z.txt", "\xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(FileCache::folderLinks(dir.path() / "f"), "A/\nZ.txt\na.pom\nb.jar\n\xc3\xa9t\xc3\xa9");
  makeTree(dir.path() / "empty", {});
  EXPECT_EQ(FileCache::folderLinks(dir.path() / "empty"), "");
}

TEST(LocalFolderListing, WritesThePageByteForByte) {
  test_support::ScopedTempDir dir;
  makeTree(dir.path() / "f", {"lib-1.0.jar", "1.0/"});
  EXPECT_EQ(FileCache::folderPage(dir.path() / "f"),
            "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n"
            "<li><a href=\"1.0/\">1.0/</a></li><li><a href=\"lib-1.0.jar\">lib-1.0.jar</a></li>\n"
            "</ul>\n</body>\n</html>\n                 ");
  makeTree(dir.path() / "empty", {});
  // With no entries the line between the list tags stays, empty; the 17 trailing spaces are part
  // of the page.
  EXPECT_EQ(FileCache::folderPage(dir.path() / "empty"),
            "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n\n</ul>\n</body>\n</html>\n" +
                std::string(17, ' '));
}

TEST(LocalFolderListing, EscapesNamesThatWouldBreakThePage) {
  test_support::ScopedTempDir dir;
  makeTree(dir.path() / "f", {"a\"><script>x&y.jar"});
  const std::string page = FileCache::folderPage(dir.path() / "f");
  // The quote, "<" and "&" are escaped, while ">" stays as it is.
  EXPECT_NE(page.find("<li><a href=\"a&quot;>&lt;script>x&amp;y.jar\">"
                      "a&quot;>&lt;script>x&amp;y.jar</a></li>"),
            std::string::npos);
  // The folder-page reader gets the name back whole.
  EXPECT_EQ(util::WebPage::listElements("file:///f/", page),
            (std::vector<std::string>{"a\"><script>x&y.jar"}));
}

class CachedFileRead : public ::testing::Test {
 protected:
  // Declared before cache_, whose initializer uses its path.
  test_support::ScopedTempDir dir_;
  FileCache cache_ = FileCache::apply(dir_.path());
};

TEST_F(CachedFileRead, DecodesMalformedBytesAsReplacementCharacters) {
  // The byte order mark is kept, and the two malformed bytes give one replacement character each,
  // not one for the pair.
  test_support::writeFile(dir_.file("a.pom"), "\xef\xbb\xbf<a>\xff\xfe\r\n</a>");
  const auto text =
      cache_.read(dir_.file("a.pom"), false, util::Artifact::apply("https://h/a.pom"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "\xef\xbb\xbf<a>\xef\xbf\xbd\xef\xbf\xbd\r\n</a>");
}

TEST_F(CachedFileRead, AnswersLinksFromTheLinksFileOrThePage) {
  const fs::path page = dir_.path() / ".directory";
  test_support::writeFile(page,
                          "<a href=\"../\">..</a><a href=\"1.0/\">1.0/</a><a href=\"m.xml\">m</a>");
  const util::Artifact folder = util::Artifact::apply("https://h/org/x/");
  // The link to the parent folder is left out of the answer.
  EXPECT_EQ(cache_.read(page, true, folder).value(), "1.0/\nm.xml");
  test_support::writeFile(dir_.path() / "..directory__links", "other\nlines");
  // Once a links file lies beside the page, its content is returned as it is and the page is not
  // parsed.
  EXPECT_EQ(cache_.read(page, true, folder).value(), "other\nlines");
  // Only a page's links file counts.
  test_support::writeFile(dir_.file("page.html"), "<a href=\"q\">q</a>");
  test_support::writeFile(dir_.path() / ".page.html__links", "ignored");
  EXPECT_EQ(cache_.read(dir_.path() / "page.html", true, folder).value(), "q");
}

TEST_F(CachedFileRead, TurnsReadFailuresIntoTexts) {
  fs::create_directories(dir_.path() / "sub");
  // Reading a folder as a file fails. The roundabout path checks that the message shows it
  // normalized, as ".../sub".
  const auto text = cache_.read(dir_.path() / "sub" / ".." / "sub", false,
                                util::Artifact::apply("https://h/a.pom"));
  ASSERT_FALSE(text);
  const std::string prefix = "Could not read (file:" + (dir_.path() / "sub").string() + "): ";
  EXPECT_EQ(text.error().substr(0, prefix.size()), prefix);
  // Some reason must follow the prefix; its wording is left open.
  EXPECT_GT(text.error().size(), prefix.size());
}

TEST(CachedFileMissing, NamesTheCanonicalPath) {
  test_support::ScopedTempDir dir;
  // Neither "a" nor "b.pom" exists, so the message must resolve a path that is not there. The
  // expected value calls canonical on the existing folder alone, because canonical fails on a
  // missing path.
  EXPECT_EQ(FileCache::notFound(dir.path() / "a" / ".." / "b.pom"),
            (fs::canonical(dir.path()) / "b.pom").string() + " not found");
}

}  // namespace
}  // namespace darezeva::cache
