// The repository value, its construction from pattern texts, the pattern variables and
// the lookup of one module version's descriptor.
#include "darezeva/ivy/ivy_repository.h"

#include <tuple>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/ivy/ivy_xml.h"
#include "darezeva/ivy/repository_path.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::ivy {
namespace {

using core::Module;
using core::Project;

// Builds Ivy repository values from pattern texts and turns a module version into a fetched and
// parsed project. Coordinates become a map of variables, the map fills the metadata pattern, and
// the filled URL is checked against the pattern's constant start before an artifact goes to the
// fetch function. A failure at any step ends the lookup with that step's message. Equality, hash
// and printed form share one list of fields, so they cannot disagree about which fields count.
constexpr std::string_view kInfoPrefix = "info.";

// Wraps a message as a lookup that has already failed, so checks made before the fetch and checks
// made on the fetched text report errors in the same form.
core::Repository::ProjectLookup failedLookup(std::string message) {
  return core::Repository::ProjectLookup::FromEither::apply(std::unexpected(std::move(message)));
}

// The module without its attributes whose keys begin with "info."; the module itself
// when it has none.
Module withoutInfoAttributes(const Module& module) {
  core::ModuleAttributes kept;
  for (const auto& [key, value] : module.attributes()) {
    // The dot belongs to the prefix: "info.homepage" is dropped, "information" is kept.
    if (!std::string_view(key).starts_with(kInfoPrefix)) kept.emplace(key, value);
  }
  // The kept attributes are a subset of the module's, so equal sizes mean nothing was dropped and
  // no new module has to be built.
  if (kept.size() == module.attributes().size()) return module;
  return Module::apply(module.organization(), module.name(), kept);
}

// Cleans the project's own module and the module of every entry of dependencies0, keeping each
// entry's variant and position.
Project droppingInfoAttributes(const Project& project) {
  Project::DependencyEntries dependencies;
  dependencies.reserve(project.dependencies0().size());
  for (const auto& [variant, dependency] : project.dependencies0()) {
    dependencies.emplace_back(variant,
                              dependency.withModule(withoutInfoAttributes(dependency.module())));
  }
  return project.withModule(withoutInfoAttributes(project.module()))
      .withDependencies0(std::move(dependencies));
}

// The fields in order: equality, the hash and the printed form walk this one list.
auto fieldList(const IvyRepository::Fields& f) {
  // The order counts for the hash and the printed form, and a field left out here would be ignored
  // by equality too. The tuple holds references, so the fields must outlive it.
  return std::tie(f.pattern, f.metadataPatternOpt, f.changing, f.withChecksums, f.withSignatures,
                  f.withArtifacts, f.dropInfoAttributes, f.authentication,
                  f.versionsCheckHasModule);
}

std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }
std::int32_t fieldHash(const auto& value) { return value.hashCode(); }
// Chosen over the generic overload for optionals because it is more specialised. It has to stay
// below the bool overload: for std::optional<bool> the inner call finds only the overloads
// declared before this point, since bool has no namespace to search.
template <class T>
std::int32_t fieldHash(const std::optional<T>& value) {
  return value ? platform::murmur3::someHash(fieldHash(*value)) : platform::noneHash();
}

}  // namespace

IvyRepository::IvyRepository(Fields fields) : f_(std::move(fields)) {}

// Going through std::make_shared lets self() hand out this same object later instead of a copy.
IvyRepository::Ptr IvyRepository::apply(Fields fields) {
  return std::make_shared<const IvyRepository>(std::move(fields));
}

