// The accumulator of one streaming POM read, and the assembly of its project.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/info.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/profile.h"
#include "darezeva/core/project.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {

// Plain mutable fields that the reader's handlers write directly while one document is
// read; the lists keep document order. Belongs to the thread running the read; no lock.
// The values it holds (dependencies, profiles, licences) are immutable and shared.
struct PomParserState {
  using DependencyEntries = core::Project::DependencyEntries;
  using ProfileDependencies = core::Profile::Dependencies;

  // The project, or the first failing check's error text, in this order: "No
  // organization found", an invalid groupId, "No artifactId found", an invalid artifactId,
  // "No version found", an invalid version, "Parent organization missing", "No parent
  // version found", then an invalid relocation groupId, artifactId or version (labels
  // "relocation groupId" ...). An invalid text gives "<label> <value> contains invalid
  // '<c>'". The group id and the version fall back to the parent's when empty; a parent
  // that lacks a coordinate or holds an invalid one is dropped without an error. Reads
  // the fields only, so calling it twice gives equal results; never raises for any
  // document content. The form on a state given up moves the lists and texts into the
  // project instead of copying them, with an equal result; the state is left valid but
  // unspecified.
  [[nodiscard]] util::Either<std::string, core::Project> project() const&;
  [[nodiscard]] util::Either<std::string, core::Project> project() &&;

  // The project's own coordinates and parent.
  std::string groupId;
  std::optional<std::string> artifactIdOpt;
  std::string version;
  std::optional<std::string> parentGroupIdOpt;
  std::optional<std::string> parentArtifactIdOpt;
  std::string parentVersion;

  // Descriptive information; the developers and the publication time are never filled.
  std::string description;
  std::string url;
  std::vector<core::Info::License> licenses;
  std::string licenseName;
  std::optional<std::string> licenseUrl;
  std::optional<std::string> licenseDistribution;
  std::optional<std::string> licenseComments;
  std::vector<core::Info::Developer> developers;
  std::optional<core::DateTime> publication;
  std::optional<core::Info::Scm> scmOpt;
  std::optional<std::string> scmUrl;
  std::optional<std::string> scmConnection;
  std::optional<std::string> scmDeveloperConnection;

  std::optional<core::Type> packagingOpt;
  // Each paired with the configuration variant of its scope.
  DependencyEntries dependencies;
  DependencyEntries dependencyManagement;
  // Names may repeat; every occurrence is kept.
  core::Project::Properties properties;

  std::optional<core::Organization> relocationGroupIdOpt;
  std::optional<core::ModuleName> relocationArtifactIdOpt;
  std::optional<version::VersionConstraint> relocationVersionOpt;

  // The dependency element currently open, shared by the four places dependencies are
  // listed (dependencies do not nest).
  std::optional<core::Organization> dependencyGroupIdOpt;
  std::optional<core::ModuleName> dependencyArtifactIdOpt;
  std::string dependencyVersion;
  bool dependencyOptional = false;
  core::Configuration dependencyScope;
  core::Type dependencyType;
  core::Classifier dependencyClassifier;
  core::ExclusionSet dependencyExclusions;
  // The publication of the dependency element currently open: no name, no extension, its
  // type and classifier. The last one made is kept for the next dependency of the
  // document, as most share both.
  [[nodiscard]] const core::Publication& dependencyPublication();
  std::optional<core::Publication> lastDependencyPublication;
  std::string dependencyExclusionGroupId = "*";
  std::string dependencyExclusionArtifactId = "*";

  // The name of the properties child currently open, until its text is taken.
  std::optional<std::string> propertyNameOpt;

  // The profile element currently open (profiles do not nest).
  std::string profileId;
  ProfileDependencies profileDependencies;
  ProfileDependencies profileDependencyManagement;
  core::Profile::Properties profileProperties;
  std::vector<core::Activation::PropertyCondition> profileActivationProperties;
  std::optional<bool> profileActiveByDefaultOpt;
  std::optional<std::string> profilePropertyNameOpt;
  std::optional<std::string> profilePropertyValueOpt;
  std::optional<std::string> profileActivationOsArchOpt;
  std::optional<std::string> profileActivationOsFamilyOpt;
  std::optional<std::string> profileActivationOsNameOpt;
  std::optional<std::string> profileActivationOsVersionOpt;
  std::optional<core::Activation::Jdk> profileActivationJdkOpt;
  std::vector<core::Profile> profiles;

 private:
  // `project()` over a kept state (`Self` const) or one given up.
  template <class Self>
  static util::Either<std::string, core::Project> assembled(Self& self);
};

}  // namespace darezeva::maven
