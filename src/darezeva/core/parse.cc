#include "darezeva/core/parse.h"

#include <array>
#include <string_view>

namespace darezeva::core {
namespace {

// The text without one trailing line terminator: "\r\n", "\n", "\r", U+0085, U+2028 or
// U+2029 (the terminators an end-of-text anchor lets through).
std::string_view withoutFinalTerminator(std::string_view s) {
  if (s.ends_with("\r\n")) return s.substr(0, s.size() - 2);
  if (s.ends_with('\n') || s.ends_with('\r')) return s.substr(0, s.size() - 1);
  static constexpr std::array<std::string_view, 3> kWide = {"\xC2\x85", "\xE2\x80\xA8",
                                                            "\xE2\x80\xA9"};
  for (std::string_view t : kWide) {
    if (s.ends_with(t)) return s.substr(0, s.size() - t.size());
  }
  return s;
}

bool hasParenthesis(std::string_view s) { return s.find_first_of("()") != std::string_view::npos; }

}  // namespace

std::optional<std::pair<Configuration, Configuration>> Parse::withFallbackConfig(
    const Configuration& config) {
  std::string_view text = config.value();
  if (!text.ends_with(')')) text = withoutFinalTerminator(text);
  if (!text.ends_with(')')) return std::nullopt;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view main = text.substr(0, open);
  const std::string_view fallback = text.substr(open + 1, text.size() - open - 2);
  // Parentheses are ASCII, so byte searches over UTF-8 are exact.
  if (hasParenthesis(main) || hasParenthesis(fallback)) return std::nullopt;
  return std::pair{Configuration(main), Configuration(fallback)};
}

}  // namespace darezeva::core
