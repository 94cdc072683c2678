// Merging a list of dependencies into one version constraint per module.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"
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

std::shared_ptr<const Resolution::MergeBasis> Resolution::mergeFrom(
    const Dependencies& roots, std::shared_ptr<const TransitiveBasis> transitive,
    const MergeBasis* from, const ForceVersions& forceVersions,
    const std::optional<Reconciliation>& reconciliation) {
  auto out = std::make_shared<MergeBasis>();
  const Dependencies& list = transitive->value->second;
  const std::size_t rootCount = roots.size();
  const std::size_t total = rootCount + list.size();
  const auto at = [&](std::size_t i) -> const Dependency& {
    return i < rootCount ? roots[i] : list[i - rootCount];
  };
  // The earlier merge's input is a prefix of this one when the roots are the same and the
  // transitive list only grew at its end: its groups then stand, and only those that the
  // added dependencies join (or give override constraints) can change their outcome.
  const std::shared_ptr<MergeBasis::Groups> taken =
      from != nullptr ? from->groups.exchange(nullptr) : nullptr;
  bool extend = false;
  if (taken != nullptr && from->transitive != nullptr && from->roots == roots) {
    const Dependencies& before = from->transitive->value->second;
    extend = before.size() <= list.size();
    // A list built by carrying over every part of that one begins with it.
    const bool grew = transitive->grewFrom == from->transitive.get();
    for (std::size_t i = 0; extend && !grew && i < before.size(); ++i) {
      extend = before[i].isSameInstance(list[i]);
    }
  }
  auto book = std::make_shared<MergeBasis::Groups>();
  std::size_t start = 0;
  if (extend) {
    // Nothing else holds them: they are moved on, not copied.
    *book = std::move(*taken);
    start = rootCount + from->transitive->value->second.size();
    if (start == total) {
      // The same input: the same merge, shared with the earlier one.
      out->outcome = from->outcome;
      out->roots = roots;
      out->transitive = std::move(transitive);
      out->groups.store(std::move(book));
      return out;
    }
  }
  book->next.resize(total, kEnd);
  // An earlier group that the added dependencies join, or give override constraints, is
  // marked in place (and unmarked when the merge reaches it), not looked up by module.
  const auto touch = [&](const Module& module) {
    if (auto found = book->groups.find(module); found != book->groups.end()) {
      found.value().touched = true;
    }
  };
  for (std::size_t i = start; i < total; ++i) {
    const Dependency& dependency = at(i);
    const Overrides global = dependency.overridesMap().global();
    for (const auto& [key, values] : global) {
      // The module and constraint of the entry's fake dependency, without interning one;
      // its constraint is checked as making that dependency would check it.
      Validation::assertValid(values.versionConstraint().asString(), "version");
      Module fake = key.fakeModule();
      if (extend) touch(fake);
      book->overrides[std::move(fake)].push_back(values.versionConstraint());
    }
    auto [found, fresh] = book->groups.try_emplace(
        dependency.module(),
        MergeBasis::Group{.first = i, .last = i, .size = 1, .conflict = false, .touched = false,
                          .chosen = std::nullopt, .begin = 0, .end = 0});
    if (fresh) continue;
    MergeBasis::Group& group = found.value();
    group.touched = extend;
    book->next[group.last] = i;
    group.last = i;
    ++group.size;
  }

  auto outcome = std::make_shared<MergeBasis::Outcome>();
  Merged& result = outcome->value;
  const Merged* was = extend ? &from->outcome->value : nullptr;
  result.merged.reserve(extend ? was->merged.size() + (total - start) : total);
  // The earlier groups keep their places in the versions, and the new ones come after them:
  // the earlier versions are copied and changed where a group's constraint changed. A group
  // that enters or leaves the conflicts has them made again in order at the end.
  bool versionsInOrder = true;
  if (extend) result.versions = was->versions;
  // As many as there are groups, and no more: a copy grown by the new groups would hold
  // up to twice that.
  result.versions.reserve(book->groups.size());
  std::vector<VersionConstraint> constraints;
  for (auto it = book->groups.begin(); it != book->groups.end(); ++it) {
    const Module& module = it->first;
    MergeBasis::Group& group = it.value();
    const bool earlier = extend && group.first < start;
    const bool touched = group.touched;
    group.touched = false;
    // Where an earlier group's dependencies stood in the earlier merge, and whether they
    // were in conflict.
    const std::size_t wasBegin = group.begin;
    const std::size_t wasEnd = group.end;
    const bool wasConflict = group.conflict;
    const auto place = [&](Dependencies& into, std::size_t begin, bool conflict) {
      group.begin = begin;
      group.end = into.size();
      group.conflict = conflict;
      if (earlier && conflict != wasConflict) versionsInOrder = false;
    };
    const auto choose = [&](const VersionConstraint& constraint) {
      group.chosen = constraint;
      if (!earlier) {
        result.versions.emplace(module, constraint);
      } else if (!wasConflict) {
        result.versions.find(module).value() = constraint;
      }
    };
    if (earlier && !touched) {
      Dependencies& into = group.conflict ? result.conflicts : result.merged;
      const Dependencies& earlierList = group.conflict ? was->conflicts : was->merged;
      const std::size_t begin = into.size();
      into.insert(into.end(), earlierList.begin() + static_cast<std::ptrdiff_t>(wasBegin),
                  earlierList.begin() + static_cast<std::ptrdiff_t>(wasEnd));
      place(into, begin, group.conflict);
      continue;
    }
    // Every dependency of the group with `constraint`; those of an earlier group merged
    // to the same constraint are as they were, and only the added ones are rewritten.
    const auto rewritten = [&](const VersionConstraint& constraint) {
      const std::size_t begin = result.merged.size();
      std::size_t first = group.first;
      if (earlier && !group.conflict && group.chosen && *group.chosen == constraint) {
        result.merged.insert(result.merged.end(),
                             was->merged.begin() + static_cast<std::ptrdiff_t>(wasBegin),
                             was->merged.begin() + static_cast<std::ptrdiff_t>(wasEnd));
        while (first != kEnd && first < start) first = book->next[first];
      }
      for (std::size_t i = first; i != kEnd; i = book->next[i]) {
        result.merged.push_back(at(i).withVersionConstraint(constraint));
      }
      place(result.merged, begin, false);
      choose(constraint);
    };
    if (const VersionConstraint* forced = forcedConstraint(module, forceVersions)) {
      rewritten(*forced);
      continue;
    }
    const auto fromOverrides = book->overrides.find(module);
    if (group.size == 1 && fromOverrides == book->overrides.end()) {
      const Dependency& only = at(group.first);
      const std::size_t begin = result.merged.size();
      result.merged.push_back(only);
      place(result.merged, begin, false);
      choose(only.versionConstraint());
      continue;
    }
    constraints.clear();
    for (std::size_t i = group.first; i != kEnd; i = book->next[i]) {
      constraints.push_back(at(i).versionConstraint());
    }
    if (fromOverrides != book->overrides.end()) {
      constraints.insert(constraints.end(), fromOverrides->second.begin(),
                         fromOverrides->second.end());
    }
    const std::optional<VersionConstraint> reconciled =
        reconcilerByMod(module, reconciliation).reconcile(constraints);
    if (!reconciled) {
      const std::size_t begin = result.conflicts.size();
      for (std::size_t i = group.first; i != kEnd; i = book->next[i]) {
        result.conflicts.push_back(at(i));
      }
      place(result.conflicts, begin, true);
      group.chosen.reset();
      continue;
    }
    rewritten(*reconciled);
  }
  if (!versionsInOrder) {
    result.versions.clear();
    for (const auto& [module, group] : book->groups) {
      if (!group.conflict) result.versions.emplace(module, *group.chosen);
    }
  }
  out->outcome = std::move(outcome);
  out->roots = roots;
  out->transitive = std::move(transitive);
  out->groups.store(std::move(book));
  return out;
}

}  // namespace darezeva::core
