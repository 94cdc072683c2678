/*
 * Turns lists of excluded (organisation, name) pairs into a shared value with one of three shapes,
 * and answers, combines and rewrites such values. Pairs are sorted by which side is "*" into
 * organisation-wide, name-wide and exact sets; the pair of two wildcards replaces the sets with
 * the shape that excludes everything. Most operations first settle the two shapes without sets and
 * then work set by set. A value is not changed after it is built: join and map fill new sets and
 * wrap them in a new handle, or hand back an existing one.
 */
#include "darezeva/core/minimized_exclusions.h"

#include <algorithm>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

bool hasDollar(const std::string& s) { return s.find('$') != std::string::npos; }

// std::includes walks both ranges once and needs them sorted by the same order, which two sets of
// one type give. An empty `a` is a subset of any `b`.
template <class T>
bool isSubset(const std::set<T>& a, const std::set<T>& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}
// The comparator has to be the one the sets are sorted by, or the walk could miss pairs that are
// present.
bool isSubset(const ExclusionSet& a, const ExclusionSet& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end(), ExclusionPairOrder{});
}

template <class T>
std::int32_t coordinateSetHash(const std::set<T>& s) {
  return platform::murmur3::setHash(s, [](const T& v) { return v.hashCode(); });
}

// The shared normalisation: the three builders filled from pairs, or the wildcard pair.
struct Normalised {
  bool all = false;
  std::set<Organization> byOrg;
  std::set<ModuleName> byModule;
  ExclusionSet specific;
};

// For example ("a", "*"), ("*", "m") and ("b", "n") give byOrg {a}, byModule {m} and specific {(b,
// n)}. A non-empty input fills at least one set or sets `all`.
template <class Range>
Normalised normalise(const Range& pairs) {
  Normalised n;
  for (const auto& [org, name] : pairs) {
    const bool anyOrg = org == Exclusions::allOrganizations();
    const bool anyName = name == Exclusions::allNames();
    if (anyOrg && anyName) {
      // The sets may be half filled at this point, so callers must test `all` before they read
      // them.
      n.all = true;
      return n;
    }
    if (anyOrg) {
      n.byModule.insert(name);
    } else if (anyName) {
      n.byOrg.insert(org);
    } else {
      n.specific.emplace(org, name);
    }
  }
  return n;
}

}  // namespace

// Never destroyed, so the reference can be used at any time, also during static destruction.
const Organization& Exclusions::allOrganizations() {
  static const Organization* const value = new Organization("*");
  return *value;
}

const ModuleName& Exclusions::allNames() {
  static const ModuleName* const value = new ModuleName("*");
  return *value;
}

std::int32_t MinimizedExclusions::ExcludeNone::hashCode() const noexcept {
  return platform::textHash("ExcludeNone");
}

std::int32_t MinimizedExclusions::ExcludeAll::hashCode() const noexcept {
  return platform::textHash("ExcludeAll");
}

bool MinimizedExclusions::ExcludeSpecific::apply(const Organization& org,
                                                 const ModuleName& name) const {
  if (byModule_.contains(name)) return false;
  if (byOrg_.contains(org)) return false;
  // The pair of references works with the transparent order of the set, so a lookup copies neither
  // text.
  return !specific_.contains(std::pair<const Organization&, const ModuleName&>(org, name));
}

// Any "$" counts, not only one that opens a "${...}" property, and the scan stops at the first one
// found.
bool MinimizedExclusions::ExcludeSpecific::hasProperties() const {
  return hasProperties_.get([this] {
    for (const auto& o : byOrg_) {
      if (hasDollar(o.value())) return true;
    }
    for (const auto& n : byModule_) {
      if (hasDollar(n.value())) return true;
    }
    for (const auto& [o, n] : specific_) {
      if (hasDollar(o.value()) || hasDollar(n.value())) return true;
    }
    return false;
  });
}

ExclusionSet MinimizedExclusions::ExcludeSpecific::toSet() const {
  ExclusionSet out;
  for (const auto& o : byOrg_) out.emplace(o, Exclusions::allNames());
  for (const auto& n : byModule_) out.emplace(Exclusions::allOrganizations(), n);
  out.insert(specific_.begin(), specific_.end());
  return out;
}

