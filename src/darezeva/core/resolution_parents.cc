// What a fetched project builds on: the chain of its parents, its import entries, and
// the pairs it still waits for before it may enter a resolution.
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {

bool resolution_internal::propertiesMayFindImports(const Project& project) {
  if (!project.profiles().empty()) return true;
  for (const auto* list : {&project.dependencies0(), &project.dependencyManagement0()}) {
    for (const auto& [variant, dependency] : *list) {
      const auto* byConfiguration = variant.getIf<Variant::Configuration>();
      if (byConfiguration == nullptr) return true;
      const Configuration& configuration = byConfiguration->configuration();
      if (configuration == Configuration::import_() ||
          configuration.value().find('$') != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

ParentChain Resolution::parents(const Project& project, ProjectLookup lookup) {
  return ParentChain(project, std::move(lookup));
}

bool Resolution::isImport(const Variant& variant, const Dependency& dependency) {
  if (const auto* byConfiguration = variant.getIf<Variant::Configuration>()) {
    return byConfiguration->configuration() == Configuration::import_();
  }
  const auto* byAttributes = dependency.variantSelector().getIf<VariantSelector::AttributesBased>();
  if (byAttributes == nullptr) return false;
  const auto equivalent = byAttributes->equivalentConfiguration();
  return equivalent && *equivalent == Configuration::import_();
}

Resolution::ProjectLookup Resolution::projectCacheLookup() const {
  return [cache = projectCache0()](const ModuleVersion& pair) -> std::optional<Project> {
    resolution_internal::projectCacheLookups.add();
    if (const ProjectEntry* found = cache.find(pair)) return found->second;
    return std::nullopt;
  };
}

Resolution::ModuleVersionSet Resolution::dependencyManagementRequirements0(
    const Project& project) const {
  if (const auto parent = ParentChain::parentPair(project)) {
    if (!projectCache0().contains(*parent) && !errorCache().contains(*parent)) {
      return ModuleVersionSet{*parent};
    }
  }
  // The walk of the parents below only feeds the substitution that finds imports.
  if (!resolution_internal::propertiesMayFindImports(project)) return {};
  std::vector<Project> ancestors;
  for (const Project& parent : parents(project, projectCacheLookup())) ancestors.push_back(parent);

  // Only profiles read the approximate map.
  std::vector<Profile> active;
  if (!project.profiles().empty()) {
    PropertyMap approximate;
    for (const Project& parent : ancestors) {
      for (const auto& [name, value] : parent.properties()) {
        approximate.insert_or_assign(name, value);
      }
    }
    for (auto& [name, value] : projectProperties(project)) {
      approximate.insert_or_assign(std::move(name), std::move(value));
    }
    active = profiles0(project, approximate, osInfo(), jdkVersion0(), userActivations());
  }

  // Without an active profile the list is the project's own: the project itself serves.
  Project p0 = project;
  if (!active.empty()) {
    PropertyList withProfiles = project.properties();
    for (const Profile& profile : active) {
      withProfiles.insert(withProfiles.end(), profile.properties().begin(),
                          profile.properties().end());
    }
    p0 = project.withProperties(std::move(withProfiles));
  }
  // The final values view the ancestors' lists and p0's, which outlive them.
  std::vector<const PropertyList*> lists;
  lists.reserve(ancestors.size() + 1);
  for (const Project& parent : ancestors) lists.push_back(&parent.properties());
  lists.push_back(&p0.properties());
  const PropertyValues final = PropertyValues::of(lists, p0);

  DependencyEntries entries = p0.dependencies0();
  entries.insert(entries.end(), p0.dependencyManagement0().begin(),
                 p0.dependencyManagement0().end());
  for (const Profile& profile : active) {
    for (const auto* list : {&profile.dependencies(), &profile.dependencyManagement()}) {
      for (const auto& [configuration, dependency] : *list) {
        entries.emplace_back(Variant::Configuration(configuration), dependency);
      }
    }
  }
  ModuleVersionSet out;
  for (const auto& [variant, dependency] : withProperties0(entries, final)) {
    if (isImport(variant, dependency)) out.insert(dependency.moduleVersionConstraint());
  }
  return out;
}

Resolution::ModuleVersionSet Resolution::dependencyManagementMissing0(
    const Project& project) const {
  ModuleVersionSet toCheck = dependencyManagementRequirements0(project);
  // A project that requires nothing waits for nothing.
  if (toCheck.empty()) return {};
  ModuleVersionSet done = {ParentChain::ownPair(project)};
  ModuleVersionSet missing;
  // Every pass moves pairs into done or missing, and done only grows, so the walk ends
  // even when cached projects require each other.
  while (!toCheck.empty()) {
    ModuleVersionSet next;
    ModuleVersionSet unknown;
    for (const ModuleVersion& pair : toCheck) {
      if (done.contains(pair) || missing.contains(pair)) continue;
      if (const ProjectEntry* cached = projectCache0().find(pair)) {
        done.insert(pair);
        for (const ModuleVersion& required : dependencyManagementRequirements0(cached->second)) {
          next.insert(required);
        }
      } else if (errorCache().contains(pair)) {
        done.insert(pair);
      } else {
        unknown.insert(pair);
      }
    }
    for (const ModuleVersion& pair : unknown) missing.insert(pair);
    toCheck = std::move(next);
  }
  return missing;
}

}  // namespace darezeva::core
