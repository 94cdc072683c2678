/*
 * Decides whether a module fits a pair of star patterns, looking at the name only once the
 * organization has matched.
 */
#include "darezeva/params/rule/module_matcher.h"

#include <algorithm>
#include <cstddef>

#include "platform/hashing.h"

namespace darezeva::params::rule {

bool ModuleMatcher::matchesPattern(std::string_view pattern, std::string_view text) {
  // Greedy matching with one remembered star: linear in the common case, never worse
  // than the product of the lengths, and no recursion.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    // The star test comes first so that a '*' in the text is not paired with it as a plain
    // character, which would make "*" fail on "*x".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching restarts behind it. For "a*bc" on
      // "abbc", c fails at index 2, resume becomes 2, and "bc" then matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ModuleMatcher::matches(const core::Module& module) const {
  return matchesPattern(organization_, module.organization().value()) &&
         matchesPattern(name_, module.name().value());
}

std::int32_t ModuleMatcher::hashCode() const noexcept {
  return platform::RecordHash("ModuleMatcher").addText(organization_).addText(name_).result();
}

std::string ModuleMatcher::toString() const {
  return "ModuleMatcher(" + organization_ + ":" + name_ + ")";
}

// An empty set matches no module.
bool anyMatches(const ModuleMatcherSet& matchers, const core::Module& module) {
  return std::any_of(matchers.begin(), matchers.end(),
                     [&module](const ModuleMatcher& m) { return m.matches(module); });
}

}  // namespace darezeva::params::rule
