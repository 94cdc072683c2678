// The repository kind of Ivy-layout repositories: two path patterns say where the module
// descriptor and the published files of every module version lie; descriptors, folder
// listings and publications are found by filling them with coordinates.
//
// A repository reads every file through the fetch function each call receives and never
// touches the disk or the network itself. Values filled into a pattern come from
// descriptors and listings, so a filled URL whose dot segments ("..", also written with
// "\", "%2e", "%2f" or "%5c") climb above the pattern's constant start, or that holds a
// control character after it, is refused before any fetch: find0 and versions fail with
// "Path outside the repository: " + the URL after that start (control characters shown
// as \uXXXX), and artifacts leaves such a publication out.
//
// An IvyRepository is an immutable value shared between threads, held by std::shared_ptr
// (apply, parse and the copies give one): a found project comes with a shared reference
// to the repository, which one built otherwise hands out as an equal copy. Its revision
// listing pattern is computed at most once, under the value's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/repository.h"
#include "darezeva/ivy/pattern.h"
#include "darezeva/ivy/properties_pattern.h"
#include "darezeva/util/authentication.h"
#include "darezeva/util/either.h"
#include "platform/lazy.h"

namespace darezeva::ivy {

class IvyRepository final : public core::Repository {
 public:
  using Ptr = std::shared_ptr<const IvyRepository>;
  // A folder's URL (ending with "/") and the names of its sub-folders, in listing order.
  using FolderListing = std::pair<std::string, std::vector<std::string>>;
  // A folder's URL and the versions read from the names of its sub-folders.
  using VersionListing = std::pair<std::string, std::vector<version::Version>>;

  // The nine fields, in order: the artifact pattern (every published file), the metadata
  // pattern (descriptors and listings; the artifact pattern when absent), the changing
  // mark of every artifact (when absent, derived from the version text), default
  // checksums, default signatures, whether artifacts are listed at all, whether "info."
  // attributes are dropped from found modules, the credentials of every artifact, and a
  // flag that only takes part in equality, hash and printed form.
  IvyRepository(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                std::optional<bool> changing, bool withChecksums, bool withSignatures,
                bool withArtifacts, bool dropInfoAttributes,
                std::optional<util::Authentication> authentication, bool versionsCheckHasModule);

  [[nodiscard]] static Ptr apply(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                                 std::optional<bool> changing, bool withChecksums,
                                 bool withSignatures, bool withArtifacts, bool dropInfoAttributes,
                                 std::optional<util::Authentication> authentication,
                                 bool versionsCheckHasModule);

  // The repository of two pattern texts: both read (PropertiesPattern::parse), their
  // property references replaced from `properties`, then, with `substituteDefault`, the
  // variable "defaultPattern" expanded to the default layout; versionsCheckHasModule is
  // set. The error is the artifact pattern's substitution error, else the metadata
  // pattern's ("Property(ies) not found: ...").
  [[nodiscard]] static util::Either<std::string, Ptr> parse(
      std::string_view pattern, const std::optional<std::string>& metadataPatternOpt,
      std::optional<bool> changing, const PropertiesPattern::Properties& properties,
      bool withChecksums, bool withSignatures, bool withArtifacts, bool dropInfoAttributes,
      std::optional<util::Authentication> authentication, bool substituteDefault);

  [[nodiscard]] const Pattern& pattern() const noexcept { return pattern_; }
  [[nodiscard]] std::string rootText() const override { return pattern_.string(); }
  [[nodiscard]] const std::optional<Pattern>& metadataPatternOpt() const noexcept {
    return metadataPatternOpt_;
  }
  [[nodiscard]] const std::optional<bool>& changing() const noexcept { return changing_; }
  [[nodiscard]] bool withChecksums() const noexcept { return withChecksums_; }
  [[nodiscard]] bool withSignatures() const noexcept { return withSignatures_; }
  [[nodiscard]] bool withArtifacts() const noexcept { return withArtifacts_; }
  [[nodiscard]] bool dropInfoAttributes() const noexcept { return dropInfoAttributes_; }
  [[nodiscard]] const std::optional<util::Authentication>& authentication() const noexcept {
    return authentication_;
  }
  [[nodiscard]] bool versionsCheckHasModule() const noexcept { return versionsCheckHasModule_; }

  // Copies with one field replaced, every other field kept.
  [[nodiscard]] Ptr withPattern(Pattern pattern) const;
  [[nodiscard]] Ptr withMetadataPatternOpt(std::optional<Pattern> metadataPatternOpt) const;
  [[nodiscard]] Ptr withAuthentication(std::optional<util::Authentication> authentication) const;

  // metadataPatternOpt when present, else pattern.
  [[nodiscard]] const Pattern& metadataPattern() const noexcept {
    return metadataPatternOpt_ ? *metadataPatternOpt_ : pattern_;
  }
  // The top-level chunks of the metadata pattern before the first one that equals
  // `chunk`; none when no top-level chunk does.
  [[nodiscard]] std::optional<Pattern> patternUpTo(const Pattern::Chunk& chunk) const;
  // patternUpTo(Var "revision"); computed once.
  [[nodiscard]] const std::optional<Pattern>& revisionListingPatternOpt() const;

