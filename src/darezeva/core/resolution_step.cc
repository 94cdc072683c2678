// One resolution step: the processed roots, the final dependencies of the current
// dependencies, their merge, what the roots still reach, what is missing, the fix-point
// test and the next state; and the two ways fetch results enter a state.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"
#include "darezeva/core/validation.h"
#include "platform/printing.h"

namespace darezeva::core {

using resolution_internal::derive;
using resolution_internal::versionRedirected;

namespace {

// What the next state holds: the merged dependencies the roots still reach
// (newDependencies), together with the conflicts.
// The kept set itself when it holds every conflict already; else a copy in `storage`.
const DependencySet::Set& nextSet(const Resolution& state,
                                  std::optional<DependencySet::Set>& storage) {
  const Resolution::Merged& next = state.nextDependenciesAndConflicts();
  const DependencySet::Set& kept = state.newDependencies();
  const auto held = [&](const Dependency& conflict) { return kept.contains(conflict); };
  if (std::all_of(next.conflicts.begin(), next.conflicts.end(), held)) return kept;
  DependencySet::Set& out = storage.emplace(kept);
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

// For each dependency without version that `next` holds (merged or in conflict), the
// bringers among `next`'s merged dependencies without version, in pair order.
Resolution::ReverseDependencies reverseOf(const Resolution& state, const Resolution::Merged& next) {
  Resolution::ReverseDependencies grouped;
  for (const Dependency& bringer : next.merged) {
    const Resolution::FinalDependenciesResult found = state.finalDependencies0(bringer);
    if (!found) continue;
    const Dependency from = bringer.clearVersion();
    for (const Dependency& brought : **found) grouped[brought.clearVersion()].push_back(from);
  }
  Resolution::DependencyHashSet known;
  for (const auto* list : {&next.merged, &next.conflicts}) {
    for (const Dependency& dependency : *list) known.insert(dependency.clearVersion());
  }
  Resolution::ReverseDependencies out;
  for (auto it = grouped.begin(); it != grouped.end(); ++it) {
    if (known.contains(it->first)) out.emplace(it->first, std::move(it.value()));
  }
  return out;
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
  return *derive(rep_->transitiveDependenciesAndErrors, [&] {
    const std::shared_ptr<const StepBasis> from = rep_->basis.load();
    return transitiveFrom(from != nullptr ? from->transitive.get() : nullptr);
  })->value;
}

std::shared_ptr<const Resolution::TransitiveBasis> Resolution::transitiveFrom(
    const TransitiveBasis* from) const {
  auto out = std::make_shared<TransitiveBasis>();
  auto parts = std::make_shared<TransitiveBasis::Parts>();
  auto value = std::make_shared<TransitiveDependenciesAndErrors>();
  out->conflicts = rep_->fields.conflicts;
  out->projectCache = projectCache0();
  const DependencySet::Set& uncovered = dependencySet().minimizedSet();
  parts->expanded.reserve(uncovered.size());
  parts->ends.reserve(uncovered.size());
  parts->settled.reserve(uncovered.size());
  Dependencies& list = value->second;
  VariantErrors& errors = value->first;
  // The earlier state's parts hold for the dependencies it expanded in the same order
  // before the first that differs: a settled part is what this state finds too, and any
  // other is, while the project cache is the same.
  const std::shared_ptr<const TransitiveBasis::Parts> was =
      from != nullptr ? from->parts.exchange(nullptr) : nullptr;
  const bool reusable = was != nullptr && (from->conflicts == rep_->fields.conflicts ||
                                           *from->conflicts == conflicts());
  const bool sameCache = reusable && from->projectCache.isSameInstance(projectCache0());
  std::size_t matched = 0;
  // How many of the earlier parts, from the first on, were carried over as they were.
  std::size_t carried = 0;
  std::size_t nextError = 0;
  // While `pending`, the list and errors found so far are the first `pendingEnd`
  // dependencies and `pendingErrors` errors of the earlier ones, not copied yet: a state
  // whose new dependencies bring nothing yet (their projects not fetched) shares them.
  bool pending = reusable;
  std::size_t pendingEnd = 0;
  std::size_t pendingErrors = 0;
  const auto copyPending = [&] {
    if (!pending) return;
    pending = false;
    list.reserve(from->value->second.size() + uncovered.size());
    list.assign(from->value->second.begin(),
                from->value->second.begin() + static_cast<std::ptrdiff_t>(pendingEnd));
    errors.assign(from->value->first.begin(),
                  from->value->first.begin() + static_cast<std::ptrdiff_t>(pendingErrors));
  };
  const auto size = [&] { return pending ? pendingEnd : list.size(); };
  for (const Dependency& dependency : uncovered) {
    if (conflicts().contains(dependency)) continue;
    const std::size_t at = parts->expanded.size();
    if (reusable && matched == at && at < was->expanded.size() &&
        was->expanded[at].isSameInstance(dependency)) {
      ++matched;
      while (nextError < was->errorAt.size() && was->errorAt[nextError] < at) ++nextError;
      if (was->settled[at] || sameCache) {
        const std::size_t begin = at == 0 ? 0 : was->ends[at - 1];
        const bool hasError = nextError < was->errorAt.size() && was->errorAt[nextError] == at;
        if (pending && begin == pendingEnd && (!hasError || nextError == pendingErrors)) {
          pendingEnd = was->ends[at];
          if (hasError) ++pendingErrors;
        } else {
          copyPending();
          list.insert(list.end(),
                      from->value->second.begin() + static_cast<std::ptrdiff_t>(begin),
                      from->value->second.begin() + static_cast<std::ptrdiff_t>(was->ends[at]));
          if (hasError) errors.push_back(from->value->first[nextError]);
        }
        if (hasError) parts->errorAt.push_back(at);
        parts->expanded.push_back(dependency);
        parts->ends.push_back(size());
        parts->settled.push_back(was->settled[at]);
        if (carried == at) ++carried;
        continue;
      }
    }
    const FinalDependenciesResult found = finalDependencies0(dependency);
    parts->expanded.push_back(dependency);
    if (!found) {
      copyPending();
      parts->errorAt.push_back(at);
      errors.emplace_back(dependency, found.error());
      parts->ends.push_back(list.size());
      parts->settled.push_back(false);
      continue;
    }
    if (!(*found)->empty()) {
      copyPending();
      list.insert(list.end(), (*found)->begin(), (*found)->end());
    }
    parts->ends.push_back(size());
    // A list found is kept (carried or memoised) unless the project was not cached.
    parts->settled.push_back(!dependency.transitive() || !(*found)->empty() ||
                             projectCache0().contains(dependency.moduleVersionConstraint()));
  }
  if (pending && pendingEnd == from->value->second.size() &&
      pendingErrors == from->value->first.size()) {
    // Every dependency and error as the earlier state found them: shared.
    out->value = from->value;
  } else {
    copyPending();
    out->value = std::move(value);
  }
  if (reusable && carried == was->expanded.size()) out->grewFrom = from;
  out->parts.store(std::move(parts));
  return out;
}

const Resolution::Dependencies& Resolution::transitiveDependencies() const {
  return transitiveDependenciesAndErrors().second;
}

const Resolution::Merged& Resolution::nextDependenciesAndConflicts() const {
  return derive(rep_->nextDependenciesAndConflicts, [&]() -> std::shared_ptr<const MergeBasis> {
    const Dependencies& roots = processedRootDependencies();
    static_cast<void>(transitiveDependencies());
    const std::shared_ptr<const TransitiveBasis> transitive =
        rep_->transitiveDependenciesAndErrors.get(
            []() -> std::shared_ptr<const TransitiveBasis> { return nullptr; });
    // Only a relocating project can redirect a version; most caches hold none.
    bool relocating = false;
    projectCache0().forEach([&](const ModuleVersion&, const ProjectEntry& entry) {
      relocating = entry.second.relocated();
      return !relocating;
    });
    const std::shared_ptr<const StepBasis> from = rep_->basis.load();
    if (!relocating) {
      std::shared_ptr<const MergeBasis> out =
          mergeFrom(roots, transitive, from != nullptr ? from->merge.get() : nullptr,
                    forceVersions0(), reconciliation0());
      // Everything built from the earlier state is built: it need not stay alive.
      rep_->basis.store(nullptr);
      return out;
    }
    Dependencies all = roots;
    all.insert(all.end(), transitive->value->second.begin(), transitive->value->second.end());
    for (Dependency& dependency : all) dependency = versionRedirected(*this, dependency);
    auto out = std::make_shared<MergeBasis>();
    auto outcome = std::make_shared<MergeBasis::Outcome>();
    Merged& merged = outcome->value;
    merged = merge0(all, forceVersions0(), reconciliation0(), false);
    // A forced or reconciled version that no dependency asked for may relocate too. One
    // that a dependency asked for is already where its walk ended (the end of a cycle
    // would walk on round it).
    for (Dependency& dependency : merged.merged) {
      Dependency redirected = versionRedirected(*this, dependency);
      if (redirected == dependency) continue;
      const bool asked = std::any_of(all.begin(), all.end(), [&](const Dependency& d) {
        return d.module() == dependency.module() &&
               d.versionConstraint() == dependency.versionConstraint();
      });
      if (asked) continue;
      merged.versions.insert_or_assign(dependency.module(), redirected.versionConstraint());
      dependency = std::move(redirected);
    }
    out->outcome = std::move(outcome);
    rep_->basis.store(nullptr);
    return out;
  })->outcome->value;
}

const Resolution::DependencyHashSet& Resolution::distinctNextSet() const {
  return *derive(rep_->distinctNextDependencies, [&] {
    static_cast<void>(nextDependenciesAndConflicts());
    const std::shared_ptr<const MergeBasis>& basis = rep_->nextDependenciesAndConflicts.get(
        []() -> std::shared_ptr<const MergeBasis> { return nullptr; });
    // A merge shared with the earlier state's has its distinct list made already.
    const MergeBasis::Outcome& outcome = *basis->outcome;
    return &outcome.distinct.get([&] {
      const Dependencies& merged = outcome.value.merged;
      DependencyHashSet out;
      out.reserve(merged.size() / 2);
      for (const Dependency& dependency : merged) out.insert(dependency);
      return out;
    });
  });
}

const Resolution::Dependencies& Resolution::distinctNextDependencies() const {
  return distinctNextSet().values_container();
}

const Resolution::ReverseDependencies& Resolution::reverseDependencies() const {
  return derive(rep_->reverseDependencies,
                [&] { return reverseOf(*this, nextDependenciesAndConflicts()); });
}

const Resolution::DependencyHashSet& Resolution::remainingDependencies() const {
  return derive(rep_->remainingDependencies, [&] {
    DependencyHashSet out;
    for (const Dependency& root : processedRootDependencies()) out.insert(root.clearVersion());
    // Reference counting over the reverse dependencies removes, pass after pass, the
    // entries left without a bringer that are no roots. Every entry of the reverse
    // dependencies has a bringer (it is there because one brings it), so the first pass
    // removes nothing and no pass follows: what remains are the roots and every key of the
    // reverse dependencies, in the order those keys are first brought. Only that set is
    // built here, without the bringers' lists; a bringer listed twice in the merge brings
    // the same dependencies twice, so each is looked at once.
    const Dependencies& distinct = distinctNextDependencies();
    const Dependencies& conflicts = nextDependenciesAndConflicts().conflicts;
    DependencyHashSet known;
    known.reserve(distinct.size() + conflicts.size());
    for (const auto* list : {&distinct, &conflicts}) {
      for (const Dependency& dependency : *list) known.insert(dependency.clearVersion());
    }
    for (const Dependency& bringer : distinct) {
      const FinalDependenciesResult found = finalDependencies0(bringer);
      if (!found) continue;
      for (const Dependency& brought : **found) {
        Dependency key = brought.clearVersion();
        if (known.contains(key)) out.insert(std::move(key));
      }
    }
    return out;
  });
}

const Resolution::DependencyHashSet& Resolution::newDependencies() const {
  return *derive(rep_->newDependencies, [&]() -> std::shared_ptr<const DependencyHashSet> {
    const Dependencies& distinct = distinctNextDependencies();
    // Every merged dependency is a processed root or one that a current bringer (an
    // uncovered dependency not in conflict) brought, with its module's version set. While
    // every current bringer is itself among the merged dependencies as it is, it still
    // brings what it brought, so the roots still reach every merged dependency: the
    // remaining set is not built. Its bringers not expanded yet are expanded all the
    // same, as building it would, so the memo carried on is the same.
    const DependencySet::Set& bringers = dependencySet().minimizedSet();
    const DependencyHashSet& all = distinctNextSet();
    const bool bringersStay = std::all_of(
        bringers.begin(), bringers.end(),
        [&](const Dependency& d) { return conflicts().contains(d) || all.contains(d); });
    if (bringersStay) {
      for (const Dependency& dependency : distinct) {
        if (!bringers.contains(dependency) || conflicts().contains(dependency)) {
          static_cast<void>(finalDependencies0(dependency));
        }
      }
      // Shared, not copied: the merge's outcome holds it.
      return {rep_->nextDependenciesAndConflicts.get(
                  []() -> std::shared_ptr<const MergeBasis> { return nullptr; }),
              &all};
    }
    const DependencyHashSet& remaining = remainingDependencies();
    auto out = std::make_shared<DependencyHashSet>();
    for (const Dependency& dependency : distinct) {
      if (remaining.contains(dependency.clearVersion())) out->insert(dependency);
    }
    return out;
  });
}

const Resolution::ModuleVersionSet& Resolution::missingFromCache() const {
  return derive(rep_->missingFromCache, [&] {
    ModuleVersionSet out;
    const auto cached = [&](const ModuleVersion& pair) {
      return projectCache0().contains(pair) || errorCache().contains(pair);
    };
    for (const BomDependency& bom : allBomModuleVersions()) {
      if (!cached(bom.moduleVersionConstraint())) out.insert(bom.moduleVersionConstraint());
    }
    // Most of the next dependencies are current ones: each dependency is looked at once
    // (its hash is stored, a pair's is not), which keeps the order in which pairs are
    // first met. Both lists hold each dependency once already, and the current ones are
    // a hash set: only the next ones not current are left to look at.
    const DependencySet::Set& current = dependencies();
    // The current dependencies that the state stepped from did not keep, in the set's
    // order, when that state missed nothing with the same caches: those it kept have a
    // project or an error cached. The step made the set of what it kept and the conflicts
    // of its merge, so only those conflicts are looked up.
    const auto notKeptBefore = [&](const DependencySet::Set& set,
                                   std::vector<std::pair<std::size_t, Dependency>>& rest) {
      const std::shared_ptr<const Rep> from = rep_->steppedFrom.lock();
      if (from == nullptr || !from->newDependencies.isComputed() ||
          !from->nextDependenciesAndConflicts.isComputed() ||
          !from->fields.projectCache0.isSameInstance(projectCache0()) ||
          !from->fields.errorCache.isSameInstance(errorCache())) {
        return false;
      }
      const Resolution before(from);
      const DependencyHashSet& kept = before.newDependencies();
      for (const Dependency& conflict : before.nextDependenciesAndConflicts().conflicts) {
        if (kept.contains(conflict)) continue;
        const auto found = set.find(conflict);
        if (found == set.end()) continue;
        rest.emplace_back(static_cast<std::size_t>(found - set.begin()), conflict);
      }
      std::sort(rest.begin(), rest.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      rest.erase(std::unique(rest.begin(), rest.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 rest.end());
      // Every kept dependency is in the set: the rest is all that is not kept.
      return kept.size() + rest.size() == set.size();
    };
    auto basis = std::make_shared<MissingBasis>();
    basis->over = dependencySet();
    const auto considerCurrent = [&](const Dependency& dependency) {
      const ModuleVersion pair = dependency.moduleVersionConstraint();
      if (cached(pair)) return;
      basis->uncached.push_back(dependency);
      out.insert(pair);
    };
    const std::shared_ptr<const MissingBasis> grewFrom = rep_->cachesGrewFrom.exchange(nullptr);
    std::vector<std::pair<std::size_t, Dependency>> notKept;
    if (grewFrom != nullptr && grewFrom->over.isSameInstance(dependencySet())) {
      // The caches only grew: a dependency cached there is cached here.
      for (const Dependency& dependency : grewFrom->uncached) considerCurrent(dependency);
    } else if (notKeptBefore(current, notKept)) {
      for (const auto& [at, dependency] : notKept) considerCurrent(dependency);
    } else {
      for (const Dependency& dependency : current) considerCurrent(dependency);
    }
    const auto considerNext = [&](const Dependency& dependency) {
      const ModuleVersion pair = dependency.moduleVersionConstraint();
      if (cached(pair)) return;
      basis->nextUncached.push_back(dependency);
      out.insert(pair);
    };
    static_cast<void>(nextDependenciesAndConflicts());
    const std::shared_ptr<const MergeBasis> merge = rep_->nextDependenciesAndConflicts.get(
        []() -> std::shared_ptr<const MergeBasis> { return nullptr; });
    basis->next = merge->outcome;
    if (grewFrom != nullptr && grewFrom->over.isSameInstance(dependencySet()) &&
        grewFrom->next.lock() == merge->outcome) {
      // The same next dependencies too (a merge shared with that state's): those that were
      // current or cached there still are.
      for (const Dependency& dependency : grewFrom->nextUncached) considerNext(dependency);
    } else {
      for (const Dependency& dependency : distinctNextDependencies()) {
        if (!current.contains(dependency)) considerNext(dependency);
      }
    }
    rep_->missingBasis.store(std::move(basis));
    return out;
  });
}

bool Resolution::isDone() const {
  return derive(rep_->isDone, [&] {
    if (!missingFromCache().empty()) return false;
    const Merged& next = nextDependenciesAndConflicts();
    std::optional<DependencySet::Set> storage;
    return sameMembers(dependencies(), nextSet(*this, storage)) &&
           sameMembers(conflicts(), conflictSet(next));
  });
}

const Resolution& Resolution::nextNoMissingUnsafe() const {
  return derive(rep_->nextNoMissingUnsafe, [&] {
    resolution_internal::stepComputations.add();
    std::optional<DependencySet::Set> storage;
    Resolution next =
        copyWithCache(rootDependencies(), dependencySet().setValues(nextSet(*this, storage)),
                      conflictSet(nextDependenciesAndConflicts()), errorCache());
    if (rep_->missingFromCache.isComputed() && missingFromCache().empty()) {
      // Not yet handed out: nothing reads it concurrently.
      next.rep_->steppedFrom = rep_;
    }
    return next;
  });
}

Resolution Resolution::nextIfNoMissing() const {
  Resolution state = *this;
  OverridesPruner* const pruner = rep_->fields.pruner.get();
  for (int steps = 0; steps < kMaxStepsPerCall; ++steps) {
    if (!state.missingFromCache().empty()) return state;
    Resolution next = state.nextNoMissingUnsafe();
    if (pruner != nullptr) {
      if (pruner->active()) {
        // Dependencies told apart by their exclusions alone are grouped with their
        // overrides, which pruning changed, and errors of final dependencies are listed
        // per dependency: the pruner gives the run up.
        const DependencySet& set = next.dependencySet();
        if (set.size() != set.groupCount() ||
            !state.transitiveDependenciesAndErrors().first.empty()) {
          pruner->cannotFollow();
        }
      } else if (overridesPruning() == OverridesPruning::Automatic) {
        // Overrides that split modules into many dependencies: pruned from now on.
        const std::size_t size = next.dependencySet().size();
        if (size > kPruningThreshold &&
            size > 2 * (state.nextDependenciesAndConflicts().versions.size() + 1)) {
          pruner->enable();
          // What the projects so far name was not recorded while nothing was pruned.
          if (pruner->active()) {
            next.projectCache0().forEach([&](const ModuleVersion&, const ProjectEntry& entry) {
              next.registerTargets(entry.second);
            });
          }
        }
      }
      // A stale run is stopped once a step leaves nothing missing (overrides_pruner.h).
      if (pruner->foundStale() && next.missingFromCache().empty()) pruner->nothingMissing();
      if (pruner->abandoned()) return next;
    }
    if (next == state) return state;
    state = std::move(next);
  }
  return state;
}

void Resolution::registerTargets(const Project& project) const {
  // A loop that prunes nothing yet records nothing: small resolutions pay nothing for it.
  if (rep_->fields.pruner == nullptr || !rep_->fields.pruner->active()) return;
  std::vector<Module> targets;
  targets.reserve(project.dependencies0().size());
  bool wild = false;
  std::optional<PropertyMap> properties;
  for (const auto& [variant, dependency] : project.dependencies0()) {
    const Module& module = dependency.module();
    const std::string& organization = module.organization().value();
    const std::string& name = module.name().value();
    if (!hasProps(organization) && !hasProps(name)) {
      targets.push_back(module);
      continue;
    }
    if (!properties) {
      // The property values its final dependencies are computed with.
      PropertyList list;
      for (const Project& parent : parents(project, projectCacheLookup())) {
        list.insert(list.end(), parent.properties().begin(), parent.properties().end());
      }
      list.insert(list.end(), project.properties().begin(), project.properties().end());
      properties = propertyMap(finalProperties(project, std::move(list)));
    }
    const std::string org = substituteProps(organization, *properties, false);
    const std::string moduleName = substituteProps(name, *properties, false);
    if (hasProps(org) || hasProps(moduleName)) {
      wild = true;
      continue;
    }
    targets.push_back(
        Module::apply(Organization(org), ModuleName(moduleName), module.attributes()));
  }
  rep_->fields.pruner->addProject(project.module(), targets, wild);
}

std::shared_ptr<const Resolution::MissingBasis> Resolution::missingBasisForSuccessor() const {
  // Fetch results are added one batch after another: a state whose missing set was not
  // computed hands on the basis it was given, whose caches its own only add to.
  std::shared_ptr<const MissingBasis> basis = rep_->missingBasis.load();
  return basis != nullptr ? basis : rep_->cachesGrewFrom.load();
}

Resolution Resolution::addToErrorCache0(const std::vector<ErrorEntry>& entries) const {
  ErrorCache errors = errorCache();
  for (const auto& [pair, messages] : entries) errors = errors.set(pair, messages);
  Resolution out =
      copyWithCache(rootDependencies(), dependencySet(), conflicts(), std::move(errors));
  out.rep_->cachesGrewFrom.store(missingBasisForSuccessor());
  return out;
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
    const Project completed = completedForCache(pair, entry.second);
    registerTargets(completed);
    cache = cache.set(pair, ProjectEntry(entry.first, completed));
  }
  std::shared_ptr<const StepBasis> basis = basisForSuccessor();
  FinalDependenciesCache carried = cacheWithMemo();
  Fields fields = rep_->fields;
  fields.finalDependenciesCache = std::move(carried);
  fields.projectCache0 = std::move(cache);
  Resolution out = successorOf(std::move(fields), std::move(basis));
  out.rep_->cachesGrewFrom.store(missingBasisForSuccessor());
  return out;
}

}  // namespace darezeva::core
