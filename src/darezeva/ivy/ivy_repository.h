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
  // flag that only takes part in equality, hash and printed form. The defaults are those
  // of the usual remote repository: no metadata pattern, changing mark or credentials;
  // checksums, signatures and artifacts on; info attributes kept; versionsCheckHasModule
  // set. The pattern has no default: every record names it.
  struct Fields {
    Pattern pattern;
    std::optional<Pattern> metadataPatternOpt = std::nullopt;
    std::optional<bool> changing = std::nullopt;
    bool withChecksums = true;
    bool withSignatures = true;
    bool withArtifacts = true;
    bool dropInfoAttributes = false;
    std::optional<util::Authentication> authentication = std::nullopt;
    bool versionsCheckHasModule = true;
  };

  // What parse reads besides the artifact pattern text, in its order: the metadata
  // pattern text, the changing mark, the properties that references are replaced from,
  // the four flags of the fields above, the credentials, and whether the variable
  // "defaultPattern" is expanded to the default layout. The defaults are what the
  // repository configuration passes: no metadata pattern, changing mark, properties or
  // credentials, the flags' defaults of Fields, the default layout expanded.
  struct ParseOptions {
    std::optional<std::string> metadataPatternOpt = std::nullopt;
    std::optional<bool> changing = std::nullopt;
    PropertiesPattern::Properties properties = {};
    bool withChecksums = true;
    bool withSignatures = true;
    bool withArtifacts = true;
    bool dropInfoAttributes = false;
    std::optional<util::Authentication> authentication = std::nullopt;
    bool substituteDefault = true;
  };

  // Whether artifactFor adds the "cache-errors" marker.
  enum class CacheErrors : bool { kUnmarked, kMarked };

  explicit IvyRepository(Fields fields);

  [[nodiscard]] static Ptr apply(Fields fields);

  // The repository of two pattern texts: both read (PropertiesPattern::parse), their
  // property references replaced from the properties, then, with substituteDefault, the
  // variable "defaultPattern" expanded to the default layout; versionsCheckHasModule is
  // set. The error is the artifact pattern's substitution error, else the metadata
  // pattern's ("Property(ies) not found: ...").
  [[nodiscard]] static util::Either<std::string, Ptr> parse(std::string_view pattern,
                                                            ParseOptions options);

  [[nodiscard]] const Fields& fields() const noexcept { return f_; }
  [[nodiscard]] const Pattern& pattern() const noexcept { return f_.pattern; }
  [[nodiscard]] std::string rootText() const override { return f_.pattern.string(); }
  [[nodiscard]] const std::optional<Pattern>& metadataPatternOpt() const noexcept {
    return f_.metadataPatternOpt;
  }
  [[nodiscard]] const std::optional<bool>& changing() const noexcept { return f_.changing; }
  [[nodiscard]] bool withChecksums() const noexcept { return f_.withChecksums; }
  [[nodiscard]] bool withSignatures() const noexcept { return f_.withSignatures; }
  [[nodiscard]] bool withArtifacts() const noexcept { return f_.withArtifacts; }
  [[nodiscard]] bool dropInfoAttributes() const noexcept { return f_.dropInfoAttributes; }
  [[nodiscard]] const std::optional<util::Authentication>& authentication() const noexcept {
    return f_.authentication;
  }
  [[nodiscard]] bool versionsCheckHasModule() const noexcept { return f_.versionsCheckHasModule; }

  // Copies with one field replaced, every other field kept.
  [[nodiscard]] Ptr withPattern(Pattern pattern) const;
  [[nodiscard]] Ptr withMetadataPatternOpt(std::optional<Pattern> metadataPatternOpt) const;
  [[nodiscard]] Ptr withAuthentication(std::optional<util::Authentication> authentication) const;

  // metadataPatternOpt when present, else pattern.
  [[nodiscard]] const Pattern& metadataPattern() const noexcept {
    return f_.metadataPatternOpt ? *f_.metadataPatternOpt : f_.pattern;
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
  // when marked, `changing`, not optional, this repository's credentials.
  [[nodiscard]] util::Artifact artifactFor(std::string url, bool changing,
                                           CacheErrors cacheErrors) const;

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

  Fields f_;
  platform::OnceValue<std::optional<Pattern>> revisionListingPatternOpt_;
};

}  // namespace darezeva::ivy
