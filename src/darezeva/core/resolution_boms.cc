// The bills of materials of a resolution: which BOMs it imports, whether their projects
// are cached, and the overrides their projects give.
#include <set>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {

using resolution_internal::derive;

Overrides Resolution::bomEntries(const Boms& boms) const {
  std::vector<Overrides> contributions;
  for (const BomDependency& bom : boms) {
    const ProjectEntry* cached = projectCache0().find(bom.moduleVersionConstraint());
    if (cached == nullptr) continue;
    const Project& project = cached->second;
    const Configuration& asked =
        bom.config().value().empty() ? defaultConfiguration() : bom.config();
    const Configuration configuration = actualConfiguration(asked, project.configurations());
    std::set<Configuration> included;
    const auto& all = project.allConfigurations();
    if (const auto found = all.find(configuration); found != all.end()) included = found->second;
    included.insert(configuration);
    const Overrides imported = project.overrides().filter(
        [&](const DependencyManagement::Key&, const DependencyManagement::Values& values) {
          return values.config().value().empty() || included.contains(values.config());
        });
    contributions.push_back(withProperties(imported, propertyMap(projectProperties(project))));
  }
  return Overrides::add(contributions);
}

const Resolution::Boms& Resolution::globalBomModuleVersions() const {
  return derive(rep_->globalBomModuleVersions, [&] {
    Boms out;
    for (const Dependency& dependency : bomDependencies()) {
      out.emplace_back(dependency.module(), dependency.versionConstraint(), defaultConfiguration(),
                       false);
    }
    for (const auto& [module, text] : bomModuleVersions()) {
      out.emplace_back(module, version::VersionConstraint::Lazy(text), defaultConfiguration(),
                       false);
    }
    // BomDependency is not assignable, so the elements are appended one by one.
    for (const BomDependency& bom : boms()) out.push_back(bom);
    return out;
  });
}

const Resolution::Boms& Resolution::allBomModuleVersions() const {
  // Dependencies of this model carry no BOMs of their own, so the root dependencies add
  // none; the value is kept apart for the step that lists missing projects.
  return derive(rep_->allBomModuleVersions, [&] { return globalBomModuleVersions(); });
}

bool Resolution::hasAllBoms() const {
  return derive(rep_->hasAllBoms, [&] {
    for (const BomDependency& bom : allBomModuleVersions()) {
      if (!projectCache0().contains(bom.moduleVersionConstraint())) return false;
    }
    return true;
  });
}

const Overrides& Resolution::bomDepMgmtOverrides() const {
  return derive(rep_->bomDepMgmtOverrides, [&] { return bomEntries(globalBomModuleVersions()); });
}

}  // namespace darezeva::core
