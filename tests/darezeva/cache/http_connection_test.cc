/*
 * Runs HttpConnection, directly and through ConnectionBuilder, against HTTP and TLS servers on the
 * loopback interface. The base fixture serves a temporary directory holding file.txt; a server's
 * handler may return a Reply of its own, and where it returns nullopt the request is answered from
 * the directory. The tests check both ends: the status and body the client got, or the error it
 * raised, and the exchanges the servers recorded. Time limits, proxies, the verbose log and the
 * authenticator are process-wide settings, so a test sets them before it opens a connection and
 * takes them back afterwards.
 */
#include "darezeva/cache/http_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/connection_builder.h"
#include "darezeva/proxy/proxy_authenticator.h"
#include "platform/base64.h"
#include "platform/io_error.h"
#include "tests/darezeva/cache/connection_test_support.h"
#include "tests/support/process_settings.h"
#include "tests/support/tls_certificates.h"

namespace darezeva::cache {
namespace {

using test_support::HttpServer;
using Reply = HttpServer::Reply;
using testing::readAll;
using testing::ScopedProperty;

// The errno value of the platform::IoError that `call` raises; -1 when it raises none.
template <typename F>
int ioErrorOf(F&& call) {
  // Another exception type is not caught here: it leaves the helper and fails the calling test
  // instead of passing for an errno value.
  try {
    call();
  } catch (const platform::IoError& e) {
    return e.error();
  }
  // Errno constants such as ETIMEDOUT and EIO are positive, so -1 cannot match one, and a call
  // that wrongly succeeds fails the comparison.
  return -1;
}

// Base fixture: a directory with one ten-byte file and a plain http server over it. The derived
// fixtures add certificates or a proxy to the same directory.
class HttpConnectionTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
  // test body can ask for the file.
  HttpConnectionTest() { std::ofstream(dir_.path() / "file.txt") << "0123456789"; }

  // Must stay declared before server_, whose initializer takes its path. Destruction runs in
  // reverse, so the server is gone before its directory is.
  test_support::ScopedTempDir dir_;
  HttpServer server_{dir_.path()};
};

// Checks two things together: the encoded credentials are in no logged line, and the masked header
// is there. The second shows that credentials were really sent, so that the first cannot hold
// merely because the request had none.
TEST_F(HttpConnectionTest, VerboseLogNeverShowsCredentials) {
  std::mutex lock;
  std::vector<std::string> lines;
  // The callback is static state of HttpConnection and refers to the two locals above, so it has
  // to be removed before they go out of scope.
  HttpConnection::setVerboseLog([&](std::string_view line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(line);
  });
  // The last two arguments are https-only and pass-on-redirection, in the order the upgrade test
  // below uses them. With https-only set, this plain http request would carry no Authorization
  // header to be masked.
  const util::Authentication auth =
      util::Authentication::apply("alice", "s3cret", false, std::nullopt, false, false);
  {
    // The inner block ends the connection while the log is still set, so lines written on closing
    // are examined too.
    auto connection =
        ConnectionBuilder::apply(server_.url() + "file.txt").withAuthentication(auth).connection();
    EXPECT_EQ(readAll(*connection), "0123456789");
  }
  // From here on no new request logs into the vector, which the loop below reads without taking
  // the lock.
  HttpConnection::setVerboseLog(nullptr);
  // Basic authentication sends user and password as base64 of "user:password", so this encoded
  // form is what an unmasked header line would contain.
  const std::string secret = platform::base64Encode("alice:s3cret");
  bool sawRequest = false;
  bool sawMaskedAuthorization = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    sawRequest |= line.starts_with("> GET /file.txt");
    // The whole line is compared, so a mask that kept part of the value, or its length, would not
    // count.
    sawMaskedAuthorization |= line == "> Authorization: ****";
  }
  EXPECT_TRUE(sawRequest);
  EXPECT_TRUE(sawMaskedAuthorization);
}

