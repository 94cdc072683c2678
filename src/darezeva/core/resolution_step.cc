// One resolution step: the processed roots, the final dependencies of the current
// dependencies, their merge, what the roots still reach, what is missing, the fix-point
// test and the next state; and the two ways fetch results enter a state.
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"
#include "darezeva/core/validation.h"
#include "platform/printing.h"

namespace darezeva::core {

using resolution_internal::derive;

namespace {

// The set of the merged dependencies whose copy without version `remaining` holds,
// together with the conflicts.
DependencySet::Set nextSet(const Resolution& state) {
  const Resolution::Merged& next = state.nextDependenciesAndConflicts();
  DependencySet::Set out = state.newDependencies();
  for (const Dependency& conflict : next.conflicts) out.insert(conflict);
  return out;
}

Resolution::Conflicts conflictSet(const Resolution::Merged& next) {
  return Resolution::Conflicts(next.conflicts.begin(), next.conflicts.end());
}

template <class Set>
bool sameMembers(const Set& a, const Set& b) {
  if (a.size() != b.size()) return false;
  for (const auto& member : a) {
    if (!b.contains(member)) return false;
  }
  return true;
}

}  // namespace

const Resolution::Dependencies& Resolution::processedRootDependencies() const {
  return derive(rep_->processedRootDependencies, [&]() -> Dependencies {
    if (!hasAllBoms()) return {};
    const Overrides& global = bomDepMgmtOverrides();
    Dependencies out;
    out.reserve(rootDependencies().size());
    for (const Dependency& root : rootDependencies()) {
      Dependency d = withDefaultConfig(root, defaultConfiguration());
      if (!global.isEmpty()) {
        d = d.addOverrides(global);
        if (d.versionConstraint().asString().empty()) {
          if (const auto managed = global.get(d.depManagementKey())) {
            d = d.withVersionConstraint(managed->versionConstraint());
          }
        }
      }
      // Dependencies of this model carry no BOMs of their own, so nothing further applies.
      out.push_back(std::move(d));
    }
    return out;
  });
}

const Resolution::TransitiveDependenciesAndErrors& Resolution::transitiveDependenciesAndErrors()
    const {
  return derive(rep_->transitiveDependenciesAndErrors, [&] {
    TransitiveDependenciesAndErrors out;
    for (const Dependency& dependency : dependencySet().minimizedSet()) {
      if (conflicts().contains(dependency)) continue;
      const FinalDependenciesResult found = finalDependencies0(dependency);
      if (!found) {
        out.first.emplace_back(dependency, found.error());
        continue;
      }
      out.second.insert(out.second.end(), (*found)->begin(), (*found)->end());
    }
    return out;
  });
}

const Resolution::Dependencies& Resolution::transitiveDependencies() const {
  return transitiveDependenciesAndErrors().second;
}

const Resolution::Merged& Resolution::nextDependenciesAndConflicts() const {
  return derive(rep_->nextDependenciesAndConflicts, [&] {
    Dependencies all = processedRootDependencies();
    const Dependencies& transitive = transitiveDependencies();
    all.insert(all.end(), transitive.begin(), transitive.end());
    return merge0(all, forceVersions0(), reconciliation0(), false);
  });
}

const Resolution::ReverseDependencies& Resolution::reverseDependencies() const {
  return derive(rep_->reverseDependencies, [&] {
    const Merged& next = nextDependenciesAndConflicts();
    ReverseDependencies grouped;
    for (const Dependency& bringer : next.merged) {
      const FinalDependenciesResult found = finalDependencies0(bringer);
      if (!found) continue;
      const Dependency from = bringer.clearVersion();
      for (const Dependency& brought : **found) grouped[brought.clearVersion()].push_back(from);
    }
    DependencyHashSet known;
    for (const auto* list : {&next.merged, &next.conflicts}) {
      for (const Dependency& dependency : *list) known.insert(dependency.clearVersion());
    }
    ReverseDependencies out;
    for (auto& [key, bringers] : grouped) {
      if (known.contains(key)) out.emplace(key, bringers);
    }
    return out;
  });
}

const Resolution::DependencyHashSet& Resolution::remainingDependencies() const {
  return derive(rep_->remainingDependencies, [&] {
    DependencyHashSet roots;
    for (const Dependency& root : processedRootDependencies()) roots.insert(root.clearVersion());
    // Reference counting, pass after pass: an entry that lost every bringer goes, and the
    // survivors then forget bringers that are gone. A dependency is thus dropped one pass
    // (and, for bringers outside the map, one step) after the last one bringing it.
    ReverseDependencies kept = reverseDependencies();
    for (;;) {
      ReverseDependencies survivors;
      bool removed = false;
      for (const auto& [key, bringers] : kept) {
        if (bringers.empty() && !roots.contains(key)) {
          removed = true;
        } else {
          survivors.emplace(key, bringers);
        }
      }
      if (!removed) break;
      for (auto it = survivors.begin(); it != survivors.end(); ++it) {
        Dependencies left;
        for (const Dependency& bringer : it->second) {
          if (survivors.contains(bringer) || roots.contains(bringer)) left.push_back(bringer);
        }
        it.value() = std::move(left);
      }
      kept = std::move(survivors);
    }
    DependencyHashSet out = std::move(roots);
    for (const auto& [key, bringers] : kept) out.insert(key);
    return out;
  });
}

const Resolution::DependencyHashSet& Resolution::newDependencies() const {
  return derive(rep_->newDependencies, [&] {
    const DependencyHashSet& remaining = remainingDependencies();
    DependencyHashSet out;
    for (const Dependency& dependency : nextDependenciesAndConflicts().merged) {
      if (remaining.contains(dependency.clearVersion())) out.insert(dependency);
    }
    return out;
  });
}

const Resolution::ModuleVersionSet& Resolution::missingFromCache() const {
  return derive(rep_->missingFromCache, [&] {
    ModuleVersionSet out;
    const auto consider = [&](const ModuleVersion& pair) {
      if (!projectCache0().contains(pair) && !errorCache().contains(pair)) out.insert(pair);
    };
    for (const BomDependency& bom : allBomModuleVersions()) consider(bom.moduleVersionConstraint());
    for (const Dependency& dependency : dependencies())
      consider(dependency.moduleVersionConstraint());
    for (const Dependency& dependency : nextDependenciesAndConflicts().merged) {
      consider(dependency.moduleVersionConstraint());
    }
    return out;
  });
}

bool Resolution::isDone() const {
  return derive(rep_->isDone, [&] {
    if (!missingFromCache().empty()) return false;
    const Merged& next = nextDependenciesAndConflicts();
    return sameMembers(dependencies(), nextSet(*this)) &&
           sameMembers(conflicts(), conflictSet(next));
  });
}

const Resolution& Resolution::nextNoMissingUnsafe() const {
  return derive(rep_->nextNoMissingUnsafe, [&] {
    resolution_internal::stepComputations.fetch_add(1, std::memory_order_relaxed);
    return copyWithCache(rootDependencies(), dependencySet().setValues(nextSet(*this)),
                         conflictSet(nextDependenciesAndConflicts()), errorCache());
  });
}

Resolution Resolution::nextIfNoMissing() const {
  Resolution state = *this;
  for (int steps = 0; steps < kMaxStepsPerCall; ++steps) {
    if (!state.missingFromCache().empty()) return state;
    Resolution next = state.nextNoMissingUnsafe();
    if (next == state) return state;
    state = std::move(next);
  }
  return state;
}

Resolution Resolution::addToErrorCache0(const std::vector<ErrorEntry>& entries) const {
  ErrorCache errors = errorCache();
  for (const auto& [pair, messages] : entries) errors = errors.set(pair, messages);
  return copyWithCache(rootDependencies(), dependencySet(), conflicts(), std::move(errors));
}

Resolution Resolution::addToProjectCache0(const std::vector<ProjectCacheEntry>& entries) const {
  std::vector<std::string> duplicates;
  for (const auto& [pair, entry] : entries) {
    if (projectCache0().contains(pair)) duplicates.push_back(platform::printed(pair));
  }
  if (!duplicates.empty()) {
    std::string message = "assertion failed: Projects already added in resolution: ";
    for (std::size_t i = 0; i < duplicates.size(); ++i) {
      if (i > 0) message += ", ";
      message += duplicates[i];
    }
    throw AssertionError(message);
  }
  ProjectCache cache = projectCache0();
  for (const auto& [pair, entry] : entries) {
    const Project& project = entry.second;
    PropertyList properties = extraProperties();
    for (const auto& property : project.properties()) {
      if (!forceProperties().contains(property.first)) properties.push_back(property);
    }
    for (const auto& [name, value] : forceProperties()) properties.emplace_back(name, value);
    const Project completed = withDependencyManagement(project.withProperties(properties));
    cache = cache.set(pair, ProjectEntry(entry.first, completed));
  }
  return withFinalDependenciesCache(cacheWithMemo()).withProjectCache0(std::move(cache));
}

}  // namespace darezeva::core
