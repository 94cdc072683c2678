/*
 * Drives the proxy over real loopback sockets, with a file-serving HttpServer as the origin and
 * httpGet as the client. Passing a full URL as httpGet's target produces the absolute form a proxy
 * expects. Both ends are checked: the proxy's answers and counter, and the origin's request log.
 */
#include "tests/support/forward_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

TEST(ForwardProxy, ForwardsAbsoluteRequestsToLoopbackServers) {
  ScopedTempDir dir;
  writeFile(dir.path() / "file.txt", "from the origin");
  HttpServer origin(dir.path());
  ForwardProxy proxy;
  const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());

  const HttpResponse found = httpGet(proxy.port(), base + "/file.txt");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "from the origin");
  // A 404 from the origin is still a forwarded answer, so it counts towards the 2 below.
  EXPECT_EQ(httpGet(proxy.port(), base + "/missing").status, 404);
  EXPECT_EQ(proxy.forwarded(), 2u);
  ASSERT_EQ(origin.requests().size(), 2u);
  EXPECT_EQ(origin.requests()[0].target, "/file.txt");

  // One target lacks the absolute form and the other names another host; both are refused before
  // any fetch, so the count stays at 2.
  EXPECT_EQ(httpGet(proxy.port(), "/file.txt").status, 502);
  EXPECT_EQ(httpGet(proxy.port(), "http://example.com:80/file.txt").status, 502);
  EXPECT_EQ(proxy.forwarded(), 2u);
}

TEST(ForwardProxy, AsksForItsCredentials) {
  ScopedTempDir dir;
  writeFile(dir.path() / "file.txt", "x");
  HttpServer origin(dir.path());
  ForwardProxy proxy(ForwardProxy::Credentials{"alice", "s3cret"});
  const HttpResponse refused =
      httpGet(proxy.port(), "http://127.0.0.1:" + std::to_string(origin.port()) + "/file.txt");
  EXPECT_EQ(refused.status, 407);
  // httpGet stores field names in lower case.
  EXPECT_EQ(refused.headers.at("proxy-authenticate"), "Basic realm=\"test proxy\"");
  EXPECT_EQ(proxy.forwarded(), 0u);
  EXPECT_TRUE(origin.requests().empty());
}

}  // namespace
}  // namespace test_support
