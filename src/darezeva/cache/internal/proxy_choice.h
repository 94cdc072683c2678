// The proxy of one request, chosen from the proxy system properties alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class SystemProperties;
}

namespace darezeva::cache::internal {

struct ProxyChoice {
  // "http://host:port", the form the client takes.
  std::string address;
  std::string host;
  std::int32_t port = 0;
  // The protocol the proxy properties name ("http.proxyProtocol"), "http" when unset.
  std::string protocol;
};

// The proxy for a request of `scheme` ("http" or "https") to `host`: "<scheme>.proxyHost"
// and "<scheme>.proxyPort" (80 for http, 443 for https when the port is missing or not a
// port number), unless "http.nonProxyHosts" names the host. Nothing for other schemes or
// when no proxy host is set.
[[nodiscard]] std::optional<ProxyChoice> proxyFor(const platform::SystemProperties& properties,
                                                  std::string_view scheme, std::string_view host);

// Whether `host` matches one of the "|"-separated `patterns`; a pattern may start or end
// with "*" (any text there); letter case is ignored; blanks around a pattern are dropped.
[[nodiscard]] bool nonProxyHostMatches(std::string_view patterns, std::string_view host);

}  // namespace darezeva::cache::internal
