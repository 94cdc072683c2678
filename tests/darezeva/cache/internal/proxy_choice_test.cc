/*
 * Checks which hosts bypass the proxy and which proxy address is derived from the system
 * properties. The second test builds up one set of properties step by step, so each expectation
 * depends on the values set before it.
 */
#include "darezeva/cache/internal/proxy_choice.h"

#include <gtest/gtest.h>

#include "platform/system_properties.h"

namespace darezeva::cache::internal {
namespace {

TEST(ProxyChoiceTest, NonProxyHostPatterns) {
  struct Case {
    const char* patterns;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"localhost", "localhost", true},
      {"localhost", "LocalHost", true},
      {"a.org|*.example.com", "x.example.com", true},
      {"*.example.com", "example.com", false},
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"*mid*", "amidb", true},
      {" spaced | other", "spaced", true},
      {"", "host", false},
      {"*", "anything", true},
      {"exact", "exact.org", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " / " + c.host);
    EXPECT_EQ(nonProxyHostMatches(c.patterns, c.host), c.matches);
  }
}

TEST(ProxyChoiceTest, PortsDefaultByScheme) {
  platform::SystemProperties properties;
  EXPECT_EQ(proxyFor(properties, "http", "h"), std::nullopt);
  properties.set("http.proxyHost", "proxy");
  properties.set("https.proxyHost", "sproxy");
  EXPECT_EQ(proxyFor(properties, "http", "h")->address, "http://proxy:80");
  EXPECT_EQ(proxyFor(properties, "https", "h")->address, "http://sproxy:443");
  properties.set("https.proxyPort", "3128");
  EXPECT_EQ(proxyFor(properties, "https", "h")->address, "http://sproxy:3128");
  // A port that is not a number falls back to the scheme's default.
  properties.set("http.proxyPort", "not a port");
  EXPECT_EQ(proxyFor(properties, "http", "h")->address, "http://proxy:80");
  EXPECT_EQ(proxyFor(properties, "file", "h"), std::nullopt);
  // The exclusion list under the http name also applies to https.
  properties.set("http.nonProxyHosts", "h");
  EXPECT_EQ(proxyFor(properties, "https", "h"), std::nullopt);
}

}  // namespace
}  // namespace darezeva::cache::internal
