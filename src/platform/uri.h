// The generic URI syntax: a reference split into scheme, user information, host, port,
// path, query and fragment, each as written (nothing is case-folded or decoded).
//
// A reference whose authority does not have the server form ([user-info "@"] host
// [":" port], the host a DNS name, an IPv4 address or a bracketed IPv6 address) still
// parses: it then has an authority but no host, no user information and no port, as the
// registry-based authorities of the generic syntax do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Uri {
  std::optional<std::string> scheme;
  // The authority as written after "//", when there is one.
  std::optional<std::string> authority;
  // Present, possibly empty, when the authority has an "@": "https://@host" has an empty
  // user information.
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  std::optional<std::int32_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The parts of `text`, or nothing when it breaks the generic syntax (a character that
  // may appear nowhere, such as a blank, a misplaced "[", "%" without two hexadecimal
  // digits, a scheme that does not start with a letter). Characters outside ASCII are
  // accepted wherever letters are. With `error`, a failure also gives the reason and
  // position, without repeating the text: "Illegal character in path at index 7".
  [[nodiscard]] static std::optional<Uri> parse(std::string_view text,
                                                std::string* error = nullptr);
};

// Whether `c` is an ASCII letter or digit or one of "-", ".", "_" and "~": a character
// that stands for itself in any component of a URI, with nothing to decode. Inline: it is
// asked for every byte of every path and URL the cache builds.
[[nodiscard]] constexpr bool isPlainUriCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace platform
