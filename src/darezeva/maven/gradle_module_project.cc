// The conversion of a decoded Gradle module document into a project.
#include <stdexcept>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/project.h"
#include "darezeva/core/variant_matcher.h"
#include "darezeva/maven/gradle_module.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {
namespace {

using core::Configuration;
using core::Dependency;
using core::Project;
using version::VersionConstraint;
using VersionTexts = tsl::ordered_map<std::string, std::string>;

// Renders the entries for error messages in document order, for example "Map(requires -> 1.0,
// reject -> 1.1)". An empty map prints as "Map()".
std::string printMap(const VersionTexts& rest) {
  std::string out = "Map(";
  bool first = true;
  for (const auto& [key, value] : rest) {
    if (!first) out += ", ";
    first = false;
    out += key + " -> " + value;
  }
  return out + ")";
}

// Reduces the single-text entries to one main constraint, from "requires" or "strictly", plus an
// optional preferred one, then merges the two. With requires 1.0 and prefers 1.2, main comes from
// 1.0, preferred from 1.2, and the result is their merge. Entries whose value is a list are
// filtered out by version() and play no part here.
VersionConstraint constraintOf(const GradleModule::ModuleDependency& dependency,
                               const GradleModule::Component& component) {
  VersionTexts texts = dependency.version();
  // A strict version overrides the weaker entries. Dropping them first lets strictly 1.5 with
  // requires 1.0 pass the one-entry test below instead of being refused.
  if (texts.contains("strictly")) {
    texts.erase("requires");
    texts.erase("reject");
  }
  // This also applies without "strictly". "requires" with "reject" but no "prefers" keeps both
  // entries and is refused below.
  if (texts.contains("prefers")) texts.erase("reject");
  std::optional<VersionConstraint> preferred;
  if (const auto prefers = texts.find("prefers"); prefers != texts.end()) {
    VersionConstraint::Lazy lazy(prefers->second);
    // A text that parses to no preferred version leaves `preferred` unset. Its "prefers" entry
    // then stays in `rest`, which matches no accepted shape and raises the error below.
    if (lazy.preferred().has_value()) preferred = lazy;
  }
  // A lone "prefers" needs no main constraint and no merge.
  if (preferred.has_value() && texts.size() == 1) return *preferred;
  VersionTexts rest = texts;
  if (preferred.has_value()) rest.erase("prefers");
  std::optional<VersionConstraint> main;
  // Reached only when there were no texts at all, since a lone usable "prefers" has already
  // returned.
  if (rest.empty()) {
    main = VersionConstraint::empty();
  } else if (rest.size() == 1 &&
             (rest.begin()->first == "requires" || rest.begin()->first == "strictly")) {
    main = VersionConstraint::Lazy(rest.begin()->second);
  } else {
    throw std::runtime_error("Unrecognized dependency version shape for " + dependency.group + ":" +
                             dependency.module + " in " + component.group + ":" + component.module +
                             ":" + component.version + ": " + printMap(rest));
  }
  if (!preferred.has_value()) return *main;
  // Merging can find the two constraints incompatible. The message then prints only the main
  // entry, because "prefers" was removed from `rest`.
  std::optional<VersionConstraint> merged = VersionConstraint::merge({*main, *preferred});
  if (!merged.has_value())
    throw std::runtime_error("Invalid version specification: " + printMap(rest));
  return *merged;
}

// Shared by dependencies and dependency constraints, so both follow the same version rules and
// raise the same errors. `component` serves only to name the owner in those errors.
Dependency dependencyOf(const GradleModule::ModuleDependency& dependency,
                        const GradleModule::Component& component) {
  const core::Module module = core::Module::apply(core::Organization(dependency.group),
                                                  core::ModuleName(dependency.module));
  const VersionConstraint constraint = constraintOf(dependency, component);
  core::VariantSelector::Matchers matchers;
  for (const auto& [name, value] : dependency.attributes)
    matchers.push_back(core::VariantMatcher::fromString(name, value.value));
  const Dependency made = Dependency::apply(
      module, constraint, core::VariantSelector::AttributesBased(std::move(matchers)),
      core::MinimizedExclusions::empty(), core::Publication::empty(), false, true);
  // An absent flag and an explicit false give the same dependency.
  return dependency.endorseStrictVersions.value_or(false) ? made.withEndorseStrictVersions(true)
                                                          : made;
}

// Tells whether a variant offers the component itself. No listed capabilities means yes; otherwise
// one must match group and name, and an empty capability version matches any version. For
// org:lib:1.0, a variant listing only org:lib-fixtures:1.0 is refused.
bool provides(const GradleModule::Variant& variant, const GradleModule::Component& component) {
  if (variant.capabilities.empty()) return true;
  for (const GradleModule::Capability& capability : variant.capabilities)
    if (capability.group == component.group && capability.name == component.module &&
        (capability.version.empty() || capability.version == component.version))
      return true;
  return false;
}

}  // namespace

