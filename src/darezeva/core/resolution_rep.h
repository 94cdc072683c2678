// What a Resolution handle points to: the 23 fields, the memo and the slots of the
// derived values. Included only by the sources of the resolution state and its
// operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "darezeva/core/completed_projects.h"
#include "darezeva/core/overrides_pruner.h"
#include "darezeva/core/parent_chain.h"
#include "darezeva/core/resolution.h"
#include "platform/lazy.h"

namespace darezeva::core {

// The inheritance closures of one configuration map, shared by every project that holds
// that very map (a repository's projects share one): what a request for a configuration
// covers, and the configurations the entries it keeps may have. Each is worked out once
// per configuration asked for. Safe from any thread.
class ConfigurationClosures {
 public:
  struct Closure {
    Resolution::ConfigurationSet covered;
    // Nothing when the map does not know the configuration.
    std::optional<std::set<Configuration>> allowed;
  };

  // `holder` holds the map, which lives as long as this.
  explicit ConfigurationClosures(Project holder) : holder_(std::move(holder)) {}
  [[nodiscard]] const Project::Configurations& map() const noexcept {
    return holder_.configurations();
  }
  // The closure of `requested`; the reference stays valid while this lives.
  [[nodiscard]] const Closure& of(const Configuration& requested) const;

 private:
  const Project holder_;
  mutable std::mutex lock_;
  mutable std::map<Configuration, Closure> closures_;
};

struct Resolution::PreparedProject {
  // The project as cached and its cached ancestors, nearest first: what the rest was
  // made from, compared by identity when the preparation is looked up again.
  Project project;
  std::vector<Project> parents;
  // The pairs the walk of the ancestors looked up, one per ancestor, and the pair it found
  // nothing for when that ended it: while a cache finds the very ancestors (or equal ones)
  // at those pairs and still nothing at the last one, its walk gives the same ancestors.
  std::vector<ModuleVersion> parentPairs;
  std::optional<ModuleVersion> unfoundParent;
  std::optional<ConfigurationSet> available;
  // The ancestors' properties and the project's own made final; views of the texts of
  // `project` and `parents`.
  PropertyValues properties;
  // The closures of the project's configuration map.
  std::shared_ptr<const ConfigurationClosures> closures;
};

// The prepared projects of a chain of states, one per cached pair; an entry is used only
// while its project and ancestors are the very values the asking state holds, so states
// made by setters that replace projects stay exact. Safe from any thread.
//
// A run of the driver's loop taken again from its start completes its projects afresh:
// equal values, other instances. A preparation is therefore also found for an equal project
// with equal ancestors, and the final dependencies computed over it are kept with it, by
// the dependency and the settings they were computed with, so that the run taken again
// finds them instead of computing them once more. Lists are kept per run of the loop
// (`run`, 1 for the first) and with whether the run pruned overrides when they were made
// (`pruning`). When a run starts, the lists neither it nor the run before used are dropped,
// and so, once the chain prunes, are those made while it did not: their dependencies carry
// every entry as written, which a pruning run hands down otherwise. So the lists of a run
// given up do not live to the end of the resolve.
class PreparedProjects {
 public:
  // The settings of a state that final dependencies are computed with.
  struct Settings {
    Configuration defaultConfiguration;
    VariantSelector::AttributesBased defaultVariantAttributes;
    bool keepProvidedDependencies;
    bool forceDepMgmtVersions;
    bool enableDependencyOverrides;
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  // The preparation of `project` whose ancestors are those `cache` holds (its walk of the
  // parents, checked at the pairs the preparation was walked through), or nullptr.
  [[nodiscard]] std::shared_ptr<const Resolution::PreparedProject> find(
      const ModuleVersion& pair, const Project& project,
      const Resolution::ProjectCache& cache) const;
  void put(const ModuleVersion& pair, std::shared_ptr<const Resolution::PreparedProject> prepared);
  // The closures of `project`'s configuration map, one per map for the whole chain.
  [[nodiscard]] std::shared_ptr<const ConfigurationClosures> closuresOf(const Project& project);

  // The final dependencies (before filter and mapping) of `dependency` computed over
  // `prepared` with `settings`, when kept.
  // `run` is the asking state's run of the loop (a list found is kept on into it) and
  // `pruning` whether its chain prunes overrides now.
  [[nodiscard]] std::shared_ptr<const Resolution::Dependencies> computed(
      const Dependency& dependency, const Resolution::PreparedProject* prepared,
      const Settings& settings, std::size_t run, bool pruning);
  void keep(const Dependency& dependency, std::shared_ptr<const Resolution::PreparedProject> prepared,
            const Settings& settings, std::shared_ptr<const Resolution::Dependencies> computed,
            std::size_t run, bool pruning);

 private:
  struct Computed {
    std::shared_ptr<const Resolution::PreparedProject> prepared;
    Settings settings;
    std::shared_ptr<const Resolution::Dependencies> dependencies;
    // The last run that found or computed it, and whether overrides were pruned when it
    // was made.
    std::size_t run;
    bool pruning;
  };
  using ComputedMap = std::unordered_map<Dependency, Computed>;
  // Moves to `run` when it is later than the current one, dropping the lists it no longer
  // keeps; returns them, to be released outside the lock.
  std::vector<ComputedMap::node_type> startRunLocked(std::size_t run, bool pruning);

