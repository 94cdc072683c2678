/*
 * Builds core values out of what the POM readers have already extracted, without touching any XML.
 * One function assembles the whole project, others shape dependencies for it, and the rest turn
 * activation texts into optional values. The functions share no state and can be called in any
 * order. Only the relocation reports an error; an activation text that cannot be read simply gives
 * an absent value.
 */
#include "darezeva/maven/pom_assembly.h"

#include <utility>
#include <vector>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/validation.h"
#include "darezeva/core/variant.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/version/version_parse.h"

namespace darezeva::maven {

// The arguments are matched by position, and the two dependency lists have the same type, as do
// several of the empty fields, so the compiler would not notice a swap. Check the order against
// Project::apply when changing it.
core::Project pomProject(PomProjectParts parts) {
  return core::Project::apply(
      std::move(parts.module), std::move(parts.version0), std::move(parts.dependencies0), {},
      std::move(parts.parent0), std::move(parts.dependencyManagement0), std::move(parts.properties),
      std::move(parts.profiles), std::nullopt, std::nullopt, std::move(parts.packagingOpt),
      parts.relocated, std::nullopt, {}, std::move(parts.info), core::Overrides::empty(), {}, {});
}

util::Either<std::string, core::Dependency> relocationDependency(
    const core::Organization& organization, const core::ModuleName& name,
    const core::ModuleAttributes& attributes, const version::VersionConstraint& constraint) {
  // Runs before Module::apply so that a bad coordinate becomes an error text. The first failing
  // value wins: with organization "a/b" and version "1/2", only the groupId is reported.
  for (const auto& [value, label] :
       {std::pair{std::string_view(organization.value()), std::string_view("relocation groupId")},
        std::pair{std::string_view(name.value()), std::string_view("relocation artifactId")},
        std::pair{std::string_view(constraint.asString()),
                  std::string_view("relocation version")}}) {
    if (auto valid = core::Validation::validateCoordinate(value, label); !valid) {
      return std::unexpected(std::move(valid).error());
    }
  }
  return core::Dependency::apply(core::Module::apply(organization, name, attributes), constraint,
                                 core::VariantSelector::emptyConfiguration(), core::ExclusionSet(),
                                 core::Attributes::empty(), /*optional=*/false,
                                 /*transitive=*/true);
}

// Gives one entry for each input pair, with repeated dependencies kept.
core::Project::DependencyEntries configurationVariants(
    const core::Profile::Dependencies& dependencies) {
  core::Project::DependencyEntries out;
  out.reserve(dependencies.size());
  for (const auto& [configuration, dependency] : dependencies) {
    out.emplace_back(core::Variant::Configuration(configuration), dependency);
  }
  return out;
}

std::optional<bool> activeByDefaultOf(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  // Absent is not the same as false: "TRUE" or " true" ends here, as if the profile had given no
  // flag.
  return std::nullopt;
}

std::optional<core::Activation::Jdk> jdkConditionOf(std::string_view text) {
  using version::VersionParse;
  // The order decides the form of the result. A text such as "[1.7,1.8)" is taken as one interval
  // and never reaches the later readers.
  if (auto interval = VersionParse::versionInterval(text)) return core::Activation::Jdk(*interval);
  if (auto interval = VersionParse::multiVersionInterval(text)) {
    return core::Activation::Jdk(*interval);
  }
  // A single version is stored as a list of one, the other form a JDK condition can take beside an
  // interval.
  if (auto version = VersionParse::version(text)) {
    return core::Activation::Jdk(std::vector<version::Version>{*version});
  }
  return std::nullopt;
}

}  // namespace darezeva::maven
