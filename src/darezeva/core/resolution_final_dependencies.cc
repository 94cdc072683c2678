// The final dependencies of a dependency: what its cached project brings in for the
// configuration or attributes it asks for, and the memo that keeps them per state.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {
namespace {

using ConfigurationSet = Resolution::ConfigurationSet;

// What a request covers: the configurations it includes (held by the prepared project's
// closures), or the variant selected.
using Covered = std::variant<const ConfigurationSet*, Variant::Attributes>;

// Whether a set of configurations holds each configuration asked for, remembered by text
// (a project's entries name few configurations). The texts asked for outlive this.
class Membership {
 public:
  explicit Membership(const ConfigurationSet* set) : set_(set) {}
  bool contains(const Configuration& configuration) {
    const std::string& text = configuration.value();
    for (const auto& [known, in] : known_) {
      if (known == text) return in;
    }
    const bool in = set_->contains(configuration);
    known_.emplace_back(text, in);
    return in;
  }

 private:
  const ConfigurationSet* set_;
  std::vector<std::pair<std::string_view, bool>> known_;
};

// The selector of `configuration` handed to the entries without one: one of very few
// configurations, whose selectors this thread keeps instead of making one per request.
VariantSelector handedSelector(const Configuration& configuration) {
  constexpr std::size_t kKept = 4;
  thread_local std::vector<std::pair<Configuration, VariantSelector>> known;
  for (const auto& [kept, selector] : known) {
    if (kept == configuration) return selector;
  }
  if (known.size() >= kKept) known.erase(known.begin());
  return known.emplace_back(configuration, VariantSelector::ConfigurationBased(configuration))
      .second;
}

// Whether the entry (v, e) survives for a request covering `covered` (whose configurations,
// when it includes some, `coveredIn` answers for), and how e then reads.
std::optional<Dependency> perEntry(const Variant& declared, Dependency e,
                                   const Dependency& requester, const Covered& covered,
                                   Membership* coveredIn,
                                   const std::optional<Configuration>& requested,
                                   Membership* allowed, const std::optional<VariantSelector>& handed) {
  if (requester.optional() && !e.optional()) e = e.withOptional(true);
  // An empty variant stands for "compile".
  const bool empty = declared.isEmpty();
  const auto* declaredConfiguration = declared.getIf<Variant::Configuration>();
  const Configuration* configuration =
      empty ? &Configuration::compile()
            : declaredConfiguration != nullptr ? &declaredConfiguration->configuration() : nullptr;
  if (e.variantSelector().isEmpty() && requested && allowed != nullptr) {
    if (configuration == nullptr || !allowed->contains(*configuration)) return std::nullopt;
    return e.withVariantSelector(*handed);
  }
  if (coveredIn != nullptr) {
    if (configuration != nullptr && coveredIn->contains(*configuration)) return e;
    return std::nullopt;
  }
  const auto* byAttributes = empty ? nullptr : declared.getIf<Variant::Attributes>();
  if (byAttributes != nullptr && *byAttributes == std::get<Variant::Attributes>(covered)) return e;
  return std::nullopt;
}

}  // namespace

Resolution::DependencyEntries Resolution::withExclusions0(const DependencyEntries& entries,
                                                          const ExclusionSet& excluded) {
  const MinimizedExclusions minimized = MinimizedExclusions::apply(excluded);
  DependencyEntries out;
  out.reserve(entries.size());
  for (const auto& [variant, dependency] : entries) {
    const Module& module = dependency.module();
    if (!minimized.apply(module.organization(), module.name())) continue;
    const MinimizedExclusions joined = dependency.minimizedExclusions().join(minimized);
    if (joined == dependency.minimizedExclusions()) {
      out.emplace_back(variant, dependency);
    } else {
      out.emplace_back(variant, dependency.withMinimizedExclusions(joined));
    }
  }
  return out;
}