// Each set is compared only with its counterpart. The exact pair (a, m) is therefore not found in
// a value that excludes organisation a as a whole, and the answer is false.
bool MinimizedExclusions::ExcludeSpecific::subsetOf(const ExcludeSpecific& other) const {
  return isSubset(byOrg_, other.byOrg_) && isSubset(byModule_, other.byModule_) &&
         isSubset(specific_, other.specific_);
}

std::int32_t MinimizedExclusions::ExcludeSpecific::hashCode() const noexcept {
  const std::int32_t pairs = platform::murmur3::setHash(specific_, [](const ExclusionPair& p) {
    return platform::murmur3::pairHash(p.first.hashCode(), p.second.hashCode());
  });
  return platform::RecordHash("ExcludeSpecific")
      .add(coordinateSetHash(byOrg_))
      .add(coordinateSetHash(byModule_))
      .add(pairs)
      .result();
}

std::string MinimizedExclusions::ExcludeSpecific::toString() const {
  return platform::printRecord("ExcludeSpecific", byOrg_, byModule_, specific_);
}

// `data` is declared before `hash` and so is initialised first; the hash must read the member,
// since `d` has been moved from by then.
MinimizedExclusionsRep::MinimizedExclusionsRep(MinimizedExclusions::ExclusionData d)
    : data(std::move(d)), hash(std::visit([](const auto& v) { return v.hashCode(); }, data)) {}

// The handle is built from an explicit rep because the default constructor itself calls empty(),
// which would re-enter this initialisation.
const MinimizedExclusions& MinimizedExclusions::empty() {
  static const MinimizedExclusions* const value =
      new MinimizedExclusions(std::make_shared<const MinimizedExclusionsRep>(ExcludeNone{}));
  return *value;
}

const MinimizedExclusions& MinimizedExclusions::all() {
  static const MinimizedExclusions* const value =
      new MinimizedExclusions(std::make_shared<const MinimizedExclusionsRep>(ExcludeAll{}));
  return *value;
}

// The three sets must not all be empty: such a value would report isEmpty() as false and differ
// from empty(). apply, join and map pass sets that keep this rule.
MinimizedExclusions MinimizedExclusions::specific(ExcludeSpecific data) {
  return MinimizedExclusions(std::make_shared<const MinimizedExclusionsRep>(std::move(data)));
}

MinimizedExclusions MinimizedExclusions::apply(const ExclusionSet& exclusions) {
  if (exclusions.empty()) return empty();
  Normalised n = normalise(exclusions);
  if (n.all) return all();
  return specific(
      ExcludeSpecific(std::move(n.byOrg), std::move(n.byModule), std::move(n.specific)));
}

// True means the module passes. Only ExcludeAll reaches the last return.
bool MinimizedExclusions::apply(const Organization& org, const ModuleName& name) const {
  if (isEmpty()) return true;
  if (const auto* s = std::get_if<ExcludeSpecific>(&data())) return s->apply(org, name);
  return false;
}

bool MinimizedExclusions::hasProperties() const {
  const auto* s = std::get_if<ExcludeSpecific>(&data());
  return s != nullptr && s->hasProperties();
}

// Agrees with the number of pairs toSet gives: ExcludeAll counts as 1 for its single ("*", "*")
// pair.
std::int32_t MinimizedExclusions::size() const noexcept {
  if (const auto* s = std::get_if<ExcludeSpecific>(&data())) return s->size();
  return std::holds_alternative<ExcludeAll>(data()) ? 1 : 0;
}

ExclusionSet MinimizedExclusions::toSet() const {
  if (const auto* s = std::get_if<ExcludeSpecific>(&data())) return s->toSet();
  if (std::holds_alternative<ExcludeAll>(data())) {
    return ExclusionSet{{Exclusions::allOrganizations(), Exclusions::allNames()}};
  }
  return {};
}

