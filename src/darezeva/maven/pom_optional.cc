// The optional configuration of POM projects.
#include <algorithm>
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
  core::Project::DependencyEntries dependencies = project.dependencies0();
  for (const auto& [variant, dependency] : project.dependencies0()) {
    const auto* configuration = variant.getIf<core::Variant::Configuration>();
    if (configuration != nullptr && dependency.optional() &&
        isSource(configuration->configuration())) {
      dependencies.emplace_back(core::Variant::Configuration(optionalConfig),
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
  return project.withConfigurations(std::move(configurations))
      .withDependencies0(std::move(dependencies));
}

}  // namespace darezeva::maven
