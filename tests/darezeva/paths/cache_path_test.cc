#include "darezeva/paths/cache_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_uri.h"
#include "platform/uri.h"
#include "platform/url.h"
#include "tests/support/expect_error.h"

namespace darezeva::paths {
namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

const fs::path kRoot = "/c/R";

std::string mapped(const std::string& url, Opt user = std::nullopt, bool cacheLocal = false,
                   const fs::path& root = kRoot) {
  return CachePath::localFile(url, root, user, cacheLocal).string();
}

TEST(CachePath, MapsUrlsUnderTheRoot) {
  struct Case {
    std::string url;
    Opt user;
    bool cacheLocal;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"https://HOST:8443/a b/lib+1.0.jar",
       {},
       false,
       "/c/R/https/HOST%3A8443/a%20b/lib%2B1.0.jar"},
      {"https://HOST:8443/a b/lib+1.0.jar", "bob", false,
       "/c/R/https/bob%40HOST%3A8443/a%20b/lib%2B1.0.jar"},
      {"https://HOST/repo/org/x/", {}, false, "/c/R/https/HOST/repo/org/x/.directory"},
      {"https://HOST/repo/x.jar?a=1", {}, false, "/c/R/https/HOST/repo/x.jar%3Fa%3D1"},
      {"file:///home/u/repo/x.pom", {}, true, "/c/R/file/home/u/repo/x.pom"},
      {"file:///home/u/repo/x%20y.pom", {}, false, "/home/u/repo/x y.pom"},
      // Only the leading slashes differ.
      {"https://HOST/x", {}, false, "/c/R/https/HOST/x"},
      {"https:/HOST/x", {}, false, "/c/R/https/HOST/x"},
      {"https:///HOST/x", {}, false, "/c/R/https/HOST/x"},
      {"https:////HOST/x", {}, false, "/c/R/https/HOST/x"},
      // Protocol and host keep their case; nothing is decoded.
      {"HTTPS://Host/x", {}, false, "/c/R/HTTPS/Host/x"},
      {"https://HOST/a%20b", {}, false, "/c/R/https/HOST/a%2520b"},
      {"https://HOST/%2e%2e/x", {}, false, "/c/R/https/HOST/%252e%252e/x"},
      {"https://HOST/a/.../b", {}, false, "/c/R/https/HOST/a/.../b"},
      {"https://HOST/a//b", {}, false, "/c/R/https/HOST/a/b"},
      {"https://HOST/x", "", false, "/c/R/https/%40HOST/x"},
      {"FILE:/x", {}, false, "/c/R/FILE/x"},
      {"file:/x y.pom", {}, false, "/x y.pom"},
      {"file:///x y.pom", {}, false, "/x y.pom"},
      {"file:/x%20y", {}, false, "/x y"},
      {"https://HOST/$&,;<>#@", {}, false, "/c/R/https/HOST/%24%26%2C%3B%3C%3E%23%40"},
      // The password of a URL's user information never reaches a folder name.
      {"https://bob:s3cret@HOST/x.jar", {}, false, "/c/R/https/bob%40HOST/x.jar"},
      {"https://bob:s3cret@HOST:8443/x.jar", "bob", false,
       "/c/R/https/bob%40bob%40HOST%3A8443/x.jar"},
      {"https://:s3cret@HOST/x.jar", {}, false, "/c/R/https/%40HOST/x.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(mapped(c.url, c.user, c.cacheLocal), c.file);
  }
}

TEST(CachePath, NormalisesTheRootFirst) {
  EXPECT_EQ(mapped("https://h/x", {}, false, "/c/./R/../R/"), "/c/R/https/h/x");
  EXPECT_EQ(mapped("https://h/x", {}, false, "rel/cache"), "rel/cache/https/h/x");
  EXPECT_EQ(mapped("https://h/x", {}, false, "../cache"), "../cache/https/h/x");
  EXPECT_EQ(mapped("https://h/x", {}, false, ""), "https/h/x");
  EXPECT_EQ(mapped("https://h/x", {}, false, "."), "https/h/x");
}

TEST(CachePath, EscapesEachUtf16UnitAlone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" %$&+,:;=?@<>#", "%20%25%24%26%2B%2C%3A%3B%3D%3F%40%3C%3E%23"},
      {"az/AZ-09_.~!*'()[]{}|\\^`\"", "az/AZ-09_.~!*'()[]{}|\\^`\""},
      {"\x01\t\x7f", "\x01\t\x7f"},
      {"\xc2\x80", "\xc2\x80"},  // 128 stays.
      {"\xc2\x81", "%81"},       // 129 does not.
      {"\xc3\xa9", "%E9"},       // é
      {"\xc4\x80", "%G0"},       // Ā, 256
      {"\xe2\x82\xac",
       "%\xc9\x81"
       "C"},  // €, 8364: the character of code 577, then C.
      // 😀 is two units, D83D and DE00, each escaped by itself.
      {"\xf0\x9f\x98\x80",
       "%\xe0\xb6\xba"
       "D%\xe0\xb8\x97"
       "0"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CachePath::escape(text), escaped);
  }
}

