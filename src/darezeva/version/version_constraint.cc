/*
 * Keeps a version constraint as its text plus an interval, a preferred version and a latest
 * marker, and merges several constraints into one. Handles share a Rep: an eager one has its parts
 * from the start, while a lazy one parses its text when the parts are first needed and keeps the
 * resulting Eager. Merging combines the intervals first, then chooses a preferred version and a
 * marker, and turns down a result that is not valid. Equality and hashing use the text alone and
 * so never cause parsing.
 */
#include "darezeva/version/version_constraint.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "darezeva/version/version_order.h"
#include "darezeva/version/version_parse.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::version {

struct VersionConstraint::Rep {
  // Members are initialized in the order they are declared, so asString has to stay ahead of hash,
  // which reads the member because the parameter has been moved from by then.
  Rep(Kind k, std::string text, VersionInterval i, std::optional<Version> p,
      std::optional<Latest> l)
      : kind(k),
        asString(std::move(text)),
        interval(std::move(i)),
        preferred(std::move(p)),
        latest(l),
        hash(platform::RecordHash("VersionConstraint").addText(asString).result()) {}

  Kind kind;
  std::string asString;
  // The parts of an eager constraint (unused by a lazy one).
  VersionInterval interval;
  std::optional<Version> preferred;
  std::optional<Latest> latest;
  // Of the text alone; dependencies, keys and memo tables ask for it again and again.
  std::int32_t hash;
  // A lazy constraint's parsed form.
  platform::RacyLazy<Eager> parsed;
  // What merge gives for two or more handles of this constraint alone, once asked.
  platform::RacyLazy<std::optional<VersionConstraint>> mergedWithItself;
  // Filled on first use rather than in the constructor, since it needs the parts and would force a
  // lazy constraint to parse.
  platform::OnceValue<Version> compareKey;
};

VersionConstraint::Eager::Eager(std::string asString, VersionInterval interval,
                                std::optional<Version> preferred, std::optional<Latest> latest)
    : VersionConstraint(std::make_shared<const Rep>(
          Kind::Eager, std::move(asString), std::move(interval), std::move(preferred), latest)) {}

VersionConstraint::Lazy::Lazy(std::string asString)
    : VersionConstraint(std::make_shared<const Rep>(
          Kind::Lazy, std::move(asString), VersionInterval::zero(), std::nullopt, std::nullopt)) {}

// The parsed Eager stays in the cell of the lazy Rep, so the reference is good for as long as that
// Rep lives.
const VersionConstraint::Eager& VersionConstraint::parsedOf(const Rep& rep) {
  return rep.parsed.get([&rep] { return VersionParse::eagerVersionConstraint(rep.asString); });
}

const VersionConstraint::Eager& VersionConstraint::Lazy::parsed() const { return parsedOf(*rep_); }

const VersionConstraint::Eager& VersionConstraint::empty() {
  static const Eager kEmpty = [] {
    std::optional<Version> none;
    return Eager(std::string(), VersionInterval(none, Version(), false, false), none, std::nullopt);
  }();
  return kEmpty;
}

VersionConstraint::Eager VersionConstraint::fromVersion(const Version& version) {
  // An empty version becomes the shared empty constraint, which has no preferred version, rather
  // than one that prefers the empty text.
  if (version.repr().empty()) return empty();
  return Eager(version.repr(), VersionInterval::zero(), version, std::nullopt);
}

VersionConstraint::Eager VersionConstraint::fromPreferred(std::string text,
                                                          const Version& version) {
  if (text.empty()) return empty();
  // The text is kept as given even where it differs from version.repr(), and equality goes by that
  // text.
  return Eager(std::move(text), VersionInterval::zero(), version, std::nullopt);
}

VersionConstraint::Eager VersionConstraint::fromInterval(std::string text,
                                                         VersionInterval interval) {
  return Eager(std::move(text), std::move(interval), std::nullopt, std::nullopt);
}

VersionConstraint::Eager VersionConstraint::fromLatest(std::string text, Latest latest) {
  return Eager(std::move(text), VersionInterval::zero(), std::nullopt, latest);
}

VersionConstraint::Eager VersionConstraint::from(VersionInterval interval,
                                                 std::optional<Version> preferred,
                                                 std::optional<Latest> latest) {
  // The text has to be made before the next line moves the parts away.
  std::string text = generateString(interval, preferred, latest);
  return Eager(std::move(text), std::move(interval), std::move(preferred), latest);
}