namespace {

// A project's ancestors as its chain of parents walks them, with the pairs looked up on
// the way (one per ancestor) and the pair the lookup found nothing for when that ended the
// walk. Only a walk over a project cache records pairs.
struct Ancestors {
  std::vector<Project> parents;
  std::vector<ModuleVersion> pairs;
  std::optional<ModuleVersion> unfound;
};

// The walk of ParentChain over `cache` without its lookup: the same ancestors, ending at
// the first pair the cache lacks, at a pair already met or at a project without a parent
// reference. Each pair is made once, and a short chain tells met pairs by a scan.
Ancestors walked(const Project& project, const Resolution::ProjectCache& cache) {
  Ancestors out;
  std::optional<ModuleVersion> next = ParentChain::parentPair(project);
  if (!next) return out;
  const ModuleVersion own = ParentChain::ownPair(project);
  constexpr std::size_t kScanned = 16;
  std::unordered_set<ModuleVersion> seen;
  const auto met = [&](const ModuleVersion& pair) {
    if (pair == own) return true;
    if (out.pairs.size() <= kScanned) {
      return std::find(out.pairs.begin(), out.pairs.end(), pair) != out.pairs.end();
    }
    return seen.contains(pair);
  };
  while (next && !met(*next)) {
    const Resolution::ProjectEntry* entry = cache.find(*next);
    if (entry == nullptr) {
      out.unfound = std::move(next);
      break;
    }
    out.parents.push_back(entry->second);
    out.pairs.push_back(std::move(*next));
    if (out.pairs.size() == kScanned + 1) {
      seen.insert(out.pairs.begin(), out.pairs.end());
    } else if (out.pairs.size() > kScanned + 1) {
      seen.insert(out.pairs.back());
    }
    next = ParentChain::parentPair(out.parents.back());
  }
  return out;
}

// prepareProject over the ancestors already walked; `closures` gives the closures of the
// project's configuration map (nullptr: a set of its own).
std::shared_ptr<const Resolution::PreparedProject> prepared(
    const Project& project, Ancestors walk,
    const std::function<std::shared_ptr<const ConfigurationClosures>(const Project&)>& closures =
        nullptr) {
  std::optional<Resolution::ConfigurationSet> available;
  if (project.variants().empty()) {
    available.emplace();
    for (const auto& [configuration, extended] : project.configurations()) {
      available->insert(configuration);
    }
  }
  // The final values view the ancestors' lists and the project's, which the prepared
  // project holds.
  std::vector<const Resolution::PropertyList*> lists;
  lists.reserve(walk.parents.size() + 1);
  for (const Project& parent : walk.parents) lists.push_back(&parent.properties());
  lists.push_back(&project.properties());
  Resolution::PropertyValues values = Resolution::PropertyValues::of(lists, project);
  std::shared_ptr<const ConfigurationClosures> closed =
      closures ? closures(project) : std::make_shared<const ConfigurationClosures>(project);
  return std::make_shared<const Resolution::PreparedProject>(Resolution::PreparedProject{
      project, std::move(walk.parents), std::move(walk.pairs), std::move(walk.unfound),
      std::move(available), std::move(values), std::move(closed)});
}

Ancestors ancestors(const Project& project, const Resolution::ProjectLookup& lookup) {
  Ancestors out;
  for (const Project& parent : Resolution::parents(project, lookup)) out.parents.push_back(parent);
  return out;
}

}  // namespace

std::shared_ptr<const Resolution::PreparedProject> Resolution::prepareProject(
    const Project& project, const ProjectLookup& lookup) {
  return prepared(project, ancestors(project, lookup));
}

Resolution::ComputedDependencies Resolution::finalDependencies(
    const Dependency& dependency, const Project& project, const Configuration& defaultConfiguration,
    const VariantSelector::AttributesBased& defaultVariantAttributes, const ProjectLookup& lookup,
    bool keepProvidedDependencies, bool forceDepMgmtVersions, bool enableDependencyOverrides) {
  return finalDependencies(dependency, *prepareProject(project, lookup), defaultConfiguration,
                           defaultVariantAttributes, keepProvidedDependencies,
                           forceDepMgmtVersions, enableDependencyOverrides);
}

