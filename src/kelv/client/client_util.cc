/*
 * Picks out the system properties that count as user-set and reads option files into value lists.
 * The first job runs a name filter over a property table and copies the matches into a sorted map.
 * The second loads the bytes, cuts them to valid UTF-8, splits them at line ends, drops blank and
 * comment lines and interpolates the rest.
 */
#include "kelv/client/client_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/fd_io.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/utf16.h"

namespace kelv::client {
namespace {

constexpr std::array<std::string_view, 9> kExcludedSegments = {
    "path", "line", "native", "sun", "os", "java", "file", "jdk", "user"};

// Compares the first name segment as a whole: "java.home" and "java.." are rejected, while
// "javax.net" passes. A leading dot makes that segment empty, so ".java" passes too.
bool isUserSet(std::string_view name) {
  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty() && !name.empty()) return true;  // only dots: no first segment
  const std::string_view first = trimmed.substr(0, trimmed.find('.'));
  for (auto excluded : kExcludedSegments) {
    if (first == excluded) return false;
  }
  return true;
}

// The file's bytes up to the first read failure; nothing when it cannot be opened.
std::string readPrefix(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  (void)platform::readAll(fd, out);  // a failed read ends the prefix
  ::close(fd);
  return out;
}

// The length of a line end at text[i] (0 when there is none).
std::size_t lineEndLength(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '\n') return 1;
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (text.substr(i, 2) == "\xC2\x85") return 2;  // U+0085
  if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") return 3;
  return 0;
}

bool isBlankOrComment(std::string_view line) {
  const std::string_view trimmed = platform::trim(line);
  return trimmed.empty() || trimmed.front() == '#';
}

}  // namespace

std::map<std::string, std::string> ClientUtil::getUserSetProperties(
    const platform::SystemProperties& props) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : props.entries(isUserSet)) out.emplace(name, value);
  return out;
}

std::map<std::string, std::string> ClientUtil::getUserSetProperties() {
  return getUserSetProperties(platform::SystemProperties::global());
}

std::vector<std::string> ClientUtil::readOptsFileLines(const std::filesystem::path& path,
                                                       const constants::EnvVars& vars) {
  std::string bytes = readPrefix(path);
  bytes.resize(platform::validUtf8PrefixLength(bytes));  // undecodable bytes end the file
  const std::string_view text = bytes;
  std::vector<std::string> values;
  std::size_t start = 0;
  std::size_t i = 0;
  auto take = [&](std::string_view line) {
    if (!isBlankOrComment(line)) {
      // Interpolation comes after the comment test, so a line whose variable expands to text
      // starting with "#" is kept.
      values.push_back(constants::Util::interpolateEnvVars(line, vars));
    }
  };
  while (i < text.size()) {
    if (const std::size_t n = lineEndLength(text, i); n > 0) {
      take(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      // Stepping by single bytes cannot match inside a character: the text is valid UTF-8 and the
      // multi-byte line ends begin with lead bytes.
      ++i;
    }
  }
  // Takes a last line that has no line end; after "A\n" start equals the size, so nothing is
  // added.
  if (start < text.size()) take(text.substr(start));
  return values;
}

}  // namespace kelv::client
