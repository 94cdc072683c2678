#include "darezeva/cache/cache_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace darezeva::cache {
namespace {

TEST(CacheUrl, ParsesTheServedProtocols) {
  for (const std::string text :
       {"https://h/x.jar", "HTTPS://h/x.jar", "http://h:8080/x", "file:/x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CacheUrl::url(text).toExternalForm(), platform::Url::parse(text).toExternalForm());
  }
  EXPECT_EQ(CacheUrl::url("HTTPS://h/x.jar").protocol, "https");
}

TEST(CacheUrl, RefusesOtherProtocolsAndTextsWithoutOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vfs://bucket/x", "unknown protocol: vfs"},
      {"s3://bob:pw@bucket/x", "unknown protocol: s3"},
      {"bucket/x", "no protocol: bucket/x"},
      {"//bob:pw@h/x", "no protocol: //bob:****@h/x"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MESSAGE((void)CacheUrl::url(text), platform::MalformedUrlError, message);
  }
}

}  // namespace
}  // namespace darezeva::cache