TEST(CachePath, DistinctTextsEscapeToDistinctTexts) {
  const std::vector<std::string> texts = {"a b",      "a%20b", "a%2520b",  "a+b", "a%2Bb",
                                          "\xc3\xa9", "%E9",   "\xc4\x80", "%G0"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      SCOPED_TRACE(texts[i] + " / " + texts[j]);
      EXPECT_NE(CachePath::escape(texts[i]), CachePath::escape(texts[j]));
    }
  }
}

TEST(CachePath, RefusesUrlsThatWouldLeaveTheRoot) {
  struct Case {
    std::string url;
    Opt user;
    std::string message;
    bool malformed;
  };
  const std::vector<Case> cases = {
      {"no-protocol", {}, "No protocol found in URL no-protocol", true},
      {"https:relative/x", {}, "URL https:relative/x doesn't contain an absolute path", true},
      {"https://h/a/./b",
       {},
       "https://h/a/./b contains at least one redundant path element",
       false},
      {"https://h/a/../b",
       {},
       "https://h/a/../b contains at least one redundant path element",
       false},
      {"https://h/..", {}, "https://h/.. contains at least one redundant path element", false},
      {"https://../x", {}, "https://../x contains at least one redundant path element", false},
      {"..:/x", {}, "..:/x contains at least one redundant path element", false},
      {"a/..:/x", {}, "a/..:/x contains at least one redundant path element", false},
      {"https://h/x", "..", "", false},
      {":/x", {}, "URL :/x names no protocol folder inside the cache (protocol \"\")", false},
      {"/etc:/x",
       {},
       "URL /etc:/x names no protocol folder inside the cache (protocol \"/etc\")",
       false},
      {"https:/", {}, "URL https:/ names no file inside the cache", false},
      {std::string("https://h/a\0b", 13), {}, "https://h/a\\0b contains a NUL character", false},
      {"https://h/x", std::string("b\0b", 3), "https://h/x contains a NUL character", false},
      {std::string("file:/a\0b", 9), {}, "file:/a\\0b contains a NUL character", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.message.empty()) {
      // A user named ".." is the folder "..%40h", not a step up.
      EXPECT_EQ(mapped(c.url, c.user), "/c/R/https/..%40h/x");
    } else if (c.malformed) {
      EXPECT_THROW_MESSAGE((void)mapped(c.url, c.user), platform::MalformedUrlError, c.message);
    } else {
      EXPECT_THROW_MESSAGE((void)mapped(c.url, c.user), std::invalid_argument, c.message);
    }
  }
}

TEST(CachePath, NoMessageRepeatsAPassword) {
  struct Case {
    std::string url;
    bool cacheLocal;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bob@host/x", false, "No protocol found in URL bob@host/x"},
      {"https:bob:pw@host/x", false, "URL https:****@host/x doesn't contain an absolute path"},
      {"https://bob:pw@h/a/../b", false,
       "https://bob:****@h/a/../b contains at least one redundant path element"},
      {":/bob:pw@h/x", false,
       "URL :/bob:****@h/x names no protocol folder inside the cache (protocol \"\")"},
      {std::string("https://bob:pw@h/\0", 18), false,
       "https://bob:****@h/\\0 contains a NUL character"},
      {"file://bob:pw@host/x", false, "URI has an authority component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      (void)mapped(c.url, std::nullopt, c.cacheLocal);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos);
    }
  }
}

TEST(CachePath, FileUrlsUsedInPlaceMustNameALocalPath) {
  for (const std::string url : {"file://host/x", "file:/x?y", "file:/x#y"}) {
    SCOPED_TRACE(url);
    EXPECT_THROW((void)mapped(url), std::invalid_argument);
    // Cached like any other URL, they map under the root.
    EXPECT_TRUE(mapped(url, std::nullopt, true).starts_with("/c/R/file/"));
  }
}

