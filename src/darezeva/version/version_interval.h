// Ranges of versions in bracket notation: [1.0,2.0) is 1.0 included up to 2.0 excluded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "darezeva/version/version.h"
#include "platform/record.h"

namespace darezeva::version {

// An immutable value with two optional bounds, each inclusive or exclusive. Construction
// checks nothing: impossible intervals exist and are flagged by isValid. Bounds are
// compared in the version order; equality is on the bounds' texts.
class VersionInterval {
 public:
  VersionInterval(std::optional<Version> from, std::optional<Version> to, bool fromIncluded,
                  bool toIncluded)
      : from_(std::move(from)),
        to_(std::move(to)),
        fromIncluded_(fromIncluded),
        toIncluded_(toIncluded) {}

  // The unbounded interval (,): contains every version. One shared constant.
  static const VersionInterval& zero();

  const std::optional<Version>& from() const noexcept { return from_; }
  const std::optional<Version>& to() const noexcept { return to_; }
  bool fromIncluded() const noexcept { return fromIncluded_; }
  bool toIncluded() const noexcept { return toIncluded_; }

  // Whether both ends admit the version; an absent bound admits everything.
  bool contains(const Version& version) const;
  // Bounds in order (a single version needs both ends included); an absent bound has a
  // false flag.
  bool isValid() const;
  // The intersection, or none when it is not valid. On bounds equal in the order the
  // receiver's version is kept.
  std::optional<VersionInterval> merge(const VersionInterval& other) const;
  // The bracket text, bounds as written: "[1.0,2.0)", "(,)".
  std::string repr() const;

  bool operator==(const VersionInterval& other) const noexcept = default;
  std::int32_t hashCode() const;
  // "VersionInterval(Some(Version(1.0)), None, true, false)".
  std::string toString() const;

  static constexpr std::string_view productPrefix() noexcept { return "VersionInterval"; }
  static constexpr int productArity() noexcept { return 4; }
  // from, to (std::optional<Version>), fromIncluded, toIncluded (bool); any other
  // position throws std::out_of_range.
  platform::ProductElement productElement(int n) const;

 private:
  std::optional<Version> from_;
  std::optional<Version> to_;
  bool fromIncluded_;
  bool toIncluded_;
};

std::ostream& operator<<(std::ostream& out, const VersionInterval& interval);

}  // namespace darezeva::version
