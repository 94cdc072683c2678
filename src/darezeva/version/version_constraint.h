// What a dependency asks for: a text with its meaning (an interval, at most one
// preferred version, an optional latest marker), and the operations the resolver runs
// on such constraints (generated texts, validity, order, merge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "darezeva/version/latest.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_interval.h"
#include "platform/record.h"

namespace darezeva::version {

// A cheap handle to a shared immutable constraint of one of two kinds: Eager (parts
// held) or Lazy (text only, parsed on first need). Equality and hashing are on the text
// alone, so an eager constraint equals a lazy one with the same text. Safe to share
// between threads.
class VersionConstraint {
 public:
  class Eager;
  class Lazy;
  enum class Kind : std::uint8_t { Eager, Lazy };

  // The constraint of the empty text: no preferred version, no marker, and the interval
  // (,) whose upper bound is the empty version, excluded (not zero). One shared constant.
  static const Eager& empty();
  // `empty` for a version of the empty text; else the version as preferred version.
  static Eager fromVersion(const Version& version);
  // `empty` for the empty text; else `text` with `version` preferred and zero interval.
  static Eager fromPreferred(std::string text, const Version& version);
  static Eager fromInterval(std::string text, VersionInterval interval);
  static Eager fromLatest(std::string text, Latest latest);
  // A constraint whose text is generateString of its parts.
  static Eager from(VersionInterval interval, std::optional<Version> preferred,
                    std::optional<Latest> latest);
  // The text of a constraint built from parts: "1.0", "[1.0,2.0)&1.5;latest.stable".
  static std::string generateString(const VersionInterval& interval,
                                    const std::optional<Version>& preferred,
                                    const std::optional<Latest>& latest);
  // Combines constraints in the caller's order; none when they contradict each other.
  // A single valid constraint is returned itself; an empty sequence gives `empty`.
  static std::optional<VersionConstraint> merge(const std::vector<VersionConstraint>& constraints);

  Kind kind() const noexcept;
  bool isLazy() const noexcept { return kind() == Kind::Lazy; }
  // False for a lazy constraint whose text has not been parsed yet.
  bool isParsed() const noexcept;

  const std::string& asString() const noexcept;
  // The parts; a lazy constraint parses its text on first need (lock-free).
  const VersionInterval& interval() const;
  const std::optional<Version>& preferred() const;
  const std::optional<Latest>& latest() const;

  // The interval is valid and a preferred version is admitted by its upper end.
  bool isValid() const;
  std::string generateString() const;
  // The sort key: the preferred version, else the lower bound, else the empty version.
  // Computed once, under the constraint's own lock.
  const Version& compareKey() const;
  // The version order of the two keys, passed on unchanged.
  int compare(const VersionConstraint& other) const;
  int compareTo(const VersionConstraint& other) const { return compare(other); }

  bool operator==(const VersionConstraint& other) const noexcept;
  // Whether both handles share one representation ("the very same object").
  bool isSameInstance(const VersionConstraint& other) const noexcept { return rep_ == other.rep_; }
  std::int32_t hashCode() const noexcept;
  // "VersionConstraint.Eager(text, interval, preferred, latest)" or
  // "VersionConstraint.Lazy(text, [unparsed])"; never parses.
  std::string toString() const;

  // "Eager" (asString, interval, preferred, latest) or "Lazy" (asString); any other
  // position throws std::out_of_range. Elements never parse.
  std::string_view productPrefix() const noexcept;
  int productArity() const noexcept;
  platform::ProductElement productElement(int n) const;

 protected:
  struct Rep;
  explicit VersionConstraint(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  // The representation holding the parts (the parsed form's for a lazy constraint).
  const Rep& parts() const;
  // A lazy representation's parsed form, parsed and stored on first need.
  static const Eager& parsedOf(const Rep& rep);

  std::shared_ptr<const Rep> rep_;
};

class VersionConstraint::Eager : public VersionConstraint {
 public:
  // Stores the four fields unchanged; checks nothing.
  Eager(std::string asString, VersionInterval interval, std::optional<Version> preferred,
        std::optional<Latest> latest);
};

class VersionConstraint::Lazy : public VersionConstraint {
 public:
  // Keeps the text; nothing is parsed until a part is needed.
  explicit Lazy(std::string asString);
  // The eager form parsed from the text; computed without a lock, the first stored
  // result is kept and reused.
  const Eager& parsed() const;
};

std::ostream& operator<<(std::ostream& out, const VersionConstraint& constraint);

}  // namespace darezeva::version