// A "file:" URL used in place names the path its URI decodes to, whichever way it is
// written; one that is no URI is taken literally after "file:" or "file://", and one
// naming no local path is refused with the URI's reason.
TEST(CachePath, FileUrlsUsedInPlaceNameTheirDecodedPath) {
  const std::vector<std::string> uris = {
      "file:/x",
      "file:///x",
      "file:/",
      "file:///",
      "file:/usr/share/maven-repo/org/a/b-1.0.pom",
      "file:///usr/share/maven-repo/org/a/b-1.0.pom.sha1",
      "file:///a/../b/./c",
      "file:/a//b/",
      "file:////x/y",
      "file://///x",
      "file:/a~b/c_d-e.f",
      "file:/a%20b/c",
      "file:///a%2Fb",
      "file:/a:b@c/$&+,;=!*'()",
      "file:/%C3%A9t%C3%A9/x",
      "file:/\xC3\xA9t\xC3\xA9",
  };
  for (const std::string& url : uris) {
    SCOPED_TRACE(url);
    EXPECT_EQ(mapped(url), platform::pathOfFileUri(url).string());
  }
  // No URI: the text after the scheme (and its "//"), undecoded.
  EXPECT_EQ(mapped("file:/a b/%zz"), "/a b/%zz");
  EXPECT_EQ(mapped("file:///a b"), "/a b");
  EXPECT_EQ(mapped("file:/a|b"), "/a|b");
  // A URI naming no local path: its reason.
  struct Refusal {
    std::string url;
    std::string message;
  };
  const Refusal refusals[] = {
      {"file://host/x", "URI has an authority component"},
      {"file:/x?y", "URI has a query component"},
      {"file:///x#y", "URI has a fragment component"},
      {"file:/a%00b", "URI path holds a NUL character"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.url);
    EXPECT_TRUE(test_support::throwsWithMessage<std::invalid_argument>([&] { (void)mapped(r.url); },
                                                                       r.message));
  }
}

// Each byte between two letters of a "file:" URL used in place: the URL names the path
// its URI decodes to, or is refused with the URI's reason; one that is no URI is taken
// literally. Only the bytes that stand for themselves in a URI path may skip the decoding.
TEST(CachePath, EveryByteOfAFileUrlUsedInPlaceIsReadAsItsUriReadsIt) {
  for (int byte = 1; byte < 256; ++byte) {
    // "41" after the byte: a "%" there is an escape of "A".
    const std::string url = std::string("file:/a") + static_cast<char>(byte) + "41/c";
    SCOPED_TRACE(byte);
    std::string expected;
    if (!platform::Uri::parse(url)) {
      expected = url.substr(5);
    } else {
      try {
        expected = platform::pathOfFileUri(url).string();
      } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(test_support::throwsWithMessage<std::invalid_argument>(
            [&] { (void)mapped(url); }, e.what()));
        continue;
      }
    }
    EXPECT_EQ(mapped(url), expected);
  }
}

TEST(CachePath, SameFileWithAndWithoutUserIsCachedTwice) {
  EXPECT_NE(mapped("https://h/x.jar"), mapped("https://h/x.jar", "bob"));
}

TEST(CachePath, NamesThePartialAndLockFilesBeside) {
  EXPECT_EQ(CachePath::temporaryFile("/c/R/https/h/lib-1.0.jar").string(),
            "/c/R/https/h/.lib-1.0.jar.part");
  EXPECT_EQ(CachePath::lockFile("/c/R/https/h/lib-1.0.jar").string(),
            "/c/R/https/h/lib-1.0.jar.lock");
}

TEST(CachePath, ThePartialFileStandsBesideItsFileWhateverTheSeparators) {
  const struct {
    const char* file;
    const char* partial;
  } cases[] = {
      {"lib.jar", ".lib.jar.part"},
      {"/lib.jar", "/.lib.jar.part"},
      {"//lib.jar", "/.lib.jar.part"},
      {"c//h/lib.jar", "c//h/.lib.jar.part"},
      {"c/h//lib.jar", "c/h/.lib.jar.part"},
      {"c/./lib.jar", "c/./.lib.jar.part"},
      {"c/h/", "c/h/..part"},
      {"c/h/.", "c/h/...part"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CachePath::temporaryFile(c.file).string(), c.partial) << c.file;
  }
}

}  // namespace
}  // namespace darezeva::paths
