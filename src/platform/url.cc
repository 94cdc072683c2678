/*
 * Splits URL texts into parts, joins them again and hides the password they may hold. Url::parse
 * trims the text, checks the protocol, then cuts off the fragment, the authority and the query,
 * and what is left is the path; parseAuthority and parsePort handle the authority. Masking works
 * on raw text rather than on a parsed Url, so the errors raised halfway through parsing can use it
 * too. maskedUrl and withoutUrlPassword share passwordSpan, which finds the password.
 */
#include "platform/url.h"

#include <array>

#include "platform/text.h"
#include "platform/unicode.h"

namespace platform {
namespace {

constexpr std::string_view kMask = "****";
constexpr std::array<std::string_view, 3> kKnownProtocols = {"http", "https", "file"};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isSchemeName(std::string_view s) {
  if (s.empty() || !isAsciiLetter(s.front())) return false;
  for (const char c : s) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The port text of an authority: nothing for "", else its decimal value.
std::int32_t parsePort(std::string_view port, std::string_view url) {
  if (port.empty()) return -1;
  // Checking for digits first rules out a sign, so "host:-1" fails instead of yielding -1, the
  // value that means no port.
  for (const char c : port) {
    if (!isAsciiDigit(c)) {
      throw MalformedUrlError("invalid port number " + std::string(port) + " in " + maskedUrl(url));
    }
  }
  const auto value = parseDecimal<std::int32_t>(port);
  if (!value) {
    throw MalformedUrlError("invalid port number " + std::string(port) + " in " + maskedUrl(url));
  }
  return *value;
}

void parseAuthority(std::string_view authority, std::string_view url, Url& out) {
  out.authority = std::string(authority);
  std::string_view hostPort = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.userInfo = std::string(authority.substr(0, at));
    hostPort = authority.substr(at + 1);
  }
  std::string_view port;
  // Brackets are handled before the search for ":", because an IPv6 address holds colons itself:
  // the branch below would cut "[::1]:80" after its "[".
  if (hostPort.starts_with('[')) {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) {
      throw MalformedUrlError("invalid IPv6 address in " + maskedUrl(url));
    }
    out.host = std::string(hostPort.substr(0, close + 1));
    const std::string_view after = hostPort.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      throw MalformedUrlError("invalid authority in " + maskedUrl(url));
    }
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
    out.host = std::string(hostPort.substr(0, colon));
    port = hostPort.substr(colon + 1);
  } else {
    out.host = std::string(hostPort);
  }
  out.port = parsePort(port, url);
}

// [begin, end) of the password in the user information of `url`, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> passwordSpan(std::string_view url) {
  std::size_t p = 0;
  const std::size_t first = url.find_first_of(":/?#@");
  if (first != std::string_view::npos && url[first] == ':' && first + 1 < url.size() &&
      url[first + 1] == '/') {
    p = first + 1;
  }
  while (p < url.size() && url[p] == '/') ++p;
  const std::size_t end = std::min(url.find_first_of("/?#", p), url.size());
  const std::string_view authority = url.substr(p, end - p);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  // Only the part before the "@" is searched, so the port's colon in "bob@host:80" is not taken
  // for the start of a password.
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair(p + colon + 1, p + at);
}

}  // namespace

bool Url::isKnownProtocol(std::string_view protocol) noexcept {
  for (const std::string_view known : kKnownProtocols) {
    if (known == protocol) return true;
  }
  return false;
}

Url Url::parse(std::string_view text) {
  const std::string_view trimmed = trim(text);
  Url url;
  std::size_t start = 0;
  if (const std::size_t colon = trimmed.find_first_of(":/#");
      colon != std::string_view::npos && trimmed[colon] == ':' &&
      isSchemeName(trimmed.substr(0, colon))) {
    // Lower-casing has to come before isKnownProtocol, which compares exactly.
    url.protocol = toLowerAscii(trimmed.substr(0, colon));
    start = colon + 1;
  } else {
    throw MalformedUrlError("no protocol: " + maskedUrl(text));
  }
  if (!isKnownProtocol(url.protocol)) throw MalformedUrlError("unknown protocol: " + url.protocol);

  std::string_view rest = trimmed.substr(start);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.ref = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (rest.starts_with("//")) {
    const std::size_t end = std::min(rest.find_first_of("/?", 2), rest.size());
    parseAuthority(rest.substr(2, end - 2), trimmed, url);
    rest = rest.substr(end);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  return url;
}

std::int32_t Url::defaultPort() const noexcept {
  if (protocol == "http") return 80;
  if (protocol == "https") return 443;
  return -1;
}

std::string Url::toExternalForm() const {
  std::string out = protocol;
  out += ':';
  if (authority) {
    out += "//";
    out += *authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (ref) {
    out += '#';
    out += *ref;
  }
  return out;
}

std::string Url::toString() const { return maskedUrl(toExternalForm()); }

std::string maskedUrl(std::string_view url) {
  const auto span = passwordSpan(url);
  if (!span) return std::string(url);
  std::string out(url.substr(0, span->first));
  // The mask has a fixed length, so it does not show how long the password is, and masking a
  // masked text again changes nothing.
  out += kMask;
  out += url.substr(span->second);
  return out;
}

std::string withoutUrlPassword(std::string_view url) {
  const auto span = passwordSpan(url);
  if (!span) return std::string(url);
  // The span starts just after a ":", so first is at least 1 and the subtraction drops that colon.
  std::string out(url.substr(0, span->first - 1));
  out += url.substr(span->second);
  return out;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%'
                         ? hexDigitValue(static_cast<unsigned char>(text[i + 1]))
                         : -1;
    const int low = high >= 0 ? hexDigitValue(static_cast<unsigned char>(text[i + 2])) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    // "%41" gives 4 * 16 + 1 = 65, "A". The result is not scanned again, so "%2541" becomes "%41"
    // and not "A".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string maskedUrls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    if (isTrimmed(text[p])) {
      out += text[p++];
      continue;
    }
    std::size_t end = p;
    while (end < text.size() && !isTrimmed(text[end])) ++end;
    const std::string_view word = text.substr(p, end - p);
    // A word without "@" has no password span, so it is copied without calling maskedUrl.
    out += word.find('@') == std::string_view::npos ? std::string(word) : maskedUrl(word);
    p = end;
  }
  return out;
}

}  // namespace platform