TEST_F(HttpConnectionTest, ServerThatNeverAnswersEndsInAnIoError) {
  // Restored at the end of the scope, so the short limit does not reach other tests in the
  // process.
  ScopedProperty stall(std::string(kStallTimeoutProperty), "1");
  server_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
    return Reply{200, {}, "", Reply::Fault::kNeverAnswer};
  });
  // A steady clock is not moved by changes of the system time, so the bound below measures real
  // waiting.
  const auto start = std::chrono::steady_clock::now();
  // The error comes out of open itself: without a response head there is no status to return, so
  // no connection object is handed out.
  EXPECT_EQ(ioErrorOf([&] { (void)HttpConnection::open({server_.url() + "file.txt"}); }),
            ETIMEDOUT);
  // The lowered limit ended it, not the default of a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(HttpConnectionTest, StallInTheMiddleOfTheBodyEndsInAnIoError) {
  ScopedProperty stall(std::string(kStallTimeoutProperty), "1");
  server_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
    // The server starts a 1000-byte body and then falls silent, unlike the test above, where not
    // even the status arrives.
    return Reply{200, {}, std::string(1000, 'x'), Reply::Fault::kStallMidBody};
  });
  const auto start = std::chrono::steady_clock::now();
  // Opening succeeds although the body is incomplete, since the status is known once the head has
  // arrived. The stall limit then has to act during the reads.
  auto connection = HttpConnection::open({server_.url() + "file.txt"});
  EXPECT_EQ(connection->status(), 200);
  EXPECT_EQ(ioErrorOf([&] { (void)readAll(*connection); }), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(HttpConnectionTest, ConnectPhaseEndsAtTheConnectTimeOut) {
  // A listener whose accept queue is full: the system drops further connection attempts,
  // so they never complete.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // An ASSERT ends the test at once; without a listening socket the steps below would mean
  // nothing.
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  // The port stays zero from the initialization, which lets the system choose a free one;
  // getsockname below writes the chosen port back into the same structure.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of zero keeps the queue as short as the system allows. Nothing here calls accept, so
  // whatever gets in stays there.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because an attempt that finds the queue full would otherwise hold up the test
    // itself. For the same reason the result of connect is ignored: "in progress" is an expected
    // outcome.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The fillers must stay open until the measured attempt is over; closing one earlier could
    // give up its place in the queue.
    fillers.push_back(filler);
  }
  ScopedProperty connect(std::string(kConnectTimeoutProperty), "500");
  // The port is held in network byte order and has to be converted before it is printed.
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ioErrorOf([&] { (void)HttpConnection::open({url}); }), ETIMEDOUT);
  // A generous bound: it tells the lowered limit from the far longer time a system may go on
  // retrying a connection, without depending on exact timing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  for (const int filler : fillers) ::close(filler);
  ::close(listener);
}

TEST_F(HttpConnectionTest, RefusedConnectionIsAnIoError) {
  std::string url;
  {
    // The server lives just long enough to be given a port. After the block nothing listens there,
    // so the system refuses the connection instead of letting it wait.
    HttpServer gone(dir_.path());
    url = gone.url() + "file.txt";
  }
  EXPECT_THROW((void)HttpConnection::open({url}), platform::IoError);
}

// Adds certificate files to the base fixture. The inherited server_ stays a plain http server,
// which the redirection test uses as its insecure target.
class TlsConnectionTest : public HttpConnectionTest {
 protected:
  // The base class is constructed first, so dir_ already exists when the certificates are written
  // into it.
  TlsConnectionTest() : certificates_(test_support::makeTlsCertificates(dir_.path())) {}

  test_support::TlsCertificates certificates_;
};

