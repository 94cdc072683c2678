#include "darezeva/paths/cache_path.h"

#include <algorithm>
#include <stdexcept>

#include "platform/file_uri.h"
#include "platform/uri.h"
#include "platform/url.h"
#include "platform/utf16.h"

namespace darezeva::paths {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kEscaped = u" %$&+,:;=?@<>#";

// "0" to "9" for 0 to 9, then the character of code n + 55 ("A" for 10 onwards).
char32_t escapeDigit(unsigned n) { return n < 10 ? U'0' + n : static_cast<char32_t>(n + 55); }

// The URL as a message may show it: password masked, NUL bytes written as "\0".
std::string shown(std::string_view url) {
  std::string out;
  for (const char c : platform::maskedUrl(url)) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether `path` is made of letters, digits, "-", ".", "_", "~" and "/" only: a URI
// path with nothing to decode, no query and no fragment.
bool isPlainUriPath(std::string_view path) {
  return std::ranges::all_of(path,
                             [](char c) { return c == '/' || platform::isPlainUriCharacter(c); });
}

// A "file:" URL used in place: decoded when it is a URI, else taken literally.
fs::path inPlace(std::string_view url) {
  // The usual local repository's URLs, "file:/path" or "file:///path" with plain
  // characters, name their path as written: the URI parse and decoding (asked for
  // nearly every file of a warm resolve) would give the same.
  std::string_view path = url.substr(5);
  if (path.starts_with("//")) path.remove_prefix(path.size() > 2 && path[2] == '/' ? 2 : 0);
  if (!path.starts_with("//") && isPlainUriPath(path)) return fs::path(path);
  if (const std::optional<platform::Uri> uri = platform::Uri::parse(url)) {
    return platform::pathOfFileUri(*uri);
  }
  return fs::path(std::string(url.substr(url.starts_with("file:///") ? 7 : 5)));
}

// Whether `path` is `root` followed by at least one more element.
bool staysUnder(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && relative.is_relative() && *relative.begin() != ".." &&
         *relative.begin() != ".";
}

}  // namespace

std::string CachePath::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  platform::forEachUtf16Unit(text, [&out](char16_t unit) {
    if (unit < 129 && kEscaped.find(unit) == std::u16string_view::npos) {
      platform::appendUtf8(out, unit);
      return;
    }
    out += '%';
    platform::appendUtf8(out, escapeDigit(unit / 16U));
    platform::appendUtf8(out, escapeDigit(unit % 16U));
  });
  return out;
}

fs::path CachePath::localFile(std::string_view url, const fs::path& cache,
                              const std::optional<std::string>& user,
                              bool localArtifactsShouldBeCached) {
  // A NUL would end the path early at the system's door, naming another file.
  if (url.find('\0') != std::string_view::npos || (user && user->find('\0') != std::string::npos)) {
    throw std::invalid_argument(shown(url) + " contains a NUL character");
  }
  if (url.starts_with("file:/") && !localArtifactsShouldBeCached) return inPlace(url);

  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) {
    throw platform::MalformedUrlError("No protocol found in URL " + shown(url));
  }
  const std::string_view protocol = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("///")) {
    rest.remove_prefix(3);
  } else if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    throw platform::MalformedUrlError("URL " + shown(url) + " doesn't contain an absolute path");
  }
  std::string remainder(rest);
  if (remainder.ends_with('/')) remainder += ".directory";
  const std::size_t firstKept = remainder.find_first_not_of('/');
  remainder.erase(0, firstKept == std::string::npos ? remainder.size() : firstKept);
  // The host part keeps its user, never its password.
  remainder = platform::withoutUrlPassword(remainder);

  std::string relative(protocol);
  relative += '/';
  if (user) {
    relative += *user;
    relative += '@';
  }
  relative += remainder;
  const std::string escaped = escape(relative);

  if (protocol.empty() || protocol.starts_with('/')) {
    throw std::invalid_argument("URL " + shown(url) +
                                " names no protocol folder inside the cache (protocol \"" +
                                shown(protocol) + "\")");
  }
  // "https:/" would name the protocol folder itself.
  if (escaped.ends_with('/')) {
    throw std::invalid_argument("URL " + shown(url) + " names no file inside the cache");
  }
  for (const fs::path& element : fs::path(escaped)) {
    if (element == "." || element == "..") {
      throw std::invalid_argument(shown(url) + " contains at least one redundant path element");
    }
  }
  const fs::path root = cache.lexically_normal();
  const fs::path file = (root / escaped).lexically_normal();
  if (!staysUnder(file, root)) {
    throw std::invalid_argument(shown(url) + " contains at least one redundant path element");
  }
  return file;
}

fs::path CachePath::temporaryFile(const fs::path& file) {
  // Made from the text, without splitting the path into its elements (this name is asked
  // for nearly every file of a warm resolve), with the result of
  // parent_path() / ("." + filename() + ".part") for every path below a root: the
  // separators before the name fold into one, and a path without one gets none.
  const std::string& path = file.native();
  const std::size_t slash = path.rfind('/');
  std::string partial;
  partial.reserve(path.size() + 7);
  if (slash != std::string::npos) {
    const std::size_t folderEnd = path.find_last_not_of('/', slash);
    if (folderEnd != std::string::npos) partial.append(path, 0, folderEnd + 1);
    partial += '/';
  }
  partial += '.';
  partial.append(path, slash == std::string::npos ? 0 : slash + 1);
  partial += ".part";
  return fs::path(std::move(partial));
}

fs::path CachePath::lockFile(const fs::path& file) {
  return file.parent_path() / (file.filename().string() + ".lock");
}

}  // namespace darezeva::paths
