// The views of a resolution: reconciled and retained versions, the configurations of a
// dependency's project, dependencies rewritten to the versions the resolution settled
// on, the minimized dependencies and the errors.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {

using resolution_internal::derive;

namespace {

// The retained version of every reconciled module; `loose` gives an uncached pair the
// constraint's generated text as version instead of failing.
Resolution::RetainedVersions retained(const Resolution& state, bool loose) {
  // Starts empty and gains one entry per reconciled module, so no reconciled versions means an
  // empty result in either mode.
  Resolution::RetainedVersions out;
  for (const auto& [module, constraint] : state.reconciledVersions()) {
    // The cache is keyed by the module together with its reconciled constraint. On a hit the
    // version comes from the entry's actualVersion0, not from the constraint's text.
    if (const Resolution::ProjectEntry* cached = state.projectCache0().find({module, constraint})) {
      out.emplace(module, cached->second.actualVersion0());
    } else if (loose) {
      out.emplace(module, version::Version(constraint.generateString()));
    } else {
      // In strict mode a single uncached pair abandons the whole map, including the modules
      // already found.
      throw std::runtime_error("Cannot find " + module.repr() + ":" + constraint.asString() +
                               " in projectCache");
    }
  }
  return out;
}

}  // namespace

const Resolution::VersionMap& Resolution::reconciledVersions() const {
  return nextDependenciesAndConflicts().versions;
}

const Resolution::RetainedVersions& Resolution::retainedVersions() const {
  // The strict and loose maps have separate slots in rep_, so a strict request is not answered
  // from a map holding generated versions.
  return derive(rep_->retainedVersions, [&] { return retained(*this, false); });
}

const Resolution::RetainedVersions& Resolution::retainedVersionsLoose() const {
  return derive(rep_->retainedVersionsLoose, [&] { return retained(*this, true); });
}

// The outcome has three forms: an exception when the module has no reconciled version, nullopt
// when the project lists variants, and otherwise a set of configurations, possibly empty. Only the
// dependency's module is used for the lookup; its own version constraint plays no part.
std::optional<Resolution::ConfigurationSet> Resolution::configsOf(
    const Dependency& dependency) const {
  const VersionMap& reconciled = reconciledVersions();
  const auto found = reconciled.find(dependency.module());
  if (found == reconciled.end()) {
    throw std::runtime_error("No reconciled version found for " + dependency.module().repr());
  }
  const ProjectEntry* cached = projectCache0().find({dependency.module(), found->second});
  // An uncached project gives an empty set rather than nullopt, which is kept for projects with
  // variants.
  if (cached == nullptr) return ConfigurationSet{};
  const Project& project = cached->second;
  if (!project.variants().empty()) return std::nullopt;
  ConfigurationSet out;
  for (const auto& [configuration, extended] : project.configurations()) out.insert(configuration);
  return out;
}

// Retained versions take precedence: with both version flags set, useReconciledVersions has no
// effect. A module missing from the chosen map keeps its constraint. For example, a dependency on
// 1.0 whose module was reconciled to 1.2 comes back with 1.2.
Dependency Resolution::updated(const Dependency& dependency, bool useRetainedVersions,
                               bool useReconciledVersions, bool useFallbackConfig,
                               bool looseRetainedVersions) const {
  Dependency out = dependency;
  if (useRetainedVersions) {
    const RetainedVersions& versions =
        looseRetainedVersions ? retainedVersionsLoose() : retainedVersions();
    if (const auto found = versions.find(dependency.module()); found != versions.end()) {
      // Retained entries are plain versions and must be turned into constraints; reconciled
      // entries already are constraints.
      out = out.withVersionConstraint(version::VersionConstraint::fromVersion(found->second));
    }
  } else if (useReconciledVersions) {
    const VersionMap& versions = reconciledVersions();
    if (const auto found = versions.find(dependency.module()); found != versions.end()) {
      out = out.withVersionConstraint(found->second);
    }
  }
  if (useFallbackConfig) {
    // This step needs a reconciled version for the module, since configsOf throws without one,
    // while the version rewriting above simply leaves such a dependency alone.
    out = fallbackConfigIfNecessary(out, configsOf(out), defaultConfiguration(),
                                    defaultVariantAttributes());
  }
  return out;
}

Resolution::DependencyHashSet Resolution::minimizedDependencies(bool useRetainedVersions,
                                                                bool useReconciledVersions,
                                                                bool useFallbackConfig) const {
  DependencyHashSet out;
  for (const Dependency& dependency : dependencySet().minimizedSet()) {
    // Rewriting can make two dependencies equal, such as 1.0 and 1.1 of one module both moved to
    // 1.1; the set then keeps one.
    out.insert(
        updated(dependency, useRetainedVersions, useReconciledVersions, useFallbackConfig, false));
  }
  return out;
}

Resolution::Errors Resolution::errors0() const {
  Errors out;
  // Cached errors come first, each pair with its full message list. The transitive errors appended
  // below carry one message each, and nothing merges entries for the same module.
  errorCache().forEach([&](const ModuleVersion& pair, const std::vector<std::string>& messages) {
    out.emplace_back(pair, messages);
  });
  for (const auto& [dependency, error] : transitiveDependenciesAndErrors().first) {
    out.emplace_back(dependency.moduleVersionConstraint(),
                     std::vector<std::string>{error.message()});
  }
  return out;
}

}  // namespace darezeva::core