// One request succeeds, and the three after it each spoil one condition: the added authority, the
// server's certificate, or the host name.
TEST_F(TlsConnectionTest, PeerAndHostAreVerifiedAndAnAddedAuthorityIsTrusted) {
  HttpServer trusted(dir_.path(),
                     HttpServer::Tls{certificates_.serverCertificate, certificates_.serverKey});
  HttpServer selfSigned(dir_.path(), HttpServer::Tls{certificates_.selfSignedCertificate,
                                                     certificates_.selfSignedKey});
  const std::string ca = certificates_.caCertificate.string();
  // Builds the URL with the name localhost, which the server certificate covers. The server's own
  // url() uses the numeric address, and the last check needs exactly that mismatch.
  const auto localhost = [](const HttpServer& server) {
    return "https://localhost:" + std::to_string(server.port()) + "/file.txt";
  };

  // The fourth field of the request is the file of the extra authority; method and headers are
  // spelled out just to reach it.
  auto connection = HttpConnection::open({localhost(trusted), "GET", {}, ca});
  EXPECT_EQ(connection->status(), 200);
  EXPECT_EQ(readAll(*connection), "0123456789");

  // Same server and URL as the success above, without the extra authority. So it was the added
  // file that made the first request pass, not the machine's own store.
  EXPECT_THROW((void)HttpConnection::open({localhost(trusted)}), platform::IoError)
      << "an authority no system trusts";
  // The extra authority is given here, yet it did not sign this certificate: adding one must not
  // switch verification off.
  EXPECT_THROW((void)HttpConnection::open({localhost(selfSigned), "GET", {}, ca}),
               platform::IoError)
      << "a self-signed server";
  EXPECT_THROW((void)HttpConnection::open({trusted.url() + "file.txt", "GET", {}, ca}),
               platform::IoError)
      << "a host name the certificate does not name";
}

TEST_F(TlsConnectionTest, HttpsToHttpRedirectionNeverCarriesCredentials) {
  HttpServer secure(dir_.path(),
                    HttpServer::Tls{certificates_.serverCertificate, certificates_.serverKey});
  const std::string start = "https://localhost:" + std::to_string(secure.port()) + "/start";
  const std::string target = "http://localhost:" + std::to_string(server_.port()) + "/file.txt";
  // Just /start is redirected; for other targets nullopt lets the server answer from the
  // directory. The lambda refers to target, which has to outlive the requests.
  secure.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target == "/start") return Reply{301, {{"Location", target}}, ""};
    return std::nullopt;
  });
  // Pass-on-redirection is true, so a missing header at the target is due to the step down to http
  // and not to this flag.
  const util::Authentication auth =
      util::Authentication::apply("alice", "s3cret", false, std::nullopt, false, true);
  // An automatic entry for the very host the redirection leads to. It checks a second way
  // credentials could reach the plain request: being looked up anew for the target.
  const credentials::DirectCredentials autoEntry({.host = "localhost",
                                                  .username = "bob",
                                                  .password = credentials::Password("pw"),
                                                  .optional = false});
  // The builder is const and used twice below: first as it stands, then through a with-call that
  // yields a builder with one setting changed.
  const ConnectionBuilder builder = ConnectionBuilder::apply(start)
                                        .withExtraCaFileOpt(certificates_.caCertificate.string())
                                        .withAuthentication(auth)
                                        .withAutoCredentials({autoEntry});

  EXPECT_EQ(builder.connection()->status(), 301) << "not followed by default";
  // The redirection was reported and not tried: the plain server saw no request at all.
  EXPECT_TRUE(server_.exchanges().empty());

  auto connection = builder.withFollowHttpsToHttpRedirections(true).connection();
  EXPECT_EQ(connection->status(), 200);
  ASSERT_EQ(server_.exchanges().size(), 1u);
  EXPECT_EQ(server_.exchanges()[0].header("Authorization"), std::nullopt);
  // The secure server's log covers both connections; entry 0 is /start of the first one. Its
  // header proves that the credentials were in force before the redirection dropped them.
  EXPECT_TRUE(secure.exchanges()[0].header("Authorization").has_value());
}