// Nothing excluded is neutral in the union and everything excluded absorbs the other side, so
// these shapes return an existing handle. For two specific values, byOrg {a} joined with specific
// {(a, m), (b, m)} gives byOrg {a} and specific {(b, m)}.
MinimizedExclusions MinimizedExclusions::join(const MinimizedExclusions& other) const {
  // Only one value holds each of the two shared cases, so "the receiver's data" and
  // "the argument's data" are the receiver and the argument themselves.
  if (isEmpty()) return other;
  if (std::holds_alternative<ExcludeAll>(data())) return *this;
  if (other.isEmpty()) return *this;
  if (std::holds_alternative<ExcludeAll>(other.data())) return other;
  // Both sides are known to be specific after the returns above, so neither std::get can throw.
  const auto& a = std::get<ExcludeSpecific>(data());
  const auto& b = std::get<ExcludeSpecific>(other.data());
  std::set<Organization> byOrg = a.byOrg();
  byOrg.insert(b.byOrg().begin(), b.byOrg().end());
  std::set<ModuleName> byModule = a.byModule();
  byModule.insert(b.byModule().begin(), b.byModule().end());
  // Pairs covered by the other side's organisation or name sets are dropped.
  ExclusionSet specific;
  for (const auto& p : a.specific()) {
    if (!b.byOrg().contains(p.first) && !b.byModule().contains(p.second)) specific.insert(p);
  }
  for (const auto& p : b.specific()) {
    if (!a.byOrg().contains(p.first) && !a.byModule().contains(p.second)) specific.insert(p);
  }
  return MinimizedExclusions::specific(
      ExcludeSpecific(std::move(byOrg), std::move(byModule), std::move(specific)));
}

// The two shapes without sets hold no text to replace, so they come back as they are and f is not
// called. Texts that f makes equal merge into one entry, so a result can be smaller than its
// source.
MinimizedExclusions MinimizedExclusions::map(
    const std::function<std::string(const std::string&)>& f) const {
  const auto* s = std::get_if<ExcludeSpecific>(&data());
  if (s == nullptr) return *this;
  std::set<Organization> byOrg;
  std::set<ModuleName> byModule;
  ExclusionSet specific;
  bool wildcard = false;
  for (const auto& o : s->byOrg()) {
    auto mapped = o.map(f);
    // Tested before the insert below, which moves `mapped` away.
    wildcard = wildcard || mapped == Exclusions::allOrganizations();
    byOrg.insert(std::move(mapped));
  }
  for (const auto& n : s->byModule()) {
    auto mapped = n.map(f);
    wildcard = wildcard || mapped == Exclusions::allNames();
    byModule.insert(std::move(mapped));
  }
  for (const auto& [o, n] : s->specific()) {
    // Separate locals fix the order; as arguments of one call, the two mappings could run in
    // either order.
    auto mo = o.map(f);  // the organisation is mapped before the name
    auto mn = n.map(f);
    wildcard = wildcard || mo == Exclusions::allOrganizations() || mn == Exclusions::allNames();
    specific.emplace(std::move(mo), std::move(mn));
  }
  // Compares the finished sets, so a mapping that leaves the texts as they were keeps the same
  // handle.
  if (byOrg == s->byOrg() && byModule == s->byModule() && specific == s->specific()) {
    return *this;
  }
  if (wildcard) {
    // A text that became "*" widens its exclusion; normalise through the pair form so
    // that, for example, an organisation mapped to "*" excludes everything.
    ExclusionSet pairs;
    for (const auto& o : byOrg) pairs.emplace(o, Exclusions::allNames());
    for (const auto& n : byModule) pairs.emplace(Exclusions::allOrganizations(), n);
    pairs.insert(specific.begin(), specific.end());
    // For example ("${g}", "m") with "${g}" mapped to "*" sits in `specific` as ("*", "m"), where
    // a lookup for (b, m) would miss it; apply moves it to byModule {m}.
    return apply(pairs);
  }
  return MinimizedExclusions::specific(
      ExcludeSpecific(std::move(byOrg), std::move(byModule), std::move(specific)));
}

// Nothing is contained in any value, and everything only in everything: a specific value is never
// taken to cover ExcludeAll, however many entries it has.
bool MinimizedExclusions::subsetOf(const MinimizedExclusions& other) const {
  if (isEmpty()) return true;
  if (std::holds_alternative<ExcludeAll>(data())) {
    return std::holds_alternative<ExcludeAll>(other.data());
  }
  const auto* o = std::get_if<ExcludeSpecific>(&other.data());
  return o != nullptr && std::get<ExcludeSpecific>(data()).subsetOf(*o);
}

std::string MinimizedExclusions::toString() const {
  return "MinimizedExclusions(" + std::visit([](const auto& v) { return v.toString(); }, data()) +
         ")";
}

}  // namespace darezeva::core
