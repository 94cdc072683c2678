/*
 * Decides whether a retained version loosely satisfies a constraint, by interval or else by the
 * leading parts of the preferred version, and supplies two shared colour sets, each built on first
 * use.
 */
#include "darezeva/util/print.h"

#include <string>
#include <string_view>
#include <vector>

#include "darezeva/version/version_interval.h"
#include "platform/hashing.h"

namespace darezeva::util {
namespace {

// The pieces of `text` between "." characters, trailing empty pieces dropped, at most
// the first two.
std::vector<std::string_view> firstTwoParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  // Cutting after the trailing empties are gone keeps an inner empty part: "1." gives {"1"}, but
  // "1..3" gives {"1", ""}, so the two differ.
  if (parts.size() > 2) parts.resize(2);
  return parts;
}

bool isUnbounded(const version::VersionInterval& interval) {
  // An interval without bounds but with an inclusion flag set does not count as unbounded and is
  // still asked through `contains`.
  return !interval.from() && !interval.to() && !interval.fromIncluded() && !interval.toIncluded();
}

}  // namespace

const Print::Colors& Print::Colors::colored() {
  static const Colors colors("\x1b[31m", "\x1b[33m", "\x1b[0m");
  return colors;
}

const Print::Colors& Print::Colors::plain() {
  static const Colors colors("", "", "");
  return colors;
}

std::int32_t Print::Colors::hashCode() const noexcept {
  return platform::RecordHash(productPrefix())
      .addText(red_)
      .addText(yellow_)
      .addText(reset_)
      .result();
}

std::string Print::Colors::toString() const {
  return "Colors(" + red_ + ", " + yellow_ + ", " + reset_ + ")";
}

bool Print::compatibleVersions(const version::VersionConstraint& wanted,
                               const version::Version& retained) {
  const version::VersionInterval& interval = wanted.interval();
  // A real interval settles the answer alone; the preferred version is then ignored.
  if (!isUnbounded(interval)) return interval.contains(retained);
  const std::optional<version::Version>& preferred = wanted.preferred();
  if (!preferred) return false;
  // Parts compare as text: preferred "1.4.2" accepts "1.4.9" but not "1.5.0", and "1" does not
  // match "1.0".
  return firstTwoParts(preferred->repr()) == firstTwoParts(retained.repr());
}

}  // namespace darezeva::util
