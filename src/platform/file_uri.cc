/*
 * Turns local paths into "file:" URI text and back. fileUriOf makes a path absolute and hands its
 * text to percentEncodedPath; the text overload of pathOfFileUri parses first, then the Uri
 * overload checks the components before percentDecodedPath restores the bytes. Encoder and decoder
 * both consult isUriPathChar, so a change to that set alters what one escapes and what the other
 * accepts.
 */
#include "platform/file_uri.h"

#include <string>

#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/url.h"

namespace platform {

bool isUriPathChar(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()$&+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

std::string percentEncodedPath(std::string_view path, NonAsciiBytes nonAscii) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Unsigned, because a negative char would make the shift below index before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (isUriPathChar(c) || (c >= 0x80 && nonAscii == NonAsciiBytes::kKept)) {
      out += ch;
    } else {
      out += '%';
      // High half first: a blank, 0x20, gives digits 2 and 0, hence "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::expected<std::string, PathDecodeError> percentDecodedPath(std::string_view path) {
  using Kind = PathDecodeError::Kind;
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c != '%') {
      if (!isUriPathChar(c) && c < 0x80) {
        return std::unexpected(PathDecodeError{Kind::kIllegalCharacter, i});
      }
      decoded += path[i];
      continue;
    }
    // A digit past the end counts as -1, so a text ending in "%4" fails as malformed instead of
    // being read out of bounds.
    const int high =
        i + 1 < path.size() ? hexDigitValue(static_cast<unsigned char>(path[i + 1])) : -1;
    const int low =
        i + 2 < path.size() ? hexDigitValue(static_cast<unsigned char>(path[i + 2])) : -1;
    if (high < 0 || low < 0) return std::unexpected(PathDecodeError{Kind::kMalformedEscape, i});
    if (high == 0 && low == 0) return std::unexpected(PathDecodeError{Kind::kNul, i});
    decoded += static_cast<char>(high * 16 + low);
    // Skips the two digits, and the loop's own step passes the "%": for "%41b", 4 * 16 + 1 appends
    // "A" and i goes from 0 to 3.
    i += 2;
  }
  return decoded;
}

std::string fileUriOf(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Without an absolute form the path is used as given, so the URI may then hold a relative path.
  if (ec) absolute = path;
  std::string text = absolute.generic_string();
  // The first test keeps "/" from becoming "//"; a failed lookup counts as no folder and adds
  // nothing.
  if (!text.ends_with('/') && std::filesystem::is_directory(absolute, ec)) text += '/';
  return "file:" + percentEncodedPath(text, NonAsciiBytes::kKept);
}

std::filesystem::path pathOfFileUri(const Uri& uri) {
  if (!uri.scheme) throw std::invalid_argument("URI is not absolute");
  if (toLowerAscii(*uri.scheme) != "file")
    throw std::invalid_argument("URI scheme is not \"file\"");
  if (!uri.authority && !uri.path.starts_with('/')) {
    throw std::invalid_argument("URI is not hierarchical");
  }
  if (uri.authority) throw std::invalid_argument("URI has an authority component");
  if (uri.fragment) throw std::invalid_argument("URI has a fragment component");
  if (uri.query) throw std::invalid_argument("URI has a query component");
  if (uri.path.empty()) throw std::invalid_argument("URI path component is empty");
  // The parser lets through only well-formed escapes and path characters, so a NUL is
  // the one failure a parsed URI can meet here.
  std::expected<std::string, PathDecodeError> decoded = percentDecodedPath(uri.path);
  if (!decoded) {
    if (decoded.error().kind == PathDecodeError::Kind::kNul) {
      throw std::invalid_argument("URI path holds a NUL character");
    }
    throw std::invalid_argument("URI path is not percent-encoded at index " +
                                std::to_string(decoded.error().index));
  }
  return std::filesystem::path(std::move(*decoded));
}

std::filesystem::path pathOfFileUri(std::string_view text) {
  std::string reason;
  const std::optional<Uri> uri = Uri::parse(text, &reason);
  if (!uri) throw UriSyntaxError(reason + ": " + maskedUrl(text));
  return pathOfFileUri(*uri);
}

}  // namespace platform
