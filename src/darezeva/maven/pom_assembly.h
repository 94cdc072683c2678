// What both POM readers (the streaming one and the tree one) build alike: the project of
// a POM, the dependency of a relocation, and the texts of a profile's activation. Each
// reader walks its own input; only these values are shared. Internal to this folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "darezeva/core/activation.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/info.h"
#include "darezeva/core/module.h"
#include "darezeva/core/profile.h"
#include "darezeva/core/project.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {

// The fields of a POM project that a reader fills; every other field of the project is
// empty or absent.
struct PomProjectParts {
  core::Module module;
  version::Version version0;
  core::Project::DependencyEntries dependencies0;
  std::optional<core::Project::Parent> parent0;
  core::Project::DependencyEntries dependencyManagement0;
  core::Project::Properties properties;
  core::Project::Profiles profiles;
  std::optional<core::Type> packagingOpt;
  bool relocated = false;
  core::Info info;
};

// The project of those parts: no configurations, versions, snapshot versioning, actual
// version, publications or variants, and the empty overrides.
[[nodiscard]] core::Project pomProject(PomProjectParts parts);

// The first dependency of a relocated POM: the module (organization, name, attributes) at
// `constraint`, with the empty configuration selector, no exclusions, the empty
// attributes, not optional, transitive. A coordinate or constraint text holding "/" or
// "\" gives "relocation groupId <value> contains invalid '<c>'" (then "relocation
// artifactId", "relocation version") instead of the factories' assertion failure.
[[nodiscard]] util::Either<std::string, core::Dependency> relocationDependency(
    const core::Organization& organization, const core::ModuleName& name,
    const core::ModuleAttributes& attributes, const version::VersionConstraint& constraint);

// The pairs with each configuration made its configuration variant, in order.
[[nodiscard]] core::Project::DependencyEntries configurationVariants(
    const core::Profile::Dependencies& dependencies);

// A profile's default activation: "true" or "false" exactly; absent for any other text.
[[nodiscard]] std::optional<bool> activeByDefaultOf(std::string_view text);

// A profile's JDK condition: the text read as one interval, else as a list of intervals
// (its last one), else as one version (a list of it); absent when none reads it.
[[nodiscard]] std::optional<core::Activation::Jdk> jdkConditionOf(std::string_view text);

}  // namespace darezeva::maven
