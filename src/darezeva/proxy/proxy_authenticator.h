// The process-wide answer to the HTTP client's requests for proxy credentials.
//
// The authenticator holds the proxy's protocol, host, port, user and password, once for
// HTTP and once for HTTPS, as the proxy properties were when it was installed, and
// answers only a request that comes from a proxy: an origin server's challenge never
// receives the proxy's password, whatever its protocol, host and port.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace darezeva::proxy {

// Who asks for credentials: a proxy between the client and the server, or the server.
enum class RequestorType { kProxy, kServer };

// A user name and password; prints its password as "****".
struct PasswordAuthentication {
  std::string user;
  std::string password;

  // "PasswordAuthentication(user, ****)".
  std::string toString() const { return "PasswordAuthentication(" + user + ", ****)"; }
  friend bool operator==(const PasswordAuthentication&, const PasswordAuthentication&) = default;
};

// Immutable; may be asked from any thread.
class ProxyAuthenticator {
 public:
  // One protocol's proxy: each value as the property held it, absent when unset.
  struct Endpoint {
    std::optional<std::string> protocol;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
  };

  // `debug`, when given, receives one line per request (never a password) and must
  // outlive the authenticator.
  ProxyAuthenticator(Endpoint http, Endpoint https, std::ostream* debug = nullptr)
      : http_(std::move(http)), https_(std::move(https)), debug_(debug) {}

  const Endpoint& http() const noexcept { return http_; }
  const Endpoint& https() const noexcept { return https_; }

  // The credentials for a proxy request: the HTTP user and password when `protocol`,
  // `host` and the port's decimal text equal the HTTP values exactly and an HTTP user is
  // held (an absent password answers as the empty text), else the same for HTTPS, else
  // nothing. A server's request gets nothing.
  [[nodiscard]] std::optional<PasswordAuthentication> getPasswordAuthentication(
      RequestorType requestor, std::string_view protocol, std::string_view host, int port) const;

 private:
  Endpoint http_;
  Endpoint https_;
  std::ostream* debug_;
};

// The slot of the process-wide proxy authenticator that the HTTP client asks.
class DefaultAuthenticator {
 public:
  DefaultAuthenticator() = delete;
  // Replaces the installed authenticator (nullptr removes it). Thread-safe.
  static void set(std::shared_ptr<const ProxyAuthenticator> authenticator);
  // The installed authenticator, or nullptr. Thread-safe.
  [[nodiscard]] static std::shared_ptr<const ProxyAuthenticator> get();
};

}  // namespace darezeva::proxy
