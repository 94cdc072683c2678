#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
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

}  // namespace
}  // namespace test_support
