// Parsing of version, interval and constraint texts. Pure and stateless: a text of the
// wrong form gives no value, never an error; the constraint parser never fails.
#pragma once

#include <optional>
#include <string_view>

#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "darezeva/version/version_interval.h"

namespace darezeva::version {

class VersionParse {
 public:
  VersionParse() = delete;

  // A trimmed text (characters up to U+0020 removed at both ends) made only of letters,
  // digits and ".", "+", "-", "_"; none otherwise. Computes no items.
  static std::optional<Version> version(std::string_view text);
  // One interval in bracket notation ("[1.0,2.0)", "[1.0]"); not validated. Empty bound
  // versions ("0") are dropped.
  static std::optional<VersionInterval> versionInterval(std::string_view text);
  // The last interval of a list such as "[1.0,2.0),[3.0,4.0)" (balanced bracket counts
  // required); the earlier ones are not read.
  static std::optional<VersionInterval> multiVersionInterval(std::string_view text);
  // The sub-revision form "1.2+" / "1.2.+" / "1.2-+": from 1.2 to 1.2.max, both included.
  static std::optional<VersionInterval> ivyLatestSubRevisionInterval(std::string_view text);
  // Any text: the empty constraint, a latest marker, an interval, or else a preferred
  // version of the whole unaltered text. The result's asString is the input.
  static VersionConstraint::Eager eagerVersionConstraint(std::string_view text);
};

}  // namespace darezeva::version
