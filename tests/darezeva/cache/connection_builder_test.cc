#include "darezeva/cache/connection_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/base64.h"
#include "platform/url.h"
#include "tests/darezeva/cache/connection_test_support.h"
#include "tests/support/expect_error.h"

namespace darezeva::cache {
namespace {

using test_support::HttpServer;
using Reply = HttpServer::Reply;
using testing::headerNames;
using testing::readAll;

util::Authentication userPassword(bool optional = false, std::optional<std::string> realm = {},
                                  bool passOnRedirect = false) {
  return util::Authentication::apply("alice", "s3cret", optional, std::move(realm), false,
                                     passOnRedirect);
}

const std::string kAliceHeader = "Basic " + platform::base64Encode("alice:s3cret");

class ConnectionBuilderTest : public ::testing::Test {
 protected:
  ConnectionBuilderTest() { std::ofstream(dir_.path() / "file.txt") << "0123456789"; }

  std::string url(std::string_view path) const { return server_.url() + std::string(path); }

  test_support::ScopedTempDir dir_;
  HttpServer server_{dir_.path()};
};

TEST_F(ConnectionBuilderTest, GetSendsExactlyTheUserAgentAndAcceptHeaders) {
  PartialConnection result = ConnectionBuilder::apply(url("file.txt")).connectionMaybePartial();
  EXPECT_FALSE(result.partial);
  EXPECT_EQ(result.connection->status(), 200);
  EXPECT_EQ(readAll(*result.connection), "0123456789");
  const auto exchanges = server_.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].method, "GET");
  EXPECT_EQ(headerNames(exchanges[0]), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));
  EXPECT_EQ(exchanges[0].header("User-Agent"), "Darezeva/2.0");
  EXPECT_EQ(exchanges[0].header("Accept"), "*/*");
}

TEST_F(ConnectionBuilderTest, HeadSetsTheMethodAndTheSameHeaders) {
  auto connection = ConnectionBuilder::apply(url("file.txt")).withMethod("HEAD").connection();
  EXPECT_EQ(connection->status(), 200);
  EXPECT_EQ(connection->header("Content-Length"), "10");
  const auto exchanges = server_.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].method, "HEAD");
  EXPECT_EQ(headerNames(exchanges[0]), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));
}

TEST_F(ConnectionBuilderTest, CredentialsSendBasicAuthorizationAndExtraHeadersReplace) {
  const util::Authentication auth =
      userPassword().withHttpHeaders({{"X-Token", "t1"}, {"Accept", "text/plain"}});
  auto connection = ConnectionBuilder::apply(url("file.txt")).withAuthentication(auth).connection();
  const auto exchanges = server_.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].header("Authorization"), kAliceHeader);
  EXPECT_EQ(exchanges[0].header("X-Token"), "t1");
  EXPECT_EQ(exchanges[0].header("Accept"), "text/plain");
  EXPECT_EQ(headerNames(exchanges[0]),
            (std::vector<std::string>{"Host", "User-Agent", "Authorization", "X-Token", "Accept"}));
}

TEST_F(ConnectionBuilderTest, ResumptionCases) {
  struct Case {
    const char* name;
    int status;
    std::optional<std::string> contentRange;
    bool partial;
    std::size_t requests;
  };
  const Case cases[] = {
      {"206 from the offset", 206, "bytes 1000-1999/2000", true, 1},
      {"206 from zero", 206, "bytes 0-1999/2000", false, 2},
      {"206 without range", 206, std::nullopt, false, 2},
      {"200", 200, std::nullopt, false, 1},
      {"416 naming the offset", 416, "bytes 1000-1999/2000", true, 1},
      {"416 naming the size only", 416, "bytes */2000", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    server_.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
      if (!exchange.header("Range")) return Reply{200, {}, "whole"};
      Reply reply{c.status, {}, "tail"};
      if (c.contentRange) reply.headers.emplace_back("Content-Range", *c.contentRange);
      return reply;
    });
    PartialConnection result = ConnectionBuilder::apply(url("file.txt"))
                                   .withAlreadyDownloaded(1000)
                                   .connectionMaybePartial();
    EXPECT_EQ(result.partial, c.partial);
    const auto exchanges = server_.exchanges();
    ASSERT_EQ(exchanges.size(), c.requests);
    EXPECT_EQ(exchanges[0].header("Range"), "bytes=1000-");
    if (c.requests == 2) {
      EXPECT_EQ(exchanges[1].header("Range"), std::nullopt);
      EXPECT_EQ(readAll(*result.connection), "whole");
    }
  }
}

