// The dependency management that bears on a project's dependencies when a dependency on
// that project is expanded: the requester's overrides first, the project's filling in.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {
namespace {

using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;

// Keys by reference: the dependencies the texts come from outlive the table.
struct KeyRefHash {
  std::size_t operator()(const Key& key) const noexcept {
    return static_cast<std::uint32_t>(key.hashCode());
  }
};
using KeyRef = std::reference_wrapper<const Key>;
struct KeyRefEqual {
  bool operator()(const Key& a, const Key& b) const noexcept { return a == b; }
};
// The non-empty versions the project writes for each key the requester does not manage.
using WrittenVersions =
    std::unordered_map<KeyRef, std::vector<const std::string*>, KeyRefHash, KeyRefEqual>;

// Only the keys `managed` holds are asked for, so only theirs are kept.
WrittenVersions writtenVersions(const Resolution::DependencyEntries& deps,
                                const Overrides& requested, const Overrides& managed,
                                const Resolution::VariantFilter& keepVariant) {
  WrittenVersions out;
  for (const auto& [variant, dependency] : deps) {
    const Key& key = dependency.depManagementKey();
    if (!managed.contains(key)) continue;
    if (!variant.isEmpty() && !keepVariant(variant)) continue;
    if (requested.contains(key)) continue;
    const std::string& text = dependency.versionConstraint().asString();
    if (!text.empty()) out[std::cref(key)].push_back(&text);
  }
  return out;
}

// The project's managed entries that count for the requester, made ready to be handed
// down: no configuration, not optional, not global, and without a version where the
// project writes another one itself (unless managed versions are forced). When every
// entry counts and is ready as it is, the project's own value is handed down, uncopied.
Overrides handedDown(const Overrides& projOverrides, const Resolution::DependencyEntries& deps,
                     const Overrides& requested, bool forceDepMgmtVersions,
                     const Resolution::VariantFilter& keepVariant) {
  const auto counts = [&](const Key&, const Values& values) {
    return values.config().value().empty() ||
           keepVariant(Variant(Variant::Configuration(values.config())));
  };
  const Overrides& all = projOverrides;
  if (all.isEmpty()) return projOverrides;
  std::optional<WrittenVersions> versions;
  if (!forceDepMgmtVersions) versions = writtenVersions(deps, requested, all, keepVariant);
  // The version an entry hands down: none where the project writes another one.
  const auto versionOf = [&](const Key& key,
                             const Values& values) -> const version::VersionConstraint& {
    if (versions) {
      if (const auto found = versions->find(std::cref(key)); found != versions->end()) {
        for (const std::string* text : found->second) {
          if (*text != values.versionConstraint().asString()) {
            return version::VersionConstraint::empty();
          }
        }
      }
    }
    return values.versionConstraint();
  };
  const auto ready = [&](const Key& key, const Values& values) {
    return values.config().value().empty() && !values.optional() &&
           versionOf(key, values) == values.versionConstraint();
  };
  if (std::all_of(all.begin(), all.end(), [&](const auto& entry) {
        return counts(entry.first, entry.second) && ready(entry.first, entry.second);
      })) {
    return projOverrides;
  }
  // Filtering, then rewriting what is left, in one pass that normalises once: an entry that
  // does not count becomes empty and is dropped, one that is ready stays shared, uncopied.
  return all.mapValues([&](const Key& key, const Values& values) -> std::optional<Values> {
    if (!counts(key, values)) {
      return Values(Configuration::empty(), version::VersionConstraint::empty(),
                    MinimizedExclusions::empty(), false, false);
    }
    if (ready(key, values)) return std::nullopt;
    return Values(Configuration::empty(), versionOf(key, values), values.minimizedExclusions(),
                  false, false);
  });
}

// depsWithDependencyManagement0 over a property map or over final property values.
template <class Properties>
Resolution::DependencyEntries managedEntries(const Resolution::DependencyEntries& dependencies,
                                             const Properties& properties,
                                             const std::optional<Overrides>& overridesOpt,
                                             const Overrides& projectOverrides,
                                             bool forceDepMgmtVersions,
                                             const Resolution::VariantFilter& keepVariant) {
  using DependencyEntries = Resolution::DependencyEntries;
  if (dependencies.empty()) return {};
  const DependencyEntries deps = Resolution::withProperties0(dependencies, properties);
  const std::optional<Overrides> depOverrides =
      overridesOpt ? std::optional(Resolution::withProperties(*overridesOpt, properties))
                   : std::nullopt;
  const Overrides projOverrides = Resolution::withProperties(projectOverrides, properties);
  // The requester's entries first, the project's filling in: what Overrides::add of the two
  // gives for a key, looked up per entry instead of merging the whole maps (a project may
  // manage far more keys than it has entries).
  const Overrides* first = depOverrides && depOverrides->nonEmpty() ? &*depOverrides : nullptr;
  const Overrides* second = projOverrides.nonEmpty() ? &projOverrides : nullptr;
  // Over the requester's and the project's entries of the key, each looked up once.
  const auto managedValues = [](const Values* own, const Values* project) -> std::optional<Values> {
    if (own == nullptr && project == nullptr) return std::nullopt;
    if (project == nullptr) return *own;
    if (own == nullptr) return *project;
    return own->orElse(*project);
  };
  std::optional<Overrides> dictForOverridesOpt;
  if (overridesOpt) {
    // The requester's own overrides are handed down as they came, unsubstituted.
    dictForOverridesOpt =
        Overrides::add({*overridesOpt, handedDown(projOverrides, deps, *overridesOpt,
                                                  forceDepMgmtVersions, keepVariant)});
  }

  DependencyEntries out;
  out.reserve(deps.size());
  for (const auto& [variant, dependency] : deps) {
    Variant cv = variant;
    Dependency cd = dependency;
    const Key& key = dependency.depManagementKey();
    // The requester's entry is depOverrides' (none when it is empty), the project's
    // projOverrides' (likewise).
    const Values* ownValues = first != nullptr ? first->find(key) : nullptr;
    const Values* projectValues = second != nullptr ? second->find(key) : nullptr;
    if (const std::optional<Values> managed = managedValues(ownValues, projectValues)) {
      const bool versionWins = forceDepMgmtVersions || !overridesOpt ||
                               cd.versionConstraint().asString().empty() || ownValues != nullptr;
      if (!managed->versionConstraint().asString().empty() && versionWins) {
        cd = cd.withVersionConstraint(managed->versionConstraint());
      }
      if (managed->minimizedExclusions().nonEmpty()) {
        MinimizedExclusions joined = cd.minimizedExclusions().join(managed->minimizedExclusions());
        if (!(joined == cd.minimizedExclusions())) cd = cd.withMinimizedExclusions(joined);
      }
    }
    if (const Values* managed = projectValues) {
      if (!managed->config().value().empty() && cv.isEmpty()) {
        cv = Variant::Configuration(managed->config());
      }
      if (managed->optional() && !cd.optional()) cd = cd.withOptional(true);
    }
    if (dictForOverridesOpt && dictForOverridesOpt->nonEmpty()) {
      Overrides handed = Overrides::add({*dictForOverridesOpt, cd.overridesMap()});
      if (!(handed == cd.overridesMap())) cd = cd.withOverridesMap(handed);
    }
    out.emplace_back(std::move(cv), std::move(cd));
  }
  return out;
}

}  // namespace

Resolution::DependencyEntries Resolution::depsWithDependencyManagement0(
    const DependencyEntries& dependencies, const PropertyMap& properties,
    const std::optional<Overrides>& overridesOpt, const Overrides& projectOverrides,
    bool forceDepMgmtVersions, const VariantFilter& keepVariant) {
  return managedEntries(dependencies, properties, overridesOpt, projectOverrides,
                        forceDepMgmtVersions, keepVariant);
}

Resolution::DependencyEntries Resolution::depsWithDependencyManagement0(
    const DependencyEntries& dependencies, const PropertyValues& properties,
    const std::optional<Overrides>& overridesOpt, const Overrides& projectOverrides,
    bool forceDepMgmtVersions, const VariantFilter& keepVariant) {
  return managedEntries(dependencies, properties, overridesOpt, projectOverrides,
                        forceDepMgmtVersions, keepVariant);
}

}  // namespace darezeva::core
