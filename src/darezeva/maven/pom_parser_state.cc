// The assembly of a streaming POM read's project.
#include "darezeva/maven/pom_parser_state.h"

#include <utility>

#include "darezeva/core/module.h"
#include "darezeva/core/validation.h"
#include "darezeva/maven/pom_assembly.h"
#include "darezeva/version/version.h"

namespace darezeva::maven {

// Turns the fields gathered by a finished read into a core::Project, and during the read supplies
// the publication of the open dependency. That publication is rebuilt when the type or classifier
// differs from the last one made, so the returned reference shows the new value after such a call.
// For the project, the coordinates are checked first, with fallbacks to the parent's, then the
// parent and any relocation are settled, and last the lists are copied or moved into the parts
// given to pomProject.
const core::Publication& PomParserState::dependencyPublication() {
  if (!lastDependencyPublication || lastDependencyPublication->type() != dependencyType ||
      lastDependencyPublication->classifier() != dependencyClassifier) {
    lastDependencyPublication =
        core::Publication::ofAttributes(dependencyType, dependencyClassifier);
  }
  return *lastDependencyPublication;
}

namespace {

using core::Validation;

// The parent module, or why there is none (a reason that is never reported).
util::Either<std::string, core::Module> parentModuleOf(const PomParserState& s) {
  // Failing here costs the project its parent but not the fallbacks: a parent with groupId and
  // version but no artifactId is dropped, yet both texts can still serve as the project's own.
  if (!s.parentGroupIdOpt) return std::unexpected(std::string("Parent organization missing"));
  auto groupId = Validation::validateCoordinate(*s.parentGroupIdOpt, "parent groupId");
  if (!groupId) return std::unexpected(std::move(groupId).error());
  if (!s.parentArtifactIdOpt) return std::unexpected(std::string("Parent artifactId missing"));
  auto artifactId = Validation::validateCoordinate(*s.parentArtifactIdOpt, "parent artifactId");
  if (!artifactId) return std::unexpected(std::move(artifactId).error());
  return core::Module::apply(core::Organization(std::move(*groupId)),
                             core::ModuleName(std::move(*artifactId)));
}

std::unexpected<std::string> failure(std::string_view message) {
  return std::unexpected(std::string(message));
}

// A field for the project: copied from a state kept, moved from one given up.
template <class Value>
Value taken(const Value& value) {
  return value;
}
// Chosen for a non-const field. For a const one both templates fit, and the one above wins as the
// more specialized, so a kept state is never moved from.
template <class Value>
Value taken(Value& value) {
  return std::move(value);
}

}  // namespace

util::Either<std::string, core::Project> PomParserState::project() const& {
  return assembled(*this);
}

// Inside this overload *this is still a non-const lvalue, so Self is deduced as non-const and the
// lists are moved.
util::Either<std::string, core::Project> PomParserState::project() && { return assembled(*this); }

// Every error return in this body comes before the first call of taken, so a check that fails here
// leaves even a given-up state unmoved. Keep new checks above that point.
template <class Self>
util::Either<std::string, core::Project> PomParserState::assembled(Self& self) {
  // Every check reads the fields; only the project's own lists are taken at the end.
  const PomParserState& s = self;
  const std::string& groupId = s.groupId;
  const std::string& version = s.version;
  const std::optional<std::string>& parentGroupIdOpt = s.parentGroupIdOpt;
  const std::optional<std::string>& artifactIdOpt = s.artifactIdOpt;
  const std::string& parentVersion = s.parentVersion;
  const auto& relocationGroupIdOpt = s.relocationGroupIdOpt;
  const auto& relocationArtifactIdOpt = s.relocationArtifactIdOpt;
  const auto& relocationVersionOpt = s.relocationVersionOpt;
  // An empty text counts as missing: with no groupId and a parent groupId of org.acme the project
  // gets org.acme, and with both empty the pointer is null.
  const std::string* groupIdText = !groupId.empty() ? &groupId
                                   : parentGroupIdOpt && !parentGroupIdOpt->empty()
                                       ? &*parentGroupIdOpt
                                       : nullptr;
  const std::string* versionText = !version.empty()         ? &version
                                   : !parentVersion.empty() ? &parentVersion
                                                            : nullptr;
  const auto parentModule = parentModuleOf(s);

  if (groupIdText == nullptr) return failure("No organization found");
  auto validGroupId = Validation::validateCoordinate(*groupIdText, "groupId");
  if (!validGroupId) return std::unexpected(std::move(validGroupId).error());
  if (!artifactIdOpt) return failure("No artifactId found");
  auto validArtifactId = Validation::validateCoordinate(*artifactIdOpt, "artifactId");
  if (!validArtifactId) return std::unexpected(std::move(validArtifactId).error());
  if (versionText == nullptr) return failure("No version found");
  auto validVersion = Validation::validateCoordinate(*versionText, "version");
  if (!validVersion) return std::unexpected(std::move(validVersion).error());
  // A parent without any groupId is already an error value and passes this test; what it stops is
  // a groupId that is present but empty.
  if (parentModule && parentModule->organization().value().empty()) {
    return failure("Parent organization missing");
  }
  // This applies even when the project states its own version.
  if (parentModule && parentVersion.empty()) return failure("No parent version found");

  std::optional<core::Project::Parent> parent;
  // An invalid parent version drops the parent silently. It gets this far only if the project has
  // its own version, as otherwise the same text has already failed as the project's.
  if (parentModule && Validation::validateCoordinate(parentVersion, "parent version")) {
    parent.emplace(*parentModule, version::Version(parentVersion));
  }
  const core::Module module = core::Module::apply(core::Organization(std::move(*validGroupId)),
                                                  core::ModuleName(std::move(*validArtifactId)));
  version::Version projectVersion(std::move(*validVersion));

  DependencyEntries allDependencies;
  const bool relocated = relocationGroupIdOpt || relocationArtifactIdOpt || relocationVersionOpt;
  if (relocated) {
    // Any one of the three fields makes a relocation, and the others default to the project's own:
    // org.old:lib:1.0 with just a relocation groupId of org.new points to org.new:lib:1.0.
    auto relocation = relocationDependency(
        relocationGroupIdOpt.value_or(module.organization()),
        relocationArtifactIdOpt.value_or(module.name()), module.attributes(),
        relocationVersionOpt.value_or(version::VersionConstraint::fromVersion(projectVersion)));
    if (!relocation) return std::unexpected(std::move(relocation).error());
    // The relocation comes first, ahead of the declared dependencies, which are copied here in
    // both forms: five of them give six entries.
    allDependencies.reserve(s.dependencies.size() + 1);
    allDependencies.emplace_back(core::Variant::emptyConfiguration(), std::move(*relocation));
    allDependencies.insert(allDependencies.end(), s.dependencies.begin(), s.dependencies.end());
  } else {
    allDependencies = taken(self.dependencies);
  }

  // `s` and `self` are the same object, so once a field is taken it must not be read again through
  // either.
  return pomProject(PomProjectParts{
      .module = module,
      .version0 = std::move(projectVersion),
      .dependencies0 = std::move(allDependencies),
      .parent0 = std::move(parent),
      .dependencyManagement0 = taken(self.dependencyManagement),
      .properties = taken(self.properties),
      .profiles = taken(self.profiles),
      .packagingOpt = s.packagingOpt,
      .relocated = relocated,
      .info = core::Info(taken(self.description), taken(self.url), taken(self.developers),
                         s.publication, s.scmOpt, taken(self.licenses)),
  });
}

}  // namespace darezeva::maven