TEST_F(ConnectionBuilderTest, FileUrlGetsNoHeadersAndIsNeverPartial) {
  PartialConnection result =
      ConnectionBuilder::apply("file://" + (dir_.path() / "file.txt").string())
          .withAlreadyDownloaded(4)
          .connectionMaybePartial();
  EXPECT_FALSE(result.partial);
  EXPECT_FALSE(result.connection->isHttp());
  EXPECT_EQ(readAll(*result.connection), "0123456789");
}

TEST_F(ConnectionBuilderTest, RelativeRedirectionKeepsTheOriginAndTheRange) {
  server_.setHandler([](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target == "/old") return Reply{302, {{"Location", "/file.txt"}}, ""};
    return std::nullopt;
  });
  PartialConnection result =
      ConnectionBuilder::apply(url("old")).withAlreadyDownloaded(3).connectionMaybePartial();
  const auto exchanges = server_.exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[1].target, "/file.txt");
  EXPECT_EQ(exchanges[1].header("Range"), "bytes=3-");
  EXPECT_FALSE(result.partial);  // the file server ignores ranges and sends the whole file
}

TEST_F(ConnectionBuilderTest, RedirectionsNotFollowedAreReturned) {
  struct Case {
    const char* name;
    int status;
    std::optional<std::string> location;
    bool followHttpToHttps;
    bool followed;
  };
  const std::string self = url("file.txt");
  const Case cases[] = {
      {"301 to http", 301, self, false, true},
      {"304 with a location", 304, self, false, true},
      {"304 without a location", 304, std::nullopt, false, false},
      {"305 is no redirection", 305, self, false, false},
      {"scheme in capitals", 302, "HTTP://127.0.0.1:1/x", false, false},
      {"another scheme", 302, "ftp://127.0.0.1/x", false, false},
      {"http to https, not allowed", 307, "https://127.0.0.1:1/x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    server_.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
      if (exchange.target != "/start") return std::nullopt;
      Reply reply{c.status, {}, ""};
      if (c.location) reply.headers.emplace_back("Location", *c.location);
      return reply;
    });
    auto connection = ConnectionBuilder::apply(url("start"))
                          .withFollowHttpToHttpsRedirections(c.followHttpToHttps)
                          .connection();
    EXPECT_EQ(server_.exchanges().size(), c.followed ? 2u : 1u);
    EXPECT_EQ(connection->status(), c.followed ? 200 : c.status);
  }
}

TEST_F(ConnectionBuilderTest, UrlCheckIsAskedBeforeEveryRequestOfTheChain) {
  struct Case {
    const char* name;
    std::string refused;  // the URL the check refuses
    std::size_t requests;
  };
  const Case cases[] = {
      {"nothing refused", "", 3},
      {"the first URL", url("start"), 0},
      {"the first redirection target", url("middle"), 1},
      {"the last redirection target", url("file.txt"), 2},
  };
  server_.setHandler([](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target == "/start") return Reply{302, {{"Location", "/middle"}}, ""};
    if (exchange.target == "/middle") return Reply{307, {{"Location", "/file.txt"}}, ""};
    return std::nullopt;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    auto asked = std::make_shared<std::vector<std::string>>();
    const auto check = std::make_shared<const UrlCheck>(
        [asked, refused = c.refused](const std::string& target) -> std::optional<std::string> {
          asked->push_back(target);
          if (target == refused) return "refusing " + target;
          return std::nullopt;
        });
    const ConnectionBuilder builder = ConnectionBuilder::apply(url("start")).withUrlCheck(check);
    if (c.refused.empty()) {
      EXPECT_EQ(readAll(*builder.connection()), "0123456789");
      EXPECT_EQ(*asked, (std::vector<std::string>{url("start"), url("middle"), url("file.txt")}));
    } else {
      EXPECT_TRUE(test_support::throwsWithMessage<RefusedUrlError>(
          [&] { (void)builder.connection(); }, "refusing " + c.refused));
      EXPECT_EQ(asked->back(), c.refused);
    }
    EXPECT_EQ(server_.exchanges().size(), c.requests);
  }
  const ConnectionBuilder plain = ConnectionBuilder::apply(url("start"));
  const auto check = std::make_shared<const UrlCheck>(
      [](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(plain.withUrlCheck(check).toString(), plain.toString());
  EXPECT_EQ(plain.withUrlCheck(check).hashCode(), plain.hashCode());
  EXPECT_NE(plain.withUrlCheck(check), plain);
  EXPECT_EQ(plain.withUrlCheck(check).withMethod("HEAD").urlCheck(), check);
}

TEST_F(ConnectionBuilderTest, RedirectionLoopStopsAtTheLimitWithItsMessage) {
  server_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
    return Reply{302, {{"Location", "/loop"}}, ""};
  });
  EXPECT_TRUE(test_support::throwsWithMessage<TooManyRedirectionsError>(
      [&] { (void)ConnectionBuilder::apply(url("loop")).connection(); },
      "Too many redirections for " + url("loop") + " (more than 20 redirections)"));
  EXPECT_EQ(server_.exchanges().size(), 21u);
  server_.clearRequests();
  EXPECT_TRUE(test_support::throwsWithMessage<TooManyRedirectionsError>(
      [&] { (void)ConnectionBuilder::apply(url("loop")).withMaxRedirectionsOpt(0).connection(); },
      "Too many redirections for " + url("loop") + " (more than 0 redirections)"));
  EXPECT_EQ(server_.exchanges().size(), 1u);
}

