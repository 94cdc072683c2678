// The optional configuration of POM projects.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/variant.h"
#include "darezeva/maven/pom.h"

namespace darezeva::maven {

core::Project Pom::addOptionalDependenciesInConfig(
    const core::Project& project, const std::vector<core::Configuration>& fromConfigs,
    const core::Configuration& optionalConfig) {
  const auto isSource = [&](const core::Configuration& c) {
    return std::find(fromConfigs.begin(), fromConfigs.end(), c) != fromConfigs.end();
  };
  // The copies of the optional dependencies, appended once the first one is met: a
  // project without any keeps its own list.
  std::optional<core::Project::DependencyEntries> dependencies;
  for (const auto& [variant, dependency] : project.dependencies0()) {
    const auto* configuration = variant.getIf<core::Variant::Configuration>();
    if (configuration != nullptr && dependency.optional() &&
        isSource(configuration->configuration())) {
      if (!dependencies) dependencies = project.dependencies0();
      dependencies->emplace_back(core::Variant::Configuration(optionalConfig),
                                 dependency.withOptional(false));
    }
  }

  core::Project::Configurations configurations = project.configurations();
  std::vector<core::Configuration> parents;
  if (const auto it = configurations.find(optionalConfig); it != configurations.end()) {
    parents = it->second;
  }
  for (const core::Configuration& c : fromConfigs) {
    if (c.nonEmpty()) parents.push_back(c);
  }
  std::vector<core::Configuration> distinct;
  for (core::Configuration& c : parents) {
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) {
      distinct.push_back(std::move(c));
    }
  }
  configurations.insert_or_assign(optionalConfig, std::move(distinct));
  const core::Project configured = project.withConfigurations(std::move(configurations));
  return dependencies ? configured.withDependencies0(std::move(*dependencies)) : configured;
}

}  // namespace darezeva::maven