std::string VersionConstraint::generateString(const VersionInterval& interval,
                                              const std::optional<Version>& preferred,
                                              const std::optional<Latest>& latest) {
  if (!preferred && !latest) {
    // Gives the same text as empty() has, so a constraint built from these parts is equal to it.
    if (interval == empty().interval()) return std::string();
    return interval.repr();
  }
  std::string parts;
  if (preferred) parts = preferred->repr();
  if (latest) {
    if (preferred) parts += ';';
    parts += latest->asString();
  }
  // With preferred 1.2 and the release marker, parts is "1.2;latest.release". An interval other
  // than zero() is put in front of that with "&".
  if (interval == VersionInterval::zero()) return parts;
  return interval.repr() + "&" + parts;
}

namespace {

// The merge of two or more constraints.
std::optional<VersionConstraint> mergeOf(const std::vector<VersionConstraint>& constraints) {
  // Every interval is read (so every lazy constraint parsed) before intersecting.
  std::vector<const VersionInterval*> intervals;
  intervals.reserve(constraints.size());
  // The pointers lead into the Rep of each constraint, or of its parsed form, and the caller's
  // handles keep those alive throughout the merge.
  for (const VersionConstraint& c : constraints) intervals.push_back(&c.interval());

  VersionInterval merged = VersionInterval::zero();
  for (const VersionInterval* interval : intervals) {
    auto next = merged.merge(*interval);
    // One failed step makes the whole merge a conflict, before any preferred version or marker is
    // looked at.
    if (!next) return std::nullopt;
    merged = std::move(*next);
  }

  std::vector<const Version*> candidates;
  std::optional<Latest> latest;
  for (const VersionConstraint& c : constraints) {
    if (const auto& candidate = c.preferred()) {
      bool kept = true;
      // Only the lower bound drops candidates. With 1.5 included as the lower bound, a preferred
      // 1.2 is left out while 1.5 and 1.7 stay, and 1.7 is then the greatest. Nothing is dropped
      // for the upper bound, which is checked on the finished result.
      if (merged.from()) {
        const int cmp = merged.from()->compare(*candidate);
        kept = cmp < 0 || (cmp == 0 && merged.fromIncluded());
      }
      if (kept) candidates.push_back(&*candidate);
    }
    if (const auto& marker = c.latest()) {
      // The highest marker wins by Latest's order, so stable and release together give release.
      if (!latest || *marker > *latest) latest = marker;
    }
  }
  std::optional<Version> preferred;
  const auto best =
      greatestVersion(candidates, [](const Version* v) -> const Version& { return *v; });
  // With no candidate left, the preferred version stays unset. The iterator leads to a pointer,
  // hence the two stars.
  if (best != candidates.end()) preferred = **best;
  VersionConstraint::Eager result =
      VersionConstraint::from(std::move(merged), std::move(preferred), latest);
  // Here the chosen version meets the upper bound: a preferred 1.7 against an upper bound of 1.6
  // makes the merge a conflict, and no lower candidate is tried in its place.
  if (!result.isValid()) return std::nullopt;
  return result;
}

}  // namespace

std::optional<VersionConstraint> VersionConstraint::merge(
    const std::vector<VersionConstraint>& constraints) {
  // Having no constraints is not a conflict; the result is the empty constraint.
  if (constraints.empty()) return empty();
  if (constraints.size() == 1) {
    // A single constraint comes back as the same handle with its text untouched, but isValid still
    // parses a lazy one.
    if (constraints.front().isValid()) return constraints.front();
    return std::nullopt;
  }
  // Handles of one constraint merge alike however many there are: every bound met is that
  // constraint's own (a bound met twice stays as it was), and so are the preferred
  // version and the marker. The merge of a module's dependencies, which mostly share the
  // constraint their management gave them, is made once per constraint.
  const VersionConstraint& front = constraints.front();
  const bool alone =
      std::all_of(std::next(constraints.begin()), constraints.end(),
                  [&](const VersionConstraint& c) { return c.isSameInstance(front); });
  // A conflict is kept as well, so it too is found only once. mergeOf builds a new Rep for its
  // result, so the value kept here does not own this Rep in turn and no ownership cycle arises.
  if (alone) return front.rep_->mergedWithItself.get([&] { return mergeOf(constraints); });
  return mergeOf(constraints);
}

VersionConstraint::Kind VersionConstraint::kind() const noexcept { return rep_->kind; }

