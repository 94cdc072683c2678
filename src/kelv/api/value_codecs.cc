/*
 * Converts paths to "file:" URIs and back. Reading checks the scheme, query, fragment and
 * authority on the raw text and percent-decodes only what is left, so an escaped "?" or "#" stays
 * part of the path.
 */
#include "kelv/api/value_codecs.h"

#include <expected>

#include "platform/file_uri.h"
#include "platform/text.h"

namespace kelv::api {

std::string fileUriOf(const std::filesystem::path& path) {
  const std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path);
  return "file://" + platform::percentEncodedPath(abs.native(), platform::NonAsciiBytes::kEscaped);
}

std::filesystem::path pathOfFileUri(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    throw CodecError("URI is not absolute: " + std::string(uri));
  }
  // Schemes ignore case, so "FILE:/a" is accepted.
  const std::string scheme = platform::toLowerAscii(uri.substr(0, colon));
  if (scheme != "file") throw CodecError("URI scheme is not \"file\": " + std::string(uri));
  std::string_view rest = uri.substr(colon + 1);
  if (rest.find('?') != std::string_view::npos) {
    throw CodecError("URI has a query component: " + std::string(uri));
  }
  if (rest.find('#') != std::string_view::npos) {
    throw CodecError("URI has a fragment component: " + std::string(uri));
  }
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    // In "///a" the next slash is at 2, so the authority is empty and "/a" remains; "//host/a" has
    // it at 6 and a bare "//" has none, so both throw.
    if (slash != 2) throw CodecError("URI has an authority component: " + std::string(uri));
    rest = rest.substr(2);
  }
  if (!rest.starts_with('/')) throw CodecError("URI is not hierarchical: " + std::string(uri));
  std::expected<std::string, platform::PathDecodeError> decoded =
      platform::percentDecodedPath(rest);
  if (decoded) return std::filesystem::path(std::move(*decoded));
  switch (decoded.error().kind) {
    case platform::PathDecodeError::Kind::kMalformedEscape:
      throw CodecError("Malformed escape in URI: " + std::string(uri));
    case platform::PathDecodeError::Kind::kNul:
      throw CodecError("URI names a path with a NUL: " + std::string(uri));
    case platform::PathDecodeError::Kind::kIllegalCharacter:
      break;
  }
  const auto index = static_cast<std::size_t>(rest.data() - uri.data()) + decoded.error().index;
  throw CodecError("Illegal character in URI at index " + std::to_string(index) + ": " +
                   std::string(uri));
}

}  // namespace kelv::api
