// The tree POM reader's repeated parts: coordinates, dependencies, profiles, activations
// and properties.
#include <set>
#include <utility>
#include <vector>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/validation.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_assembly.h"
#include "darezeva/maven/pom_nodes.h"
#include "darezeva/util/traverse.h"
#include "platform/text.h"

namespace darezeva::maven {
namespace {

using util::Xml;

// The validated text of the child `label`, the default when that fails, or the error.
util::Either<std::string, std::string> coordinate(const Xml::Node& node, std::string_view label,
                                                  std::string_view description,
                                                  const std::string* defaultValue) {
  // Validation runs only on a text that was found, so the error is either the missing element's or
  // the validator's. A default hides both: artifactId "a/b" gives "*" when that is the default,
  // and the "contains invalid" text when there is none.
  auto text = Xml::text(node, label, description);
  if (text) text = core::Validation::validateCoordinate(*text, label);
  if (!text && defaultValue != nullptr) return *defaultValue;
  return text;
}

}  // namespace

// Serves both the project root and a profile, since the two nest their lists alike. The first
// dependency that fails makes the whole list an error.
util::Either<std::string, core::Profile::Dependencies> dependencyList(const Xml::Node& node,
                                                                      DependencySection section) {
  const bool managed = section == DependencySection::kDependencyManagement;
  Xml::NodePtr list = managed ? firstChild(node, "dependencyManagement") : nullptr;
  // This early return is needed because the next lookup falls back to the node itself when the
  // list is null. Without it, an element with no management section would have its ordinary
  // dependencies read as managed ones.
  if (managed && !list) return core::Profile::Dependencies();
  list = firstChild(list ? *list : node, "dependencies");
  if (!list) return core::Profile::Dependencies();
  const std::vector<Xml::NodePtr> elements = childrenLabelled(*list, "dependency");
  return util::Traverse::TraverseOps<Xml::NodePtr>(elements).eitherTraverse(
      [](const Xml::NodePtr& element) { return Pom::dependency(*element); });
}

// Keeps document order and repeated names, leaving it to the caller to decide which of them
// counts.
util::Either<std::string, std::vector<std::pair<std::string, std::string>>> propertyList(
    const Xml::Node& node) {
  std::vector<std::pair<std::string, std::string>> out;
  const Xml::NodePtr list = firstChild(node, "properties");
  if (!list) return out;
  for (const Xml::NodePtr& child : list->children()) {
    // Text between the elements, such as line breaks and indentation, is also a child node.
    // Pom::property answers a node that is no element with an error, so it must be skipped here.
    if (!child->isElement()) continue;
    auto pair = Pom::property(*child);
    if (!pair) return std::unexpected(std::move(pair).error());
    out.push_back(std::move(*pair));
  }
  return out;
}

util::Either<std::string, core::Module> Pom::module(
    const Xml::Node& node, const std::optional<core::Organization>& defaultOrganization,
    const std::optional<core::ModuleName>& defaultName) {
  // The organization is resolved completely before the name is looked at, so an element lacking
  // both reports the organization.
  auto organization = coordinate(node, "groupId", "Organization",
                                 defaultOrganization ? &defaultOrganization->value() : nullptr);
  if (!organization) return std::unexpected(std::move(organization).error());
  auto name = coordinate(node, "artifactId", "Name", defaultName ? &defaultName->value() : nullptr);
  if (!name) return std::unexpected(std::move(name).error());
  // Trimming comes after validation, so an error text quotes the coordinate as written, while "
  // org.a " ends up in the module as "org.a".
  return core::Module::apply(core::Organization(std::move(*organization)),
                             core::ModuleName(std::move(*name)))
      .trim();
}

version::VersionConstraint Pom::readVersionConstraint(const Xml::Node& node) {
  // The text stays in a local variable because the view passed to trim below looks into it.
  const auto text = childText(node, "version");
  return version::VersionConstraint::Lazy(
      std::string(platform::trim(text ? std::string_view(*text) : std::string_view())));
}

util::Either<std::string, std::pair<core::Configuration, core::Dependency>> Pom::dependency(
    const Xml::Node& node) {
  // No defaults are given, so a dependency without a groupId or artifactId is an error and takes
  // nothing from the enclosing project.
  auto depModule = module(node, std::nullopt, std::nullopt);
  if (!depModule) return std::unexpected(std::move(depModule).error());
  const version::VersionConstraint constraint = readVersionConstraint(node);
  // Missing values stay empty here; no usual Maven scope or type is filled in, so whoever uses the
  // dependency has to handle the empty text.
  core::Configuration scope(childText(node, "scope").value_or(std::string()));
  core::Type type(childText(node, "type").value_or(std::string()));
  core::Classifier classifier(childText(node, "classifier").value_or(std::string()));

  core::ExclusionSet exclusions;
  if (const Xml::NodePtr list = firstChild(node, "exclusions")) {
    // Only the name has a default. An exclusion with just the groupId "org.a" becomes org.a with
    // name "*", while one with just an artifactId fails the whole dependency.
    const core::ModuleName anyName("*");
    for (const Xml::NodePtr& exclusion : childrenLabelled(*list, "exclusion")) {
      auto excluded = module(*exclusion, std::nullopt, anyName);
      if (!excluded) return std::unexpected(std::move(excluded).error());
      exclusions.emplace(excluded->organization(), excluded->name());
    }
  }
  // Checked only now so that errors of the module and the exclusions come first. The constraint
  // was built without failing, so a version such as "1/2" is first refused here.
  if (auto valid = core::Validation::validateCoordinate(constraint.asString(), "version"); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  // An absent element compares unequal to the text and gives false, as does " true", because the
  // text is not trimmed.
  const bool optional = childText(node, "optional") == "true";
  return std::pair{
      std::move(scope),
      core::Dependency::apply(*depModule, constraint, core::VariantSelector::emptyConfiguration(),
                              exclusions, core::Attributes(std::move(type), std::move(classifier)),
                              optional, /*transitive=*/true)};
}

// Reads the profile in a fixed order: dependencies, dependency management, properties. The first
// error ends the read, so moving a step changes which message a faulty profile gives. The id and
// the activation cannot fail.
util::Either<std::string, core::Profile> Pom::profile(const Xml::Node& node) {
  std::string id = childText(node, "id").value_or(std::string());
  std::pair<std::optional<bool>, core::Activation> activation{std::nullopt,
                                                              core::Activation::empty()};
  if (const Xml::NodePtr element = firstChild(node, "activation")) {
    activation = profileActivation(*element);
  }
  auto dependencies = dependencyList(node, DependencySection::kDependencies);
  if (!dependencies) return std::unexpected(std::move(dependencies).error());
  auto dependencyManagement = dependencyList(node, DependencySection::kDependencyManagement);
  if (!dependencyManagement) return std::unexpected(std::move(dependencyManagement).error());
  auto pairs = propertyList(node);
  if (!pairs) return std::unexpected(std::move(pairs).error());
  core::Profile::Properties properties;
  // Assigning over an existing key lets the later property win: "a" set to 1 and then to 2 ends as
  // 2. A plain insert would keep the 1.
  for (auto& [name, value] : *pairs) properties.insert_or_assign(std::move(name), std::move(value));
  return core::Profile(std::move(id), activation.first, std::move(activation.second),
                       std::move(*dependencies), std::move(*dependencyManagement),
                       std::move(properties));
}

std::pair<std::optional<bool>, core::Activation> Pom::profileActivation(const Xml::Node& node) {
  const auto flagText = childText(node, "activeByDefault");
  // A missing element and a text other than the two exact words both give no flag.
  const std::optional<bool> flag = flagText ? activeByDefaultOf(*flagText) : std::nullopt;

  std::vector<core::Activation::PropertyCondition> conditions;
  for (const Xml::NodePtr& property : childrenLabelled(node, "property")) {
    if (auto name = childText(*property, "name")) {
      // The value stays optional, so a condition that names only the property remains distinct
      // from one that also gives a value.
      conditions.emplace_back(std::move(*name), childText(*property, "value"));
    }
  }

  core::Activation::Os os = core::Activation::Os::empty();
  if (const Xml::NodePtr element = firstChild(node, "os")) {
    // The activation type takes a set of families, but childText yields a single text, so the set
    // holds one entry or none.
    std::set<std::string> families;
    if (auto family = childText(*element, "family")) families.insert(std::move(*family));
    os = core::Activation::Os(childText(*element, "arch"), std::move(families),
                              childText(*element, "name"), childText(*element, "version"));
  }

  // A JDK text that no reader understands gives the same absent condition as a missing element, so
  // the activation alone does not show that a text was there.
  const auto jdkText = childText(node, "jdk");
  return {flag, core::Activation(std::move(conditions), std::move(os),
                                 jdkText ? jdkConditionOf(*jdkText) : std::nullopt)};
}

util::Either<std::string, std::pair<std::string, std::string>> Pom::property(
    const Xml::Node& node) {
  if (!node.isElement()) return std::unexpected("Can't parse property " + node.toString());
  // The element's own name is the key and its whole text content the value: an element
  // "lib.version" holding " 1.0 " gives the pair of "lib.version" and "1.0". An empty element
  // gives an empty value, not an error.
  return std::pair{node.label(), std::string(platform::trim(node.textContent()))};
}

}  // namespace darezeva::maven
