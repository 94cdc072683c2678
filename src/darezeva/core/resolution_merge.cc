// Merging a list of dependencies into one version constraint per module.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/validation.h"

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
    for (const auto& [key, values] : global) {
      // The module and constraint of the entry's fake dependency, without interning one;
      // its constraint is checked as making that dependency would check it.
      Validation::assertValid(values.versionConstraint().asString(), "version");
      constraints[key.fakeModule()].push_back(values.versionConstraint());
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

// One module's group as a chain through the input: its first and last positions and its
// size; `Chains::next` links each position to the following member of its group. No group
// holds a list of its own, so grouping allocates nothing per module.
struct Group {
  std::size_t first;
  std::size_t last;
  std::size_t size;
};

constexpr std::size_t kEnd = static_cast<std::size_t>(-1);

struct Chains {
  std::vector<std::size_t> next;

  template <class F>
  void forEach(const Group& group, F&& f) const {
    for (std::size_t i = group.first; i != kEnd; i = next[i]) f(i);
  }
};

void rewriteAll(const Resolution::Dependencies& dependencies, const Chains& chains,
                const Group& group, const VersionConstraint& constraint,
                Resolution::Dependencies& out) {
  chains.forEach(group,
                 [&](std::size_t i) { out.push_back(dependencies[i].withVersionConstraint(constraint)); });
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
  Chains chains;
  chains.next.assign(dependencies.size(), kEnd);
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    auto [found, fresh] = groups.try_emplace(dependencies[i].module(), Group{i, i, 1});
    if (fresh) continue;
    Group& group = found.value();
    chains.next[group.last] = i;
    group.last = i;
    ++group.size;
  }

  Merged result;
  result.merged.reserve(dependencies.size());
  result.versions.reserve(groups.size());
  std::vector<VersionConstraint> constraints;
  for (const auto& [module, group] : groups) {
    if (const VersionConstraint* forced = forcedConstraint(module, forceVersions)) {
      rewriteAll(dependencies, chains, group, *forced, result.merged);
      result.versions.emplace(module, *forced);
      continue;
    }
    const auto fromOverrides = overrides.find(module);
    if (group.size == 1 && fromOverrides == overrides.end()) {
      const Dependency& only = dependencies[group.first];
      result.merged.push_back(only);
      result.versions.emplace(module, only.versionConstraint());
      continue;
    }
    constraints.clear();
    chains.forEach(group,
                   [&](std::size_t i) { constraints.push_back(dependencies[i].versionConstraint()); });
    if (fromOverrides != overrides.end()) {
      constraints.insert(constraints.end(), fromOverrides->second.begin(),
                         fromOverrides->second.end());
    }
    const std::optional<VersionConstraint> reconciled =
        reconcilerByMod(module, reconciliation).reconcile(constraints);
    if (!reconciled) {
      chains.forEach(group, [&](std::size_t i) { result.conflicts.push_back(dependencies[i]); });
      continue;
    }
    rewriteAll(dependencies, chains, group, *reconciled, result.merged);
    result.versions.emplace(module, *reconciled);
  }
  return result;
}

}  // namespace darezeva::core
