/*
 * Checks the conversion between file paths and file URIs in both directions, also under a locale
 * where bytes past ASCII count as letters.
 */
#include "kelv/api/value_codecs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/support/process_settings.h"

namespace kelv::api {
namespace {

TEST(FileUri, PathsBothWays) {
  const struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/", "file:///"},
      {"/tmp/x", "file:///tmp/x"},
      {"/a b/c%d", "file:///a%20b/c%25d"},
      {"/q?#[]", "file:///q%3F%23%5B%5D"},
      {"/k=v;x@y:z", "file:///k=v;x@y:z"},
      {"/\xc3\xa9", "file:///%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileUriOf(c.path), c.uri);
    EXPECT_EQ(pathOfFileUri(c.uri).native(), c.path);
  }
  // Reading is looser than writing: one slash after the scheme, capitals in the scheme and
  // lower-case hex digits are accepted.
  EXPECT_EQ(pathOfFileUri("file:/tmp/x").native(), "/tmp/x");
  EXPECT_EQ(pathOfFileUri("FILE:///tmp/%c3%a9").native(), "/tmp/\xc3\xa9");
  EXPECT_EQ(fileUriOf("rel"), fileUriOf(std::filesystem::current_path() / "rel"));
}

// Which bytes stand as they are is a fixed ASCII rule: a locale whose letters reach past
// ASCII changes neither the URI of a path nor which URIs decode.
TEST(FileUri, BytesPastAsciiAreEscapedInEveryLocale) {
  const test_support::ScopedLatin1Locale latin1;
  if (!latin1.active()) GTEST_SKIP() << "no ISO-8859-1 locale can be built on this machine";
  // Proves that the locale is in force; otherwise the checks below could pass without testing it.
  ASSERT_NE(std::isalnum(0xE9), 0);
  EXPECT_EQ(fileUriOf("/caf\xe9/\xc3\xa9"), "file:///caf%E9/%C3%A9");
  EXPECT_EQ(pathOfFileUri("file:///caf%E9").native(), "/caf\xe9");
  // A raw byte past ASCII is taken as it stands, though writing would escape it.
  EXPECT_EQ(pathOfFileUri("file:///caf\xe9").native(), "/caf\xe9");
  EXPECT_THROW(pathOfFileUri("file:///a\xa0 b"), CodecError);
}

TEST(FileUri, MalformedOrForeignUrisFail) {
  // Refused are an absent or foreign scheme, a host, a path without a leading slash, raw spaces
  // and backslashes, broken escapes, an escaped zero byte, and a query or fragment.
  for (const char* uri : {"", "/tmp/x", "tmp/x", ":x", "http://h/x", "file://host/x", "file:x",
                          "file:", "file:///a b", "file:///a%2", "file:///a%zz", "file:///a?q",
                          "file:///a#f", "file:///a%00b", "file:///a\\b"}) {
    SCOPED_TRACE(uri);
    EXPECT_THROW(pathOfFileUri(uri), CodecError);
  }
}

}  // namespace
}  // namespace kelv::api
