// The readers of Maven documents given as node trees: module-level and version-level
// "maven-metadata.xml" files and POM files (the tree POM reader, the alternative to the
// streaming PomParser), the lookups the tree readers share, and the optional
// configuration of POM projects.
//
// The tree POM reader differs from the streaming one, for one document, in these points:
// failures are error texts, never raised; the checks run in another order (the name and
// the parent's coordinates, then the dependencies, before "No organization found" and
// "No version found", the parent version before the parent organization); an invalid
// groupId counts as missing; a parent lacking a coordinate or holding an invalid one is
// an error ("Organization not found", "Name not found" or the validation text) where the
// streaming reader drops it; versions are not validated; a parent without a version gives
// "Parent version missing" (streaming: "No parent version found"); an element's text is
// its first text node (a missing, empty or CDATA-only element counts as absent, so an
// empty artifactId is "Name not found") and is not trimmed except versions, coordinates
// and property values (which the streaming reader keeps untrimmed); the first of repeated
// elements counts, where the streaming reader lets the last one win; an exclusion must
// name its group (and its name defaults to "*"); an activation property without a name
// is left out (streaming: the read fails); description and url are the whole text
// content; developers are read; a licence has no distribution or comments, and one
// without a name is dropped; an scm element without any of its values gives no source
// control; every relocation element relocates, and its version is one exact version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/core/profile.h"
#include "darezeva/core/project.h"
#include "darezeva/core/snapshot_versioning.h"
#include "darezeva/core/versions.h"
#include "darezeva/util/either.h"
#include "darezeva/util/xml.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {

// Pure functions of the nodes they are given; safe on any thread. Each path step takes the
// first child element of that name; texts are Xml::text's (the first text node,
// untrimmed).
class Pom {
 public:
  Pom() = delete;

  // The listing of a module-level metadata root: latest and release (the empty version
  // when missing), every versioning/versions/version that has a text (in order,
  // duplicates kept) and lastUpdated (parseDateTime). Errors, tested in this order:
  // "Organization not found" (no groupId text), "Name not found" (no artifactId text),
  // "Versioning info not found in metadata".
  [[nodiscard]] static util::Either<std::string, core::Versions> versions(
      const util::Xml::Node& root);

  // The snapshot metadata of a version-level metadata root: the module of groupId and
  // artifactId (untrimmed), readVersion of the root, latest, release, the snapshot's
  // timestamp (empty when missing), buildNumber (digits only; absent when empty, not all
  // digits or beyond 32 bits), localCopy ("true" / "false" exactly), lastUpdated, and the
  // snapshotVersions entries; without entries, one guessed entry when there is a build
  // number. Errors as for versions(); a groupId or artifactId holding "/" or "\" gives the
  // module factory's message.
  [[nodiscard]] static util::Either<std::string, core::SnapshotVersioning> snapshotVersioning(
      const util::Xml::Node& root);

  // One snapshotVersion element: classifier and extension (empty when missing), value (the
  // empty version when missing), updated (parseDateTime). Never an error.
  [[nodiscard]] static util::Either<std::string, core::SnapshotVersion> snapshotVersion(
      const util::Xml::Node& node);

  // The entry that stands for a snapshot's only build: classifier "*", extension "*", no
  // update time, and the value made of the version text without its last 8 UTF-16 units
  // (empty when it has 8 or fewer), the time stamp, "-" and the build number.
  [[nodiscard]] static core::SnapshotVersion guessedSnapshotVersion(std::string_view version,
                                                                    std::string_view timestamp,
                                                                    std::int32_t buildNumber);

  // The version of the element's first "version" child, with characters U+0020 and below
  // trimmed from both ends; the empty version when there is none. Never fails.
  [[nodiscard]] static version::Version readVersion(const util::Xml::Node& node);

  // The project of a POM's root element (its caller checks the label "project"), or the
  // first error text, in this order: the project's name ("Name not found" or the
  // "artifactId" validation text; a missing or invalid groupId is not an error here), the
  // first parent's coordinates (module), the dependencies and the dependency management
  // (dependency), "No organization found" (neither the project nor the parent has a
  // non-empty groupId), "No version found", "Parent version missing", "Parent
  // organization missing", the profiles (profile), then the relocation (assembleProject).
  [[nodiscard]] static util::Either<std::string, core::Project> project(
      const util::Xml::Node& root);

