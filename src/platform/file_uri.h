// The local path that a "file:" URI names, by the file-URI rules of a platform whose
// paths are rooted at "/", and the percent-encoding of URI paths both directions use.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uri.h"

namespace platform {

// A text that breaks the generic URI syntax; the message is the reason, its position and
// the text, its password masked ("Illegal character in path at index 7: file:/a b").
class UriSyntaxError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Whether the byte `c` stands as it is in the path of a URI: an ASCII letter or digit,
// one of "-_.!~*'()", of "$&+,;=", ":", "@" or "/". A fixed ASCII rule that no locale
// changes; false for every byte from 0x80 up.
[[nodiscard]] bool isUriPathChar(unsigned char c) noexcept;

// What percent-encoding does with the bytes from 0x80 up, which a URI may hold as they are.
enum class NonAsciiBytes { kKept, kEscaped };

// `path` with each byte that isUriPathChar refuses written as "%" and two upper-case
// hexadecimal digits; the bytes from 0x80 up as `nonAscii` says.
[[nodiscard]] std::string percentEncodedPath(std::string_view path, NonAsciiBytes nonAscii);

// Why a URI path does not decode, and the index in it of the byte where it fails.
struct PathDecodeError {
  enum class Kind {
    kMalformedEscape,   // "%" not followed by two hexadecimal digits
    kIllegalCharacter,  // a byte below 0x80 that isUriPathChar refuses
    kNul,               // an escape of the byte 0
  };
  Kind kind;
  std::size_t index;
};

// `path` with its "%" escapes decoded (to bytes, kept as they are); the other bytes must
// be ones isUriPathChar accepts or from 0x80 up. The error is the first failure from the
// left.
[[nodiscard]] std::expected<std::string, PathDecodeError> percentDecodedPath(std::string_view path);

// The "file:" URI text of `path`: "file:" and the absolute form of the path (made
// absolute against the working folder, not normalised), each character a URI path may
// not hold (blanks, "%", "#", "?", quotes, control characters and the like; bytes from
// 0x80 up are kept) percent-encoded, and a trailing "/" when the path names an existing
// folder.
[[nodiscard]] std::string fileUriOf(const std::filesystem::path& path);

// The path of `uri`, its percent escapes decoded (bytes kept as they are). Raises
// std::invalid_argument when the URI is not absolute ("URI is not absolute"), its scheme
// is not "file" in any letter case ("URI scheme is not \"file\""), it is not
// hierarchical ("URI is not hierarchical"), it has an authority ("URI has an authority
// component"), a fragment ("URI has a fragment component") or a query ("URI has a query
// component"), its path is empty ("URI path component is empty"), or an escape decodes
// to NUL ("URI path holds a NUL character").
[[nodiscard]] std::filesystem::path pathOfFileUri(const Uri& uri);

// The same for a text, which UriSyntaxError refuses when it is not a URI.
[[nodiscard]] std::filesystem::path pathOfFileUri(std::string_view text);

}  // namespace platform
