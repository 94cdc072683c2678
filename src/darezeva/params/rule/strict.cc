/*
 * Finds the evicted dependencies of a resolution among the modules the rule covers, and treats any
 * that remain as a failure. check gathers them through evicted, which filters the conflicts by
 * forced version and by coverage, and puts the rest in a finding. tryResolve repairs nothing and
 * turns that finding into an error with the same message. Findings and errors hold their own copy
 * of the rule. The setters build a new Strict through the constructor, which keeps the matcher
 * sets free of duplicates.
 */
#include "darezeva/params/rule/strict.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/colored_output.h"
#include "darezeva/util/print.h"
#include "darezeva/version/version_interval.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::params::rule {
namespace {

using graph::Conflict;

// An empty list gives the heading line alone, which is the text tryResolve falls back on.
std::string evictedText(const std::vector<Conflict::Conflicted>& evicted,
                        const util::Print::Colors& colors) {
  std::string out = "Found evicted dependencies:\n";
  for (const Conflict::Conflicted& c : evicted) {
    out += c.repr(colors);
    out += '\n';
  }
  return out;
}

// The fields in order: equality, the hash and the printed form walk this one list.
auto fieldList(const Strict::Fields& f) {
  // The tuple holds references, so it must not outlive f.
  return std::tie(f.include, f.exclude, f.includeByDefault, f.ignoreIfForcedVersion, f.semVer);
}

// A matcher set hashes by an order-independent sum.
std::int32_t fieldHash(const ModuleMatcherSet& set) {
  // The sum is unsigned so that overflow wraps around instead of being undefined.
  std::uint32_t sum = 0;
  for (const ModuleMatcher& m : set) sum += static_cast<std::uint32_t>(m.hashCode());
  return static_cast<std::int32_t>(sum);
}

std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }

std::string printedField(const ModuleMatcherSet& set) {
  std::string out = "Set(";
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i > 0) out += ", ";
    out += set[i].toString();
  }
  return out + ")";
}

std::string printedField(bool flag) { return flag ? "true" : "false"; }