  // The coordinates of an element: the texts of its first groupId and artifactId
  // children, each validated untrimmed ("groupId <value> contains invalid '/'"), then the
  // module of both, trimmed, without attributes. A missing, textless or invalid groupId
  // gives `defaultOrganization` or, without one, "Organization not found" or the
  // validation text; the name likewise ("Name not found"); the organization is looked at
  // first.
  [[nodiscard]] static util::Either<std::string, core::Module> module(
      const util::Xml::Node& node, const std::optional<core::Organization>& defaultOrganization,
      const std::optional<core::ModuleName>& defaultName);

  // One dependency element: (scope, dependency) with the module (module, no defaults), the
  // version (readVersionConstraint), the untrimmed scope, type and classifier (empty when
  // absent), the exclusions of the first "exclusions" child (module with the default name
  // "*"), optional exactly for the text "true", transitive, the empty configuration
  // selector. Errors, the first in this order: the module's, the exclusions' in document
  // order, the "version" validation text of the trimmed version.
  [[nodiscard]] static util::Either<std::string, std::pair<core::Configuration, core::Dependency>>
  dependency(const util::Xml::Node& node);

  // The lazy constraint of the element's first "version" child's text, trimmed; the
  // constraint of the empty text without one. Never fails.
  [[nodiscard]] static version::VersionConstraint readVersionConstraint(
      const util::Xml::Node& node);

  // One profile element: its "id" text (untrimmed, empty when absent), its first
  // activation (profileActivation; no flag and Activation::empty() without one), the
  // dependencies and the dependency management (dependency, in order; the first error is
  // the result), and the properties of its first "properties" child (property; a later
  // name replaces an earlier one).
  [[nodiscard]] static util::Either<std::string, core::Profile> profile(
      const util::Xml::Node& node);

  // An activation element: the default flag ("true" / "false" exactly) and the
  // activation of its "property" conditions (those without a name left out), its first
  // "os" (one family at most) and its "jdk" text; every text untrimmed. Never fails.
  [[nodiscard]] static std::pair<std::optional<bool>, core::Activation> profileActivation(
      const util::Xml::Node& node);

  // An element as (label, textContent trimmed); any other node gives "Can't parse
  // property " followed by the node written as XML.
  [[nodiscard]] static util::Either<std::string, std::pair<std::string, std::string>> property(
      const util::Xml::Node& node);

  // The project of the POM's root element and what project() has read: the module (its
  // name and attributes), the effective group id and version, the dependencies, the
  // parent, the dependency management, the properties and the profiles. Reads the
  // description and url (whole text content), the licences (name required, url
  // optional), the developers (id, name and url required), the source control (when it
  // has a value) and the relocation of the first distributionManagement. A relocation
  // coordinate or version holding "/" or "\" gives "relocation groupId <value> contains
  // invalid '<c>'" (then "relocation artifactId", "relocation version"); no other error.
  [[nodiscard]] static util::Either<std::string, core::Project> assembleProject(
      const util::Xml::Node& root, const core::Module& module,
      const core::Organization& effectiveGroupId, const version::Version& effectiveVersion,
      const core::Profile::Dependencies& dependencies,
      const std::optional<core::Module>& parentModule,
      const std::optional<version::Version>& parentVersion,
      const core::Profile::Dependencies& dependencyManagement,
      const core::Project::Properties& properties, const core::Project::Profiles& profiles);

  // The text of the root's first "packaging" child, untrimmed, as a type; none without
  // one or when it has no text node.
  [[nodiscard]] static std::optional<core::Type> packagingOpt(const util::Xml::Node& root);

  // `project` with a copy, not optional, under `optionalConfig` of every optional
  // dependency declared by a configuration variant of `fromConfigs`, appended in order,
  // and `optionalConfig` extending what it extended before followed by the non-empty
  // members of `fromConfigs`, without repeats. `fromConfigs` is a set taken in the order
  // given. The entries copied stay as they were.
  [[nodiscard]] static core::Project addOptionalDependenciesInConfig(
      const core::Project& project, const std::vector<core::Configuration>& fromConfigs,
      const core::Configuration& optionalConfig);
  // The two halves of addOptionalDependenciesInConfig. The dependencies with the copies
  // appended, none when no dependency is copied (the list stays as it is):
  [[nodiscard]] static std::optional<core::Project::DependencyEntries> withOptionalCopies(
      const core::Project::DependencyEntries& dependencies,
      const std::vector<core::Configuration>& fromConfigs,
      const core::Configuration& optionalConfig);
  // and the configurations with `optionalConfig` extended.
  [[nodiscard]] static core::Project::Configurations withOptionalConfiguration(
      core::Project::Configurations configurations,
      const std::vector<core::Configuration>& fromConfigs,
      const core::Configuration& optionalConfig);
};

}  // namespace darezeva::maven