  mutable std::mutex lock_;
  std::size_t run_ = 0;
  std::unordered_map<ModuleVersion, std::shared_ptr<const Resolution::PreparedProject>> entries_;
  ComputedMap computed_;
  // By the map's address: each entry holds its map, so no other map takes that address.
  std::unordered_map<const Project::Configurations*, std::shared_ptr<const ConfigurationClosures>>
      closures_;
};

// The fields in declaration order. The sequences and small maps are shared, so copying
// the fields copies handles only.
struct Resolution::Fields {
  template <class T>
  using Shared = std::shared_ptr<const T>;

  Shared<Dependencies> rootDependencies;
  DependencySet dependencySet;
  Shared<ForceVersions> forceVersions0;
  Shared<Conflicts> conflicts;
  ProjectCache projectCache0;
  ErrorCache errorCache;
  FinalDependenciesCache finalDependenciesCache;
  std::optional<Filter> filter;
  std::optional<Reconciliation> reconciliation0;
  Activation::Os osInfo;
  std::optional<version::Version> jdkVersion0;
  Shared<std::optional<UserActivations>> userActivations;
  std::optional<DependencyMapping> mapDependencies;
  Shared<PropertyList> extraProperties;
  Shared<ForceProperties> forceProperties;
  Configuration defaultConfiguration;
  bool keepProvidedDependencies;
  bool forceDepMgmtVersions;
  bool enableDependencyOverrides;
  Shared<Dependencies> bomDependencies;
  Shared<BomModuleVersions> bomModuleVersions;
  Shared<Boms> boms;
  VariantSelector::AttributesBased defaultVariantAttributes;

  // Not a field: what the driver's loop this state belongs to knows of the modules'
  // sub-graphs, for pruning overrides (overrides_pruner.h); none outside such a loop.
  // Every copy shares it; neither equality nor the printed form sees it.
  std::shared_ptr<OverridesPruner> pruner;
  // Not a field either: the projects prepared for final dependencies by any state of the
  // chain this one belongs to (made by apply, shared by every copy); nothing sees it.
  std::shared_ptr<PreparedProjects> preparedProjects;
  // Not a field either: the fetched projects completed by the states of the driver's loop
  // this one belongs to (completed_projects.h), set with its pruner; none outside such a
  // loop, where no project is completed twice.
  std::shared_ptr<CompletedProjects> completedProjects;
};

// What a state's transitive dependencies were made of: each dependency expanded (the
// uncovered members not in conflict, in order), where its part of the list ends, and
// whether that part is settled (carried or memoised, so every later state of the chain
// finds the same list) or was found against this very project cache (no project yet, or a
// variant error, which nothing keeps).
struct Resolution::TransitiveBasis {
  struct Parts {
    std::vector<Dependency> expanded;
    std::vector<std::size_t> ends;
    std::vector<bool> settled;
    // For each error of `value.first`, the index of its dependency in `expanded`.
    std::vector<std::size_t> errorAt;
  };
  // Shared with the earlier state's when it is the same.
  std::shared_ptr<const TransitiveDependenciesAndErrors> value;
  std::shared_ptr<const Conflicts> conflicts;
  ProjectCache projectCache;
  // The basis whose whole list this list begins with (every part of it carried over in
  // order), or nullptr: an identity to compare with, never followed.
  const TransitiveBasis* grewFrom = nullptr;
  // Taken by the one successor that builds on them, so that a chain of states does not
  // keep the parts of every state alive; nullptr once taken.
  mutable std::atomic<std::shared_ptr<const Parts>> parts;
};

// What a state's merge was made of: the input (the processed roots, then the transitive
// list of `transitive`), each module's group as a chain through it (`next` links a
// position to the group's following one) with its outcome and where its dependencies
// stand in the merge, and the override constraints per module. Null `transitive`: the
// input was not those two lists as they are (versions redirected), nothing builds on it.
struct Resolution::MergeBasis {
  // The merge, and its merged dependencies each once in their order (made when a state
  // first asks for them). A merge whose input is that of the earlier one shares it.
  struct Outcome {
    Merged value;
    platform::OnceValue<DependencyHashSet> distinct;
  };
  struct Group {
    std::size_t first;
    std::size_t last;
    std::size_t size;
    bool conflict = false;
    // Joined by an added dependency (or given an override constraint) in the merge under
    // way; cleared as the merge reaches the group.
    bool touched = false;
    std::optional<version::VersionConstraint> chosen;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Groups {
    OrderedMap<Module, Group> groups;
    std::vector<std::size_t> next;
    OrderedMap<Module, std::vector<version::VersionConstraint>> overrides;
  };
  std::shared_ptr<const Outcome> outcome;
  Dependencies roots;
  std::shared_ptr<const TransitiveBasis> transitive;
  // Taken (and moved on) by the one successor that builds on them; nullptr once taken.
  mutable std::atomic<std::shared_ptr<Groups>> groups;
};

// What a state made by a step (or by adding fetch results) may build its derived values
// from: those of the state it was made from, none of which it is unless they match.
struct Resolution::StepBasis {
  std::shared_ptr<const TransitiveBasis> transitive;
  std::shared_ptr<const MergeBasis> merge;
};

// What a state's missing set was found over: its dependency set, and those of its
// dependencies whose module and version had neither a project nor an error cached, in the
// set's order; its merge, and those of the next dependencies not in the set that had
// neither cached, in their order. A state that only adds to the caches and keeps the
// dependency set looks only at those: every other dependency of the set stays cached, and
// so does every other next one while the merge is the same.
struct Resolution::MissingBasis {
  DependencySet over;
  Dependencies uncached;
  // Not kept alive by this: a later state's merge that shares it does.
  std::weak_ptr<const MergeBasis::Outcome> next;
  Dependencies nextUncached;
};

struct Resolution::Rep {
  template <class T>
  using Derived = platform::OnceValue<T>;