// Keeps the first of equal matchers, in order. The hash depends on this, since a repeated matcher
// would be added to the sum twice.
ModuleMatcherSet distinct(ModuleMatcherSet set) {
  ModuleMatcherSet out;
  for (ModuleMatcher& m : set) {
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Strict::Strict(Fields fields) : f_(std::move(fields)) {
  f_.include = distinct(std::move(f_.include));
  f_.exclude = distinct(std::move(f_.exclude));
}

// Going back through the constructor, rather than returning the changed copy directly, removes
// duplicates from a newly given set as well.
template <class T>
Strict Strict::with(T Fields::*field, T value) const {
  Fields copy = f_;
  copy.*field = std::move(value);
  return Strict(std::move(copy));
}

Strict Strict::withInclude(ModuleMatcherSet include) const {
  return with(&Fields::include, std::move(include));
}
Strict Strict::withExclude(ModuleMatcherSet exclude) const {
  return with(&Fields::exclude, std::move(exclude));
}
Strict Strict::withIncludeByDefault(bool includeByDefault) const {
  return with(&Fields::includeByDefault, includeByDefault);
}
Strict Strict::withIgnoreIfForcedVersion(bool ignoreIfForcedVersion) const {
  return with(&Fields::ignoreIfForcedVersion, ignoreIfForcedVersion);
}
Strict Strict::withSemVer(bool semVer) const { return with(&Fields::semVer, semVer); }

bool Strict::covers(const core::Module& module) const {
  // Only one of the two sets is consulted: exclude when modules are included by default, include
  // otherwise. With both sets empty, the rule therefore covers every module in the first case and
  // none in the second.
  return f_.includeByDefault ? !anyMatches(f_.exclude, module) : anyMatches(f_.include, module);
}

std::vector<Conflict::Conflicted> Strict::evicted(const core::Resolution& resolution) const {
  std::vector<Conflict::Conflicted> kept;
  const Conflict::Compatibility compatibility =
      f_.semVer ? Conflict::Compatibility::kSemVer : Conflict::Compatibility::kPreferredVersion;
  for (Conflict::Conflicted& c :
       Conflict::conflicted(resolution, Conflict::Exclusions::kSkipped, compatibility)) {
    // A copy, so it does not depend on c, which is moved into the result at the end of the pass.
    const Conflict k = c.conflict();
    if (f_.ignoreIfForcedVersion) {
      const auto& forced = resolution.forceVersions0();
      const auto found = forced.find(k.module());
      if (found != forced.end()) {
        const version::VersionConstraint& f = found->second;
        // A force excuses a conflict only if the conflict's version satisfies it, both by interval
        // and by preferred version where there is one. With 1.2 preferred and an interval that
        // also admits 1.3, a conflict at 1.2 is skipped, while one at 1.3 goes on to the coverage
        // test.
        if (f.interval().contains(k.version0()) &&
            (!f.preferred() || *f.preferred() == k.version0())) {
          continue;
        }
      }
    }
    if (!covers(k.module())) continue;
    kept.push_back(std::move(c));
  }
  return kept;
}

std::optional<Rule::Finding> Strict::check(const core::Resolution& resolution) const {
  std::vector<Conflict::Conflicted> kept = evicted(resolution);
  // Nothing left after the filters means the rule holds, which enforce reports as Unchanged in
  // every mode.
  if (kept.empty()) return std::nullopt;
  return std::make_shared<const EvictedDependencies>(std::make_shared<const Strict>(*this),
                                                     std::move(kept));
}

util::Either<Rule::Error, core::Resolution> Strict::tryResolve(const core::Resolution& resolution,
                                                               const Finding& failure) const {
  // The cast gives null both for a finding of another type and for a null one, so the fallback
  // below handles either.
  auto evicted = std::dynamic_pointer_cast<const EvictedDependencies>(failure);
  if (evicted == nullptr) {
    // Only this rule's own findings come back here; any other is reported under the
    // text of a finding with nothing listed, rather than dropped.
    evicted = std::make_shared<const EvictedDependencies>(std::make_shared<const Strict>(*this),
                                                          std::vector<Conflict::Conflicted>());
  }
  // Every path ends in this error, so enforcing the rule in TryResolve mode gives Failed whenever
  // check finds something. It differs from Fail mode in the error's type, which is this rule's
  // UnsatisfiableRule instead of StrictRule.
  return std::unexpected(std::make_shared<const UnsatisfiableRule>(
      resolution, std::make_shared<const Strict>(*this), std::move(evicted)));
}

std::shared_ptr<const Rule> Strict::share() const { return std::make_shared<const Strict>(*this); }

bool operator==(const Strict& a, const Strict& b) noexcept {
  return fieldList(a.f_) == fieldList(b.f_);
}

std::int32_t Strict::hashCode() const noexcept {
  // The overload of fieldHash is picked by each field's type, so a field of a new type needs its
  // own overload there and in printedField.
  return platform::hashOfFields("Strict", fieldList(f_),
                                [](const auto& field) { return fieldHash(field); });
}

std::string Strict::toString() const {
  return platform::printedFields("Strict", fieldList(f_),
                                 [](const auto& field) { return printedField(field); });
}

// The base is initialized before evicted_, so the message is built from the list before the list
// is moved away. The environment decides the colours at this point, and they stay fixed in the
// text.
Strict::EvictedDependencies::EvictedDependencies(std::shared_ptr<const Strict> rule,
                                                 std::vector<Conflict::Conflicted> evicted,
                                                 const platform::Environment& env)
    : UnsatisfiedRule(
          std::move(rule),
          evictedText(evicted, util::Print::Colors::of(core::compatibility::coloredOutput(env)))),
      evicted_(std::move(evicted)) {}

std::string_view Strict::EvictedDependencies::typeName() const noexcept {
  return "darezeva.params.rule.Strict.EvictedDependencies";
}

// The conflict must not be null, because its message is read here. It is passed on by copy, since
// arguments are evaluated in no fixed order and a move could empty it before message() is called.
Strict::UnsatisfiableRule::UnsatisfiableRule(core::Resolution resolution,
                                             std::shared_ptr<const Strict> rule,
                                             std::shared_ptr<const EvictedDependencies> conflict)
    : error::ResolutionError::UnsatisfiableRule(std::move(resolution), rule, conflict,
                                                conflict->message()) {}

std::string_view Strict::UnsatisfiableRule::typeName() const noexcept {
  return "darezeva.params.rule.Strict.UnsatisfiableRule";
}

}  // namespace darezeva::params::rule
