// The repository kind for repositories in the Maven layout: a base URL under which each
// module has a folder made from its organization and name, each version a folder below
// that, and each version folder a POM (optionally a Gradle module metadata file) next to
// the published files. Projects, snapshot versions, version listings and the files of a
// dependency are all worked out here; every file is read through the caller's fetch
// function.
//
// Remote documents name the path elements joined here (versions, classifiers, types,
// snapshot values), so every element is checked before it becomes part of a URL: an
// element holding a separator as a server reads it ("/", "\", "%2f", "%5c") or a control
// character, or naming "." or ".." as a server reads it ("%2e%2e", "..;"), is refused,
// and a "file:" repository's URLs must stay under its root. A refusal is the
// error text of the lookup that met it (so the next repository is tried); an artifact
// whose URL would be refused is left out of the artifact lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/artifact_source.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/module.h"
#include "darezeva/core/project.h"
#include "darezeva/core/repository.h"
#include "darezeva/core/snapshot_versioning.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/authentication.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version.h"

namespace darezeva::maven {

// The entries of a folder page: file names, and folder names without their "/", both in
// page order.
struct FolderEntries {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

// Reads the entries of the folder page `page` served for the folder URL `url`, or says
// why it cannot. Must not fail on any page text.
using FolderPageReader = std::function<util::Either<std::string, FolderEntries>(
    std::string_view url, std::string_view page)>;

// Turns a Gradle module metadata document into the project of `module` at the version
// text, or an error text (a read error names `url`).
using ModuleReader = std::function<util::Either<std::string, core::Project>(
    const core::Module& module, std::string_view version, std::string_view content,
    std::string_view url)>;

// The lookups behind a MavenRepository, built from its fields; an immutable value.
class MavenRepositoryInternal {
 public:
  using Fetch = core::Repository::Fetch;
  using Path = std::vector<std::string>;
  template <class A>
  using Lookup = util::EitherT<std::string, A>;
  using Listing = core::Repository::Listing;

  MavenRepositoryInternal(std::string root, std::optional<util::Authentication> authentication,
                          std::optional<bool> changing, bool checkModule,
                          FolderPageReader folderPageReader, ModuleReader moduleReader);

  const std::string& root() const noexcept { return root_; }

  // The configurations every POM project gets: compile; runtime <- compile; default <-
  // runtime; test <- runtime. Made once.
  [[nodiscard]] static const core::Project::Configurations& defaultConfigurations();

  // Snapshot versions: a text ending with "SNAPSHOT", or a whole text of the form
  // "[base-]DDDDDDDD.TTTTTT-N".
  [[nodiscard]] static bool isSnapshot(const version::Version& version);
  // The folder version of a timestamped snapshot ("1.0-D.T-3" gives "1.0-SNAPSHOT",
  // "D.T-3" gives "SNAPSHOT"); any other version's text unchanged.
  [[nodiscard]] static std::string toBaseVersion(const version::Version& version);
  // The value of the first snapshot entry whose classifier and extension are the given
  // ones or "*"; absent without one or when its value is empty.
  [[nodiscard]] static std::optional<version::Version> mavenVersioning(
      const core::SnapshotVersioning& versioning, const core::Classifier& classifier,
      const core::Extension& extension);
  // Why a snapshot value may not name a file ("/", "\", "?", "#", a control character,
  // or exactly "." or ".."), or none.
  [[nodiscard]] static std::optional<std::string> snapshotValueRefusal(std::string_view value);

  // The organization split at "." (trailing empty pieces dropped), then the name.
  [[nodiscard]] static Path modulePath(const core::Module& module);
  // modulePath followed by the base version.
  [[nodiscard]] static Path moduleVersionPath(const core::Module& module,
                                              const version::Version& version);
  // Why `element` may not be joined into a URL, or none: it holds a separator or a
  // control character, or names "." or ".." (util::segmentKindOf).
  [[nodiscard]] static std::optional<std::string> pathElementRefusal(std::string_view element);
  // The root, "/", and the elements joined by "/" (file form) or each followed by "/"
  // (folder form); nothing is escaped. No check.
  [[nodiscard]] std::string urlFor(const Path& path, bool isDir = false) const;
  // urlFor after checking every element and, for a "file:" root, that the path stays
  // under the root; else the refusal text.
  [[nodiscard]] util::Either<std::string, std::string> checkedUrlFor(const Path& path,
                                                                     bool isDir = false) const;

