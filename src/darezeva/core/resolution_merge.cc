// Merging a list of dependencies into one version constraint per module.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {
namespace {

using version::VersionConstraint;

// The constraints that the global override entries of the dependencies give each module,
// in the order they are met.
OrderedMap<Module, std::vector<VersionConstraint>> overrideConstraints(
    const Resolution::Dependencies& dependencies) {
  OrderedMap<Module, std::vector<VersionConstraint>> constraints;
  for (const Dependency& dependency : dependencies) {
    const Overrides global = dependency.overridesMap().global();
    if (global.isEmpty()) continue;
    for (const auto& [key, values] : global.flatten()) {
      const Dependency fake = values.fakeDependency(key);
      constraints[fake.module()].push_back(fake.versionConstraint());
    }
  }
  return constraints;
}

// The forced constraint of `module`: its own entry, else the entry for any organization
// with its name, else the entry for its organization with any name.
const VersionConstraint* forcedConstraint(const Module& module,
                                          const Resolution::ForceVersions& forceVersions) {
  if (forceVersions.empty()) return nullptr;
  if (const auto found = forceVersions.find(module); found != forceVersions.end()) {
    return &found->second;
  }
  // Never destroyed: a merge may run on a pool thread while the process exits.
  static const Organization* const anyOrganizationText = new Organization("*");
  static const ModuleName* const anyNameText = new ModuleName("*");
  const Module anyOrganization = module.withOrganization(*anyOrganizationText);
  if (const auto found = forceVersions.find(anyOrganization); found != forceVersions.end()) {
    return &found->second;
  }
  const Module anyName = module.withName(*anyNameText);
  if (const auto found = forceVersions.find(anyName); found != forceVersions.end()) {
    return &found->second;
  }
  return nullptr;
}

// The members of one module's group, as positions in the merged list.
using Group = std::vector<std::size_t>;

void rewriteAll(const Resolution::Dependencies& dependencies, const Group& group,
                const VersionConstraint& constraint, Resolution::Dependencies& out) {
  for (const std::size_t i : group) out.push_back(dependencies[i].withVersionConstraint(constraint));
}

}  // namespace

const version::ConstraintReconciliation& Resolution::reconcilerByMod(
    const Module& module, const std::optional<Reconciliation>& reconciliation) {
  if (reconciliation) return (*reconciliation)(module);
  return version::ConstraintReconciliation::Default;
}

Resolution::Merged Resolution::merge0(const Dependencies& dependencies,
                                      const ForceVersions& forceVersions,
                                      const std::optional<Reconciliation>& reconciliation,
                                      bool preserveOrder) {
  // The groups follow the first appearance of their modules either way: an order that the
  // callers without `preserveOrder` are not promised, and the same on every run.
  static_cast<void>(preserveOrder);
  const auto overrides = overrideConstraints(dependencies);

  OrderedMap<Module, Group> groups;
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    groups[dependencies[i].module()].push_back(i);
  }

  Merged result;
  result.merged.reserve(dependencies.size());
  for (const auto& [module, group] : groups) {
    if (const VersionConstraint* forced = forcedConstraint(module, forceVersions)) {
      rewriteAll(dependencies, group, *forced, result.merged);
      result.versions.emplace(module, *forced);
      continue;
    }
    const auto fromOverrides = overrides.find(module);
    if (group.size() == 1 && fromOverrides == overrides.end()) {
      const Dependency& only = dependencies[group.front()];
      result.merged.push_back(only);
      result.versions.emplace(module, only.versionConstraint());
      continue;
    }
    std::vector<VersionConstraint> constraints;
    constraints.reserve(group.size());
    for (const std::size_t i : group) constraints.push_back(dependencies[i].versionConstraint());
    if (fromOverrides != overrides.end()) {
      constraints.insert(constraints.end(), fromOverrides->second.begin(),
                         fromOverrides->second.end());
    }
    const std::optional<VersionConstraint> reconciled =
        reconcilerByMod(module, reconciliation).reconcile(constraints);
    if (!reconciled) {
      for (const std::size_t i : group) result.conflicts.push_back(dependencies[i]);
      continue;
    }
    rewriteAll(dependencies, group, *reconciled, result.merged);
    result.versions.emplace(module, *reconciled);
  }
  return result;
}

}  // namespace darezeva::core
