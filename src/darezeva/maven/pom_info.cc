// The tree POM reader's last step: the descriptive information, the relocation and the
// project.
#include <utility>
#include <vector>

#include "darezeva/core/info.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_assembly.h"
#include "darezeva/maven/pom_nodes.h"

namespace darezeva::maven {
namespace {

using util::Xml;

// The whole text content of the root's first `label` child; empty without one.
std::string textContentOf(const Xml::Node& root, std::string_view label) {
  const Xml::NodePtr child = firstChild(root, label);
  return child ? child->textContent() : std::string();
}

// A license counts only when it has a name; one without a URL is kept with the URL absent. A
// missing "licenses" element gives an empty list, not an error.
std::vector<core::Info::NameAndUrl> licensesOf(const Xml::Node& root) {
  std::vector<core::Info::NameAndUrl> out;
  const Xml::NodePtr list = firstChild(root, "licenses");
  if (!list) return out;
  for (const Xml::NodePtr& license : childrenLabelled(*list, "license")) {
    auto name = childText(*license, "name");
    if (name) out.emplace_back(std::move(*name), childText(*license, "url"));
  }
  return out;
}

// Stricter than licensesOf: a developer is listed only when id, name and url are all present. One
// with just an id and a name is skipped without an error.
std::vector<core::Info::Developer> developersOf(const Xml::Node& root) {
  std::vector<core::Info::Developer> out;
  const Xml::NodePtr list = firstChild(root, "developers");
  if (!list) return out;
  for (const Xml::NodePtr& developer : childrenLabelled(*list, "developer")) {
    auto id = childText(*developer, "id");
    auto name = childText(*developer, "name");
    auto url = childText(*developer, "url");
    if (id && name && url) out.emplace_back(std::move(*id), std::move(*name), std::move(*url));
  }
  return out;
}

// One of the three texts is enough to make an Scm. An "scm" element with none of them gives the
// same result as no element at all.
std::optional<core::Info::Scm> scmOf(const Xml::Node& root) {
  const Xml::NodePtr scm = firstChild(root, "scm");
  if (!scm) return std::nullopt;
  auto url = childText(*scm, "url");
  auto connection = childText(*scm, "connection");
  auto developerConnection = childText(*scm, "developerConnection");
  if (!url && !connection && !developerConnection) return std::nullopt;
  return core::Info::Scm(std::move(url), std::move(connection), std::move(developerConnection));
}

}  // namespace

// Joins values the caller has already worked out with what is still to be read from `root`: the
// relocation, the packaging and the descriptive fields. An error from relocationDependency ends
// the assembly and is handed on unchanged.
util::Either<std::string, core::Project> Pom::assembleProject(
    const Xml::Node& root, const core::Module& module, const core::Organization& effectiveGroupId,
    const version::Version& effectiveVersion, const core::Profile::Dependencies& dependencies,
    const std::optional<core::Module>& parentModule,
    const std::optional<version::Version>& parentVersion,
    const core::Profile::Dependencies& dependencyManagement,
    const core::Project::Properties& properties, const core::Project::Profiles& profiles) {
  // The effective group id replaces the module's own organization. The relocation below falls back
  // on this module, so it has to be built first.
  const core::Module finalModule =
      core::Module::apply(effectiveGroupId, module.name(), module.attributes());

  // A relocation's dependency goes in ahead of the ordinary ones, hence the separate list that the
  // others are appended to.
  core::Project::DependencyEntries allDependencies;
  const Xml::NodePtr management = firstChild(root, "distributionManagement");
  const Xml::NodePtr relocation = management ? firstChild(*management, "relocation") : nullptr;
  // Each coordinate the relocation leaves out comes from the project itself. In org.x:a at 1.0, a
  // relocation with only the artifactId "b" becomes a dependency on org.x:b at 1.0.
  if (relocation) {
    const auto groupId = childText(*relocation, "groupId");
    const auto artifactId = childText(*relocation, "artifactId");
    const auto version = childText(*relocation, "version");
    auto dependency = relocationDependency(
        groupId ? core::Organization(*groupId) : finalModule.organization(),
        artifactId ? core::ModuleName(*artifactId) : finalModule.name(), finalModule.attributes(),
        version::VersionConstraint::fromVersion(version ? version::Version(*version)
                                                        : effectiveVersion));
    if (!dependency) return std::unexpected(std::move(dependency).error());
    allDependencies.emplace_back(core::Variant::emptyConfiguration(), std::move(*dependency));
  }
  core::Project::DependencyEntries variants = configurationVariants(dependencies);
  allDependencies.insert(allDependencies.end(), std::make_move_iterator(variants.begin()),
                         std::make_move_iterator(variants.end()));

  // The parent exists only when its module is known. A module without a version gets the empty
  // version, and a version without a module is ignored.
  std::optional<core::Project::Parent> parent;
  if (parentModule) {
    parent.emplace(*parentModule, parentVersion.value_or(version::Version("")));
  }
  // `relocated` follows the presence of the element, not which coordinates it names. Missing
  // description and url become empty strings, whereas a missing packaging or scm stays absent.
  return pomProject(PomProjectParts{
      .module = finalModule,
      .version0 = effectiveVersion,
      .dependencies0 = std::move(allDependencies),
      .parent0 = std::move(parent),
      .dependencyManagement0 = configurationVariants(dependencyManagement),
      .properties = properties,
      .profiles = profiles,
      .packagingOpt = packagingOpt(root),
      .relocated = relocation != nullptr,
      .info = core::Info::apply(textContentOf(root, "description"), textContentOf(root, "url"),
                                licensesOf(root), developersOf(root), std::nullopt, scmOf(root)),
  });
}

// No default packaging is filled in here, so the receiver can tell an absent element from a stated
// one.
std::optional<core::Type> Pom::packagingOpt(const Xml::Node& root) {
  auto text = childText(root, "packaging");
  if (!text) return std::nullopt;
  return core::Type(std::move(*text));
}

}  // namespace darezeva::maven
