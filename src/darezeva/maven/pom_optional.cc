// The optional configuration of POM projects.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/variant.h"
#include "darezeva/maven/pom.h"

namespace darezeva::maven {

// Returns a changed copy and leaves `project` as it was. The configuration is added or extended
// even when no dependency is optional; the dependency list is replaced only when copies were made.
core::Project Pom::addOptionalDependenciesInConfig(
    const core::Project& project, const std::vector<core::Configuration>& fromConfigs,
    const core::Configuration& optionalConfig) {
  std::optional<core::Project::DependencyEntries> dependencies =
      withOptionalCopies(project.dependencies0(), fromConfigs, optionalConfig);
  const core::Project configured = project.withConfigurations(
      withOptionalConfiguration(project.configurations(), fromConfigs, optionalConfig));
  return dependencies ? configured.withDependencies0(std::move(*dependencies)) : configured;
}

// The result is absent when nothing matched, which lets the caller keep the list it has. Otherwise
// it holds the originals, still optional, followed by the copies.
std::optional<core::Project::DependencyEntries> Pom::withOptionalCopies(
    const core::Project::DependencyEntries& dependencies,
    const std::vector<core::Configuration>& fromConfigs,
    const core::Configuration& optionalConfig) {
  const auto isSource = [&](const core::Configuration& c) {
    return std::find(fromConfigs.begin(), fromConfigs.end(), c) != fromConfigs.end();
  };
  // The copies of the optional dependencies, appended once the first one is met.
  std::optional<core::Project::DependencyEntries> out;
  for (const auto& [variant, dependency] : dependencies) {
    const auto* configuration = variant.getIf<core::Variant::Configuration>();
    if (configuration != nullptr && dependency.optional() &&
        isSource(configuration->configuration())) {
      // The loop runs over the input, not `out`, so appended copies are not visited. With
      // "compile" as source, a plain `a` and an optional `b` become `a`, `b` and a non-optional
      // `b` under `optionalConfig`.
      if (!out) out = dependencies;
      out->emplace_back(core::Variant::Configuration(optionalConfig),
                        dependency.withOptional(false));
    }
  }
  return out;
}

// Parents already recorded for `optionalConfig` come first, then the non-empty source
// configurations, each kept at its first place. Existing [runtime] with sources [compile, runtime]
// gives [runtime, compile].
core::Project::Configurations Pom::withOptionalConfiguration(
    core::Project::Configurations configurations,
    const std::vector<core::Configuration>& fromConfigs,
    const core::Configuration& optionalConfig) {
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
  return configurations;
}

}  // namespace darezeva::maven