// The same host's upgrade to https keeps what was marked to pass on redirections; another
// port of the host is another origin and gets nothing.
TEST_F(TlsConnectionTest, HttpToHttpsUpgradeOfTheSameHostKeepsCredentialsPassedOn) {
  // Answers http and https on one port, so the redirected URL can differ from the first in its
  // scheme alone.
  HttpServer both(dir_.path(), HttpServer::Tls{certificates_.serverCertificate,
                                               certificates_.serverKey, /*plainToo=*/true});
  HttpServer secure(dir_.path(),
                    HttpServer::Tls{certificates_.serverCertificate, certificates_.serverKey});
  const auto localhost = [](std::string_view scheme, const HttpServer& server,
                            std::string_view path) {
    return std::string(scheme) + "://localhost:" + std::to_string(server.port()) +
           std::string(path);
  };
  const std::string alice = "Basic " + platform::base64Encode("alice:s3cret");
  // One row of the table. The first two flags choose the target and the marking, httpsOnly limits
  // where credentials may go, and upgraded is the Authorization value expected after the
  // redirection, nullopt meaning no such header.
  struct Case {
    const char* name;
    bool samePort;
    bool passOnRedirect;
    bool httpsOnly;
    std::optional<std::string> upgraded;
  };
  const Case cases[] = {
      {"same port, passed on", true, true, false, alice},
      {"same port, passed on, https only", true, true, true, alice},
      {"same port, not passed on", true, false, false, std::nullopt},
      {"another port, passed on", false, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both servers live through all rows, so their logs are emptied here; otherwise the counts
    // below would include requests of earlier rows.
    both.clearRequests();
    secure.clearRequests();
    const std::string target = c.samePort ? localhost("https", both, "/file.txt")
                                          : localhost("https", secure, "/file.txt");
    // Replaces the handler of the previous row, whose reference to that row's target is no longer
    // valid.
    both.setHandler([&](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
      if (exchange.target == "/start") return Reply{301, {{"Location", target}}, ""};
      return std::nullopt;
    });
    const util::Authentication auth = util::Authentication::apply(
        "alice", "s3cret", false, std::nullopt, c.httpsOnly, c.passOnRedirect);
    auto connection = ConnectionBuilder::apply(localhost("http", both, "/start"))
                          .withExtraCaFileOpt(certificates_.caCertificate.string())
                          .withFollowHttpToHttpsRedirections(true)
                          .withAuthentication(auth)
                          .connection();
    EXPECT_EQ(connection->status(), 200);
    EXPECT_EQ(readAll(*connection), "0123456789");
    const std::vector<HttpServer::Exchange> started = both.exchanges();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front().target, "/start");
    // Https-only credentials are held back from the first, plain request. In the second row /start
    // therefore arrives without the header, while /file.txt over https carries Alice's.
    EXPECT_EQ(started.front().header("Authorization"),
              c.httpsOnly ? std::nullopt : std::optional(alice));
    // On the same port one log holds both requests, /start and then /file.txt, so the first entry
    // is skipped. With another port the second request is alone in the other server's log.
    const std::vector<HttpServer::Exchange> upgraded =
        c.samePort ? std::vector(started.begin() + 1, started.end()) : secure.exchanges();
    ASSERT_EQ(upgraded.size(), 1u);
    EXPECT_EQ(upgraded[0].target, "/file.txt");
    EXPECT_EQ(upgraded[0].header("Authorization"), c.upgraded);
  }
}

// Base fixture with a second server set as http proxy through the properties. It gives one fixed
// body for every request, so the body tells which server answered.
class ProxyTest : public HttpConnectionTest {
 protected:
  ProxyTest() {
    proxy_.setHandler([](const HttpServer::Exchange&) -> std::optional<Reply> {
      return Reply{200, {}, "via proxy"};
    });
  }

  std::string fileUrl() const { return server_.url() + "file.txt"; }

  // Declared before the properties because port_ is initialized from its port. In reverse order
  // the properties are taken back first, so they do not name a proxy that is already gone.
  HttpServer proxy_{dir_.path()};
  ScopedProperty host_{"http.proxyHost", "127.0.0.1"};
  ScopedProperty port_{"http.proxyPort", std::to_string(proxy_.port())};
};

TEST_F(ProxyTest, ProxyNamedByThePropertiesReceivesTheRequest) {
  auto connection = HttpConnection::open({fileUrl()});
  EXPECT_EQ(readAll(*connection), "via proxy");
  ASSERT_EQ(proxy_.exchanges().size(), 1u);
  // A client sends a proxy the whole URL as request target; a direct request would show the path,
  // /file.txt.
  EXPECT_EQ(proxy_.exchanges()[0].target, fileUrl());
  EXPECT_EQ(proxy_.exchanges()[0].header("Proxy-Authorization"), std::nullopt);
  EXPECT_TRUE(server_.exchanges().empty());
}

