#include "darezeva/cache/basic_realm.h"

#include <utility>

#include "platform/text.h"

namespace darezeva::cache {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Param {
  std::string name;
  std::string value;
  std::size_t end = 0;
};

// A match at `start` of: optional white space, the shortest run of non-space characters
// that is followed by `="`, the value up to the next `"`, that `"`, optional white space,
// then a comma or the end of the text.
std::optional<Param> paramAt(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size() && isSpace(text[i])) ++i;
  for (std::size_t k = i + 1; k <= text.size() && !isSpace(text[k - 1]); ++k) {
    if (text.substr(k, 2) != "=\"") continue;
    const std::size_t close = text.find('"', k + 2);
    if (close == std::string_view::npos) continue;
    std::size_t j = close + 1;
    while (j < text.size() && isSpace(text[j])) ++j;
    if (j < text.size() && text[j] != ',') continue;
    return Param{std::string(text.substr(i, k - i)), std::string(text.substr(k + 2, close - k - 2)),
                 j < text.size() ? j + 1 : j};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> BasicRealm::unapply(std::string_view challenge) {
  // The scheme word in any letter case, one or more spaces, then the parameters up to the
  // end; a line break ends the match early, so a value holding one gives nothing.
  if (challenge.size() < 6 || platform::toLowerAscii(challenge.substr(0, 5)) != "basic" ||
      challenge[5] != ' ' || challenge.find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t start = 5;
  while (start < challenge.size() && challenge[start] == ' ') ++start;
  // The spaces are given back to the parameter text when nothing follows them.
  const std::string_view params = challenge.substr(start == challenge.size() ? 6 : start);
  std::size_t at = 0;
  while (at < params.size()) {
    if (std::optional<Param> param = paramAt(params, at)) {
      if (platform::toLowerAscii(param->name) == "realm") return std::move(param->value);
      at = param->end;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

}  // namespace darezeva::cache
