// Completing a fetched project before it enters a resolution's project cache: the data
// of its active profiles, its cached parent and the projects it imports gathered into it.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {
namespace {

using Entries = Resolution::DependencyEntries;
using ManagedList = std::vector<DependencyManagement::ManagedDependency>;

// A profile's (configuration, dependency) pairs as entries of their configurations.
Entries asEntries(const std::vector<std::pair<Configuration, Dependency>>& pairs) {
  Entries out;
  out.reserve(pairs.size());
  for (const auto& [configuration, dependency] : pairs) {
    out.emplace_back(Variant::Configuration(configuration), dependency);
  }
  return out;
}

// The managed entries as overrides, one entry per key; later entries of a key complete
// the first only when `compose` is set.
Overrides overridesOf(const ManagedList& list, bool compose) {
  return Overrides::apply(
      DependencyManagement::addDependencies(DependencyManagement::Map::empty(), list, compose));
}

}  // namespace

Resolution::DependencyEntries Resolution::addDependencies(
    const std::vector<DependencyEntries>& lists) {
  std::unordered_set<DependencyManagement::Key> seen;
  DependencyEntries result;
  for (std::size_t i = lists.size(); i-- > 0;) {
    std::vector<DependencyManagement::Key> keptKeys;
    for (const DependencyEntry& entry : lists[i]) {
      const DependencyManagement::Key& key = entry.second.depManagementKey();
      if (seen.contains(key)) continue;
      result.push_back(entry);
      keptKeys.push_back(key);
    }
    if (i != 0) seen.insert(keptKeys.begin(), keptKeys.end());
  }
  return result;
}