  // The descriptor artifact of `path` (file form) for the requested version: default
  // checksums, a "sig" side artifact, changing as set or as the version is a snapshot.
  [[nodiscard]] util::Artifact projectArtifact(const std::string& url,
                                               const version::Version& version) const;

  // The project of `module` at `version`: the plain descriptor, then for a snapshot the
  // timestamped one the version folder's metadata names (its errors dropped for the
  // plain lookup's). A project of another version text gets the requested version as its
  // actual version.
  [[nodiscard]] Lookup<core::Project> find(const core::Module& module,
                                           const version::Version& version,
                                           const Fetch& fetch) const;
  // One descriptor attempt, `snapshotValue` (when given) naming the files.
  [[nodiscard]] Lookup<core::Project> findVersioning(
      const core::Module& module, const version::Version& version,
      const std::optional<version::Version>& snapshotValue, const Fetch& fetch) const;
  // Fetches and reads the descriptors of `moduleName` (the Gradle module file first when
  // checkModule is set).
  [[nodiscard]] Lookup<core::Project> fetchArtifactForModuleName(
      const core::Module& module, const core::ModuleName& moduleName,
      const version::Version& version, const std::optional<version::Version>& snapshotValue,
      const Fetch& fetch) const;
  // The project of a POM text, post-processed; a POM that cannot be read (not
  // well-formed, or refused by the reader) gives the reader's message.
  [[nodiscard]] static util::Either<std::string, core::Project> parsePom(std::string_view content);
  // The configurations replaced by defaultConfigurations, and the optional dependencies
  // of "default" and the empty configuration copied under "optional".
  [[nodiscard]] static core::Project postProcessProject(const core::Project& project);

  // The artifact of the version folder's "maven-metadata.xml" (always changing).
  [[nodiscard]] util::Either<std::string, util::Artifact> actualSnapshotVersioningArtifact(
      const core::Module& module, const version::Version& version) const;
  // The version folder's snapshot metadata: fetch errors, XML errors, "Metadata not
  // found" or the metadata reader's texts.
  [[nodiscard]] Lookup<core::SnapshotVersioning> snapshotVersioning(const core::Module& module,
                                                                    const version::Version& version,
                                                                    const Fetch& fetch) const;
  // The project under the timestamped value chosen for jar, then pom, then the empty
  // extension ("No snapshot versioning value found"), carrying the metadata.
  [[nodiscard]] Lookup<core::Project> withSnapshotVersioning(const core::Module& module,
                                                             const version::Version& version,
                                                             const Fetch& fetch) const;

  // The module's versions and where they were read: the folder page unless changing is
  // set, else (or when the page gives none) the module's "maven-metadata.xml".
  [[nodiscard]] Lookup<Listing> fetchVersions(const core::Module& module, const Fetch& fetch) const;
  // The versions of the module folder's page alone.
  [[nodiscard]] Lookup<Listing> versionsFromListing(const core::Module& module,
                                                    const Fetch& fetch) const;
  // The versions of the module's "maven-metadata.xml" alone.
  [[nodiscard]] Lookup<Listing> viaMetadata(const core::Module& module, const Fetch& fetch) const;
  // The module metadata artifact: changing, "cache-errors" marker, checksums, "sig".
  [[nodiscard]] util::Either<std::string, util::Artifact> versionsArtifact(
      const core::Module& module) const;
  // An artifact of `url`: no checksums, no extras, not optional, this repository's
  // credentials.
  [[nodiscard]] util::Artifact artifactFor(const std::string& url, bool changing) const;

  // The (publication, artifact) pairs of `dependency` on `project`.
  [[nodiscard]] core::ArtifactSource::Artifacts artifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<std::vector<core::Classifier>>& overrideClassifiers) const;
  // The files of the variant of `project` the dependency selects, resolved against the
  // version folder.
  [[nodiscard]] core::ArtifactSource::ModuleBased::VariantArtifacts moduleArtifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<core::VariantSelector::AttributesBased>& overrideAttributes) const;

 private:
  Lookup<core::Project> pomProjectTask(const util::Artifact& pom, const Fetch& fetch) const;
  // The normalised local path of a "file:" root with a trailing "/", the text every
  // checked URL must start with; nothing for another root or one that is no local path.
  [[nodiscard]] static std::optional<std::string> localBaseOf(const std::string& root);