TEST_F(ProxyTest, ProxyCredentialsComeFromTheAuthenticatorAndGoToTheProxyOnly) {
  // The authenticator is shared by the process. The endpoint has to name the proxy's host and port
  // as the properties do; the second endpoint stays empty.
  proxy::DefaultAuthenticator::set(std::make_shared<proxy::ProxyAuthenticator>(
      proxy::ProxyAuthenticator::Endpoint{"http", "127.0.0.1", std::to_string(proxy_.port()),
                                          "puser", "ppw"},
      proxy::ProxyAuthenticator::Endpoint{}));
  auto connection = HttpConnection::open({fileUrl()});
  // Taken back before the first ASSERT, which could leave the test early and let the credentials
  // reach later tests. The request has been sent by now, so reading the body does not need them.
  proxy::DefaultAuthenticator::set(nullptr);
  EXPECT_EQ(readAll(*connection), "via proxy");
  ASSERT_EQ(proxy_.exchanges().size(), 1u);
  EXPECT_EQ(proxy_.exchanges()[0].header("Proxy-Authorization"),
            "Basic " + platform::base64Encode("puser:ppw"));
  // The origin server's header must stay empty: the proxy's password belongs in
  // Proxy-Authorization alone.
  EXPECT_EQ(proxy_.exchanges()[0].header("Authorization"), std::nullopt);
}

TEST_F(ProxyTest, NonProxyHostsGoDirect) {
  // The server's host is 127.0.0.1. The patterns cover an exact name, a list divided by "|" whose
  // second entry ends in a wildcard, and a leading wildcard.
  for (const char* patterns : {"127.0.0.1", "example.org|127.0.*", "*.0.0.1"}) {
    SCOPED_TRACE(patterns);
    server_.clearRequests();
    proxy_.clearRequests();
    ScopedProperty exceptions("http.nonProxyHosts", patterns);
    auto connection = HttpConnection::open({fileUrl()});
    EXPECT_EQ(readAll(*connection), "0123456789");
    EXPECT_TRUE(proxy_.exchanges().empty());
    EXPECT_EQ(server_.exchanges().size(), 1u);
  }
}

// Uses the base fixture, so no proxy properties are set and the environment is the sole hint at a
// proxy.
TEST_F(HttpConnectionTest, EnvironmentProxyAloneIsNotUsed) {
  HttpServer proxy(dir_.path());
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  test_support::ScopedEnvironmentVariable lower("http_proxy", proxyUrl);
  test_support::ScopedEnvironmentVariable upper("HTTP_PROXY", proxyUrl);
  auto connection = HttpConnection::open({server_.url() + "file.txt"});
  EXPECT_EQ(readAll(*connection), "0123456789");
  // This proxy serves the same directory and could return the same body, so the logs decide which
  // server was asked.
  EXPECT_TRUE(proxy.exchanges().empty());
  EXPECT_EQ(server_.exchanges().size(), 1u);
}

