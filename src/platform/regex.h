// A compiled regular expression (look-around and Unicode classes), kept with its source text.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The error of compiling an invalid expression; the message names the position.
class RegexError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Immutable and shareable between threads; each match uses its own matcher.
class Regex {
 public:
  // Compiles `source`; throws RegexError when it is not a valid expression.
  static Regex compile(std::string_view source);

  const std::string& source() const noexcept { return source_; }
  // Whether the whole text matches.
  bool matches(std::string_view text) const;
  // Whether some part of the text matches.
  bool find(std::string_view text) const;

 private:
  struct Compiled;
  Regex(std::string source, std::shared_ptr<const Compiled> pattern);
  std::string source_;
  std::shared_ptr<const Compiled> pattern_;
};

}  // namespace platform
