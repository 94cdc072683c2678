// Test helper: an interval from its bracket text read literally (no trimming, no
// dropping of empty versions), so tests of intervals and constraints do not depend on
// the parser under test. "E" stands for the interval of the empty constraint.
#pragma once

#include <optional>
#include <string>

#include "darezeva/version/version_interval.h"

namespace darezeva::version::test_support {

inline VersionInterval iv(const std::string& text) {
  if (text == "E") return VersionInterval(std::optional<Version>(), Version(""), false, false);
  const auto comma = text.find(',');
  const std::string lower = text.substr(1, comma - 1);
  const std::string upper = text.substr(comma + 1, text.size() - comma - 2);
  std::optional<Version> none;
  return VersionInterval(lower.empty() ? none : std::optional<Version>(Version(lower)),
                         upper.empty() ? none : std::optional<Version>(Version(upper)),
                         text.front() == '[', text.back() == ']');
}

}  // namespace darezeva::version::test_support