// Requests made one after the other on one thread each carry only their own settings,
// whatever the one before asked for or how it ended.
TEST_F(HttpConnectionTest, ConsecutiveRequestsOfOneThreadCarryOnlyTheirOwnSettings) {
  std::ofstream(dir_.path() / "other.txt") << "abc";
  server_.setHandler([](const HttpServer::Exchange& exchange) -> std::optional<Reply> {
    // Announces a body and closes the connection partway through it, so that one step ends in a
    // failed read.
    if (exchange.target == "/cut") {
      return Reply{200, {}, std::string(1000, 'x'), Reply::Fault::kCloseMidBody};
    }
    return std::nullopt;
  });
  struct Step {
    HttpRequest request;
    // The body read whole, or nothing when reading it must fail.
    std::optional<std::string> body;
    bool readBody = true;
  };
  const std::string url = server_.url();
  // The order matters: each unusual request is followed by one without its settings. A HEAD with a
  // header precedes a bare GET, the cut body precedes a normal one, and an unread connection
  // precedes the last step. Anything left over would show in the follower.
  const std::vector<Step> steps = {
      {{url + "file.txt", "HEAD", {{"X-First", "1"}}}, ""},
      {{url + "file.txt"}, "0123456789"},
      {{url + "cut"}, std::nullopt},
      {{url + "other.txt", "GET", {{"Accept", "text/plain"}}}, "abc"},
      {{url + "file.txt"}, "0123456789", false},  // closed unread
      {{url + "other.txt"}, "abc"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    auto connection = HttpConnection::open(step.request);
    EXPECT_EQ(connection->status(), 200);
    // Leaves the iteration with the body unread, so the connection is destroyed in the middle of
    // its answer.
    if (!step.readBody) continue;
    if (step.body) {
      EXPECT_EQ(readAll(*connection), *step.body);
    } else {
      // A connection closed too early gives EIO, in contrast to the ETIMEDOUT of a stalled one.
      EXPECT_EQ(ioErrorOf([&] { (void)readAll(*connection); }), EIO);
    }
  }
  const std::vector<HttpServer::Exchange> seen = server_.exchanges();
  ASSERT_EQ(seen.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].method, steps[i].request.method);
    // X-First belongs to step 0 alone; seeing it at index 1 would mean that the header outlived
    // its request.
    EXPECT_EQ(seen[i].header("X-First").has_value(), i == 0);
    // The client's own Accept is never sent; an asked-for one is.
    EXPECT_EQ(seen[i].header("Accept"),
              i == 3 ? std::optional<std::string>("text/plain") : std::nullopt);
  }
}

// Reads run in another order than the opens, so an answer mixed up between connections would show
// as a wrong body. A missing file is reported as status 404 and raises nothing.
TEST_F(HttpConnectionTest, ConnectionsOpenAtOnceOnOneThreadEachReadTheirOwnAnswer) {
  std::ofstream(dir_.path() / "other.txt") << "abc";
  auto first = HttpConnection::open({server_.url() + "file.txt"});
  auto second = HttpConnection::open({server_.url() + "other.txt"});
  auto third = HttpConnection::open({server_.url() + "missing.txt"});
  EXPECT_EQ(third->status(), 404);
  EXPECT_EQ(readAll(*second), "abc");
  // Closing one connection while another is unread must not disturb the open one, nor the one
  // opened next.
  second.reset();
  // Opened while the first is still open, after the second was given back.
  auto fourth = HttpConnection::open({server_.url() + "other.txt"});
  EXPECT_EQ(readAll(*first), "0123456789");
  EXPECT_EQ(readAll(*fourth), "abc");
}

TEST_F(HttpConnectionTest, BodiesOfManySocketReadsArriveWholeInEveryReadSize) {
  // Larger than what one read from the socket takes, and not a multiple of any read size.
  std::string body;
  // The shift binds tighter than the comparison, so the loop runs up to 3 * 1048576 = 3145728
  // bytes.
  for (std::size_t i = 0; body.size() < std::size_t{3} << 20; ++i) {
    // The product alone would repeat every 256 bytes; i / 251 shifts the pattern by one every 251
    // bytes. Byte 1 is 7919 & 0xff = 239. A block lost, doubled or misplaced therefore changes the
    // content and not merely the length.
    body += static_cast<char>((i * 7919 + i / 251) & 0xff);
  }
  // Brings the size to 3145731 bytes: three more than full 1 MiB reads cover, and 2307 more than
  // 768 reads of 4093.
  body += "end";
  std::ofstream(dir_.path() / "big.bin", std::ios::binary) << body;
  for (const std::size_t readSize : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20,
                                     std::size_t{8} << 20}) {
    SCOPED_TRACE(readSize);
    auto connection = HttpConnection::open({server_.url() + "big.bin"});
    ASSERT_EQ(connection->status(), 200);
    std::string read;
    std::vector<char> buffer(readSize);
    // A result of zero marks the end of the body. A read may return less than asked for, so just n
    // bytes of the buffer are taken.
    while (const std::size_t n = connection->read(buffer.data(), buffer.size())) {
      ASSERT_LE(n, readSize);
      read.append(buffer.data(), n);
      // Stops the one-byte pass after 65536 calls instead of over three million; that pass is then
      // compared with the start of the body alone.
      if (readSize == 1 && read.size() == std::size_t{1} << 16) break;
    }
    if (readSize == 1) {
      EXPECT_EQ(read, body.substr(0, read.size()));
    } else {
      EXPECT_EQ(read.size(), body.size());
      // Compared as a bool, because EXPECT_EQ would print both strings of several megabytes on a
      // mismatch.
      EXPECT_TRUE(read == body);
    }
  }
}

