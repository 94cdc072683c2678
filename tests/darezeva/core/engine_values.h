// Short builders of projects, entries and states for the tests of the resolution
// engine's operations on fetched projects.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"
#include "tests/support/projects.h"

namespace darezeva::core::testing {

using Entries = Resolution::DependencyEntries;

// Wraps the configuration name as a variant, the form of the first half of a dependency entry; the
// text is passed on unchanged, so an empty name gives the variant of the empty configuration.
inline Variant cfg(const std::string& configuration) {
  return Variant::Configuration(Configuration(configuration));
}

inline Resolution::DependencyEntry entry(const std::string& configuration, const Dependency& d) {
  return {cfg(configuration), d};
}

inline Project project(const std::string& org, const std::string& name,
                       const std::string& version) {
  return test_support::emptyProject(mod(org, name), version);
}

// Rebuilds p through the full factory with only the parent replaced. A parent p already had is
// dropped, and p itself stays as it was.
inline Project withParent(const Project& p, const std::string& org, const std::string& name,
                          const std::string& version) {
  // The arguments are positional, so a field added to the factory has to be carried over both here
  // and in withProfiles for copies to keep it.
  return Project::apply(p.module(), p.version0(), p.dependencies0(), p.configurations(),
                        Project::Parent(mod(org, name), version::Version(version)),
                        p.dependencyManagement0(), p.properties(), p.profiles(), p.versions(),
                        p.snapshotVersioning(), p.packagingOpt(), p.relocated(),
                        p.actualVersionOpt0(), p.publications0(), p.info(), p.overrides(),
                        p.variants(), p.variantPublications());
}

// Replaces the whole profile list rather than adding to it. The parent is read back from p, so
// this and withParent can be applied in either order.
inline Project withProfiles(const Project& p, Project::Profiles profiles) {
  return Project::apply(p.module(), p.version0(), p.dependencies0(), p.configurations(),
                        p.parent0(), p.dependencyManagement0(), p.properties(), std::move(profiles),
                        p.versions(), p.snapshotVersioning(), p.packagingOpt(), p.relocated(),
                        p.actualVersionOpt0(), p.publications0(), p.info(), p.overrides(),
                        p.variants(), p.variantPublications());
}

// The version becomes a constraint built from its text, so it need not be the version of an
// existing project; ownPair is the builder to use for a project at hand.
inline ModuleVersion pairOf(const std::string& org, const std::string& name,
                            const std::string& version) {
  return {mod(org, name), vc(version)};
}

// The project's own pair: its module at exactly its version.
inline ModuleVersion ownPair(const Project& p) { return ParentChain::ownPair(p); }

// `state` with the projects cached under their own pairs, without a source.
inline Resolution cached(const Resolution& state, const std::vector<Project>& projects) {
  // Starts from the cache of the given state, so projects put there by an earlier call are carried
  // along.
  Resolution::ProjectCache cache = state.projectCache0();
  // The updated map is the return value of set, so it has to be assigned back or the project would
  // be lost.
  for (const Project& p : projects) cache = cache.set(ownPair(p), {nullptr, p});
  return state.withProjectCache0(cache);
}
inline Resolution cached(const std::vector<Project>& projects) {
  return cached(Resolution::apply(), projects);
}

// `state` with the pairs in its error cache.
inline Resolution failed(const Resolution& state, const std::vector<ModuleVersion>& pairs) {
  // Errors already in the state are kept, and each pair given gets a list with the one message
  // "not found".
  Resolution::ErrorCache errors = state.errorCache();
  for (const ModuleVersion& pair : pairs) errors = errors.set(pair, {"not found"});
  return state.withErrorCache(errors);
}

// Differs from inactiveProfile in the flag after the id and in taking properties. The activation
// is empty in both, so that flag alone tells the two apart.
inline Profile activeProfile(const std::string& id, Profile::Dependencies dependencies,
                             Profile::Dependencies dependencyManagement,
                             Profile::Properties properties) {
  return Profile::apply(id, true, Activation::empty(), std::move(dependencies),
                        std::move(dependencyManagement), std::move(properties));
}
// Takes no properties and passes an empty set, so such a profile can bring in only dependencies
// and managed entries.
inline Profile inactiveProfile(const std::string& id, Profile::Dependencies dependencies,
                               Profile::Dependencies dependencyManagement) {
  return Profile::apply(id, false, Activation::empty(), std::move(dependencies),
                        std::move(dependencyManagement), {});
}

// The overrides of managed entries, first entry of a key winning.
inline Overrides managed(std::initializer_list<std::pair<Key, Values>> entries) {
  // The final false turns composing off, so a repeated key is not completed by later entries:
  // compile with an empty version followed by runtime with 1.2 stays compile with an empty
  // version.
  return Overrides::apply(DependencyManagement::add(
      DependencyManagement::Map::empty(), std::vector<std::pair<Key, Values>>(entries), false));
}

}  // namespace darezeva::core::testing
