#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace platform {
namespace {

using Opt = std::optional<std::string>;

TEST(Url, SplitsTheServedProtocolsLeniently) {
  struct Case {
    std::string text;
    std::string protocol;
    Opt userInfo;
    std::string host;
    std::int32_t port;
    std::string path;
    Opt query, ref;
  };
  const std::vector<Case> cases = {
      {"https://repo.example.com/maven2/", "https", {}, "repo.example.com", -1, "/maven2/", {}, {}},
      {"HTTPS://Host:8443/a b/x.jar?a=1#top",
       "https",
       {},
       "Host",
       8443,
       "/a b/x.jar",
       "a=1",
       "top"},
      {"http://bob:pw@host/x", "http", "bob:pw", "host", -1, "/x", {}, {}},
      {"http://a@b@host:80/", "http", "a@b", "host", 80, "/", {}, {}},
      {"http://[::1]:8080/p", "http", {}, "[::1]", 8080, "/p", {}, {}},
      {"http://host:/p", "http", {}, "host", -1, "/p", {}, {}},
      {"  file:/home/u/x.pom ", "file", {}, "", -1, "/home/u/x.pom", {}, {}},
      {"file:///home/u/x.pom", "file", {}, "", -1, "/home/u/x.pom", {}, {}},
      {"https:/host/x", "https", {}, "", -1, "/host/x", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Url url = Url::parse(c.text);
    EXPECT_EQ(url.protocol, c.protocol);
    EXPECT_EQ(url.userInfo, c.userInfo);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.ref, c.ref);
  }
}

TEST(Url, RefusesTextsWithoutAServedProtocol) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vfs://bucket/x", "unknown protocol: vfs"},
      {"VFS:x", "unknown protocol: vfs"},
      {"s3://bob:pw@bucket/x", "unknown protocol: s3"},
      {"no-colon-here", "no protocol: no-colon-here"},
      {"/abs/path:x", "no protocol: /abs/path:x"},
      {":/x", "no protocol: :/x"},
      {"1http://host/x", "no protocol: 1http://host/x"},
      {"#https://host", "no protocol: #https://host"},
      {"//bob:pw@host/x", "no protocol: //bob:****@host/x"},
      {"https://host:8x/", "invalid port number 8x in https://host:8x/"},
      {"https://bob:pw@host:99999999999/",
       "invalid port number 99999999999 in https://bob:****@host:99999999999/"},
      {"http://[::1/x", "invalid IPv6 address in http://[::1/x"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MESSAGE((void)Url::parse(text), MalformedUrlError, message);
  }
}

TEST(Url, PrintsWithoutThePassword) {
  const Url url = Url::parse("https://bob:s3cret@host:8443/a?b#c");
  EXPECT_EQ(url.toExternalForm(), "https://bob:s3cret@host:8443/a?b#c");
  EXPECT_EQ(url.toString(), "https://bob:****@host:8443/a?b#c");
  EXPECT_EQ(url.defaultPort(), 443);
  EXPECT_EQ(Url::parse("http://h/").defaultPort(), 80);
  EXPECT_EQ(Url::parse("file:/x").defaultPort(), -1);
}

TEST(MaskedUrl, HidesThePasswordOfTheUserInformation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://bob:pw@host/x", "https://bob:****@host/x"},
      {"https://bob@host/x", "https://bob@host/x"},
      {"https://bob:pw@host", "https://bob:****@host"},
      {"https://:pw@host/x", "https://:****@host/x"},
      {"https://bob:p:w@x@host/y", "https://bob:****@host/y"},
      {"https:/bob:pw@host/x", "https:/bob:****@host/x"},
      {"https:///bob:pw@host/x", "https:///bob:****@host/x"},
      {"https:bob:pw@host/x", "https:****@host/x"},
      {"bob:pw@host/x", "bob:****@host/x"},
      {"https://host:8443/a:b@c", "https://host:8443/a:b@c"},
      {"https://host/x?u=a:b@c", "https://host/x?u=a:b@c"},
      {"/home/u/a:b@c/x.jar", "/home/u/a:b@c/x.jar"},
      {"", ""},
  };
  for (const auto& [url, masked] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(maskedUrl(url), masked);
  }
  EXPECT_EQ(withoutUrlPassword("bob:pw@HOST:8443/a"), "bob@HOST:8443/a");
  EXPECT_EQ(withoutUrlPassword(":pw@HOST/a"), "@HOST/a");
  EXPECT_EQ(withoutUrlPassword("HOST:8443/a"), "HOST:8443/a");
}

TEST(MaskedUrl, HidesPasswordsInFreeTexts) {
  EXPECT_EQ(maskedUrls("Caught IOException (https://bob:pw@h/x) on\thttp://a:b@c/"),
            "Caught IOException (https://bob:****@h/x) on\thttp://a:****@c/");
  EXPECT_EQ(maskedUrls("no URL here: a b c"), "no URL here: a b c");
}

TEST(PercentDecoded, DecodesWellFormedEscapesOnly) {
  struct Case {
    const char* text;
    std::string decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"pa%2FSE%3fC%23", "pa/SE?C#"},
      {"%40%3A%25", "@:%"},
      {"%252F", "%2F"},
      {"%zz%2%", "%zz%2%"},
      {"a%2", "a%2"},
      {"%00x", std::string("\0x", 2)},
      {"%c3%a9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentDecoded(c.text), c.decoded);
  }
}

}  // namespace
}  // namespace platform
