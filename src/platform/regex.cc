/*
 * Compiles and runs regular expressions with ICU, converting UTF-8 to ICU's UTF-16 strings on the
 * way in. Copies of a Regex share one compiled pattern, while each match builds a matcher of its
 * own to hold the changing state. ICU reports failures through a status code, which is turned into
 * RegexError.
 */
#include "platform/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace platform {

// Defined here so that the header needs no ICU types.
struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string source, std::shared_ptr<const Compiled> pattern)
    : source_(std::move(source)), pattern_(std::move(pattern)) {}

Regex Regex::compile(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(
      icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(pattern, 0, parseError, status));
  if (U_FAILURE(status) || !compiled->pattern) {
    throw RegexError(std::string(u_errorName(status)) + " in regular expression near index " +
                     std::to_string(parseError.offset) + ": " + std::string(source));
  }
  return Regex(std::string(source), std::move(compiled));
}

namespace {

// `input` is declared before the matcher because the matcher refers to it without copying, so it
// must be destroyed later. The status is checked again after `run`, as matching itself can fail
// and would otherwise look like a plain mismatch.
template <class Run>
bool runMatcher(const icu::RegexPattern& pattern, std::string_view text, Run run) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
  if (U_FAILURE(status) || !m) throw RegexError(u_errorName(status));
  const bool result = run(*m, status);
  if (U_FAILURE(status)) throw RegexError(u_errorName(status));
  return result;
}

}  // namespace

bool Regex::matches(std::string_view text) const {
  return runMatcher(*pattern_->pattern, text,
                    [](icu::RegexMatcher& m, UErrorCode& status) { return m.matches(status); });
}

// The search starts at index 0 and accepts a match anywhere: "b+" is found in "abbc", though
// matches() would say false.
bool Regex::find(std::string_view text) const {
  return runMatcher(*pattern_->pattern, text,
                    [](icu::RegexMatcher& m, UErrorCode& status) { return m.find(0, status); });
}

}  // namespace platform
