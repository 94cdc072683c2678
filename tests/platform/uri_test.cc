#include "platform/uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Opt = std::optional<std::string>;

TEST(Uri, SplitsTheComponentsAsWritten) {
  struct Case {
    std::string text;
    Opt scheme, userInfo, host;
    std::optional<std::int32_t> port;
    std::string path;
    Opt query, fragment;
  };
  const std::vector<Case> cases = {
      {"https://repo.example.com/maven2", "https", {}, "repo.example.com", {}, "/maven2", {}, {}},
      {"HTTPS://Repo.Example.COM:8443/a%20b?x=1#top",
       "HTTPS",
       {},
       "Repo.Example.COM",
       8443,
       "/a%20b",
       "x=1",
       "top"},
      {"http://alice:s3cret@host/", "http", "alice:s3cret", "host", {}, "/", {}, {}},
      {"http://@host/", "http", "", "host", {}, "/", {}, {}},
      {"http://host:/p", "http", {}, "host", {}, "/p", {}, {}},
      {"http://127.0.0.1:3128", "http", {}, "127.0.0.1", 3128, "", {}, {}},
      {"http://[::1]:8080/", "http", {}, "[::1]", 8080, "/", {}, {}},
      {"http://host.example./", "http", {}, "host.example.", {}, "/", {}, {}},
      {"//host/path", {}, {}, "host", {}, "/path", {}, {}},
      {"file:///tmp/x", "file", {}, {}, {}, "/tmp/x", {}, {}},
      {"relative/path", {}, {}, {}, {}, "relative/path", {}, {}},
      {"mailto:someone@example.com", "mailto", {}, {}, {}, "someone@example.com", {}, {}},
      {"http://h\xc3\xa9/\xc3\xa9t\xc3\xa9", "http", {}, {}, {}, "/\xc3\xa9t\xc3\xa9", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Uri> uri = Uri::parse(c.text);
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->scheme, c.scheme);
    EXPECT_EQ(uri->userInfo, c.userInfo);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->port, c.port);
    EXPECT_EQ(uri->path, c.path);
    EXPECT_EQ(uri->query, c.query);
    EXPECT_EQ(uri->fragment, c.fragment);
  }
}

TEST(Uri, AuthoritiesThatAreNotServersHaveNoHost) {
  // The generic syntax still accepts them, as registry-based authorities.
  for (const std::string text :
       {"https://my_host/x", "https://host:abc/", "http://1.2.3/", "http://1.2.3.999/",
        "http://-host/", "http://host-/", "http://a..b/", "http://9host.9/", "http://u@h@x/"}) {
    SCOPED_TRACE(text);
    const std::optional<Uri> uri = Uri::parse(text);
    ASSERT_TRUE(uri.has_value());
    EXPECT_TRUE(uri->authority.has_value());
    EXPECT_EQ(uri->host, std::nullopt);
    EXPECT_EQ(uri->userInfo, std::nullopt);
    EXPECT_EQ(uri->port, std::nullopt);
  }
}

TEST(Uri, RefusesWhatTheSyntaxForbidsWithAPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"https://host/a b", "Illegal character in path at index 14"},
      {":foo", "Expected scheme name at index 0"},
      {"1http://host/", "Illegal character in scheme name at index 0"},
      {"ht tp://host/", "Illegal character in scheme name at index 2"},
      {"http://host/%zz", "Malformed escape pair at index 12"},
      {"http://host/%4", "Malformed escape pair at index 12"},
      {"http://ho st/", "Illegal character in authority at index 9"},
      {"http://[::1/", "Expected closing bracket at index 7"},
      {"http://[zz]/", "Malformed IPv6 address at index 8"},
      {"http://host/?a|b", "Illegal character in query at index 14"},
      {"http://host/#a#b", "Illegal character in fragment at index 14"},
      {"http://", "Expected authority at index 7"},
      {"http:", "Expected scheme-specific part at index 5"},
      {"C:\\Windows", "Illegal character in opaque part at index 2"},
      {"http://host/\x01", "Illegal character in path at index 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(Uri::parse(c.text, &error), std::nullopt);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Uri::parse(c.text), std::nullopt);
  }
}

TEST(Uri, PortOutsideThirtyTwoBitsIsNotAServerPort) {
  const std::optional<Uri> uri = Uri::parse("http://host:99999999999/");
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(uri->host, std::nullopt);
}

// Exactly the ASCII letters and digits and "-._~" stand for themselves: every other byte,
// the reserved and escaping characters and those outside ASCII included, does not.
TEST(PlainUriCharacter, IsAnAsciiLetterOrDigitOrOneOfFourMarks) {
  const std::string plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(isPlainUriCharacter(c), plain.find(c) != std::string::npos);
  }
}

}  // namespace
}  // namespace platform
