#include "platform/file_uri.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"
#include "tests/support/process_settings.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(FileUri, FileUriOfAPath) {
  test_support::ScopedTempDir dir;
  const std::string folder = dir.path().string();
  std::filesystem::create_directories(dir.path() / "a b");
  struct Case {
    std::filesystem::path path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/no/such/file", "file:/no/such/file"},
      {"/no/such/folder/", "file:/no/such/folder/"},
      {dir.path(), "file:" + folder + "/"},
      {dir.path() / "a b", "file:" + folder + "/a%20b/"},
      {"/x/%#?\"<>|^`{}[]\x01", "file:/x/%25%23%3F%22%3C%3E%7C%5E%60%7B%7D%5B%5D%01"},
      {"/x/-_.!~*'()/;:@&=+$,", "file:/x/-_.!~*'()/;:@&=+$,"},
      {"/x/\xC3\xA9", "file:/x/\xC3\xA9"},
      {"rel/x", "file:" + std::filesystem::current_path().string() + "/rel/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(fileUriOf(c.path), c.expected);
  }
}

TEST(FileUri, PathCharactersAreAsciiInEveryLocale) {
  const std::string_view kept =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.!~*'()$&+,;=:@/";
  const test_support::ScopedLatin1Locale latin1;
  if (!latin1.active()) GTEST_SKIP() << "no ISO-8859-1 locale can be built on this machine";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(isUriPathChar(static_cast<unsigned char>(c)),
              c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos);
  }
  EXPECT_EQ(percentEncodedPath("/\xe9 x", NonAsciiBytes::kKept), "/\xe9%20x");
  EXPECT_EQ(percentEncodedPath("/\xe9 x", NonAsciiBytes::kEscaped), "/%E9%20x");
}

TEST(FileUri, PercentDecodingNamesTheFirstFailure) {
  using Kind = PathDecodeError::Kind;
  EXPECT_EQ(percentDecodedPath("/a%20%c3%A9\xe9"), "/a \xc3\xa9\xe9");
  const struct {
    std::string_view path;
    Kind kind;
    std::size_t index;
  } cases[] = {
      {"/a%2", Kind::kMalformedEscape, 2},
      {"/a%zz", Kind::kMalformedEscape, 2},
      {"/a b%zz", Kind::kIllegalCharacter, 2},
      {"/%zz b", Kind::kMalformedEscape, 1},
      {"/a%00 b", Kind::kNul, 2},
      {"/a\\b", Kind::kIllegalCharacter, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto decoded = percentDecodedPath(c.path);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind);
    EXPECT_EQ(decoded.error().index, c.index);
  }
}

TEST(FileUri, DecodesThePathOfAFileUri) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///home/u/x%20y.pom", "/home/u/x y.pom"},
      {"file:/home/u/x.pom", "/home/u/x.pom"},
      {"FILE:/a/%C3%A9", "/a/\xc3\xa9"},
      {"file:///a/../b", "/a/../b"},
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(pathOfFileUri(uri).string(), path);
  }
}

TEST(FileUri, RefusesWhatIsNoLocalPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file://host/x", "URI has an authority component"},
      {"file://bob:pw@host/x", "URI has an authority component"},
      {"file:/x?y", "URI has a query component"},
      {"file:/x#y", "URI has a fragment component"},
      {"file:creds.properties", "URI is not hierarchical"},
      {"http:/x", "URI scheme is not \"file\""},
      {"/x", "URI is not absolute"},
      {"file:/a%00b", "URI path holds a NUL character"},
  };
  for (const auto& [uri, message] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_THROW_MESSAGE((void)pathOfFileUri(uri), std::invalid_argument, message);
  }
}

TEST(FileUri, SyntaxErrorsNameTheTextWithoutItsPassword) {
  EXPECT_THROW_MESSAGE((void)pathOfFileUri("file:/a b"), UriSyntaxError,
                       "Illegal character in path at index 7: file:/a b");
  EXPECT_THROW_MESSAGE((void)pathOfFileUri("file://bob:pw@host/a b"), UriSyntaxError,
                       "Illegal character in path at index 20: file://bob:****@host/a b");
}

}  // namespace
}  // namespace platform
