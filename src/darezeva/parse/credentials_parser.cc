#include "darezeva/parse/credentials_parser.h"

#include <optional>

#include "darezeva/util/traverse.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::parse {
namespace {

using credentials::DirectCredentials;

constexpr std::string_view kMalformed = "Malformed credentials";

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// Whether "." of a regular expression matches every character of `text`: none of the
// line terminators U+0085, U+2028, U+2029 (lines hold no "\n" or "\r").
bool dotMatchesAll(std::string_view text) {
  return text.find("\xC2\x85") == std::string_view::npos &&
         text.find("\xE2\x80\xA8") == std::string_view::npos &&
         text.find("\xE2\x80\xA9") == std::string_view::npos;
}

struct UserAndPassword {
  std::string_view user;
  std::string_view password;
};

// `[ ]+([^ :][^:]*):(.*)` over the whole of `rest`. The blanks are all taken, since the
// user cannot start with one, and the user ends at the first ":".
std::optional<UserAndPassword> userAndPassword(std::string_view rest) {
  std::size_t start = 0;
  while (start < rest.size() && rest[start] == ' ') ++start;
  if (start == 0) return std::nullopt;
  const std::size_t colon = rest.find(':', start);
  if (colon == std::string_view::npos || colon == start) return std::nullopt;
  const std::string_view password = rest.substr(colon + 1);
  if (!dotMatchesAll(password)) return std::nullopt;
  return UserAndPassword{rest.substr(start, colon - start), password};
}

}  // namespace

// The expression "([a-zA-Z0-9.-]*)(\(.*\))?[ ]+([^ :][^:]*):(.*)" matched by hand, so
// that "." keeps its exact line-terminator rule; the greedy realm takes the last ")"
// after which the rest still matches.
util::Either<std::string, DirectCredentials> CredentialsParser::parse(std::string_view line) {
  using Result = util::Either<std::string, DirectCredentials>;
  std::size_t hostEnd = 0;
  while (hostEnd < line.size() && isHostChar(line[hostEnd])) ++hostEnd;
  const std::string host(line.substr(0, hostEnd));
  const auto make = [&](const UserAndPassword& up, std::optional<std::string> realm) {
    return Result(DirectCredentials::apply(host, std::string(up.user), std::string(up.password))
                      .withRealm(std::move(realm)));
  };
  if (hostEnd < line.size() && line[hostEnd] == '(') {
    for (std::size_t close = line.rfind(')'); close != std::string_view::npos && close > hostEnd;
         close = line.rfind(')', close - 1)) {
      const std::string_view realm = line.substr(hostEnd + 1, close - hostEnd - 1);
      if (!dotMatchesAll(realm)) continue;
      if (const auto up = userAndPassword(line.substr(close + 1)))
        return make(*up, std::string(realm));
    }
    return std::unexpected(std::string(kMalformed));
  }
  if (const auto up = userAndPassword(line.substr(hostEnd))) return make(*up, std::nullopt);
  return std::unexpected(std::string(kMalformed));
}

util::ValidationNel<std::string, std::vector<DirectCredentials>> CredentialsParser::parseSeq(
    std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos++] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    // Leading space separators go; a tab or anything else stays.
    std::size_t start = 0;
    while (start < line.size()) {
      std::size_t next = start;
      if (!platform::isSpaceChar(platform::decodeUtf8(line, next))) break;
      start = next;
    }
    line.remove_prefix(start);
    if (!line.empty()) lines.push_back(line);
  }
  using Line = util::ValidationNel<std::string, DirectCredentials>;
  return util::Traverse::TraverseOps<std::string_view>(lines).validationNelTraverse(
      [](std::string_view line) { return Line::fromEither(parse(line)); });
}

}  // namespace darezeva::parse