Project Resolution::withDependencyManagement(const Project& project) const {
  const ProjectLookup lookup = projectCacheLookup();

  // The final properties only decide which profiles are active, which entries import and
  // what the version and packaging read; a project where none of that can change needs no
  // walk of its parents.
  const auto hasReference = [](const std::string& text) {
    return text.find('$') != std::string::npos;
  };
  const bool needsProperties =
      resolution_internal::propertiesMayFindImports(project) ||
      hasReference(project.version0().repr()) ||
      (project.packagingOpt() && hasReference(project.packagingOpt()->value()));

  // Properties: the ancestors' (among which the farther wins in a map), then the
  // project's own with its built-in ones, decide which profiles are active.
  PropertyList parentProps;
  std::vector<Profile> profiles;
  if (needsProperties) {
    for (const Project& parent : parents(project, lookup)) {
      parentProps.insert(parentProps.end(), parent.properties().begin(), parent.properties().end());
    }
    PropertyMap approximate = propertyMap(parentProps);
    for (auto& [name, value] : projectProperties(project)) {
      approximate.insert_or_assign(std::move(name), std::move(value));
    }
    profiles = profiles0(project, approximate, osInfo(), jdkVersion0(), userActivations());
  }

  PropertyList ownProps = project.properties();
  for (const Profile& profile : profiles) {
    ownProps.insert(ownProps.end(), profile.properties().begin(), profile.properties().end());
  }
  const Project p1 = project.withProperties(ownProps);
  PropertyMap finalMap;
  if (needsProperties) {
    PropertyList allProps = parentProps;
    allProps.insert(allProps.end(), ownProps.begin(), ownProps.end());
    finalMap = propertyMap(withFinalProperties(p1.withProperties(allProps)).properties());
  }

  // Dependencies: the import entries leave them; the others stay as written.
  std::vector<DependencyEntries> dependencyLists = {p1.dependencies0()};
  std::vector<DependencyEntries> managedLists = {p1.dependencyManagement0()};
  for (const Profile& profile : profiles) {
    dependencyLists.push_back(asEntries(profile.dependencies()));
    managedLists.push_back(asEntries(profile.dependencyManagement()));
  }
  std::vector<Dependency> imports;
  DependencyEntries standardDeps;
  for (const DependencyEntry& entry : addDependencies(dependencyLists)) {
    const DependencyEntry substituted = withProperties(entry, finalMap);
    if (isImport(substituted.first, substituted.second)) {
      imports.push_back(substituted.second);
    } else {
      standardDeps.push_back(entry);
    }
  }
  for (const DependencyEntry& entry : addDependencies(managedLists)) {
    const DependencyEntry substituted = withProperties(entry, finalMap);
    if (isImport(substituted.first, substituted.second)) imports.push_back(substituted.second);
  }

  const auto parentPair = ParentChain::parentPair(p1);
  const ProjectEntry* retainedParent =
      parentPair ? projectCache0().find(*parentPair) : static_cast<const ProjectEntry*>(nullptr);

  // Overrides, strongest first: own managed entries, the profiles', the imports', the
  // parent's.
  std::vector<Overrides> sources;
  ManagedList own;
  for (const auto& [variant, dependency] : p1.dependencyManagement0()) {
    if (isImport(variant, dependency)) continue;
    if (const auto* byConfiguration = variant.getIf<Variant::Configuration>()) {
      own.emplace_back(byConfiguration->configuration(), dependency);
    } else {
      const auto& equivalents = p1.depMgmtEquivalentConfigurations();
      const auto found = equivalents.find(*variant.getIf<Variant::Attributes>());
      own.emplace_back(found == equivalents.end() ? Configuration::empty() : found->second,
                       dependency);
    }
  }
  if (!own.empty()) sources.push_back(overridesOf(own, enableDependencyOverrides()));
  for (const Profile& profile : profiles) {
    ManagedList list;
    for (const auto& [configuration, dependency] : profile.dependencyManagement()) {
      if (configuration != Configuration::import_()) list.emplace_back(configuration, dependency);
    }
    if (!list.empty()) sources.push_back(overridesOf(list, enableDependencyOverrides()));
  }
  for (const Dependency& imported : imports) {
    const ProjectEntry* target = projectCache0().find(imported.moduleVersionConstraint());
    if (target == nullptr) continue;
    const Project& bom = target->second;
    Overrides bomOverrides = withProperties(bom.overrides(), propertyMap(projectProperties(bom)));
    if (imported.endorseStrictVersions()) {
      bomOverrides = bomOverrides.enforceGlobalStrictVersions();
    }
    sources.push_back(std::move(bomOverrides));
  }
  if (retainedParent != nullptr) {
    // Only the parent's coordinates are bound here; its other references are
    // substituted with the final properties of the project whose dependencies are read.
    const Project& parent = retainedParent->second;
    sources.push_back(
        withProperties(parent.overrides(), propertyMap(staticProjectProperties(parent))));
  }

  Project result = p1;
  if (const auto& packaging = p1.packagingOpt()) {
    result = result.withPackagingOpt(Type(substituteProps(packaging->value(), finalMap, false)));
  }
  result =
      result.withVersion0(version::Version(substituteProps(p1.version0().repr(), finalMap, false)));
  PropertyList properties;
  if (retainedParent != nullptr) {
    // An inherited entry gives way to the project's own entries of its key, as a POM's
    // declaration of a dependency overrides its parent's (scope, version, optional flag).
    const Project& parent = retainedParent->second;
    std::unordered_set<DependencyManagement::Key> own;
    own.reserve(standardDeps.size());
    for (const DependencyEntry& entry : standardDeps) own.insert(entry.second.depManagementKey());
    for (const DependencyEntry& entry : parent.dependencies0()) {
      if (!own.contains(entry.second.depManagementKey())) standardDeps.push_back(entry);
    }
    properties = parent.properties();
  }
  properties.insert(properties.end(), ownProps.begin(), ownProps.end());
  return result.withDependencies0(std::move(standardDeps))
      .withDependencyManagement0({})
      .withOverrides(Overrides::add(sources))
      .withProperties(std::move(properties));
}

}  // namespace darezeva::core
