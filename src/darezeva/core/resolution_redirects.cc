// Relocations onto another version of the same module. Such a relocation does not hand
// the module on to another one: it says which of the module's own versions the relocating
// version stands for. A dependency on the relocating version is therefore read as one on
// that version before versions are reconciled, so the relocating version (whose project
// has no artifact) never competes with the module's other versions.
#include <algorithm>
#include <optional>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {
namespace {

using version::VersionConstraint;

// The version `project` relocates to when its relocation names its own organization and
// name: the constraint of the entry that the relocation adds, in the empty configuration,
// with its property references bound to the project's properties.
std::optional<VersionConstraint> sameModuleTarget(const Project& project) {
  if (!project.relocated()) return std::nullopt;
  const Module& own = project.module();
  for (const auto& [variant, dependency] : project.dependencies0()) {
    const auto* byConfiguration = variant.getIf<Variant::Configuration>();
    if (byConfiguration == nullptr || !byConfiguration->configuration().value().empty()) continue;
    const Module& target = dependency.module();
    if (target.organization() != own.organization() || target.name() != own.name()) continue;
    const VersionConstraint& constraint = dependency.versionConstraint();
    if (!Resolution::hasProps(constraint.asString())) return constraint;
    return VersionConstraint::Lazy(Resolution::substituteProps(
        constraint.asString(), Resolution::propertyMap(Resolution::projectProperties(project)),
        true));
  }
  return std::nullopt;
}

}  // namespace

namespace resolution_internal {

Dependency versionRedirected(const Resolution& state, const Dependency& dependency) {
  const Resolution::ProjectCache& cache = state.projectCache0();
  const Resolution::ProjectEntry* entry = cache.find(dependency.moduleVersionConstraint());
  if (entry == nullptr) return dependency;
  std::optional<VersionConstraint> target = sameModuleTarget(entry->second);
  if (!target) return dependency;
  // A chain is followed to its end; a target already met would lead round a cycle, and
  // the walk then ends where it stands.
  std::vector<VersionConstraint> met = {dependency.versionConstraint()};
  while (target && std::find(met.begin(), met.end(), *target) == met.end()) {
    met.push_back(*target);
    entry = cache.find({dependency.module(), *target});
    target = entry == nullptr ? std::nullopt : sameModuleTarget(entry->second);
  }
  if (met.size() == 1) return dependency;
  return dependency.withVersionConstraint(met.back());
}

}  // namespace resolution_internal
}  // namespace darezeva::core
