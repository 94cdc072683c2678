/*
 * Decides from system properties whether a request goes through a proxy. proxyFor rules out other
 * schemes, a blank proxy host and excepted hosts before it works out port and address. Patterns
 * and host are lower-cased before patternMatches, which itself compares exactly.
 */
#include "darezeva/cache/internal/proxy_choice.h"

#include "platform/system_properties.h"
#include "platform/text.h"

namespace darezeva::cache::internal {
namespace {

bool patternMatches(std::string_view pattern, std::string_view host) {
  if (pattern.empty()) return false;
  if (pattern == "*") return true;
  // Only a star at either end is a wildcard. "*.example.com" is cut to ".example.com", which
  // "a.example.com" ends with but "example.com" does not.
  const bool anyStart = pattern.front() == '*';
  const bool anyEnd = pattern.back() == '*';
  if (anyStart) pattern.remove_prefix(1);
  if (anyEnd && !pattern.empty()) pattern.remove_suffix(1);
  if (anyStart && anyEnd) return host.find(pattern) != std::string_view::npos;
  if (anyStart) return host.ends_with(pattern);
  if (anyEnd) return host.starts_with(pattern);
  return host == pattern;
}

}  // namespace

bool nonProxyHostMatches(std::string_view patterns, std::string_view host) {
  const std::string wanted = platform::toLowerAscii(host);
  std::size_t start = 0;
  // After the last piece start becomes size + 1, which ends the loop. Empty pieces, as in "a||b",
  // match nothing.
  while (start <= patterns.size()) {
    std::size_t end = patterns.find('|', start);
    if (end == std::string_view::npos) end = patterns.size();
    if (patternMatches(platform::toLowerAscii(platform::trim(patterns.substr(start, end - start))),
                       wanted))
      return true;
    start = end + 1;
  }
  return false;
}

std::optional<ProxyChoice> proxyFor(const platform::SystemProperties& properties,
                                    std::string_view scheme, std::string_view host) {
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string prefix(scheme);
  const std::optional<std::string> proxyHost = properties.get(prefix + ".proxyHost");
  if (!proxyHost || platform::trim(*proxyHost).empty()) return std::nullopt;
  // The exceptions for https requests come from this http property too.
  if (const auto exceptions = properties.get("http.nonProxyHosts");
      exceptions && nonProxyHostMatches(*exceptions, host)) {
    return std::nullopt;
  }
  std::int32_t port = scheme == "https" ? 443 : 80;
  if (const auto text = properties.get(prefix + ".proxyPort")) {
    const auto value = platform::parseDecimal<std::int32_t>(platform::trim(*text));
    // A port that is unreadable or out of range keeps the default: "70000" for https leaves 443.
    if (value && *value > 0 && *value < 65536) port = *value;
  }
  ProxyChoice choice;
  choice.host = std::string(platform::trim(*proxyHost));
  choice.port = port;
  choice.protocol = properties.getOr(prefix + ".proxyProtocol", "http");
  const bool ipv6 = choice.host.find(':') != std::string::npos && !choice.host.starts_with('[');
  choice.address =
      "http://" + (ipv6 ? "[" + choice.host + "]" : choice.host) + ":" + std::to_string(port);
  return choice;
}

}  // namespace darezeva::cache::internal
