/*
 * Answers which versions an interval admits, whether its two bounds fit together, and what two
 * intervals have in common. Bounds are compared through Version::compare, so two different texts
 * may count as the same bound. merge picks the tighter bound for each side, builds an unchecked
 * interval from them, and lets isValid decide whether anything is left. No method changes an
 * interval, so a merge gives a new value.
 */
#include "darezeva/version/version_interval.h"

#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::version {

namespace {

// A present bound is hashed as a one-field record, so it goes through a different path from an
// absent one, which gets a fixed hash.
std::int32_t boundHash(const std::optional<Version>& bound) {
  if (!bound) return platform::noneHash();
  return platform::RecordHash("Some").add(bound->hashCode()).result();
}

enum class Side { kLower, kUpper };

struct Bound {
  std::optional<Version> version;
  bool included = false;
};

// The tighter of the receiver's and the other interval's bound on one side (the greater
// lower bound, the lesser upper bound); an absent bound is no limit. At equal versions
// the receiver's version is kept, included only when both include it.
Bound tighterBound(Side side, const std::optional<Version>& mine, bool mineIncluded,
                   const std::optional<Version>& theirs, bool theirsIncluded) {
  // With no bound on either side the result's flag is false, even if the receiver's flag was true,
  // so a flag without a bound does not survive a merge.
  if (!theirs) return mine ? Bound{mine, mineIncluded} : Bound{};
  if (!mine) return Bound{theirs, theirsIncluded};
  const int c = mine->compare(*theirs);
  if (c == 0) return Bound{mine, mineIncluded && theirsIncluded};
  // For 1.0 against 1.2, c is negative: as lower bounds 1.2 wins, as upper bounds 1.0 stays.
  const bool theirsTighter = side == Side::kLower ? c < 0 : c > 0;
  return theirsTighter ? Bound{theirs, theirsIncluded} : Bound{mine, mineIncluded};
}

}  // namespace

const VersionInterval& VersionInterval::zero() {
  static const VersionInterval kZero = [] {
    std::optional<Version> none;
    return VersionInterval(none, none, false, false);
  }();
  return kZero;
}

bool VersionInterval::contains(const Version& version) const {
  if (from_) {
    const int c = from_->compare(version);
    if (!(c < 0 || (c == 0 && fromIncluded_))) return false;
  }
  if (to_) {
    // The operands are swapped against the lower test, so a negative c means "inside" at both
    // ends. For [1.0,2.0), version 2.0 gives c == 0 with an exclusive end and is refused.
    const int c = version.compare(*to_);
    if (!(c < 0 || (c == 0 && toIncluded_))) return false;
  }
  return true;
}

bool VersionInterval::isValid() const {
  if (from_ && to_) {
    const int c = from_->compare(*to_);
    // Equal bounds pass only as [1.0,1.0]; [1.0,1.0) would admit nothing.
    if (!(c < 0 || (c == 0 && fromIncluded_ && toIncluded_))) return false;
  }
  if (!from_ && fromIncluded_) return false;
  if (!to_ && toIncluded_) return false;
  return true;
}

std::optional<VersionInterval> VersionInterval::merge(const VersionInterval& other) const {
  Bound from = tighterBound(Side::kLower, from_, fromIncluded_, other.from_, other.fromIncluded_);
  Bound to = tighterBound(Side::kUpper, to_, toIncluded_, other.to_, other.toIncluded_);
  VersionInterval result(std::move(from.version), std::move(to.version), from.included,
                         to.included);
  // [1.0,2.0) with [1.5,3.0] gives [1.5,2.0). With [2.0,3.0] it gives [2.0,2.0), which isValid
  // rejects, so there is no result.
  if (!result.isValid()) return std::nullopt;
  return result;
}

// A single version is written with both bounds, so an interval parsed from "[1.0]" comes back as
// "[1.0,1.0]".
std::string VersionInterval::repr() const {
  std::string out(fromIncluded_ ? "[" : "(");
  if (from_) out += from_->repr();
  out += ',';
  if (to_) out += to_->repr();
  out += toIncluded_ ? ']' : ')';
  return out;
}

std::int32_t VersionInterval::hashCode() const {
  return platform::RecordHash(productPrefix())
      .add(boundHash(from_))
      .add(boundHash(to_))
      .addBool(fromIncluded_)
      .addBool(toIncluded_)
      .result();
}

std::string VersionInterval::toString() const {
  return platform::printRecord(productPrefix(), from_, to_, fromIncluded_, toIncluded_);
}

platform::ProductElement VersionInterval::productElement(int n) const {
  return platform::productElementOf(n, from_, to_, fromIncluded_, toIncluded_);
}

std::ostream& operator<<(std::ostream& out, const VersionInterval& interval) {
  return out << interval.toString();
}

}  // namespace darezeva::version
