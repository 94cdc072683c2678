// The version listing of Maven modules: the module folder's page, else its
// "maven-metadata.xml".
#include <algorithm>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/maven/pom.h"

namespace darezeva::maven {

using core::Module;
using version::Version;
using Ext = core::Repository::ArtifactExtensions;

namespace {

using Listing = MavenRepositoryInternal::Listing;
using ListingLookup = MavenRepositoryInternal::Lookup<Listing>;

// Lifts a value that is already known into a lookup, so that the callbacks below can end with a
// plain success or error and still return the type that flatMap expects.
ListingLookup finished(ListingLookup::Result result) {
  return ListingLookup::FromEither::apply(std::move(result));
}
ListingLookup failed(std::string message) {
  return finished(ListingLookup::Result(std::unexpect, std::move(message)));
}

// Whether a listed version may name a folder.
bool usableVersion(std::string_view text) {
  return !MavenRepositoryInternal::pathElementRefusal(text).has_value();
}

// One tag item with a negative level, wherever it stands in the version, makes the answer false.
// Items of other kinds are not looked at, so a version without tags counts as a release.
bool isRelease(const Version& version) {
  for (const version::Version::Item& item : version.items()) {
    if (item.kind() == version::Version::Item::Kind::Tag && item.level() < 0) return false;
  }
  return true;
}

// The greatest version, the first listed among equals.
const Version* greatest(const std::vector<const Version*>& versions) {
  const Version* best = nullptr;
  for (const Version* v : versions) {
    if (best == nullptr || v->compare(*best) > 0) best = v;
  }
  // Null only for an empty list, so a caller must rule that out before it dereferences the result.
  return best;
}

}  // namespace

util::Artifact MavenRepositoryInternal::artifactFor(const std::string& url, bool changing) const {
  return util::Artifact::apply(url, {}, {}, changing, false, authentication_);
}

// The only error is a module path that checkedUrlFor refuses. The artifact is always marked as
// changing, whatever the repository's own setting.
util::Either<std::string, util::Artifact> MavenRepositoryInternal::versionsArtifact(
    const Module& module) const {
  Path path = modulePath(module);
  path.push_back("maven-metadata.xml");
  const util::Either<std::string, std::string> url = checkedUrlFor(path);
  if (!url) return std::unexpected(url.error());
  const util::Artifact marked = util::Artifact::apply(
      *url, {}, {{"cache-errors", util::Artifact::apply("")}}, true, false, authentication_);
  // The checksums go on first, so the signature step receives an artifact that already carries
  // them.
  return Ext::withDefaultSignature(Ext::withDefaultChecksums(marked));
}

// Treats the module folder's subfolders as its versions. Each failure here is an ordinary failed
// lookup, which fetchVersions answers by trying viaMetadata, so returning an error means "ask the
// metadata file" rather than "give up".
ListingLookup MavenRepositoryInternal::versionsFromListing(const Module& module,
                                                           const Fetch& fetch) const {
  const util::Either<std::string, std::string> folder = checkedUrlFor(modulePath(module), true);
  if (!folder) return failed(folder.error());
  const std::string url = *folder;
  // The callback holds its own copies of the reader and the URL, so it needs neither this object
  // nor the local variables when it runs.
  return fetch(artifactFor(url, true))
      .flatMap([reader = folderPageReader_, url](const std::string& page) {
        if (!reader) return failed("Folder page listings are not available");
        const util::Either<std::string, FolderEntries> entries = reader(url, page);
        if (!entries) return failed(entries.error());
        // A folder that holds the metadata file is deliberately turned into an error, even when
        // version folders were listed beside it: the error makes fetchVersions read that file
        // instead.
        if (std::find(entries->files.begin(), entries->files.end(), "maven-metadata.xml") !=
            entries->files.end()) {
          return failed("maven-metadata.xml found, not listing version from directory listing");
        }
        std::vector<Version> available;
        for (const std::string& directory : entries->directories) {
          // A folder name that cannot be a path element is no version of this module.
          if (usableVersion(directory)) available.emplace_back(directory);
        }
        // Also reached when folders were listed but usableVersion dropped every one. Past this
        // check the list has at least one element, which is what makes dereferencing greatest(all)
        // below valid.
        if (available.empty()) return failed("No versions found at " + url);
        // Both lists point into "available", which must therefore not grow or be reordered from
        // here until latest and release have been copied out.
        std::vector<const Version*> all;
        std::vector<const Version*> releases;
        for (const Version& v : available) {
          all.push_back(&v);
          if (isRelease(v)) releases.push_back(&v);
        }
        const Version latest = *greatest(all);
        // Without a single release the overall latest stands in, so the release is never empty
        // here. With releases present it can be lower than latest, namely when the greatest
        // version carries a negative tag.
        const Version release = releases.empty() ? latest : *greatest(releases);
        // A folder page gives no update time, hence the absent last field.
        return finished(
            Listing(core::Versions::apply(latest, release, available, std::nullopt), url));
      });
}

// Reads the versions from the module's metadata file. The steps run from URL to fetch, parse, root
// label and Pom::versions, and the first that fails supplies the error text.
ListingLookup MavenRepositoryInternal::viaMetadata(const Module& module, const Fetch& fetch) const {
  const util::Either<std::string, util::Artifact> artifact = versionsArtifact(module);
  if (!artifact) return failed(artifact.error());
  const std::string url = artifact->url();
  return fetch(*artifact).flatMap([url](const std::string& content) {
    const util::Either<std::string, util::Xml::NodePtr> root =
        core::compatibility::xmlParseDom(content);
    if (!root) return failed(root.error());
    if ((*root)->label() != "metadata") return failed("Metadata not found");
    util::Either<std::string, core::Versions> versions = Pom::versions(**root);
    if (!versions) return failed(versions.error());
    // The same filter as for folder names, but an empty result is no error here: the listing is
    // then returned with no available versions.
    std::vector<Version> available;
    for (const Version& v : versions->available0()) {
      if (usableVersion(v.repr())) available.push_back(v);
    }
    // A latest or release that cannot name a folder becomes the empty version, the value
    // Pom::versions also gives when the element is missing. It is not replaced by another version
    // from the list.
    const auto named = [](const Version& v) { return usableVersion(v.repr()) ? v : Version(""); };
    return finished(
        Listing(core::Versions::apply(named(versions->latest0()), named(versions->release0()),
                                      std::move(available), versions->lastUpdated()),
                url));
  });
}

// Chooses the source of the listing. A repository marked as changing goes straight to the metadata
// file; an unset mark counts as not changing and tries the folder page first.
ListingLookup MavenRepositoryInternal::fetchVersions(const Module& module,
                                                     const Fetch& fetch) const {
  if (changing_.value_or(false)) return viaMetadata(module, fetch);
  // The fallback captures copies of the repository, the module and the fetch function, so it does
  // not depend on the caller's arguments still existing. It is not handed the listing's error, so
  // when both sources fail the caller sees the metadata error.
  return versionsFromListing(module, fetch).orElse([self = *this, module, fetch] {
    return self.viaMetadata(module, fetch);
  });
}

}  // namespace darezeva::maven
