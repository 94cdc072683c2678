// What a Resolution handle points to: the 23 fields, the memo and the slots of the
// derived values. Included only by the sources of the resolution state and its
// operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/overrides_pruner.h"
#include "darezeva/core/resolution.h"
#include "platform/lazy.h"

namespace darezeva::core {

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
};

struct Resolution::Rep {
  template <class T>
  using Derived = platform::OnceValue<T>;

  explicit Rep(Fields f) : fields(std::move(f)) {}

  const Fields fields;
  mutable FinalDependenciesMemo memo;

  Derived<std::int32_t> hashCode;
  Derived<const DependencySet::Set*> dependencies;

  // The values of the resolution step, the bills of materials and the views.
  Derived<Dependencies> processedRootDependencies;
  Derived<std::pair<std::vector<std::pair<Dependency, error::VariantError>>, Dependencies>>
      transitiveDependenciesAndErrors;
  Derived<Merged> nextDependenciesAndConflicts;
  Derived<Dependencies> distinctNextDependencies;
  Derived<OrderedSet<Dependency>> remainingDependencies;
  Derived<OrderedSet<Dependency>> newDependencies;
  Derived<OrderedSet<ModuleVersion>> missingFromCache;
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
