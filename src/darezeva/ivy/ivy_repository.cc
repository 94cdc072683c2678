// The repository value, its construction from pattern texts, the pattern variables and
// the lookup of one module version's descriptor.
#include "darezeva/ivy/ivy_repository.h"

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

constexpr std::string_view kInfoPrefix = "info.";

core::Repository::ProjectLookup failedLookup(std::string message) {
  return core::Repository::ProjectLookup::FromEither::apply(std::unexpected(std::move(message)));
}

// The module without its attributes whose keys begin with "info."; the module itself
// when it has none.
Module withoutInfoAttributes(const Module& module) {
  core::ModuleAttributes kept;
  for (const auto& [key, value] : module.attributes()) {
    if (!std::string_view(key).starts_with(kInfoPrefix)) kept.emplace(key, value);
  }
  if (kept.size() == module.attributes().size()) return module;
  return Module::apply(module.organization(), module.name(), kept);
}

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

std::int32_t optionalHash(bool present, std::int32_t valueHash) {
  return present ? platform::murmur3::someHash(valueHash) : platform::noneHash();
}

}  // namespace

IvyRepository::IvyRepository(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                             std::optional<bool> changing, bool withChecksums, bool withSignatures,
                             bool withArtifacts, bool dropInfoAttributes,
                             std::optional<util::Authentication> authentication,
                             bool versionsCheckHasModule)
    : pattern_(std::move(pattern)),
      metadataPatternOpt_(std::move(metadataPatternOpt)),
      changing_(changing),
      withChecksums_(withChecksums),
      withSignatures_(withSignatures),
      withArtifacts_(withArtifacts),
      dropInfoAttributes_(dropInfoAttributes),
      authentication_(std::move(authentication)),
      versionsCheckHasModule_(versionsCheckHasModule) {}

IvyRepository::Ptr IvyRepository::apply(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                                        std::optional<bool> changing, bool withChecksums,
                                        bool withSignatures, bool withArtifacts,
                                        bool dropInfoAttributes,
                                        std::optional<util::Authentication> authentication,
                                        bool versionsCheckHasModule) {
  return std::make_shared<const IvyRepository>(
      std::move(pattern), std::move(metadataPatternOpt), changing, withChecksums, withSignatures,
      withArtifacts, dropInfoAttributes, std::move(authentication), versionsCheckHasModule);
}

util::Either<std::string, IvyRepository::Ptr> IvyRepository::parse(
    std::string_view pattern, const std::optional<std::string>& metadataPatternOpt,
    std::optional<bool> changing, const PropertiesPattern::Properties& properties,
    bool withChecksums, bool withSignatures, bool withArtifacts, bool dropInfoAttributes,
    std::optional<util::Authentication> authentication, bool substituteDefault) {
  const PropertiesPattern artifactText = PropertiesPattern::parse(pattern);
  std::optional<PropertiesPattern> metadataText;
  if (metadataPatternOpt) metadataText = PropertiesPattern::parse(*metadataPatternOpt);

  util::Either<std::string, Pattern> artifactPattern =
      artifactText.substituteProperties(properties);
  if (!artifactPattern) return std::unexpected(std::move(artifactPattern).error());
  std::optional<Pattern> metadataPattern;
  if (metadataText) {
    util::Either<std::string, Pattern> read = metadataText->substituteProperties(properties);
    if (!read) return std::unexpected(std::move(read).error());
    metadataPattern = std::move(*read);
  }
  if (substituteDefault) {
    artifactPattern = artifactPattern->substituteDefault();
    if (metadataPattern) metadataPattern = metadataPattern->substituteDefault();
  }
  return apply(std::move(*artifactPattern), std::move(metadataPattern), changing, withChecksums,
               withSignatures, withArtifacts, dropInfoAttributes, std::move(authentication), true);
}

IvyRepository::Ptr IvyRepository::withPattern(Pattern pattern) const {
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->pattern_ = std::move(pattern);
  return copy;
}

IvyRepository::Ptr IvyRepository::withMetadataPatternOpt(
    std::optional<Pattern> metadataPatternOpt) const {
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->metadataPatternOpt_ = std::move(metadataPatternOpt);
  return copy;
}

