#include "kelv/api/value_codecs.h"

#include <cctype>

#include "platform/text.h"
#include "platform/unicode.h"
namespace kelv::api {
namespace {

// Characters a URI path may hold as they are: unreserved, sub-delims, ":", "@" and "/".
bool isPathChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string fileUriOf(const std::filesystem::path& path) {
  const std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : abs.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if (isPathChar(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::filesystem::path pathOfFileUri(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    throw CodecError("URI is not absolute: " + std::string(uri));
  }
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
    if (slash != 2) throw CodecError("URI has an authority component: " + std::string(uri));
    rest = rest.substr(2);
  }
  if (!rest.starts_with('/')) throw CodecError("URI is not hierarchical: " + std::string(uri));
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '%') {
      const int hi = i + 1 < rest.size() ? platform::hexDigitValue(rest[i + 1]) : -1;
      const int lo = i + 2 < rest.size() ? platform::hexDigitValue(rest[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw CodecError("Malformed escape in URI: " + std::string(uri));
      const char byte = static_cast<char>(hi * 16 + lo);
      if (byte == '\0') throw CodecError("URI names a path with a NUL: " + std::string(uri));
      decoded += byte;
      i += 2;
    } else if (isPathChar(c) || c >= 0x80) {
      decoded += static_cast<char>(c);
    } else {
      const auto index = static_cast<std::size_t>(rest.data() - uri.data()) + i;
      throw CodecError("Illegal character in URI at index " + std::to_string(index) + ": " +
                       std::string(uri));
    }
  }
  return std::filesystem::path(decoded);
}

}  // namespace kelv::api
