// The files of Maven dependencies: the publications a dependency asks for and their
// artifacts, and the files of the variants of projects read from module metadata.
#include <algorithm>
#include <utility>

#include "darezeva/maven/gradle_module.h"
#include "darezeva/maven/maven_attributes.h"
#include "darezeva/maven/maven_repository.h"

namespace darezeva::maven {

using core::Classifier;
using core::Extension;
using core::Project;
using core::Publication;
using core::Type;
using Ext = core::Repository::ArtifactExtensions;

namespace {

// The packaging type for (classifier, extension), from the one-entry packaging table.
std::optional<Type> packagingType(const Project& project, const Classifier& classifier,
                                  const Extension& extension) {
  // Without a packaging there is nothing to match, and the caller moves on to the fixed table.
  if (!project.packagingOpt()) return std::nullopt;
  const Type& packaging = *project.packagingOpt();
  // Both parts must agree. Packaging "bundle" matches the empty classifier with "jar" but not
  // "sources" with "jar"; packaging "test-jar" matches "tests" with "jar".
  if (MavenAttributes::typeDefaultClassifier(packaging) == classifier &&
      MavenAttributes::typeExtension(packaging) == extension) {
    return packaging;
  }
  return std::nullopt;
}

// Tries the project's packaging, then the fixed table, then the extension's own text. With
// packaging "maven-plugin", an empty classifier and "jar" give "maven-plugin", "sources" and "jar"
// give "src", and an empty classifier with "zip" gives "zip".
Type typeFor(const Project& project, const Classifier& classifier, const Extension& extension) {
  if (std::optional<Type> type = packagingType(project, classifier, extension)) return *type;
  if (std::optional<Type> type =
          MavenAttributes::classifierExtensionDefaultTypeOpt(classifier, extension)) {
    return *type;
  }
  return Type(extension.value());
}

using Flagged = std::vector<std::pair<Publication, bool>>;

// Lists the publications a dependency asks for, each with a flag that later marks the artifact as
// optional. For an empty request on packaging "pom", the pom file is listed as required and the
// jar as optional. With packaging "jar" both steps produce the same publication, and the merge at
// the end keeps it once, as required.
Flagged defaultPublications(const core::Dependency& dependency, const Project& project, bool test) {
  const Publication& requested = dependency.publication();
  const core::Attributes attributes = requested.attributes();
  const std::string name =
      requested.name().empty() ? dependency.module().name().value() : requested.name();
  Flagged list;
  // The packaging's file is added only when the request names no attributes; an explicit type or
  // classifier would otherwise pull in an unrelated file.
  if (project.packagingOpt() && attributes.isEmpty()) {
    const Type& p = *project.packagingOpt();
    list.emplace_back(Publication::apply(name, p, MavenAttributes::typeExtension(p),
                                         MavenAttributes::typeDefaultClassifier(p)),
                      false);
  }
  std::vector<std::pair<Type, Extension>> types;
  if (!requested.type().isEmpty()) {
    types.emplace_back(requested.type(), requested.ext());
  } else {
    // The empty extension is a placeholder that the loop below replaces with the type's own
    // extension.
    types.emplace_back(Type::jar(), Extension::empty());
    if (test) types.emplace_back(Type::testJar(), Extension::empty());
  }
  for (const auto& [t, e] : types) {
    // An explicit extension or classifier wins over the one derived from the type. For "test-jar"
    // with neither given, these become "jar" and "tests".
    const Extension extension = e.value().empty() ? MavenAttributes::typeExtension(t) : e;
    const Classifier classifier = attributes.classifier().nonEmpty()
                                      ? attributes.classifier()
                                      : MavenAttributes::typeDefaultClassifier(t);
    // A requested type is kept as written; otherwise the type is worked out from the final
    // classifier and extension.
    const Type type = !requested.type().isEmpty() ? t : typeFor(project, classifier, extension);
    list.emplace_back(Publication::apply(name, type, extension, classifier), requested.isEmpty());
  }
  Flagged distinct;
  for (const auto& [publication, flag] : list) {
    const auto seen = std::find_if(distinct.begin(), distinct.end(),
                                   [&](const auto& e) { return e.first == publication; });
    if (seen == distinct.end()) {
      distinct.emplace_back(publication, flag);
    } else {
      // Duplicates keep the position of the first and stay optional only if all were, so one
      // required entry makes the file required.
      seen->second = seen->second && flag;
    }
  }
  return distinct;
}

// Characters outside ASCII percent-encoded from their UTF-8 bytes.
std::string asciiForm(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Plain char may be signed, so without the cast a byte such as 0xC3 could be negative, pass
    // the ASCII test and go out unencoded.
    const auto b = static_cast<unsigned char>(c);
    // ASCII passes unchanged, including "%", so escapes already in the text are not encoded twice.
    // The bytes C3 A9 of "é" become "%C3%A9".
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace

// Gives the files found by Maven naming rules. It first settles whether test files are wanted,
// then picks publications, then turns each into an artifact with the project's POM attached.
core::ArtifactSource::Artifacts MavenRepositoryInternal::artifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<std::vector<Classifier>>& overrideClassifiers) const {
  // A relocated project has no files of its own; they come through the dependencies made from its
  // "available-at" entries.
  if (project.relocated()) return {};
  bool test = false;
  if (const auto* bc =
          dependency.variantSelector().getIf<core::VariantSelector::ConfigurationBased>()) {
    test = bc->configuration() == core::Configuration::test();
  } else if (const auto* ab =
                 dependency.variantSelector().getIf<core::VariantSelector::AttributesBased>()) {
    // Projects with variants are served by moduleArtifacts, so answering here as well would list
    // files by two different rules.
    if (!project.variants().empty()) return {};
    test = ab->equivalentConfiguration() == std::optional(core::Configuration::test());
  }

  const version::Version& actualVersion = project.actualVersion0();
  const Path folder = moduleVersionPath(dependency.module(), actualVersion);
  // The repository's own setting wins; only when it is unset does a snapshot version decide.
  const bool changing = changing_.value_or(isSnapshot(actualVersion));
  // The artifact of a publication, or none when its URL is refused.
  const auto artifactOf = [&](const Publication& p) -> std::optional<util::Artifact> {
    std::string fileVersion = actualVersion.repr();
    // The file name may carry a different version than its folder: the folder uses the actual
    // version, the name the value the snapshot metadata gives for this classifier and extension.
    // Without such a value the actual version is kept.
    if (project.snapshotVersioning()) {
      if (std::optional<version::Version> value =
              mavenVersioning(*project.snapshotVersioning(), p.classifier(),
                              MavenAttributes::typeExtension(p.type()))) {
        // The value goes into a file name, so a refused one drops this artifact before any path is
        // built from it.
        if (snapshotValueRefusal(value->repr())) return std::nullopt;
        fileVersion = value->repr();
      }
    }
    // Name "lib", version 1.2, classifier "sources" and extension "jar" give
    // "lib-1.2-sources.jar"; an empty classifier gives "lib-1.2.jar".
    std::string file = project.module().name().value() + "-" + fileVersion;
    if (p.classifier().nonEmpty()) file += "-" + p.classifier().value();
    file += "." + p.ext().value();
    Path path = folder;
    path.push_back(std::move(file));
    const util::Either<std::string, std::string> url = checkedUrlFor(path);
    if (!url) return std::nullopt;
    return Ext::withDefaultSignature(Ext::withDefaultChecksums(
        util::Artifact::apply(*url, {}, {}, changing, true, authentication_)));
  };

  // Built once and shared by every artifact below as its "metadata" extra. It may be absent, in
  // which case the artifacts go out without that extra.
  const std::optional<util::Artifact> pom = artifactOf(Publication::apply(
      dependency.module().name().value(), Type::pom(), Extension::pom(), Classifier::empty()));

  std::optional<Flagged> defaults;
  // The default list is computed on first need and reused, since the overrides may match the
  // requested classifier several times or not at all.
  const auto defaultsOnce = [&]() -> const Flagged& {
    if (!defaults) defaults = defaultPublications(dependency, project, test);
    return *defaults;
  };
  Flagged chosen;
  if (!overrideClassifiers) {
    chosen = defaultsOnce();
  } else {
    const Classifier& requested = dependency.publication().classifier();
    for (const Classifier& c : *overrideClassifiers) {
      // Asking for the dependency's own classifier means its ordinary files, with their own
      // optional flags. Any other classifier becomes one jar that is optional, as the module may
      // not publish it.
      if (c == requested) {
        const Flagged& all = defaultsOnce();
        chosen.insert(chosen.end(), all.begin(), all.end());
      } else {
        chosen.emplace_back(
            Publication::apply(dependency.module().name().value(),
                               typeFor(project, c, Extension::jar()), Extension::jar(), c),
            true);
      }
    }
  }

  core::ArtifactSource::Artifacts out;
  for (const auto& [publication, optional] : chosen) {
    std::optional<util::Artifact> artifact = artifactOf(publication);
    // A refused URL removes only this publication; the rest are still returned.
    if (!artifact) continue;
    util::Artifact::Extra extra = artifact->extra();
    if (pom) extra.insert_or_assign("metadata", *pom);
    out.emplace_back(publication, artifact->withExtra(std::move(extra)).withOptional(optional));
  }
  return out;
}

// The counterpart of artifacts() for projects with variants: it selects one variant by attributes
// and lists the files published for it.
core::ArtifactSource::ModuleBased::VariantArtifacts MavenRepositoryInternal::moduleArtifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<core::VariantSelector::AttributesBased>& overrideAttributes) const {
  const auto* selector =
      dependency.variantSelector().getIf<core::VariantSelector::AttributesBased>();
  // Selection by configuration has no attributes to match and is handled by artifacts().
  if (selector == nullptr) return {};
  const core::VariantSelector::AttributesBased merged =
      *selector + overrideAttributes.value_or(core::VariantSelector::AttributesBased::empty());
  if (project.variants().empty()) return {};
  const Project::VariantChoice choice = project.variantFor(merged);
  // With override attributes a failed choice just means no such files, so the result is empty.
  // Without them the dependency itself cannot be resolved, and the error is raised.
  if (!choice) {
    if (overrideAttributes) return {};
    throw choice.error();
  }
  const auto found = project.variantPublications().find(core::Variant(*choice));
  if (found == project.variantPublications().end()) return {};
  // The base against which each file URL is resolved and checked; variantFileUrl relies on it
  // ending with "/".
  const util::Either<std::string, std::string> folder =
      checkedUrlFor(moduleVersionPath(dependency.module(), project.actualVersion0()), true);
  if (!folder) return {};
  core::ArtifactSource::ModuleBased::VariantArtifacts out;
  for (const core::VariantPublication& publication : found->second) {
    // A file the metadata names outside the version folder, or on another host, is
    // left out.
    const util::Either<std::string, std::string> url =
        GradleModule::variantFileUrl(*folder, publication.url());
    if (!url) continue;
    // Encoding comes after the check, so the check judges the URL before any characters are
    // rewritten.
    out.emplace_back(publication, util::Artifact::apply(asciiForm(*url)));
  }
  return out;
}

}  // namespace darezeva::maven
