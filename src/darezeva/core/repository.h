// The one interface through which the resolver reaches every kind of repository: the
// versions of a module, the project of one version, the project for a version
// constraint, and (as an artifact source) the files a found project offers.
//
// A repository reads no file itself: every file comes through the fetch function the
// caller passes in. Every lookup only builds an either-task; running it does the
// fetching, on whatever executor runs it. Expected failures are message texts on the
// error side; nothing here throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "darezeva/core/artifact_source.h"
#include "darezeva/core/module.h"
#include "darezeva/core/project.h"
#include "darezeva/core/versions.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either_t.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::core {

class Repository : public virtual ArtifactSource {
 public:
  struct ArtifactExtensions;

  // Reads one file: its content as text, or a message. Called from any thread, possibly
  // by several lookups at once.
  using Fetch = std::function<util::EitherT<std::string, std::string>(const util::Artifact&)>;
  // A project with the source to ask for its artifacts.
  using FoundProject = std::pair<std::shared_ptr<const ArtifactSource>, Project>;
  // A module's version listing with a text the repository supplies (where it was read).
  using Listing = std::pair<Versions, std::string>;
  using ProjectLookup = util::EitherT<std::string, FoundProject>;
  using ListingLookup = util::EitherT<std::string, Listing>;

  // The project of exactly `version`, or a message; never tries another version.
  [[nodiscard]] virtual ProjectLookup find0(const Module& module, const version::Version& version,
                                            const Fetch& fetch) const = 0;
  // The module's version listing, or a message.
  [[nodiscard]] virtual ListingLookup versions(const Module& module, const Fetch& fetch) const = 0;
  // Where the repository's files are, as written in its definition: a Maven repository's
  // root URL, an Ivy repository's artifact pattern; empty for a repository of neither layout.
  [[nodiscard]] virtual std::string rootText() const { return {}; }

  // The project for `constraint`, shared by every kind of repository:
  // - with a latest marker: the listing's latest version for the marker, when the
  //   constraint's interval contains it, through find0 (its failure unchanged); else
  //   "No version for <marker> available in <interval>";
  // - else with a preferred version: find0 of that version, unchanged (no listing);
  // - else the listing's candidates in the interval (the release version first, then
  //   highest first), tried one after another until one is found: "No version available
  //   in <interval>" without candidates, and when all fail their messages joined by "\n",
  //   the last tried first.
  // A failed listing is the result unchanged. The running task keeps this repository
  // alive, so it must be held by std::shared_ptr (else std::bad_weak_ptr is raised).
  [[nodiscard]] ProjectLookup findFromVersionConstraint(
      const Module& module, const version::VersionConstraint& constraint, const Fetch& fetch) const;
};

// What the repositories add to the artifacts they build.
struct Repository::ArtifactExtensions {
  // The artifact with "MD5", "SHA-1" and "SHA-256" mapped to its URL followed by ".md5",
  // ".sha1" and ".sha256" (replacing those keys; the others stay).
  [[nodiscard]] static util::Artifact withDefaultChecksums(const util::Artifact& artifact);
  // The artifact with "sig" mapped (replacing any) to its signature: the URL followed by
  // ".asc", with the default checksums, no extras, optional, and the artifact's changing
  // flag and credentials. Nothing else of the artifact changes.
  [[nodiscard]] static util::Artifact withDefaultSignature(const util::Artifact& artifact);
  // withDefaultSignature(withDefaultChecksums(Artifact::apply(url, {}, {}, changing,
  // false, authentication))), made at once rather than copied at each step: the
  // artifact of nearly every file a repository reads.
  [[nodiscard]] static util::Artifact signedWithDefaultChecksums(
      std::string url, bool changing, const std::optional<util::Authentication>& authentication);
};

}  // namespace darezeva::core