Resolution::ComputedDependencies Resolution::finalDependencies(
    const Dependency& dependency, const PreparedProject& prepared,
    const Configuration& defaultConfiguration,
    const VariantSelector::AttributesBased& defaultVariantAttributes, bool keepProvidedDependencies,
    bool forceDepMgmtVersions, bool enableDependencyOverrides) {
  const Project& p1 = prepared.project;
  const std::optional<ConfigurationSet>& available = prepared.available;
  const SelectorChoice selection =
      finalSelector(dependency, available, defaultConfiguration, defaultVariantAttributes);
  if (!selection) return std::unexpected(selection.error());

  Project p2 = p1;
  const auto* byAttributes = selection->getIf<VariantSelector::AttributesBased>();
  if (byAttributes != nullptr) {
    // Attribute requests hand their attributes to the entries that ask for none.
    DependencyEntries rewritten;
    rewritten.reserve(p1.dependencies0().size());
    for (const auto& [variant, entry] : p1.dependencies0()) {
      const auto* entrySelector = entry.variantSelector().getIf<VariantSelector::AttributesBased>();
      if (variant.getIf<Variant::Attributes>() != nullptr && entrySelector != nullptr &&
          entrySelector->isEmpty()) {
        rewritten.emplace_back(variant, entry.withVariantSelector(*byAttributes));
      } else {
        rewritten.emplace_back(variant, entry);
      }
    }
    p2 = p1.withDependencies0(std::move(rewritten));
  }
  const PropertyValues& propertiesMap = prepared.properties;

  Covered covered;
  std::optional<Configuration> requested;
  // The configurations the kept entries may have; with "provided" added in `withProvided`.
  const std::set<Configuration>* allowed = nullptr;
  std::optional<std::set<Configuration>> withProvided;
  if (byAttributes != nullptr) {
    auto chosen = p2.variantFor(*byAttributes);
    if (!chosen) return std::unexpected(chosen.error());
    covered = std::move(*chosen);
  } else {
    requested = selection->getIf<VariantSelector::ConfigurationBased>()->configuration();
    // p2 holds p1's configurations: only attribute requests rewrite it.
    const ConfigurationClosures::Closure& closure = prepared.closures->of(*requested);
    covered = &closure.covered;
    if (closure.allowed) {
      allowed = &*closure.allowed;
      if (keepProvidedDependencies && !allowed->contains(Configuration::provided())) {
        withProvided.emplace(*allowed).insert(Configuration::provided());
        allowed = &*withProvided;
      }
    }
  }

  const VariantFilter keepVariant = [&](const Variant& variant) {
    if (!requested) return false;
    const auto* byConfiguration = variant.getIf<Variant::Configuration>();
    if (byConfiguration == nullptr) return false;
    return allowed != nullptr ? allowed->contains(byConfiguration->configuration())
                   : byConfiguration->configuration() == *requested;
  };
  const DependencyEntries managed = depsWithDependencyManagement0(
      p2.dependencies0(), propertiesMap,
      enableDependencyOverrides ? std::optional(dependency.overridesMap()) : std::nullopt,
      p2.overrides(), forceDepMgmtVersions, keepVariant);
  const DependencyEntries entries =
      withExclusions0(managed, dependency.minimizedExclusions().toSet());

  // What an entry without a selector is given, the same for every entry of the request.
  std::optional<VariantSelector> handed;
  if (requested && allowed != nullptr) {
    const bool runtimeLike =
        *requested == Configuration::test() || *requested == Configuration::runtime();
    handed.emplace(handedSelector(runtimeLike ? Configuration::runtime() : defaultConfiguration));
  }
  std::optional<Membership> coveredIn;
  if (const auto* configurations = std::get_if<const ConfigurationSet*>(&covered)) {
    coveredIn.emplace(*configurations);
  }
  std::optional<Membership> allowedIn;
  if (allowed != nullptr) allowedIn.emplace(allowed);
  Dependencies out;
  for (const auto& [variant, entry] : entries) {
    if (auto kept = perEntry(variant, entry, dependency, covered,
                             coveredIn ? &*coveredIn : nullptr, requested,
                             allowedIn ? &*allowedIn : nullptr, handed)) {
      out.push_back(std::move(*kept));
    }
  }
  return out;
}

