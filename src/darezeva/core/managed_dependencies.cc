// The conversions between dependencies and dependency-management entries; they need the
// dependency type, which itself holds overrides built on the entries.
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
  std::vector<Entry> entries;
  entries.reserve(dependencies.size());
  for (const auto& [config, dependency] : dependencies)
    entries.push_back(entry(config, dependency));
  return add(initialMap, entries, composeValues);
}

Dependency Values::fakeDependency(const Key& key) const {
  return Dependency::apply(key.fakeModule(), versionConstraint_,
                           VariantSelector::ConfigurationBased(config_), minimizedExclusions_,
                           Publication::apply("", key.type(), Extension::empty(), key.classifier()),
                           optional_, true);
}

}  // namespace darezeva::core
