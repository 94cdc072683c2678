#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "repo" / "org" / "lib" / "1.0");
    fs::create_directories(dir_.path() / "repo" / "org" / "lib" / "2.0");
    writeFile(dir_.path() / "repo" / "org" / "lib" / "maven-metadata.xml", "<metadata/>");
    writeFile(dir_.path() / "secret", "outside");
  }

  ScopedTempDir dir_;
};

TEST_F(HttpServerTest, AnswersFilesFoldersAndErrors) {
  HttpServer server(dir_.path() / "repo");
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");

  struct Case {
    std::string target;
    int status;
    std::string body;  // checked when not empty
  };
  const std::vector<Case> cases = {
      {"/org/lib/maven-metadata.xml", 200, "<metadata/>"},
      {"/org/lib/maven%2Dmetadata.xml?x=1", 200, "<metadata/>"},
      {"/org/lib/", 200,
       "<html><body>\n<a href=\"../\">../</a>\n<a href=\"1.0/\">1.0/</a>\n"
       "<a href=\"2.0/\">2.0/</a>\n<a href=\"maven-metadata.xml\">maven-metadata.xml</a>\n"
       "</body></html>\n"},
      {"/org/lib", 301, ""},
      {"/org/lib/missing.jar", 404, ""},
      {"/org/lib/maven-metadata.xml/", 404, ""},
      {"/../secret", 400, ""},
      {"/org/%2e%2e/../../secret", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse response = httpGet(server.port(), c.target);
    EXPECT_EQ(response.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
  }
  EXPECT_EQ(httpGet(server.port(), "/org/lib").headers.at("location"), "/org/lib/");

  std::vector<HttpServer::Request> expected;
  for (const Case& c : cases) expected.push_back({"GET", c.target});
  expected.push_back({"GET", "/org/lib"});
  EXPECT_EQ(server.requests(), expected);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpServerTest, AnIdleConnectionDoesNotHoldUpOthers) {
  HttpServer server(dir_.path() / "repo");
  // A client that connects and sends nothing, kept open across the second request.
  const int idle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(idle, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(httpGet(server.port(), "/org/lib/maven-metadata.xml").body, "<metadata/>");
  // Closing the idle client lets the server's destructor finish its connection.
  ::close(idle);
}

// A client socket connected to the server at `port`, whose reads give up after ten
// seconds (a server that fails to answer fails the test instead of hanging it).
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fd;
  const timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendText(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// One answer read from `fd` up to the end of the body its Content-Length announces (none
// for the answer to a HEAD request) or up to the end of the stream, the bytes after it
// staying in `rest`: the head and the body.
std::pair<std::string, std::string> readAnswer(int fd, std::string& rest, bool toHead = false) {
  std::string raw = std::move(rest);
  rest.clear();
  char buffer[4096];
  const auto receive = [&] {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) raw.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
  };
  while (raw.find("\r\n\r\n") == std::string::npos && receive()) {
  }
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  const std::string head = raw.substr(0, end + 4);
  const std::size_t field = head.find("Content-Length: ");
  const std::size_t length =
      toHead || field == std::string::npos ? 0 : std::stoul(head.substr(field + 16));
  while (raw.size() < end + 4 + length && receive()) {
  }
  rest = raw.size() > end + 4 + length ? raw.substr(end + 4 + length) : "";
  return {head, raw.substr(end + 4, length)};
}

// Whether the peer closed `fd`: a read that finds the end of the stream.
bool closedByPeer(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

TEST_F(HttpServerTest, AKeptConnectionServesRequestsInTurnUntilTheClientAsksToClose) {
  HttpServer server(dir_.path() / "repo");
  server.setKeepAlive(true);
  const int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  const std::string host = "Host: 127.0.0.1\r\n";
  // Two requests sent at once, then a third that asks to close.
  sendText(fd, "GET /org/lib/maven-metadata.xml HTTP/1.1\r\n" + host + "\r\n" +
                   "HEAD /org/lib/maven-metadata.xml HTTP/1.1\r\n" + host + "\r\n");
  std::string rest;
  const auto [firstHead, firstBody] = readAnswer(fd, rest);
  EXPECT_TRUE(firstHead.starts_with("HTTP/1.1 200 ")) << firstHead;
  EXPECT_EQ(firstHead.find("Connection: close"), std::string::npos) << firstHead;
  EXPECT_EQ(firstBody, "<metadata/>");
  // A HEAD answer announces the length but sends no body.
  const auto [secondHead, secondBody] = readAnswer(fd, rest, true);
  EXPECT_TRUE(secondHead.starts_with("HTTP/1.1 200 ")) << secondHead;
  EXPECT_NE(secondHead.find("Content-Length: 11\r\n"), std::string::npos) << secondHead;
  EXPECT_EQ(secondBody, "");
  EXPECT_EQ(rest, "");
  sendText(fd, "GET /org/lib/missing.jar HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  const auto [thirdHead, thirdBody] = readAnswer(fd, rest);
  EXPECT_TRUE(thirdHead.starts_with("HTTP/1.1 404 ")) << thirdHead;
  EXPECT_NE(thirdHead.find("Connection: close"), std::string::npos) << thirdHead;
  EXPECT_TRUE(closedByPeer(fd));
  ::close(fd);
  EXPECT_EQ(server.acceptedConnections(), 1);
  const std::vector<HttpServer::Request> expected = {{"GET", "/org/lib/maven-metadata.xml"},
                                                     {"HEAD", "/org/lib/maven-metadata.xml"},
                                                     {"GET", "/org/lib/missing.jar"}};
  EXPECT_EQ(server.requests(), expected);
}

// Without keep-alive every answer closes its connection; with it a fault (here a body cut
// in the middle) or a request of HTTP/1.0 still does.
TEST_F(HttpServerTest, ConnectionsCloseAfterOneAnswerUnlessKept) {
  struct Case {
    const char* name;
    bool keepAlive;
    std::string requestLine;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"closing server", false, "GET /org/lib/maven-metadata.xml HTTP/1.1", true},
      {"kept", true, "GET /org/lib/maven-metadata.xml HTTP/1.1", false},
      {"kept, HTTP/1.0", true, "GET /org/lib/maven-metadata.xml HTTP/1.0", true},
      {"kept, fault", true, "GET /cut HTTP/1.1", true},
      {"kept, other method", true, "DELETE /org/lib/maven-metadata.xml HTTP/1.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(dir_.path() / "repo");
    server.setHandler([](const HttpServer::Exchange& e) -> std::optional<HttpServer::Reply> {
      if (e.target != "/cut") return std::nullopt;
      return HttpServer::Reply{200, {}, "0123456789", HttpServer::Reply::Fault::kCloseMidBody};
    });
    server.setKeepAlive(c.keepAlive);
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    sendText(fd, c.requestLine + "\r\nHost: 127.0.0.1\r\n\r\n");
    std::string rest;
    const auto [head, body] = readAnswer(fd, rest);
    EXPECT_EQ(head.find("Connection: close") != std::string::npos, c.closed) << head;
    if (c.closed) {
      EXPECT_TRUE(closedByPeer(fd));
    } else {
      // Still served: the next request on the same connection is answered.
      sendText(fd, c.requestLine + "\r\nHost: 127.0.0.1\r\n\r\n");
      EXPECT_EQ(readAnswer(fd, rest).second, "<metadata/>");
    }
    ::close(fd);
    EXPECT_EQ(server.acceptedConnections(), 1);
  }
}

// A kept connection the client leaves open does not hold up the server's stop.
TEST_F(HttpServerTest, AServerStopsWithAKeptConnectionLeftOpen) {
  std::optional<HttpServer> server(std::in_place, dir_.path() / "repo");
  server->setKeepAlive(true);
  const int fd = connectTo(server->port());
  ASSERT_GE(fd, 0);
  sendText(fd, "GET /org/lib/maven-metadata.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string rest;
  EXPECT_EQ(readAnswer(fd, rest).second, "<metadata/>");
  server.reset();
  EXPECT_TRUE(closedByPeer(fd));
  ::close(fd);
}

}  // namespace
}  // namespace test_support