util::Either<std::string, IvyRepository::Ptr> IvyRepository::parse(std::string_view pattern,
                                                                   ParseOptions options) {
  const PropertiesPattern artifactText = PropertiesPattern::parse(pattern);
  std::optional<PropertiesPattern> metadataText;
  if (options.metadataPatternOpt) {
    metadataText = PropertiesPattern::parse(*options.metadataPatternOpt);
  }

  util::Either<std::string, Pattern> artifactPattern =
      artifactText.substituteProperties(options.properties);
  // The artifact pattern is resolved first, so when both patterns lack a property the caller sees
  // the artifact pattern's error.
  if (!artifactPattern) return std::unexpected(std::move(artifactPattern).error());
  std::optional<Pattern> metadataPattern;
  // Without a metadata text the optional stays empty, which makes metadataPattern() fall back to
  // the artifact pattern.
  if (metadataText) {
    util::Either<std::string, Pattern> read =
        metadataText->substituteProperties(options.properties);
    if (!read) return std::unexpected(std::move(read).error());
    metadataPattern = std::move(*read);
  }
  if (options.substituteDefault) {
    artifactPattern = artifactPattern->substituteDefault();
    if (metadataPattern) metadataPattern = metadataPattern->substituteDefault();
  }
  return apply({.pattern = std::move(*artifactPattern),
                .metadataPatternOpt = std::move(metadataPattern),
                .changing = options.changing,
                .withChecksums = options.withChecksums,
                .withSignatures = options.withSignatures,
                .withArtifacts = options.withArtifacts,
                .dropInfoAttributes = options.dropInfoAttributes,
                .authentication = std::move(options.authentication),
                .versionsCheckHasModule = true});
}

IvyRepository::Ptr IvyRepository::withPattern(Pattern pattern) const {
  // The copy is writable only inside this function; returning it as Ptr makes it const, so no
  // other thread sees it change.
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->f_.pattern = std::move(pattern);
  return copy;
}

IvyRepository::Ptr IvyRepository::withMetadataPatternOpt(
    std::optional<Pattern> metadataPatternOpt) const {
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->f_.metadataPatternOpt = std::move(metadataPatternOpt);
  return copy;
}

IvyRepository::Ptr IvyRepository::withAuthentication(
    std::optional<util::Authentication> authentication) const {
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->f_.authentication = std::move(authentication);
  return copy;
}

Pattern::Variables IvyRepository::orgVariables(std::string_view organization) {
  std::string orgPath(organization);
  for (char& c : orgPath) {
    // Only this copy is rewritten: "org.example" gives "org/example" as orgPath, while the other
    // two variables keep the dots.
    if (c == '.') c = '/';
  }
  return {{"organization", std::string(organization)},
          {"organisation", std::string(organization)},
          {"orgPath", std::move(orgPath)}};
}

Pattern::Variables IvyRepository::variables(const Module& module,
                                            const std::optional<version::Version>& version,
                                            std::string_view type, std::string_view artifact,
                                            std::string_view ext,
                                            const std::optional<std::string>& classifier) {
  Pattern::Variables out = orgVariables(module.organization().value());
  out.insert_or_assign("module", module.name().value());
  out.insert_or_assign("type", std::string(type));
  out.insert_or_assign("artifact", std::string(artifact));
  out.insert_or_assign("ext", std::string(ext));
  // Attributes go in after the fixed names and before classifier and revision. An attribute called
  // "type" therefore replaces the type passed in, but one called "revision" is itself replaced
  // whenever a version is given.
  for (const auto& [key, value] : module.attributes()) out.insert_or_assign(key, value);
  if (classifier) out.insert_or_assign("classifier", *classifier);
  if (version) out.insert_or_assign("revision", version->repr());
  return out;
}

util::Artifact IvyRepository::artifactFor(std::string url, bool changing,
                                          CacheErrors cacheErrors) const {
  util::Artifact::Extra extra;
  if (cacheErrors == CacheErrors::kMarked) {
    extra.emplace("cache-errors", util::Artifact::apply("", {}, {}, false, false, std::nullopt));
  }
  // The checksum map starts empty. Files get their default checksums and signature from
  // completed(), while the folder listing uses this artifact as it is.
  return util::Artifact::apply(std::move(url), {}, std::move(extra), changing, false,
                               f_.authentication);
}

