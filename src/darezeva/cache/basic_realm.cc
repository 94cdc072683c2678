#include "darezeva/cache/basic_realm.h"

#include <utility>

#include "platform/text.h"

namespace darezeva::cache {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first position at or after `from` where `holds` is true, else the text's size. The
// positions asked for never decrease, so each position is tested once over all the calls:
// a whole scan of the text costs one pass, whatever the number of calls.
template <class Predicate>
class ForwardFind {
 public:
  ForwardFind(std::size_t size, Predicate holds) : size_(size), holds_(std::move(holds)) {}

  std::size_t operator()(std::size_t from) {
    if (scanned_ && from <= found_) return found_;
    found_ = from;
    while (found_ < size_ && !holds_(found_)) ++found_;
    scanned_ = true;
    return found_;
  }

 private:
  std::size_t size_;
  Predicate holds_;
  std::size_t found_ = 0;
  bool scanned_ = false;
};

struct Param {
  std::string_view name;
  std::string_view value;
  std::size_t end = 0;
};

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
  const std::string_view text = challenge.substr(start == challenge.size() ? 6 : start);
  const std::size_t n = text.size();

  // A parameter at `at` is: optional white space, a name (the shortest run of non-space
  // characters followed by `="` that lets the rest match), the value up to the next `"`,
  // that `"`, optional white space, then a comma or the end. Whether a `="` at k can end
  // a name does not depend on where the name began, so every test below looks forward
  // from positions that only grow as the scan goes on: the whole scan is linear.
  ForwardFind nextSpace(n, [&](std::size_t p) { return isSpace(text[p]); });
  ForwardFind nextNonSpace(n, [&](std::size_t p) { return !isSpace(text[p]); });
  ForwardFind nextQuote(n, [&](std::size_t p) { return text[p] == '"'; });
  ForwardFind afterClose(n, [&](std::size_t p) { return !isSpace(text[p]); });
  // The value closed at `close` is followed by optional white space, then a comma or the end.
  const auto closes = [&](std::size_t close) {
    const std::size_t next = afterClose(close + 1);
    return next == n || text[next] == ',';
  };
  ForwardFind nextNameEnd(n, [&](std::size_t k) {
    if (k + 1 >= n || text[k] != '=' || text[k + 1] != '"') return false;
    const std::size_t close = nextQuote(k + 2);
    return close < n && closes(close);
  });
  const auto paramAt = [&](std::size_t at) -> std::optional<Param> {
    const std::size_t name = nextNonSpace(at);
    if (name == n) return std::nullopt;
    const std::size_t k = nextNameEnd(name + 1);
    // The name is made of non-space characters only.
    if (k == n || k >= nextSpace(name)) return std::nullopt;
    const std::size_t close = nextQuote(k + 2);
    const std::size_t next = afterClose(close + 1);
    return Param{text.substr(name, k - name), text.substr(k + 2, close - k - 2),
                 next < n ? next + 1 : next};
  };

  std::size_t at = 0;
  while (at < n) {
    if (const std::optional<Param> param = paramAt(at)) {
      if (platform::toLowerAscii(param->name) == "realm") return std::string(param->value);
      at = param->end;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

}  // namespace darezeva::cache