  // "organization" and "organisation" mapped to `organization`, "orgPath" to it with every
  // "." replaced by "/".
  [[nodiscard]] static Pattern::Variables orgVariables(std::string_view organization);
  // The organisation variables, "module", "type", "artifact", "ext", the module's
  // attributes, then "classifier" and "revision" when given; a later entry replaces an
  // earlier one of the same name.
  [[nodiscard]] static Pattern::Variables variables(const core::Module& module,
                                                    const std::optional<version::Version>& version,
                                                    std::string_view type,
                                                    std::string_view artifact, std::string_view ext,
                                                    const std::optional<std::string>& classifier);
  // The artifact at `url`: no checksums, the extra "cache-errors" (an empty-URL artifact)
  // when asked, `changing`, not optional, this repository's credentials.
  [[nodiscard]] util::Artifact artifactFor(std::string url, bool changing, bool cacheErrors) const;

  // The descriptor of `module` at `version` (the metadata pattern filled with type "ivy",
  // artifact "ivy", extension "xml"), read into a project whose actual version is
  // `version`. The pattern is filled (and its errors given) when find0 is called; the
  // task fetches and reads. Errors: "Variables not found: ...", the path refusal, the
  // fetch's, the XML parse's, "Module definition not found" for a root other than
  // "ivy-module", and the descriptor reader's; each unchanged.
  [[nodiscard]] ProjectLookup find0(const core::Module& module, const version::Version& version,
                                    const Fetch& fetch) const override;
  // The versions in the listing of the folder above the revision of the metadata pattern
  // (its URL followed by ".links", fetched as changing), in listing order, with latest
  // and release the greatest and the greatest non-SNAPSHOT; the empty listing and URL
  // when the metadata pattern has no top-level "revision". Errors: "Variables not found:
  // ...", "Don't know how to list revisions of " + the metadata pattern when the folder
  // URL does not end with "/", the path refusal, the fetch's.
  [[nodiscard]] ListingLookup versions(const core::Module& module,
                                       const Fetch& fetch) const override;
  // The listing behind `versions`: none when there is no listing pattern.
  [[nodiscard]] util::EitherT<std::string, std::optional<FolderListing>> listing(
      const std::optional<Pattern>& listingPattern, std::string_view label,
      const Pattern::Variables& variables, const Fetch& fetch, std::string_view prefix) const;
  // The listing's names read as versions (VersionParse::version; unreadable names dropped).
  [[nodiscard]] util::EitherT<std::string, std::optional<VersionListing>> availableVersions(
      const core::Module& module, const Fetch& fetch, std::string_view prefix) const;
  // Exactly what versions gives.
  [[nodiscard]] ListingLookup fetchVersions(const core::Module& module, const Fetch& fetch) const;

  // The files `dependency` asks of `project` (found by this repository): the publications
  // it names or selects, without repeats, each at the artifact pattern filled for it.
  // Empty when withArtifacts is false; a publication whose URL cannot be filled, or is
  // refused, is left out. Reads no file; never blocks.
  [[nodiscard]] Artifacts artifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<std::vector<core::Classifier>>& overrideClassifiers) const override;

  // The nine fields equal, in order.
  [[nodiscard]] bool equals(const core::ArtifactSource& other) const override;
  friend bool operator==(const IvyRepository& a, const IvyRepository& b) { return a.equals(b); }
  // 17 + textHash("IvyRepository"), then 37 * h + each field's hash (a flag: 1231 / 1237),
  // then 37 * h; computed on every call.
  [[nodiscard]] std::int32_t hashCode() const;
  // "IvyRepository(Pattern(...), None, None, true, true, true, false, None, true)".
  [[nodiscard]] std::string toString() const override;

 private:
  // The URL `filled` when the values after the pattern's constant start keep it inside
  // the repository, else the refusal.
  [[nodiscard]] static util::Either<std::string, std::string> insideRepository(
      const Pattern& pattern, std::string filled);
  // The artifact completed with the default checksums and signature as the flags say.
  [[nodiscard]] util::Artifact completed(util::Artifact artifact) const;
  // This repository as the shared reference lookups hand out.
  [[nodiscard]] std::shared_ptr<const IvyRepository> self() const;

  Pattern pattern_;
  std::optional<Pattern> metadataPatternOpt_;
  std::optional<bool> changing_;
  bool withChecksums_;
  bool withSignatures_;
  bool withArtifacts_;
  bool dropInfoAttributes_;
  std::optional<util::Authentication> authentication_;
  bool versionsCheckHasModule_;
  platform::OnceValue<std::optional<Pattern>> revisionListingPatternOpt_;
};

}  // namespace darezeva::ivy