bool VersionConstraint::isParsed() const noexcept {
  // Only looks into the cell, so asking does not itself start the parsing.
  return rep_->kind == Kind::Eager || rep_->parsed.peek() != nullptr;
}

const VersionConstraint::Rep& VersionConstraint::parts() const {
  if (rep_->kind == Kind::Eager) return *rep_;
  // The parsed form is an Eager, so one step reaches a Rep with real parts. On a lazy constraint
  // not yet parsed, this call does the parsing.
  return *parsedOf(*rep_).rep_;
}

const std::string& VersionConstraint::asString() const noexcept { return rep_->asString; }
const VersionInterval& VersionConstraint::interval() const { return parts().interval; }
const std::optional<Version>& VersionConstraint::preferred() const { return parts().preferred; }
const std::optional<Latest>& VersionConstraint::latest() const { return parts().latest; }

bool VersionConstraint::isValid() const {
  const Rep& p = parts();
  if (!p.interval.isValid()) return false;
  // Only the upper bound limits the preferred version here. With 2.0 excluded at the top, 1.9
  // passes, while 2.0 fails and so does 2.0.0, which compares equal to it.
  if (p.preferred && p.interval.to()) {
    const int c = p.preferred->compare(*p.interval.to());
    if (!(c < 0 || (c == 0 && p.interval.toIncluded()))) return false;
  }
  return true;
}

std::string VersionConstraint::generateString() const {
  const Rep& p = parts();
  // Rebuilt from the parts, so the result can differ from asString(), which keeps the text it was
  // given.
  return generateString(p.interval, p.preferred, p.latest);
}

const Version& VersionConstraint::compareKey() const {
  // The preferred version comes first, then the lower bound, then the empty version. An interval
  // from 1.0 with nothing preferred therefore sorts as 1.0; the upper bound and the marker play no
  // part.
  return rep_->compareKey.get([this] {
    const Rep& p = parts();
    if (p.preferred) return *p.preferred;
    if (p.interval.from()) return *p.interval.from();
    return Version();
  });
}

int VersionConstraint::compare(const VersionConstraint& other) const {
  // A result of 0 does not imply operator==: constraints made from versions 1.0 and 1.0.0 tie here
  // but have different texts. Either side may be parsed by this call.
  return compareKey().compare(other.compareKey());
}

bool VersionConstraint::operator==(const VersionConstraint& other) const noexcept {
  // A lazy and an eager constraint with the same text are equal, and their hashes agree because
  // both come from that text.
  return rep_ == other.rep_ || rep_->asString == other.rep_->asString;
}

std::int32_t VersionConstraint::hashCode() const noexcept { return rep_->hash; }

namespace {

std::string printedParts(const VersionInterval& interval, const std::optional<Version>& preferred,
                         const std::optional<Latest>& latest) {
  std::string out = interval.toString();
  out += ", ";
  out += platform::printed(preferred);
  out += ", ";
  out += platform::printed(latest);
  return out;
}

}  // namespace

std::string VersionConstraint::toString() const {
  const Rep& rep = *rep_;
  if (rep.kind == Kind::Eager) {
    return "VersionConstraint.Eager(" + rep.asString + ", " +
           printedParts(rep.interval, rep.preferred, rep.latest) + ")";
  }
  // Printing does not parse, so the output of a lazy constraint changes once something else has
  // asked for its parts.
  const Eager* parsed = rep.parsed.peek();
  if (parsed == nullptr) return "VersionConstraint.Lazy(" + rep.asString + ", [unparsed])";
  const Rep& p = *parsed->rep_;
  return "VersionConstraint.Lazy(" + rep.asString + ", " +
         printedParts(p.interval, p.preferred, p.latest) + ")";
}

std::string_view VersionConstraint::productPrefix() const noexcept {
  return rep_->kind == Kind::Eager ? "Eager" : "Lazy";
}

int VersionConstraint::productArity() const noexcept { return rep_->kind == Kind::Eager ? 4 : 1; }

platform::ProductElement VersionConstraint::productElement(int n) const {
  const Rep& rep = *rep_;
  // A lazy constraint offers its text as the sole element, matching its arity of 1, so listing
  // elements does not parse it.
  if (rep.kind == Kind::Lazy) return platform::productElementOf(n, rep.asString);
  return platform::productElementOf(n, rep.asString, rep.interval, rep.preferred, rep.latest);
}

std::ostream& operator<<(std::ostream& out, const VersionConstraint& constraint) {
  return out << constraint.toString();
}

}  // namespace darezeva::version