TEST_F(ConnectionBuilderTest, CredentialsFollowARedirectionOnlyToTheirOwnOrigin) {
  HttpServer other(dir_.path());
  const std::string otherUrl = other.url() + "file.txt";
  const credentials::DirectCredentials autoEntry({.host = "127.0.0.1",
                                                  .username = "bob",
                                                  .password = credentials::Password("pw"),
                                                  .optional = false});
  struct Case {
    const char* name;
    bool sameOrigin;
    bool passOnRedirect;
    bool withAutoEntry;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"same origin, passed on", true, true, false, kAliceHeader},
      {"same origin, not passed on", true, false, false, std::nullopt},
      {"other origin, not passed on", false, false, false, std::nullopt},
      {"other origin, passed on: still dropped", false, true, false, std::nullopt},
      {"other origin, an automatic entry matches", false, false, true,
       "Basic " + platform::base64Encode("bob:pw")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    other.clearRequests();
    const std::string target = c.sameOrigin ? url("file.txt") : otherUrl;
    server_.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
      if (exchange.target == "/start") return Reply{302, {{"Location", target}}, ""};
      return std::nullopt;
    });
    ConnectionBuilder builder = ConnectionBuilder::apply(url("start"))
                                    .withAuthentication(userPassword(false, {}, c.passOnRedirect));
    if (c.withAutoEntry) builder = builder.withAutoCredentials({autoEntry});
    auto connection = builder.connection();
    EXPECT_EQ(connection->status(), 200);
    const auto exchanges = (c.sameOrigin ? server_ : other).exchanges();
    ASSERT_FALSE(exchanges.empty());
    EXPECT_EQ(exchanges.back().header("Authorization"), c.expected);
    EXPECT_EQ(server_.exchanges().front().header("Authorization"), kAliceHeader);
  }
}

TEST_F(ConnectionBuilderTest, ClientErrorsRetryWithCredentials) {
  const credentials::DirectCredentials autoEntry({.host = "127.0.0.1",
                                                  .username = "alice",
                                                  .password = credentials::Password("s3cret"),
                                                  .optional = false});
  struct Case {
    const char* name;
    std::optional<util::Authentication> auth;
    std::vector<credentials::DirectCredentials> autoCredentials;
    int status;
    std::optional<std::string> challenge;
    bool serverAccepts;
    std::vector<bool> sent;  // whether each attempt carried the credentials
    int finalStatus;
  };
  const std::string realmR = "Basic realm=\"R\"";
  const Case cases[] = {
      {"404, nothing to try", std::nullopt, {}, 404, std::nullopt, true, {false}, 404},
      {"401 with a realm, no credentials",
       std::nullopt,
       {},
       401,
       realmR,
       true,
       {false, false},
       401},
      {"optional credentials", userPassword(true), {}, 401, std::nullopt, true, {false, true}, 200},
      {"bound to the asked realm",
       userPassword(false, "R"),
       {},
       401,
       realmR,
       true,
       {false, true},
       200},
      {"bound to another realm",
       userPassword(false, "R"),
       {},
       401,
       "Basic realm=\"X\"",
       true,
       {false, false},
       401},
      {"refused, with a realm", userPassword(), {}, 401, realmR, false, {true, true}, 401},
      {"refused, no realm", userPassword(), {}, 401, std::nullopt, false, {true}, 401},
      {"automatic entry", std::nullopt, {autoEntry}, 401, realmR, true, {false, true}, 200},
      {"https-only credentials over http",
       util::Authentication::apply("alice", "s3cret"),
       {},
       401,
       realmR,
       true,
       {false, false},
       401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    server_.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
      if (c.serverAccepts && exchange.header("Authorization") == kAliceHeader) return std::nullopt;
      Reply reply{c.status, {}, ""};
      if (c.challenge) reply.headers.emplace_back("WWW-Authenticate", *c.challenge);
      return reply;
    });
    auto connection = ConnectionBuilder::apply(url("file.txt"))
                          .withAuthentication(c.auth)
                          .withAutoCredentials(c.autoCredentials)
                          .connection();
    EXPECT_EQ(connection->status(), c.finalStatus);
    std::vector<bool> sent;
    for (const auto& exchange : server_.exchanges()) {
      sent.push_back(exchange.header("Authorization").has_value());
    }
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(ConnectionBuilderTest, OptionalAutomaticEntryTakesThreeAttempts) {
  const credentials::DirectCredentials entry =
      credentials::DirectCredentials::apply("127.0.0.1", "alice", "s3cret");
  server_.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
    if (exchange.header("Authorization") == kAliceHeader) return std::nullopt;
    return Reply{401, {{"WWW-Authenticate", "Basic realm=\"R\""}}, ""};
  });
  auto connection =
      ConnectionBuilder::apply(url("file.txt")).withAutoCredentials({entry}).connection();
  EXPECT_EQ(connection->status(), 200);
  std::vector<bool> sent;
  for (const auto& exchange : server_.exchanges()) {
    sent.push_back(exchange.header("Authorization").has_value());
  }
  EXPECT_EQ(sent, (std::vector<bool>{false, false, true}));
}

