// The dependencies of a finished resolution in class-path order, the dependencies of one
// dependency, and the artifacts of every resolved dependency.
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {

// Passes an error from finalDependencies0 on to the caller. useReconciledVersions matters only
// together with one of the other two flags: with both of those false, the final dependencies come
// back as they are.
Resolution::ComputedDependencies Resolution::dependenciesOf0(const Dependency& dependency,
                                                             bool useRetainedVersions,
                                                             bool useReconciledVersions,
                                                             bool useFallbackConfig) const {
  const FinalDependenciesResult found = finalDependencies0(dependency);
  if (!found) return std::unexpected(found.error());
  if (!useRetainedVersions && !useFallbackConfig) return **found;
  Dependencies out;
  out.reserve((*found)->size());
  for (const Dependency& child : **found) {
    out.push_back(
        updated(child, useRetainedVersions, useReconciledVersions, useFallbackConfig, false));
  }
  return out;
}

// Breadth-first walk from the merged roots: the queue is first in, first out, so with roots A and
// B, where A needs C and B needs D, the keys are emitted as A, B, C, D. Versions are settled for
// output only after the walk.
Resolution::Dependencies Resolution::orderedDependencies0(bool keepOverrides,
                                                          bool useReconciledVersions) const {
  // Only the merged roots are walked; those left in the merge's conflicts never enter the queue.
  const Merged roots =
      merge0(processedRootDependencies(), forceVersions0(), reconciliation0(), true);
  std::deque<Dependency> queue;
  for (const Dependency& root : roots.merged) {
    queue.push_back(
        updated(withDefaultConfig(root, defaultConfiguration()), false, true, true, false));
  }
  // The covered set lives only in this call; each emitted key adds one member to it, the
  // rest shared with the previous value.
  DependencySet covered = DependencySet::empty();
  Dependencies emitted;
  while (!queue.empty()) {
    const Dependency dependency = std::move(queue.front());
    queue.pop_front();
    const Dependency key = keepOverrides ? dependency : dependency.clearOverrides();
    // The same dependency can be queued by two parents before either copy is taken, so it has to
    // be checked again here; the later copy is dropped.
    if (covered.covers(key)) continue;
    const ComputedDependencies children = dependenciesOf0(dependency, false, true, true);
    covered = covered.add(std::span<const Dependency>(&key, 1));
    // When the children can't be computed, the dependency is still emitted, just without
    // descendants.
    if (children) {
      for (const Dependency& child : *children) {
        if (!covered.covers(child)) queue.push_back(child);
      }
    }
    emitted.push_back(key);
  }
  Dependencies out;
  out.reserve(emitted.size());
  for (const Dependency& key : emitted) {
    // The first two flags are opposites, so each result takes either the retained or the
    // reconciled version.
    out.push_back(updated(key, !useReconciledVersions, useReconciledVersions, false, false));
  }
  return out;
}

Resolution::Artifacts Resolution::dependencyArtifacts0(
    const std::optional<std::vector<Classifier>>& classifiers,
    const std::optional<VariantSelector::AttributesBased>& variantAttributes,
    bool classpathOrder) const {
  Dependencies dependencies;
  if (classpathOrder) {
    dependencies = orderedDependencies0(false, true);
  } else {
    // Here the order is whatever the set iterates in.
    const DependencyHashSet minimized = minimizedDependencies(false, true, true);
    dependencies.assign(minimized.begin(), minimized.end());
  }
  Artifacts out;
  for (const Dependency& dependency : dependencies) {
    const ProjectEntry* cached = projectCache0().find(dependency.moduleVersionConstraint());
    // A dependency without a cached project or a source adds no artifacts and raises no error.
    if (cached == nullptr) continue;
    const auto& [source, project] = *cached;
    if (source == nullptr) continue;
    // Copied per dependency, so one's own classifier doesn't carry over to the next: with none
    // asked for and "sources" as its own, this one asks for just "sources".
    std::optional<std::vector<Classifier>> asked = classifiers;
    const Classifier& own = dependency.publication().classifier();
    if (own.nonEmpty()) {
      if (!asked) asked.emplace();
      asked->push_back(own);
    }
    for (auto& [publication, artifact] : source->artifacts(dependency, project, asked)) {
      out.emplace_back(dependency, util::Either<VariantPublication, Publication>(publication),
                       std::move(artifact));
    }
    // Module-based sources add these on top of the artifacts above.
    if (const auto* moduleBased = dynamic_cast<const ArtifactSource::ModuleBased*>(source.get())) {
      for (auto& [publication, artifact] :
           moduleBased->moduleArtifacts(dependency, project, variantAttributes)) {
        out.emplace_back(dependency, std::unexpected(publication), std::move(artifact));
      }
    }
  }
  return out;
}

}  // namespace darezeva::core
