/*
 * Checks when ProxyAuthenticator hands out a user and password, what its debug output contains,
 * and the process-wide slot that holds the default one. An authenticator keeps one http and one
 * https endpoint; the requester must be a proxy, and protocol, host and port must all agree with
 * an endpoint that has a user.
 */
#include "darezeva/proxy/proxy_authenticator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/concurrency.h"

namespace darezeva::proxy {
namespace {

using Endpoint = ProxyAuthenticator::Endpoint;
using Answer = std::optional<PasswordAuthentication>;

TEST(ProxyAuthenticator, AnswersTable) {
  // The https endpoint has no password, and bob is answered with an empty one rather than refused.
  const ProxyAuthenticator a(Endpoint{"http", "proxy.corp", "3128", "alice", "s3cret"},
                             Endpoint{"https", "secure.corp", "443", "bob", std::nullopt});
  struct Case {
    RequestorType requestor;
    std::string protocol, host;
    int port;
    Answer expected;
  };
  // The rows after the first two each differ from an endpoint in one respect, such as letter case
  // or port, so dropping one of the comparisons makes a row fail.
  const std::vector<Case> cases = {
      {RequestorType::kProxy, "http", "proxy.corp", 3128,
       PasswordAuthentication{"alice", "s3cret"}},
      {RequestorType::kProxy, "https", "secure.corp", 443, PasswordAuthentication{"bob", ""}},
      {RequestorType::kProxy, "http", "other.corp", 3128, std::nullopt},
      {RequestorType::kProxy, "http", "PROXY.corp", 3128, std::nullopt},
      {RequestorType::kProxy, "HTTP", "proxy.corp", 3128, std::nullopt},
      {RequestorType::kProxy, "http", "proxy.corp", 8080, std::nullopt},
      {RequestorType::kProxy, "https", "proxy.corp", 3128, std::nullopt},
      // An origin server with the proxy's very protocol, host and port still gets nothing.
      {RequestorType::kServer, "http", "proxy.corp", 3128, std::nullopt},
      {RequestorType::kServer, "https", "secure.corp", 443, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol + "://" + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(a.getPasswordAuthentication(c.requestor, c.protocol, c.host, c.port), c.expected);
  }
}

TEST(ProxyAuthenticator, NoUserNoAnswerAndPortsCompareAsText) {
  const ProxyAuthenticator noUser(Endpoint{"http", "p", "80", std::nullopt, "pw"}, Endpoint{});
  EXPECT_EQ(noUser.getPasswordAuthentication(RequestorType::kProxy, "http", "p", 80), std::nullopt);
  // Port 80 becomes the text 80, which is not equal to 080, so a numerically equal port still gets
  // no answer.
  const ProxyAuthenticator leadingZero(Endpoint{"http", "p", "080", "u", "pw"}, Endpoint{});
  EXPECT_EQ(leadingZero.getPasswordAuthentication(RequestorType::kProxy, "http", "p", 80),
            std::nullopt);
}

TEST(ProxyAuthenticator, DebugLinesNeverShowThePassword) {
  std::ostringstream debug;
  const ProxyAuthenticator a(Endpoint{"http", "p", "80", "u", "s3cret"}, Endpoint{}, &debug);
  const Answer answer = a.getPasswordAuthentication(RequestorType::kProxy, "http", "p", 80);
  ASSERT_TRUE(answer.has_value());
  // The whole text is compared, so an added line with the user or password would fail.
  EXPECT_EQ(debug.str(),
            "darezeva-proxy, Authenticator.getPasswordAuthentication:\n  protocol=http\n  host=p\n"
            "  port=80\n");
  EXPECT_EQ(answer->toString(), "PasswordAuthentication(u, ****)");
}

TEST(DefaultAuthenticator, OneProcessWideSlot) {
  const auto a = std::make_shared<const ProxyAuthenticator>(Endpoint{}, Endpoint{});
  DefaultAuthenticator::set(a);
  test_support::runConcurrently(4, [&](int) { EXPECT_EQ(DefaultAuthenticator::get(), a); });
  // Later tests in the same process would otherwise find this authenticator in the slot.
  DefaultAuthenticator::set(nullptr);
  EXPECT_EQ(DefaultAuthenticator::get(), nullptr);
}

}  // namespace
}  // namespace darezeva::proxy