std::shared_ptr<const Resolution::PreparedProject> PreparedProjects::find(
    const ModuleVersion& pair, const Project& project,
    const Resolution::ProjectCache& cache) const {
  const std::lock_guard guard(lock_);
  const auto found = entries_.find(pair);
  if (found == entries_.end()) return nullptr;
  const Resolution::PreparedProject& prepared = *found->second;
  // Most askers hold the very values; a run taken again holds equal ones.
  const auto same = [](const Project& a, const Project& b) { return a.isSameInstance(b) || a == b; };
  if (!same(prepared.project, project)) return nullptr;
  // An equal project and equal ancestors name the same parents, so the walk over `cache`
  // looks up the same pairs: it finds these ancestors, and ends where the preparation's
  // ended unless the pair found nothing for then is cached now.
  // (A preparation walked through another lookup has no pairs; none is kept here.)
  if (prepared.parentPairs.size() != prepared.parents.size()) return nullptr;
  for (std::size_t i = 0; i < prepared.parents.size(); ++i) {
    const Resolution::ProjectEntry* entry = cache.find(prepared.parentPairs[i]);
    if (entry == nullptr || !same(prepared.parents[i], entry->second)) return nullptr;
  }
  if (prepared.unfoundParent && cache.contains(*prepared.unfoundParent)) return nullptr;
  return found->second;
}

const ConfigurationClosures::Closure& ConfigurationClosures::of(
    const Configuration& requested) const {
  const std::lock_guard guard(lock_);
  const auto found = closures_.find(requested);
  if (found != closures_.end()) return found->second;
  Closure made{Resolution::parentConfigurations(requested, map()), std::nullopt};
  const auto& all = holder_.allConfigurations();
  if (const auto entry = all.find(requested); entry != all.end()) made.allowed = entry->second;
  return closures_.emplace(requested, std::move(made)).first->second;
}

std::shared_ptr<const ConfigurationClosures> PreparedProjects::closuresOf(const Project& project) {
  const std::lock_guard guard(lock_);
  std::shared_ptr<const ConfigurationClosures>& slot = closures_[&project.configurations()];
  if (slot == nullptr) slot = std::make_shared<const ConfigurationClosures>(project);
  return slot;
}

std::vector<PreparedProjects::ComputedMap::node_type> PreparedProjects::startRunLocked(
    std::size_t run, bool pruning) {
  std::vector<ComputedMap::node_type> dropped;
  if (run <= run_) return dropped;
  run_ = run;
  for (auto it = computed_.begin(); it != computed_.end();) {
    const auto at = it++;
    const Computed& entry = at->second;
    if (entry.run + 1 < run || (pruning && !entry.pruning)) {
      dropped.push_back(computed_.extract(at));
      resolution_internal::droppedKeptLists.add();
    }
  }
  return dropped;
}

std::shared_ptr<const Resolution::Dependencies> PreparedProjects::computed(
    const Dependency& dependency, const Resolution::PreparedProject* prepared,
    const Settings& settings, std::size_t run, bool pruning) {
  // Declared first, so that what is dropped is freed once the lock is released.
  std::vector<ComputedMap::node_type> dropped;
  std::shared_ptr<const Resolution::Dependencies> out;
  {
    const std::lock_guard guard(lock_);
    dropped = startRunLocked(run, pruning);
    const auto found = computed_.find(dependency);
    if (found != computed_.end() && found->second.prepared.get() == prepared &&
        found->second.settings == settings) {
      found->second.run = std::max(found->second.run, run);
      out = found->second.dependencies;
    }
  }
  return out;
}

void PreparedProjects::keep(const Dependency& dependency,
                            std::shared_ptr<const Resolution::PreparedProject> prepared,
                            const Settings& settings,
                            std::shared_ptr<const Resolution::Dependencies> computed,
                            std::size_t run, bool pruning) {
  std::vector<ComputedMap::node_type> dropped;  // freed once the lock is released
  {
    const std::lock_guard guard(lock_);
    dropped = startRunLocked(run, pruning);
    computed_.insert_or_assign(
        dependency, Computed{std::move(prepared), settings, std::move(computed), run, pruning});
  }
}

