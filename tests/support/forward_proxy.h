// A forward HTTP proxy on the loopback interface for tests: it takes requests in the
// absolute form ("GET http://127.0.0.1:<port>/path HTTP/1.1") and fetches them from the
// loopback server they name, answering with that server's status and body.
//
// With credentials it asks for them first: a request without the matching
// "Proxy-Authorization: Basic ..." gets 407 with "Proxy-Authenticate: Basic". A request
// for another host than 127.0.0.1, or not in the absolute form, gets 502. Every request
// is logged with its header fields (the underlying HttpServer's log).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace test_support {

class ForwardProxy {
 public:
  // The user and password the proxy demands, or none to forward every request.
  struct Credentials {
    std::string user;
    std::string password;
  };

  // Starts listening on 127.0.0.1 at a port the system chooses. Raises what HttpServer
  // raises.
  explicit ForwardProxy(std::optional<Credentials> credentials = std::nullopt);

  [[nodiscard]] std::uint16_t port() const noexcept { return server_.port(); }
  // The requests received so far with their header fields, in order. Thread-safe.
  [[nodiscard]] std::vector<HttpServer::Exchange> exchanges() const { return server_.exchanges(); }
  // The number of requests forwarded to their server so far. Thread-safe.
  [[nodiscard]] std::size_t forwarded() const;

 private:
  std::optional<HttpServer::Reply> handle(const HttpServer::Exchange& exchange);

  std::optional<std::string> expectedAuthorization_;
  mutable std::mutex lock_;
  std::size_t forwarded_ = 0;
  // Last: its threads call handle, so it stops before the rest goes.
  HttpServer server_;
};

}  // namespace test_support
