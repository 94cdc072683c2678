/*
 * Turns an HttpServer into a forward proxy by installing a handler that answers each request it is
 * given, so the server's own file serving is not reached. The handler checks the credentials,
 * takes the port and path out of the absolute target, and fetches them with httpGet on the
 * connection's thread. The expected header value is set before the handler is installed and not
 * changed later, so lock_ guards the counter alone.
 */
#include "tests/support/forward_proxy.h"

#include <openssl/evp.h>

#include <charconv>
#include <filesystem>
#include <string_view>

namespace test_support {
namespace {

std::string base64(std::string_view text) {
  // EVP_EncodeBlock writes four characters per started group of three bytes and then a NUL: 10
  // bytes give 4 * (12 / 3) + 1 = 17. The resize below drops the NUL.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

HttpServer::Reply badGateway() { return HttpServer::Reply{502, {}, "bad gateway"}; }

}  // namespace

ForwardProxy::ForwardProxy(std::optional<Credentials> credentials)
    : server_(std::filesystem::temp_directory_path()) {
  if (credentials) {
    expectedAuthorization_ = "Basic " + base64(credentials->user + ":" + credentials->password);
  }
  server_.setHandler([this](const HttpServer::Exchange& exchange) { return handle(exchange); });
}

std::size_t ForwardProxy::forwarded() const {
  std::lock_guard<std::mutex> guard(lock_);
  return forwarded_;
}

std::optional<HttpServer::Reply> ForwardProxy::handle(const HttpServer::Exchange& exchange) {
  // A missing field is an empty optional, which differs from the expected value and so gets 407
  // too.
  if (expectedAuthorization_ && exchange.header("Proxy-Authorization") != expectedAuthorization_) {
    return HttpServer::Reply{
        407, {{"Proxy-Authenticate", "Basic realm=\"test proxy\""}}, "proxy credentials wanted"};
  }
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  const std::string_view target = exchange.target;
  if (exchange.method != "GET" || !target.starts_with(kPrefix)) return badGateway();
  const std::string_view rest = target.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return badGateway();
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + slash, port);
  // Refuses an empty port, one above 65535, and one with other characters before the slash, such
  // as "80x".
  if (ec != std::errc() || end != rest.data() + slash) return badGateway();
  HttpResponse response;
  try {
    response = httpGet(port, rest.substr(slash));
  } catch (const std::runtime_error&) {
    return badGateway();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++forwarded_;
  }
  // The origin's header fields are not passed on; the status and body are.
  return HttpServer::Reply{response.status, {}, std::move(response.body)};
}

}  // namespace test_support