void PreparedProjects::put(const ModuleVersion& pair,
                           std::shared_ptr<const Resolution::PreparedProject> prepared) {
  const std::lock_guard guard(lock_);
  entries_.insert_or_assign(pair, std::move(prepared));
}

std::shared_ptr<const Resolution::PreparedProject> Resolution::preparedProject(
    const ModuleVersion& pair, const Project& project) const {
  PreparedProjects* const shared = rep_->fields.preparedProjects.get();
  if (shared != nullptr) {
    if (auto found = shared->find(pair, project, projectCache0())) return found;
  }
  Ancestors parents = walked(project, projectCache0());
  if (shared == nullptr) return prepared(project, std::move(parents));
  std::shared_ptr<const PreparedProject> made = prepared(
      project, std::move(parents), [&](const Project& p1) { return shared->closuresOf(p1); });
  shared->put(pair, made);
  return made;
}

Resolution::FinalDependenciesResult Resolution::finalDependencies0(
    const Dependency& dependency) const {
  static const FinalDependencies kNone = std::make_shared<const Dependencies>();
  if (!dependency.transitive()) return kNone;
  if (const FinalDependencies* carried = finalDependenciesCache().find(dependency)) {
    return *carried;
  }
  if (auto memoised = rep_->memo.get(dependency)) return std::move(*memoised);
  const ProjectEntry* cached = projectCache0().find(dependency.moduleVersionConstraint());
  // Not memoised: once the project is cached, the same call computes the real list.
  if (cached == nullptr) return kNone;

  const std::shared_ptr<const PreparedProject> prepared =
      preparedProject(dependency.moduleVersionConstraint(), cached->second);
  PreparedProjects* const shared = rep_->fields.preparedProjects.get();
  const PreparedProjects::Settings settings{defaultConfiguration(), defaultVariantAttributes(),
                                            keepProvidedDependencies(), forceDepMgmtVersions(),
                                            enableDependencyOverrides()};
  OverridesPruner* const pruner = rep_->fields.pruner.get();
  const bool prune = pruner != nullptr && pruner->active();
  // Outside a loop that may run again, every state is of one run.
  const std::size_t run = pruner != nullptr ? pruner->runs() : 0;
  std::shared_ptr<const Dependencies> computed =
      shared != nullptr ? shared->computed(dependency, prepared.get(), settings, run, prune)
                        : nullptr;
  if (computed == nullptr) {
    resolution_internal::finalDependenciesComputations.add();
    ComputedDependencies fresh =
        finalDependencies(dependency, *prepared, defaultConfiguration(),
                          defaultVariantAttributes(), keepProvidedDependencies(),
                          forceDepMgmtVersions(), enableDependencyOverrides());
    // A variant error is computed again by every call, as it is never kept.
    if (!fresh) return std::unexpected(fresh.error());
    computed = std::make_shared<const Dependencies>(std::move(*fresh));
    if (shared != nullptr) shared->keep(dependency, prepared, settings, computed, run, prune);
  }
  Dependencies kept;
  kept.reserve(computed->size());
  for (const Dependency& found : *computed) {
    const bool accepted = filter() ? (*filter())(found) : !found.optional();
    if (!accepted) continue;
    Dependency child = mapDependencies() ? (*mapDependencies())(found) : found;
    if (prune) {
      // The pruning of everything above relies on this edge being known: the entries of
      // the projects show most, a mapping or a redirect may add others.
      pruner->addEdge(dependency.module(), child.module());
      const Overrides handed = pruner->prune(child.module(), child.overridesMap());
      if (!handed.isSameInstance(child.overridesMap())) child = child.withOverridesMap(handed);
    }
    kept.push_back(std::move(child));
  }
  auto list = std::make_shared<const Dependencies>(std::move(kept));
  rep_->memo.put(dependency, list);
  return list;
}

}  // namespace darezeva::core
