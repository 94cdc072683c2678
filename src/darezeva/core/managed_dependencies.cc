// The conversions between dependencies and dependency-management entries; they need the
// dependency type, which itself holds overrides built on the entries.
#include <utility>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_management.h"

namespace darezeva::core {

using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;

Key Key::from(const Dependency& dependency) { return dependency.depManagementKey(); }

Values Values::from(const Configuration& config, const Dependency& dependency) {
  return apply(config, dependency.versionConstraint(), dependency.minimizedExclusions(),
               dependency.optional());
}

DependencyManagement::Entry DependencyManagement::entry(const Configuration& config,
                                                        const Dependency& dependency) {
  return {Key::from(dependency), Values::from(config, dependency)};
}

DependencyManagement::Map DependencyManagement::addDependencies(
    const Map& initialMap, const std::vector<ManagedDependency>& dependencies, bool composeValues) {
  // add over the entries of the dependencies, each key copied once, straight into the
  // table, and no entry made for a key already present unless it is composed.
  if (dependencies.empty()) return initialMap;
  Map::Entries working(initialMap.entries());
  working.reserve(initialMap.size() + dependencies.size());
  for (const auto& [config, dependency] : dependencies) {
    const Key& key = dependency.depManagementKey();
    auto found = working.find(key);
    if (found == working.end()) {
      working.emplace(key, Values::from(config, dependency));
    } else if (composeValues) {
      found.value() = found->second.orElse(Values::from(config, dependency));
    }
  }
  return Map(std::move(working));
}

Dependency Values::fakeDependency(const Key& key) const {
  return Dependency::apply(key.fakeModule(), versionConstraint_,
                           VariantSelector::ConfigurationBased(config_), minimizedExclusions_,
                           Publication::ofAttributes(key.type(), key.classifier()), optional_,
                           true);
}

}  // namespace darezeva::core