  explicit Rep(Fields f, std::shared_ptr<const StepBasis> from = nullptr)
      : fields(std::move(f)), basis(std::move(from)) {}

  const Fields fields;
  mutable FinalDependenciesMemo memo;
  // Read once by the derived values that are built from it, then released, so that no
  // chain of states keeps the values of all its predecessors alive.
  mutable std::atomic<std::shared_ptr<const StepBasis>> basis;
  // The state this one was stepped from when that one missed nothing: with the same
  // caches, every dependency it kept has its project or error cached. Weak, as that state
  // holds this one as its next; set before this state is handed out, read-only after.
  mutable std::weak_ptr<const Rep> steppedFrom;
  // The missing set's basis of the state whose caches this one's only add to; set before
  // this state is handed out, taken by its missing set.
  mutable std::atomic<std::shared_ptr<const MissingBasis>> cachesGrewFrom;

  Derived<std::int32_t> hashCode;
  Derived<const DependencySet::Set*> dependencies;

  // The values of the resolution step, the bills of materials and the views.
  Derived<Dependencies> processedRootDependencies;
  Derived<std::shared_ptr<const TransitiveBasis>> transitiveDependenciesAndErrors;
  Derived<std::shared_ptr<const MergeBasis>> nextDependenciesAndConflicts;
  // A hash set whose list is the distinct list itself, held by the merge's outcome.
  Derived<const OrderedSet<Dependency>*> distinctNextDependencies;
  Derived<OrderedSet<Dependency>> remainingDependencies;
  // The distinct set itself (held by the merge's outcome) when the roots still reach all.
  Derived<std::shared_ptr<const OrderedSet<Dependency>>> newDependencies;
  Derived<OrderedSet<ModuleVersion>> missingFromCache;
  // Filled by the missing set as it is computed; read by the successors of addToCaches.
  mutable std::atomic<std::shared_ptr<const MissingBasis>> missingBasis;
  Derived<bool> isDone;
  Derived<Resolution> nextNoMissingUnsafe;
  Derived<Boms> globalBomModuleVersions;
  Derived<Boms> allBomModuleVersions;
  Derived<bool> hasAllBoms;
  Derived<Overrides> bomDepMgmtOverrides;
  Derived<OrderedMap<Dependency, Dependencies>> reverseDependencies;
  Derived<OrderedMap<Module, version::Version>> retainedVersions;
  Derived<OrderedMap<Module, version::Version>> retainedVersionsLoose;
};

namespace resolution_internal {

// The number of derived values computed by every state; read by derivedComputations.
extern platform::ComputationCounter derivedComputations;
// The steps taken and the final dependencies computed (memo misses) by every state.
extern platform::ComputationCounter stepComputations;
extern platform::ComputationCounter finalDependenciesComputations;
// The lookups answered by projectCacheLookup.
extern platform::ComputationCounter projectCacheLookups;
// The mode setOverridesPruning set.
extern std::atomic<Resolution::OverridesPruning> overridesPruning;
// How many times the driver ran a loop again because its pruning could not stand.
extern platform::ComputationCounter pruningRestarts;
// The kept lists PreparedProjects dropped when a run started.
extern platform::ComputationCounter droppedKeptLists;

// Whether properties can change which of the project's entries import: it has profiles
// (whose activation reads them), or an entry of its dependencies or managed dependencies
// that names attributes, "import" or a property reference as its configuration. When not,
// nothing the chain of its parents defines can make an entry an import.
[[nodiscard]] bool propertiesMayFindImports(const Project& project);

// The dependency with the version that its project in the state's cache relocates to,
// when that project's relocation names its own organization and name: such a relocation
// only says which version the relocating one stands for. Relocations are followed to
// their end; one that leads back to a version already met ends the walk where it stands.
// Otherwise the dependency itself.
[[nodiscard]] Dependency versionRedirected(const Resolution& state, const Dependency& dependency);

// The value of `slot`, computed by `compute` (and counted) on first use.
template <class T, class Compute>
const T& derive(const platform::OnceValue<T>& slot, Compute&& compute) {
  return derivedComputations.derive(slot, std::forward<Compute>(compute));
}

}  // namespace resolution_internal
}  // namespace darezeva::core
