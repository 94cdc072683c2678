// The revision listing (versions) and the artifact lists of an Ivy repository.
#include <algorithm>
#include <utility>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_attributes.h"
#include "darezeva/maven/maven_complete.h"
#include "darezeva/version/version_order.h"
#include "darezeva/version/version_parse.h"
#include "platform/url.h"

namespace darezeva::ivy {
namespace {

using core::Classifier;
using core::Configuration;
using core::Publication;
using version::Version;

// Lists a module's versions from a folder listing and works out which published files a dependency
// asks for. The version lookup passes from versions down to listing, which makes the single fetch,
// and the layers above only reshape its result. A missing listing pattern travels up as an empty
// optional and ends as a listing without versions, whose latest and release have empty text,
// whereas errors pass through unchanged. The artifact lookup fetches nothing: it selects
// publications, drops repeats and fills the artifact pattern for each.
core::Versions emptyVersions() {
  return core::Versions(Version(""), Version(""), {}, std::nullopt);
}

// The listing of versions found in a folder: latest and release the greatest of all and
// of the non-snapshots (among equals the first listed), all of them in listing order.
core::Versions listedVersions(const std::vector<Version>& versions) {
  // The list must not be empty, as the result is dereferenced unchecked; fetchVersions handles the
  // empty case before calling.
  const Version latest = *version::greatestVersion(versions);
  std::vector<Version> releases;
  std::copy_if(versions.begin(), versions.end(), std::back_inserter(releases),
               [](const Version& v) { return !v.repr().ends_with("SNAPSHOT"); });
  // For "1.0" and "1.1-SNAPSHOT" latest is "1.1-SNAPSHOT" and release is "1.0". With snapshots
  // alone, release is the empty version.
  const Version release = releases.empty() ? Version("") : *version::greatestVersion(releases);
  return core::Versions(latest, release, versions, std::nullopt);
}

// Whether a publication of configuration `config` is one the dependency reaches.
bool reachable(const Configuration& config, const core::Dependency& dependency,
               const core::Project& project) {
  // Tested before the selector, so a "*" publication is reached even when the dependency's
  // selector names no configuration.
  if (config.value() == "*") return true;
  const std::optional<Configuration> asked = dependency.variantSelector().asConfiguration();
  if (!asked) return false;
  if (*asked == config) return true;
  const auto& all = project.allConfigurations();
  const auto it = all.find(*asked);
  // Asking for "runtime" reaches a "compile" publication when the project's entry for "runtime"
  // contains "compile". A configuration the project does not know reaches nothing more.
  return it != all.end() && it->second.contains(config);
}

// The publications of `project` that `dependency` asks for, in order, repeats included.
std::vector<Publication> chosenPublications(
    const core::Dependency& dependency, const core::Project& project,
    const std::optional<std::vector<Classifier>>& overrideClassifiers) {
  std::vector<Publication> out;
  const auto select = [&](auto&& keep) {
    for (const auto& [config, publication] : project.publications0()) {
      // A publication listed under two configurations is added twice here; artifacts() removes the
      // repeat.
      if (keep(config, publication)) out.push_back(publication);
    }
  };
  // An override takes precedence over everything the dependency asks for, and configurations are
  // not consulted. An empty override list selects nothing.
  if (overrideClassifiers) {
    select([&](const Configuration&, const Publication& p) {
      return std::ranges::find(*overrideClassifiers, p.classifier()) != overrideClassifiers->end();
    });
    return out;
  }
  const Publication& asked = dependency.publication();
  if (!asked.name().empty()) {
    // A named publication is built from the request and not looked up in the project, so it is
    // returned even if the descriptor does not list it. The type is settled first because a
    // missing extension is derived from it.
    Publication named = asked.type().isEmpty() ? asked.withType(core::Type::jar()) : asked;
    if (named.ext().value().empty()) {
      named = named.withExt(maven::MavenAttributes::typeExtension(named.type()));
    }
    out.push_back(named);
  } else if (asked.classifier().nonEmpty()) {
    // A classifier alone selects across all configurations, without the reachability test used
    // below.
    select([&](const Configuration&, const Publication& p) {
      return p.classifier() == asked.classifier();
    });
  } else if (asked.type().nonEmpty()) {
    const std::optional<core::Type>& packaging = project.packagingOpt();
    select([&](const Configuration& config, const Publication& p) {
      if (!reachable(config, dependency, project)) return false;
      // The second test covers packagings whose name differs from their extension: asking for
      // "jar" also takes a publication of type "bundle" with extension "jar" when the project's
      // packaging is "bundle".
      return p.type() == asked.type() ||
             (p.ext().value() == asked.type().value() && packaging && *packaging == p.type());
    });
  } else {
    select([&](const Configuration& config, const Publication&) {
      return reachable(config, dependency, project);
    });
  }
  return out;
}

}  // namespace

std::optional<Pattern> IvyRepository::patternUpTo(const Pattern::Chunk& chunk) const {
  const Pattern::Chunks& chunks = metadataPattern().chunks();
  // Compares whole top-level chunks, so a revision inside an optional group is not found. A
  // pattern root/[module]/[revision]/ivy.xml yields root/[module]/, and one that starts with the
  // chunk yields an empty pattern, not an absent one.
  const auto it = std::ranges::find(chunks, chunk);
  if (it == chunks.end()) return std::nullopt;
  return Pattern(Pattern::Chunks(chunks.begin(), it));
}

const std::optional<Pattern>& IvyRepository::revisionListingPatternOpt() const {
  return revisionListingPatternOpt_.get(
      [this] { return patternUpTo(Pattern::Chunk::Var{"revision"}); });
}

util::EitherT<std::string, std::optional<IvyRepository::FolderListing>> IvyRepository::listing(
    const std::optional<Pattern>& listingPattern, std::string_view label,
    const Pattern::Variables& variables, const Fetch& fetch, std::string_view prefix) const {
  using Result = util::EitherT<std::string, std::optional<FolderListing>>;
  const auto failed = [](std::string message) {
    return Result::FromEither::apply(std::unexpected(std::move(message)));
  };
  // No pattern is a success without a value, which callers can tell apart from a failure.
  if (!listingPattern) return Result::FromEither::apply(Result::Result(std::in_place));
  util::Either<std::string, std::string> folder = listingPattern->substituteVariables(variables);
  if (!folder) return failed(std::move(folder).error());
  // The text must name a folder: a pattern with v[revision] as its last part is cut to a text
  // ending in "v", which cannot be listed. The pattern is masked in the message because it may
  // still hold user information.
  if (!folder->ends_with('/')) {
    return failed("Don't know how to list " + std::string(label) + " of " +
                  platform::maskedUrl(metadataPattern().string()));
  }
  folder = insideRepository(*listingPattern, std::move(*folder));
  if (!folder) return failed(std::move(folder).error());

  // A folder root/org/mod/ is read from root/org/mod/.links. It is marked changing whatever the
  // repository's own setting, since new versions add entries. The URL and prefix are copied into
  // the step because it may run after the arguments are gone.
  return fetch(artifactFor(*folder + ".links", true, CacheErrors::kMarked))
      .map([url = *folder, prefix = std::string(prefix)](const std::string& text) {
        return std::optional<FolderListing>(
            FolderListing(url, maven::MavenComplete::split0(text, '\n', prefix)));
      });
}

util::EitherT<std::string, std::optional<IvyRepository::VersionListing>>
IvyRepository::availableVersions(const core::Module& module, const Fetch& fetch,
                                 std::string_view prefix) const {
  // Type, artifact and extension are those find0 uses, so the folder listed is the one descriptors
  // are looked up in. No version is given, as the pattern stops before the revision.
  return listing(revisionListingPatternOpt(), "revisions",
                 variables(module, std::nullopt, "ivy", "ivy", "xml", std::nullopt), fetch, prefix)
      .map([](const std::optional<FolderListing>& folder) -> std::optional<VersionListing> {
        if (!folder) return std::nullopt;
        std::vector<Version> versions;
        for (const std::string& name : folder->second) {
          // A name that is no version is skipped, so a stray folder does not fail the listing.
          if (std::optional<Version> parsed = version::VersionParse::version(name)) {
            versions.push_back(std::move(*parsed));
          }
        }
        return VersionListing(folder->first, std::move(versions));
      });
}

core::Repository::ListingLookup IvyRepository::fetchVersions(const core::Module& module,
                                                             const Fetch& fetch) const {
  return availableVersions(module, fetch, "")
      .map([](const std::optional<VersionListing>& found) -> Listing {
        if (!found) return Listing(emptyVersions(), "");
        // An empty folder still reports its URL, unlike the case without a pattern, and must be
        // caught before listedVersions.
        if (found->second.empty()) return Listing(emptyVersions(), found->first);
        return Listing(listedVersions(found->second), found->first);
      });
}

core::Repository::ListingLookup IvyRepository::versions(const core::Module& module,
                                                        const Fetch& fetch) const {
  return fetchVersions(module, fetch);
}

core::ArtifactSource::Artifacts IvyRepository::artifacts(
    const core::Dependency& dependency, const core::Project& project,
    const std::optional<std::vector<Classifier>>& overrideClassifiers) const {
  if (!f_.withArtifacts) return {};
  std::vector<Publication> publications;
  for (const Publication& p : chosenPublications(dependency, project, overrideClassifiers)) {
    // Keeps the first of equal publications, so the order of selection survives.
    if (std::ranges::find(publications, p) == publications.end()) publications.push_back(p);
  }

  const bool changing = f_.changing.value_or(project.version0().repr().ends_with("SNAPSHOT"));
  Artifacts out;
  for (const Publication& publication : publications) {
    // An empty classifier is passed as absent, not as empty text, so an optional group such as
    // (-[classifier]) drops out and leaves no stray "-".
    const std::optional<std::string> classifier =
        publication.classifier().nonEmpty()
            ? std::optional<std::string>(publication.classifier().value())
            : std::nullopt;
    // The module comes from the dependency and the revision from the project's actual version.
    util::Either<std::string, std::string> url = f_.pattern.substituteVariables(
        variables(dependency.module(), project.actualVersion0(), publication.type().value(),
                  publication.name(), publication.ext().value(), classifier));
    if (url) url = insideRepository(f_.pattern, std::move(*url));
    // One publication that cannot be filled or is refused does not stop the others.
    if (!url) continue;
    out.emplace_back(publication,
                     completed(artifactFor(std::move(*url), changing, CacheErrors::kUnmarked)));
  }
  return out;
}

}  // namespace darezeva::ivy
