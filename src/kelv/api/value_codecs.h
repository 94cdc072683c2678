// Text codecs of the launcher's value formats: the bytes type and file URIs of paths (the
// Base64 of bytes is platform's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::api {

using Bytes = std::vector<std::uint8_t>;

// A text that is not valid Base64 (as a value of the JSON formats) or not a valid file URI.
class CodecError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The absolute "file:" URI of a path ("file:///a%20b"); a relative path is taken against the
// working folder. Bytes outside the URI path characters (platform::isUriPathChar), those from
// 0x80 up among them, are percent-encoded.
std::string fileUriOf(const std::filesystem::path& path);
// The path a "file:" URI names; throws CodecError for a malformed URI, another scheme, an
// authority, a query or a fragment, a relative URI, or an encoded NUL.
std::filesystem::path pathOfFileUri(std::string_view uri);

}  // namespace kelv::api