// Over a server that keeps its connections open, a finished connection's socket carries
// the next request to that server, whichever thread makes it, and that request carries
// only its own settings.
TEST_F(HttpConnectionTest, AFinishedConnectionsSocketServesTheNextRequestOfAnyThread) {
  server_.setKeepAlive(true);
  struct Step {
    HttpRequest request;
    std::string body;
  };
  const std::string url = server_.url();
  // The last step ends in 404 with an empty body, and the first is a HEAD without one, so reuse is
  // also tried after an answer that has no content.
  const std::vector<Step> steps = {
      {{url + "file.txt", "HEAD", {{"X-First", "1"}}}, ""},
      {{url + "file.txt"}, "0123456789"},
      {{url + "file.txt", "GET", {{"Accept", "text/plain"}}}, "0123456789"},
      {{url + "missing.txt"}, ""},
  };
  for (const Step& step : steps) {
    // Each on a thread of its own, begun once the one before has ended.
    std::thread([&] {
      // The connection is destroyed at the end of the lambda, before join returns, so its socket
      // is idle when the next thread starts.
      auto connection = HttpConnection::open(step.request);
      EXPECT_EQ(connection->status(), step.request.url.ends_with("missing.txt") ? 404 : 200);
      EXPECT_EQ(readAll(*connection), step.body);
    }).join();
  }
  // Four requests from four threads over one accepted connection: the idle socket is not tied to
  // the thread that opened it.
  EXPECT_EQ(server_.acceptedConnections(), 1);
  const std::vector<HttpServer::Exchange> seen = server_.exchanges();
  ASSERT_EQ(seen.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].method, steps[i].request.method);
    EXPECT_EQ(seen[i].header("X-First").has_value(), i == 0);
    EXPECT_EQ(seen[i].header("Accept"),
              i == 2 ? std::optional<std::string>("text/plain") : std::nullopt);
  }
}

// Connections open at once each have a socket of their own; once they are finished, later
// requests take those sockets up again instead of connecting anew.
TEST_F(HttpConnectionTest, ConnectionsOpenAtOnceEachHaveTheirOwnSocketAndKeepItForLaterOnes) {
  server_.setKeepAlive(true);
  std::ofstream(dir_.path() / "other.txt") << "abc";
  {
    // Both are open together, so the second cannot borrow the first one's socket and has to
    // connect itself. Reading both bodies to the end leaves the sockets fit for reuse.
    auto first = HttpConnection::open({server_.url() + "file.txt"});
    auto second = HttpConnection::open({server_.url() + "other.txt"});
    EXPECT_EQ(readAll(*second), "abc");
    EXPECT_EQ(readAll(*first), "0123456789");
  }
  EXPECT_EQ(server_.acceptedConnections(), 2);
  // One after the other, each on a thread of its own: each finds a socket idle.
  for (const auto& [name, body] : {std::pair<std::string, std::string>{"other.txt", "abc"},
                                   {"file.txt", "0123456789"}}) {
    std::thread([&] {
      auto connection = HttpConnection::open({server_.url() + name});
      EXPECT_EQ(readAll(*connection), body);
    }).join();
  }
  // Still two: the later requests added to the request count below, 2 + 2 = 4, and not to the
  // connections.
  EXPECT_EQ(server_.acceptedConnections(), 2);
  EXPECT_EQ(server_.requests().size(), 4u);
}

}  // namespace
}  // namespace darezeva::cache
