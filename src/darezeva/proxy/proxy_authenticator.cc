/*
 * Answers a proxy's credential request from two stored endpoints, HTTP before HTTPS, and keeps the
 * installed authenticator in one atomic slot that setters replace whole while readers hold their
 * own reference.
 */
#include "darezeva/proxy/proxy_authenticator.h"

#include <atomic>

namespace darezeva::proxy {
namespace {

std::atomic<std::shared_ptr<const ProxyAuthenticator>>& slot() {
  // Never destroyed: download threads may ask while the process exits.
  static auto* const s = new std::atomic<std::shared_ptr<const ProxyAuthenticator>>();
  return *s;
}

std::optional<PasswordAuthentication> answer(const ProxyAuthenticator::Endpoint& e,
                                             std::string_view protocol, std::string_view host,
                                             std::string_view port) {
  // An absent protocol, host or port equals no text, so an incomplete endpoint never matches. The
  // port is compared as text: 8080 matches "8080" but not "08080".
  if (e.protocol != protocol || !e.user || e.host != host || e.port != port) return std::nullopt;
  return PasswordAuthentication{*e.user, e.password.value_or("")};
}

}  // namespace

std::optional<PasswordAuthentication> ProxyAuthenticator::getPasswordAuthentication(
    RequestorType requestor, std::string_view protocol, std::string_view host, int port) const {
  // Logged before the requestor check, so a server's refused request shows up too.
  if (debug_ != nullptr) {
    *debug_ << "darezeva-proxy, Authenticator.getPasswordAuthentication:\n  protocol=" << protocol
            << "\n  host=" << host << "\n  port=" << port << std::endl;
  }
  if (requestor != RequestorType::kProxy) return std::nullopt;
  const std::string portText = std::to_string(port);
  if (auto a = answer(http_, protocol, host, portText)) return a;
  return answer(https_, protocol, host, portText);
}

void DefaultAuthenticator::set(std::shared_ptr<const ProxyAuthenticator> authenticator) {
  // A reader that already took the old authenticator keeps it alive until it lets go.
  slot().store(std::move(authenticator));
}

std::shared_ptr<const ProxyAuthenticator> DefaultAuthenticator::get() { return slot().load(); }

}  // namespace darezeva::proxy