const core::Project::Configurations& GradleModule::configurations() {
  // A function-local static is built once, even under concurrent first calls, so the returned
  // reference remains usable after the call.
  static const Project::Configurations kConfigurations{
      {Configuration("compile"), {}},
      {Configuration("runtime"), {Configuration("compile")}},
      {Configuration("test"), {Configuration("runtime")}}};
  return kConfigurations;
}

core::Project GradleModule::project(const std::optional<Component>& expected) const {
  // Error texts, the capability test and the project's own coordinates all use this one component,
  // so an expected component replaces the document's everywhere.
  const Component& effective = expected.has_value() ? *expected : component;
  Project::DependencyEntries dependencies;
  for (const Variant& variant : variants) {
    // Each relocated variant gets a dependency on the module that holds its contents, at the
    // version given there. This pass comes first, so these entries precede the ordinary
    // dependencies.
    if (!variant.availableAt.has_value()) continue;
    const AvailableAt& at = *variant.availableAt;
    dependencies.emplace_back(
        core::Variant::Attributes(variant.name),
        Dependency::apply(
            core::Module::apply(core::Organization(at.group), core::ModuleName(at.module)),
            VersionConstraint::fromVersion(version::Version(at.version)),
            core::VariantSelector::AttributesBased::empty(), core::MinimizedExclusions::empty(),
            core::Publication::empty(), false, true));
  }
  // Covers every variant, including those that `provides` rejects below; that test limits only the
  // attributes.
  for (const Variant& variant : variants)
    for (const ModuleDependency& dependency : variant.dependencies)
      dependencies.emplace_back(core::Variant::Attributes(variant.name),
                                dependencyOf(dependency, effective));
  Project::DependencyEntries constraints;
  for (const Variant& variant : variants)
    for (const ModuleDependency& constraint : variant.dependencyConstraints)
      constraints.emplace_back(core::Variant::Attributes(variant.name),
                               dependencyOf(constraint, effective));
  const core::Module module =
      core::Module::apply(core::Organization(effective.group), core::ModuleName(effective.module));

  Project::Variants variantAttributes;
  Project::VariantPublications publications;
  // Stays true only if there is at least one variant and every one has "available-at". A single
  // variant with local contents makes it false, and an empty list starts as false.
  bool relocated = !variants.empty();
  for (const Variant& variant : variants) {
    const core::Variant::Attributes key(variant.name);
    relocated = relocated && variant.availableAt.has_value();
    if (provides(variant, effective)) {
      // A copy, because attributesMap() returns the variant's shared cached map and the
      // "$relocated" marker must not get into it.
      Project::VariantAttributes attributes = variant.attributesMap();
      if (variant.availableAt.has_value()) attributes.insert_or_assign("$relocated", "true");
      variantAttributes.insert_or_assign(key, std::move(attributes));
    }
    std::vector<core::VariantPublication> files;
    for (const ModuleFile& file : variant.files) files.emplace_back(file.name, file.url);
    // Stored even when the list is empty, so a later lookup finds the variant and yields no files.
    // For a repeated variant name the later list replaces the earlier one.
    publications.insert_or_assign(core::Variant(key), std::move(files));
  }
  return Project::apply(module, version::Version(effective.version), std::move(dependencies),
                        configurations(), std::nullopt, std::move(constraints), {}, {},
                        std::nullopt, std::nullopt, std::nullopt, relocated, std::nullopt, {},
                        core::Info::empty(), core::Overrides::empty(), {}, {})
      .withVariants(std::move(variantAttributes))
      .withVariantPublications(std::move(publications));
}

}  // namespace darezeva::maven
