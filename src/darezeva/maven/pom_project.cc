// The tree POM reader: a POM's root element to its project.
#include <utility>

#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_nodes.h"
#include "darezeva/util/traverse.h"

namespace darezeva::maven {
namespace {

using util::Xml;

std::unexpected<std::string> failure(std::string_view message) {
  return std::unexpected(std::string(message));
}

}  // namespace

util::Either<std::string, core::Project> Pom::project(const Xml::Node& root) {
  // The group falls back to an empty organization instead of an error at this point; the emptiness
  // test below then decides whether the parent's group is used.
  auto projectModule = module(root, core::Organization(""), std::nullopt);
  if (!projectModule) return std::unexpected(std::move(projectModule).error());

  const Xml::NodePtr parent = firstChild(root, "parent");
  std::optional<core::Module> parentModule;
  std::optional<version::Version> parentVersion;
  if (parent) {
    // parentModule and parentVersion are filled together, so whenever parent is non-null both hold
    // a value. The dereferences in the parent checks further down rely on this.
    auto read = module(*parent, std::nullopt, std::nullopt);
    if (!read) return std::unexpected(std::move(read).error());
    parentModule = std::move(*read);
    parentVersion = readVersion(*parent);
  }

  auto dependencies = dependencyList(root, DependencySection::kDependencies);
  if (!dependencies) return std::unexpected(std::move(dependencies).error());
  auto dependencyManagement = dependencyList(root, DependencySection::kDependencyManagement);
  if (!dependencyManagement) return std::unexpected(std::move(dependencyManagement).error());

  // groupId points into projectModule or parentModule, so neither may be moved from or reassigned
  // before assembleProject has read it.
  const core::Organization* groupId = nullptr;
  if (!projectModule->organization().value().empty()) {
    groupId = &projectModule->organization();
  } else if (parentModule && !parentModule->organization().value().empty()) {
    groupId = &parentModule->organization();
  }
  if (groupId == nullptr) return failure("No organization found");

  // The project's own version wins. With none, a parent at 1.2 makes the project 1.2, and without
  // a usable parent version the read fails.
  version::Version version0 = readVersion(root);
  if (version0.repr().empty()) {
    if (!parentVersion || parentVersion->repr().empty()) return failure("No version found");
    version0 = *parentVersion;
  }
  // A parent must be complete even when the project gives its own group and version. These checks
  // come last, so a POM with no version in either place reports "No version found" and not the
  // parent message.
  if (parent && parentVersion->repr().empty()) return failure("Parent version missing");
  if (parent && parentModule->organization().value().empty()) {
    return failure("Parent organization missing");
  }

  auto properties = propertyList(root);
  if (!properties) return std::unexpected(std::move(properties).error());

  // Without a profiles element the list stays empty and the traversal has nothing to read.
  // Otherwise a profile that can't be read fails the whole project.
  std::vector<Xml::NodePtr> profileElements;
  if (const Xml::NodePtr list = firstChild(root, "profiles")) {
    profileElements = childrenLabelled(*list, "profile");
  }
  auto profiles =
      util::Traverse::TraverseOps<Xml::NodePtr>(profileElements)
          .eitherTraverse([](const Xml::NodePtr& element) { return profile(*element); });
  if (!profiles) return std::unexpected(std::move(profiles).error());

  return assembleProject(root, *projectModule, *groupId, version0, *dependencies, parentModule,
                         parentVersion, *dependencyManagement, *properties, *profiles);
}

}  // namespace darezeva::maven
