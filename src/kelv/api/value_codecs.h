// Text codecs of the launcher's value formats: Base64 of bytes and file URIs of paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::api {

using Bytes = std::vector<std::uint8_t>;

// A text that is not valid Base64 or not a valid file URI.
class CodecError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Base64 with the standard alphabet, "=" padding and no line breaks.
std::string base64Encode(const Bytes& bytes);
// Decodes standard Base64; the padding may be left out, but any character outside the
// alphabet (line breaks and blanks included) or a misplaced "=" throws CodecError.
Bytes base64Decode(std::string_view text);

// The absolute "file:" URI of a path ("file:///a%20b"); a relative path is taken against the
// working folder. Bytes outside the URI path characters are percent-encoded.
std::string fileUriOf(const std::filesystem::path& path);
// The path a "file:" URI names; throws CodecError for a malformed URI, another scheme, an
// authority, a query or a fragment, a relative URI, or an encoded NUL.
std::filesystem::path pathOfFileUri(std::string_view uri);

}  // namespace kelv::api
