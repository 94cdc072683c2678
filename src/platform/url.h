// URL texts: the URL library that names the resolver's remote files (the protocols it
// serves by itself, and its malformed-URL failure), and the masking of the password that
// the user information of a URL may hold, so that no printed form or message repeats it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace platform {

// A URL text that cannot be parsed: it names no protocol ("no protocol: " + the text),
// a protocol the library does not serve ("unknown protocol: " + the protocol), or an
// authority that is not a host and port. The message never holds a password. An
// input/output failure, as the failures of opening what a URL names are.
class MalformedUrlError : public IoError {
 public:
  explicit MalformedUrlError(const std::string& message) : IoError(message) {}
};

// An absolute URL, its parts as written (nothing is decoded); only the protocol is
// lower-cased. Parsing is lenient, as URL libraries are: blanks and other characters a
// URI may not hold stay part of the path.
struct Url {
  std::string protocol;
  // The text after "//" up to the path, the query or the fragment, when there is one.
  std::optional<std::string> authority;
  // The part of the authority before its last "@", when it has one.
  std::optional<std::string> userInfo;
  // Empty without an authority; an IPv6 address keeps its brackets.
  std::string host;
  // -1 when the authority names no port.
  std::int32_t port = -1;
  // Empty or starting with "/" when there is an authority.
  std::string path;
  std::optional<std::string> query;
  // The text after the first "#".
  std::optional<std::string> ref;

  // The URL that `text` (trimmed of characters up to U+0020 at both ends) names. The
  // protocol is the text before the first ":" when no "/" comes before it and it is a
  // scheme name (a letter, then letters, digits, "+", "-" or "."), compared without
  // regard to ASCII case. The library serves "http", "https" and "file". Raises
  // MalformedUrlError.
  [[nodiscard]] static Url parse(std::string_view text);
  // Whether the library serves `protocol` (already lower-cased).
  [[nodiscard]] static bool isKnownProtocol(std::string_view protocol) noexcept;

  // 80 for "http", 443 for "https", else -1.
  [[nodiscard]] std::int32_t defaultPort() const noexcept;
  // The whole URL again, password included: for the code that opens connections only.
  [[nodiscard]] std::string toExternalForm() const;
  // The same with the password of the user information shown as "****".
  [[nodiscard]] std::string toString() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// `url` with the password of its user information shown as "****". The authority is
// the first element of the text after its scheme (when a "/" follows the scheme's ":")
// and after any leading "/"; its user information ends at its last "@" and holds a
// password after its first ":". A text that is not a URL may lose more than a password
// ("https:bob:pw@host" shows as "https:****@host"), never less.
[[nodiscard]] std::string maskedUrl(std::string_view url);

// `url` without the ":" and password that maskedUrl would mask ("bob:pw@host" becomes
// "bob@host").
[[nodiscard]] std::string withoutUrlPassword(std::string_view url);

// `text` with each "%" followed by two hexadecimal digits replaced by the byte they
// name (the user information of a URL, for one, is written so); any other "%" stays.
[[nodiscard]] std::string percentDecoded(std::string_view text);

// `text` with maskedUrl applied to each of its blank-separated words that holds an "@":
// for free texts (failure reasons, exception messages) that may quote a URL.
[[nodiscard]] std::string maskedUrls(std::string_view text);

}  // namespace platform