util::Artifact IvyRepository::completed(util::Artifact artifact) const {
  // Each step takes the artifact the previous one returned, so the signature step sees the
  // checksums already added.
  if (f_.withChecksums) artifact = ArtifactExtensions::withDefaultChecksums(artifact);
  if (f_.withSignatures) artifact = ArtifactExtensions::withDefaultSignature(artifact);
  return artifact;
}

util::Either<std::string, std::string> IvyRepository::insideRepository(const Pattern& pattern,
                                                                       std::string filled) {
  // A value here is the refusal message, and no value means the URL may be used. The pattern must
  // be the one the URL was filled from, since its constant start marks where the check begins.
  if (std::optional<std::string> refusal = pathOutsideRepository(pattern.constStart(), filled)) {
    return std::unexpected(std::move(*refusal));
  }
  return filled;
}

std::shared_ptr<const IvyRepository> IvyRepository::self() const {
  // lock() gives null when no std::shared_ptr owns this object, and the cast of null stays null,
  // so that case falls through to the copy below.
  if (auto shared = std::dynamic_pointer_cast<const IvyRepository>(weak_from_this().lock())) {
    return shared;
  }
  // A repository built without std::shared_ptr hands out an equal copy.
  return std::make_shared<const IvyRepository>(*this);
}

core::Repository::ProjectLookup IvyRepository::find0(const Module& module,
                                                     const version::Version& version,
                                                     const Fetch& fetch) const {
  const util::Either<std::string, std::string> filled =
      metadataPattern().substituteVariables(variables(module, version, "ivy", "ivy", "xml", {}));
  if (!filled) return failedLookup(filled.error());
  util::Either<std::string, std::string> url = insideRepository(metadataPattern(), *filled);
  if (!url) return failedLookup(std::move(url).error());

  // An explicit setting wins. Otherwise the version text decides: "1.2-SNAPSHOT" is changing,
  // "1.2" is not.
  const bool changing = f_.changing.value_or(version.repr().ends_with("SNAPSHOT"));
  const util::Artifact descriptor =
      completed(artifactFor(std::move(*url), changing, CacheErrors::kUnmarked));
  // The step may run after find0 has returned, so it owns what it uses: a shared reference that
  // keeps the repository alive, and a copy of the version.
  return fetch(descriptor).flatMap([source = self(), version](const std::string& text) {
    const auto root = core::compatibility::xmlParseDom(text);
    if (!root) return failedLookup(root.error());
    // The root is checked before the descriptor reader runs, so a well-formed XML page of another
    // kind gets this message and not one from the reader.
    if ((*root)->label() != "ivy-module") return failedLookup("Module definition not found");
    util::Either<std::string, Project> project = IvyXml::project(**root);
    if (!project) return failedLookup(std::move(project).error());
    Project found = source->f_.dropInfoAttributes ? droppingInfoAttributes(*project) : *project;
    // The requested version is recorded as the actual one; artifacts() later reads the project's
    // actual version to fill "revision".
    return ProjectLookup::point(FoundProject(source, found.withActualVersionOpt0(version)));
  });
}

bool IvyRepository::equals(const core::ArtifactSource& other) const {
  const auto* that = dynamic_cast<const IvyRepository*>(&other);
  if (that == nullptr) return false;
  // The comparison is by value through the tied references. The cached listing pattern is left out
  // because it is derived from the patterns compared here.
  return this == that || fieldList(f_) == fieldList(that->f_);
}

std::int32_t IvyRepository::hashCode() const {
  return platform::hashOfFields("IvyRepository", fieldList(f_),
                                [](const auto& field) { return fieldHash(field); });
}

std::string IvyRepository::toString() const {
  return std::apply(
      [](const auto&... field) { return platform::printRecord("IvyRepository", field...); },
      fieldList(f_));
}

}  // namespace darezeva::ivy
