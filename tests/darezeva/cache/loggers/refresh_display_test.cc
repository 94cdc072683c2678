#include "darezeva/cache/loggers/refresh_display.h"

#include <gtest/gtest.h>

#include <string>

namespace darezeva::cache::loggers {
namespace {

TEST(RefreshDisplayTruncated, CutsToTheWidthInUtf16Units) {
  struct Case {
    std::string text;
    int width;
    std::string unix;
    std::string windows;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdef", 7, "abcdef", "abcdef"},
      {"abcdef", 4, "abc\u2026", "..."},
      {"abcdef", 5, "abcd\u2026", "a..."},
      {"abcdef", 1, "\u2026", "..."},
      {"abcdef", 0, "\u2026", "..."},
      {"abcdef", -3, "\u2026", "..."},
      {"", 0, "", ""},
      // Characters outside the first plane count two units each.
      {"\U0001F600\U0001F600", 4, "\U0001F600\U0001F600", "\U0001F600\U0001F600"},
      {"\U0001F600\U0001F600", 3, "\U0001F600\u2026", "..."},
      // A cut through a pair keeps its first unit, written as U+FFFD.
      {"a\U0001F600bc", 3, "a\uFFFD\u2026", "..."},
      {"\u00e9t\u00e9 long", 4, "\u00e9t\u00e9\u2026", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " to " + std::to_string(c.width));
    EXPECT_EQ(RefreshDisplay::truncated(c.text, c.width, false), c.unix);
    EXPECT_EQ(RefreshDisplay::truncated(c.text, c.width, true), c.windows);
  }
  EXPECT_EQ(RefreshDisplay::truncated("abcdef", 4), "abc\u2026") << "this is not Windows";
}

TEST(DisplayedUrl, MasksPasswordsAndEscapesControlCharacters) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"https://repo.example/a/b.jar", "https://repo.example/a/b.jar"},
      {"https://user:secret@repo.example/a.jar", "https://user:****@repo.example/a.jar"},
      {"https://user@repo.example/a.jar", "https://user@repo.example/a.jar"},
      {"https://u:p@ss@repo.example/x?y@z", "https://u:****@repo.example/x?y@z"},
      {"https://repo.example/a\x1b[2Jb", "https://repo.example/a%1B[2Jb"},
      {"https://repo.example/\r\n\t\x7f", "https://repo.example/%0D%0A%09%7F"},
      {"https://repo.example/\u009b1m", "https://repo.example/%C2%9B1m"},
      {"https://repo.example/caf\u00e9/\u00a0", "https://repo.example/caf\u00e9/\u00a0"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(displayedUrl(c.url), c.shown);
  }
}

TEST(IsChecksumOrListing, KnowsChecksumFilesAndFolders) {
  for (const char* url :
       {"https://h/a.jar.sha1", "https://h/a.jar.sha256", "https://h/a.pom.md5", "https://h/a/"}) {
    EXPECT_TRUE(isChecksumOrListing(url)) << url;
  }
  for (const char* url : {"https://h/a.jar", "https://h/a.sha512", "https://h/a.asc",
                          "https://h/sha1", "https://h/a.SHA1"}) {
    EXPECT_FALSE(isChecksumOrListing(url)) << url;
  }
}

}  // namespace
}  // namespace darezeva::cache::loggers