TEST_F(ConnectionBuilderTest, PartialAnswerIsAnAssertionFailureOfTheWholeFileConnection) {
  server_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
    return Reply{206, {{"Content-Range", "bytes 2-9/10"}}, "23456789"};
  });
  EXPECT_TRUE(test_support::throwsWithMessage<std::logic_error>(
      [&] {
        (void)ConnectionBuilder::apply(url("file.txt")).withAlreadyDownloaded(2).connection();
      },
      "assertion failed"));
}

TEST_F(ConnectionBuilderTest, MalformedLocationIsAnError) {
  server_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
    return Reply{302, {{"Location", "/a b"}}, ""};
  });
  EXPECT_THROW((void)ConnectionBuilder::apply(url("x")).connection(), platform::MalformedUrlError);
}

TEST(ConnectionBuilderRecordTest, DefaultsEqualityAndPrintedForm) {
  const ConnectionBuilder builder = ConnectionBuilder::apply("https://u:pw@host/a");
  EXPECT_EQ(builder.toString(),
            "ConnectionBuilder(https://u:****@host/a, None, 0, false, false, List(), None, GET, "
            "Some(20))");
  EXPECT_EQ(builder, ConnectionBuilder::apply("https://u:pw@host/a"));
  EXPECT_NE(builder, builder.withMethod("HEAD"));
  EXPECT_EQ(builder.hashCode(), ConnectionBuilder::apply("https://u:pw@host/a").hashCode());
  EXPECT_NE(builder.hashCode(), builder.withAlreadyDownloaded(1).hashCode());
  EXPECT_NE(builder.hashCode(), builder.withMaxRedirectionsOpt(std::nullopt).hashCode());
  EXPECT_EQ(builder.withMaxRedirectionsOpt(std::nullopt).maxRedirectionsOpt(), std::nullopt);
}

TEST(RedirectionTargetTest, ResolvesRelativeReferencesAndKeepsAbsoluteOnes) {
  struct Case {
    const char* location;
    const char* expected;
  };
  const Case cases[] = {
      {"/b/c", "http://h:81/b/c"},
      {"d", "http://h:81/a/d"},
      {"../e?q=1", "http://h:81/e?q=1"},
      {"//other/x", "http://other/x"},
      {"HTTPS://Other/x", "HTTPS://Other/x"},
      {"/caf\xc3\xa9", "http://h:81/caf%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(redirectionTarget("http://h:81/a/b", c.location), c.expected);
  }
}

TEST(SameHostUpgradeTest, HttpToHttpsOfOneHostOnPort443OrTheSamePort) {
  struct Case {
    const char* from;
    const char* to;
    bool upgrade;
  };
  const Case cases[] = {
      {"http://h/a", "https://h/b", true},
      {"http://h:80/a", "https://h:443/b", true},
      {"http://h:8080/a", "https://h:8080/b", true},
      {"http://h:8080/a", "https://h/b", true},
      {"http://h/a", "https://h:80/b", true},
      {"http://H/a", "https://h/b", true},
      {"http://h:8080/a", "https://h:8443/b", false},
      {"http://h/a", "https://h:8443/b", false},
      {"http://h/a", "https://other/b", false},
      {"http://h/a", "https://h.other/b", false},
      {"https://h/a", "https://h/b", false},
      {"http://h/a", "http://h/b", false},
      {"https://h/a", "http://h/b", false},
      {"http://h/a", "HTTPS://h/b", false},
      {"http://h/a", "https:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(isSameHostUpgrade(c.from, c.to), c.upgrade);
  }
}

}  // namespace
}  // namespace darezeva::cache
