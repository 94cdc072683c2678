#include "darezeva/params/rule/strict.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/colored_output.h"
#include "darezeva/util/print.h"
#include "darezeva/version/version_interval.h"
#include "platform/hashing.h"

namespace darezeva::params::rule {
namespace {

using graph::Conflict;

std::string evictedText(const std::vector<Conflict::Conflicted>& evicted,
                        const util::Print::Colors& colors) {
  std::string out = "Found evicted dependencies:\n";
  for (const Conflict::Conflicted& c : evicted) {
    out += c.repr(colors);
    out += '\n';
  }
  return out;
}

std::int32_t setHash(const ModuleMatcherSet& set) {
  std::uint32_t sum = 0;
  for (const ModuleMatcher& m : set) sum += static_cast<std::uint32_t>(m.hashCode());
  return static_cast<std::int32_t>(sum);
}

std::string printedSet(const ModuleMatcherSet& set) {
  std::string out = "Set(";
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i > 0) out += ", ";
    out += set[i].toString();
  }
  return out + ")";
}

ModuleMatcherSet distinct(ModuleMatcherSet set) {
  ModuleMatcherSet out;
  for (ModuleMatcher& m : set) {
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Strict::Strict(ModuleMatcherSet include, ModuleMatcherSet exclude, bool includeByDefault,
               bool ignoreIfForcedVersion, bool semVer)
    : include_(distinct(std::move(include))),
      exclude_(distinct(std::move(exclude))),
      includeByDefault_(includeByDefault),
      ignoreIfForcedVersion_(ignoreIfForcedVersion),
      semVer_(semVer) {}

Strict Strict::withInclude(ModuleMatcherSet include) const {
  return Strict(std::move(include), exclude_, includeByDefault_, ignoreIfForcedVersion_, semVer_);
}
Strict Strict::withExclude(ModuleMatcherSet exclude) const {
  return Strict(include_, std::move(exclude), includeByDefault_, ignoreIfForcedVersion_, semVer_);
}
Strict Strict::withIncludeByDefault(bool includeByDefault) const {
  return Strict(include_, exclude_, includeByDefault, ignoreIfForcedVersion_, semVer_);
}
Strict Strict::withIgnoreIfForcedVersion(bool ignoreIfForcedVersion) const {
  return Strict(include_, exclude_, includeByDefault_, ignoreIfForcedVersion, semVer_);
}
Strict Strict::withSemVer(bool semVer) const {
  return Strict(include_, exclude_, includeByDefault_, ignoreIfForcedVersion_, semVer);
}

bool Strict::covers(const core::Module& module) const {
  return includeByDefault_ ? !anyMatches(exclude_, module) : anyMatches(include_, module);
}

std::vector<Conflict::Conflicted> Strict::evicted(const core::Resolution& resolution) const {
  std::vector<Conflict::Conflicted> kept;
  const Conflict::Compatibility compatibility =
      semVer_ ? Conflict::Compatibility::kSemVer : Conflict::Compatibility::kPreferredVersion;
  for (Conflict::Conflicted& c :
       Conflict::conflicted(resolution, Conflict::Exclusions::kSkipped, compatibility)) {
    const Conflict k = c.conflict();
    if (ignoreIfForcedVersion_) {
      const auto& forced = resolution.forceVersions0();
      const auto found = forced.find(k.module());
      if (found != forced.end()) {
        const version::VersionConstraint& f = found->second;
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
  if (kept.empty()) return std::nullopt;
  return std::make_shared<const EvictedDependencies>(std::make_shared<const Strict>(*this),
                                                     std::move(kept));
}

util::Either<Rule::Error, core::Resolution> Strict::tryResolve(const core::Resolution& resolution,
                                                               const Finding& failure) const {
  auto evicted = std::dynamic_pointer_cast<const EvictedDependencies>(failure);
  if (evicted == nullptr) {
    // Only this rule's own findings come back here; any other is reported under the
    // text of a finding with nothing listed, rather than dropped.
    evicted = std::make_shared<const EvictedDependencies>(std::make_shared<const Strict>(*this),
                                                          std::vector<Conflict::Conflicted>());
  }
  return std::unexpected(std::make_shared<const UnsatisfiableRule>(
      resolution, std::make_shared<const Strict>(*this), std::move(evicted)));
}

std::shared_ptr<const Rule> Strict::share() const { return std::make_shared<const Strict>(*this); }

bool operator==(const Strict& a, const Strict& b) noexcept {
  return a.include_ == b.include_ && a.exclude_ == b.exclude_ &&
         a.includeByDefault_ == b.includeByDefault_ &&
         a.ignoreIfForcedVersion_ == b.ignoreIfForcedVersion_ && a.semVer_ == b.semVer_;
}

std::int32_t Strict::hashCode() const noexcept {
  return platform::RecordHash("Strict")
      .add(setHash(include_))
      .add(setHash(exclude_))
      .addBool(includeByDefault_)
      .addBool(ignoreIfForcedVersion_)
      .addBool(semVer_)
      .result();
}

std::string Strict::toString() const {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  return "Strict(" + printedSet(include_) + ", " + printedSet(exclude_) + ", " +
         flag(includeByDefault_) + ", " + flag(ignoreIfForcedVersion_) + ", " + flag(semVer_) + ")";
}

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

Strict::UnsatisfiableRule::UnsatisfiableRule(core::Resolution resolution,
                                             std::shared_ptr<const Strict> rule,
                                             std::shared_ptr<const EvictedDependencies> conflict)
    : error::ResolutionError::UnsatisfiableRule(std::move(resolution), rule, conflict,
                                                conflict->message()) {}

std::string_view Strict::UnsatisfiableRule::typeName() const noexcept {
  return "darezeva.params.rule.Strict.UnsatisfiableRule";
}

}  // namespace darezeva::params::rule