  std::string root_;
  std::optional<util::Authentication> authentication_;
  std::optional<bool> changing_;
  bool checkModule_;
  FolderPageReader folderPageReader_;
  ModuleReader moduleReader_;
  // Worked out once: every URL of a lookup is checked against it.
  std::optional<std::string> localBase_ = localBaseOf(root_);
};

// A repository in the Maven layout. An immutable record of five fields; always held by
// std::shared_ptr (the projects it finds share it as their artifact source).
class MavenRepository final : public core::Repository, public core::ArtifactSource::ModuleBased {
 public:
  // The repository of `root` without one trailing "/": no credentials, changing unset,
  // versionsCheckHasModule true, checkModule false.
  [[nodiscard]] static std::shared_ptr<const MavenRepository> apply(std::string_view root);
  [[nodiscard]] static std::shared_ptr<const MavenRepository> apply(
      std::string root, std::optional<util::Authentication> authentication,
      std::optional<bool> changing, bool versionsCheckHasModule, bool checkModule);

  const std::string& root() const noexcept { return root_; }
  [[nodiscard]] std::string rootText() const override { return root_; }
  const std::optional<util::Authentication>& authentication() const noexcept {
    return authentication_;
  }
  const std::optional<bool>& changing() const noexcept { return changing_; }
  bool versionsCheckHasModule() const noexcept { return versionsCheckHasModule_; }
  bool checkModule() const noexcept { return checkModule_; }
  const MavenRepositoryInternal& internal() const noexcept { return internal_; }

  // Copies with one field replaced.
  [[nodiscard]] std::shared_ptr<const MavenRepository> withRoot(std::string root) const;
  [[nodiscard]] std::shared_ptr<const MavenRepository> withAuthentication(
      std::optional<util::Authentication> authentication) const;
  [[nodiscard]] std::shared_ptr<const MavenRepository> withVersionsCheckHasModule(bool value) const;
  [[nodiscard]] std::shared_ptr<const MavenRepository> withCheckModule(bool value) const;
  // A copy that reads folder pages with `reader` (not a field: equality ignores it).
  [[nodiscard]] std::shared_ptr<const MavenRepository> withFolderPageReader(
      FolderPageReader reader) const;
  // A copy that reads Gradle module metadata with `reader` (not a field).
  [[nodiscard]] std::shared_ptr<const MavenRepository> withModuleReader(ModuleReader reader) const;

  [[nodiscard]] ProjectLookup find0(const core::Module& module, const version::Version& version,
                                    const Fetch& fetch) const override;
  [[nodiscard]] ListingLookup versions(const core::Module& module,
                                       const Fetch& fetch) const override;
  [[nodiscard]] Artifacts artifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<std::vector<core::Classifier>>& classifiers) const override;
  [[nodiscard]] VariantArtifacts moduleArtifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<core::VariantSelector::AttributesBased>& attributes) const override;

  // The five fields equal.
  [[nodiscard]] bool equals(const ArtifactSource& other) const override;
  // "MavenRepository(root, authentication, changing, versionsCheckHasModule,
  // checkModule)", options as "None" / "Some(x)".
  [[nodiscard]] std::string toString() const override;
  // The record hash of the five fields.
  [[nodiscard]] std::int32_t hashCode() const;

  MavenRepository(std::string root, std::optional<util::Authentication> authentication,
                  std::optional<bool> changing, bool versionsCheckHasModule, bool checkModule,
                  FolderPageReader folderPageReader, ModuleReader moduleReader);

 private:
  std::string root_;
  std::optional<util::Authentication> authentication_;
  std::optional<bool> changing_;
  bool versionsCheckHasModule_;
  bool checkModule_;
  FolderPageReader folderPageReader_;
  ModuleReader moduleReader_;
  MavenRepositoryInternal internal_;
};

// The folder page reader repositories use by default: the files and folders of the
// page's HTML links (util::WebPage).
[[nodiscard]] FolderPageReader defaultFolderPageReader();
// The Gradle module metadata reader repositories use by default: the strict decoder,
// then the project as the requested module and version; a document the decoder rejects
// (or one naming coordinates a module may not hold) gives "Error reading " + the URL +
// ": " + the reason. Other failures of the conversion raise.
[[nodiscard]] ModuleReader defaultModuleReader();

}  // namespace darezeva::maven
