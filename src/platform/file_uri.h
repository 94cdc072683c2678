// The local path that a "file:" URI names, by the file-URI rules of a platform whose
// paths are rooted at "/".
#pragma once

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
