#include "platform/file_uri.h"

#include <string>

#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/url.h"

namespace platform {
namespace {

// The characters a URI path keeps as they are: unreserved ones, the sub-delimiters,
// ":", "@" and the "/" separator.
bool keptInUriPath(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()/;:@&=+$,").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::string fileUriOf(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string text = absolute.generic_string();
  if (!text.ends_with('/') && std::filesystem::is_directory(absolute, ec)) text += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  out.reserve(out.size() + text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInUriPath(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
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
  std::string decoded;
  decoded.reserve(uri.path.size());
  for (std::size_t i = 0; i < uri.path.size(); ++i) {
    // The parser let through only well-formed escapes.
    if (uri.path[i] != '%') {
      decoded += uri.path[i];
      continue;
    }
    const int value = hexDigitValue(static_cast<unsigned char>(uri.path[i + 1])) * 16 +
                      hexDigitValue(static_cast<unsigned char>(uri.path[i + 2]));
    if (value == 0) throw std::invalid_argument("URI path holds a NUL character");
    decoded += static_cast<char>(value);
    i += 2;
  }
  return std::filesystem::path(decoded);
}

std::filesystem::path pathOfFileUri(std::string_view text) {
  std::string reason;
  const std::optional<Uri> uri = Uri::parse(text, &reason);
  if (!uri) throw UriSyntaxError(reason + ": " + maskedUrl(text));
  return pathOfFileUri(*uri);
}

}  // namespace platform