IvyRepository::Ptr IvyRepository::withAuthentication(
    std::optional<util::Authentication> authentication) const {
  auto copy = std::make_shared<IvyRepository>(*this);
  copy->authentication_ = std::move(authentication);
  return copy;
}

Pattern::Variables IvyRepository::orgVariables(std::string_view organization) {
  std::string orgPath(organization);
  for (char& c : orgPath) {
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
  for (const auto& [key, value] : module.attributes()) out.insert_or_assign(key, value);
  if (classifier) out.insert_or_assign("classifier", *classifier);
  if (version) out.insert_or_assign("revision", version->repr());
  return out;
}

util::Artifact IvyRepository::artifactFor(std::string url, bool changing, bool cacheErrors) const {
  util::Artifact::Extra extra;
  if (cacheErrors) {
    extra.emplace("cache-errors", util::Artifact::apply("", {}, {}, false, false, std::nullopt));
  }
  return util::Artifact::apply(std::move(url), {}, std::move(extra), changing, false,
                               authentication_);
}

util::Artifact IvyRepository::completed(util::Artifact artifact) const {
  if (withChecksums_) artifact = ArtifactExtensions::withDefaultChecksums(artifact);
  if (withSignatures_) artifact = ArtifactExtensions::withDefaultSignature(artifact);
  return artifact;
}

util::Either<std::string, std::string> IvyRepository::insideRepository(const Pattern& pattern,
                                                                       std::string filled) {
  if (std::optional<std::string> refusal = pathOutsideRepository(pattern.constStart(), filled)) {
    return std::unexpected(std::move(*refusal));
  }
  return filled;
}

std::shared_ptr<const IvyRepository> IvyRepository::self() const {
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

  const bool changing = changing_.value_or(version.repr().ends_with("SNAPSHOT"));
  const util::Artifact descriptor = completed(artifactFor(std::move(*url), changing, false));
  return fetch(descriptor).flatMap([source = self(), version](const std::string& text) {
    const auto root = core::compatibility::xmlParseDom(text);
    if (!root) return failedLookup(root.error());
    if ((*root)->label() != "ivy-module") return failedLookup("Module definition not found");
    util::Either<std::string, Project> project = IvyXml::project(**root);
    if (!project) return failedLookup(std::move(project).error());
    Project found = source->dropInfoAttributes_ ? droppingInfoAttributes(*project) : *project;
    return ProjectLookup::point(FoundProject(source, found.withActualVersionOpt0(version)));
  });
}

bool IvyRepository::equals(const core::ArtifactSource& other) const {
  const auto* that = dynamic_cast<const IvyRepository*>(&other);
  if (that == nullptr) return false;
  return this == that ||
         (pattern_ == that->pattern_ && metadataPatternOpt_ == that->metadataPatternOpt_ &&
          changing_ == that->changing_ && withChecksums_ == that->withChecksums_ &&
          withSignatures_ == that->withSignatures_ && withArtifacts_ == that->withArtifacts_ &&
          dropInfoAttributes_ == that->dropInfoAttributes_ &&
          authentication_ == that->authentication_ &&
          versionsCheckHasModule_ == that->versionsCheckHasModule_);
}

std::int32_t IvyRepository::hashCode() const {
  return platform::RecordHash("IvyRepository")
      .add(pattern_.hashCode())
      .add(optionalHash(metadataPatternOpt_.has_value(),
                        metadataPatternOpt_ ? metadataPatternOpt_->hashCode() : 0))
      .add(optionalHash(changing_.has_value(), platform::hashBool(changing_.value_or(false))))
      .addBool(withChecksums_)
      .addBool(withSignatures_)
      .addBool(withArtifacts_)
      .addBool(dropInfoAttributes_)
      .add(optionalHash(authentication_.has_value(),
                        authentication_ ? authentication_->hashCode() : 0))
      .addBool(versionsCheckHasModule_)
      .result();
}

std::string IvyRepository::toString() const {
  return platform::printRecord("IvyRepository", pattern_, metadataPatternOpt_, changing_,
                               withChecksums_, withSignatures_, withArtifacts_, dropInfoAttributes_,
                               authentication_, versionsCheckHasModule_);
}

}  // namespace darezeva::ivy
