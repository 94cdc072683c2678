// The final dependencies of a dependency: what its cached project brings in for the
// configuration or attributes it asks for, and the memo that keeps them per state.
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_rep.h"

namespace darezeva::core {
namespace {

using ConfigurationSet = Resolution::ConfigurationSet;

// What a request covers: the configurations it includes, or the variant selected.
using Covered = std::variant<ConfigurationSet, Variant::Attributes>;

// Whether the entry (v, e) survives for a request covering `covered`, and how e then reads.
std::optional<Dependency> perEntry(const Variant& declared, Dependency e,
                                   const Dependency& requester, const Covered& covered,
                                   const std::optional<Configuration>& requested,
                                   const std::optional<std::set<Configuration>>& allowed,
                                   const Configuration& defaultConfiguration) {
  if (requester.optional() && !e.optional()) e = e.withOptional(true);
  const Variant v =
      declared.isEmpty() ? Variant(Variant::Configuration(Configuration::compile())) : declared;
  const auto* byConfiguration = v.getIf<Variant::Configuration>();
  if (e.variantSelector().isEmpty() && requested && allowed) {
    if (byConfiguration == nullptr || !allowed->contains(byConfiguration->configuration())) {
      return std::nullopt;
    }
    const bool runtimeLike =
        *requested == Configuration::test() || *requested == Configuration::runtime();
    return e.withVariantSelector(VariantSelector::ConfigurationBased(
        runtimeLike ? Configuration::runtime() : defaultConfiguration));
  }
  if (const auto* configurations = std::get_if<ConfigurationSet>(&covered)) {
    if (byConfiguration != nullptr && configurations->contains(byConfiguration->configuration())) {
      return e;
    }
    return std::nullopt;
  }
  const auto* byAttributes = v.getIf<Variant::Attributes>();
  if (byAttributes != nullptr && *byAttributes == std::get<Variant::Attributes>(covered)) return e;
  return std::nullopt;
}

}  // namespace

Resolution::DependencyEntries Resolution::withExclusions0(const DependencyEntries& entries,
                                                          const ExclusionSet& excluded) {
  const MinimizedExclusions minimized = MinimizedExclusions::apply(excluded);
  DependencyEntries out;
  out.reserve(entries.size());
  for (const auto& [variant, dependency] : entries) {
    const Module& module = dependency.module();
    if (!minimized.apply(module.organization(), module.name())) continue;
    const MinimizedExclusions joined = dependency.minimizedExclusions().join(minimized);
    if (joined == dependency.minimizedExclusions()) {
      out.emplace_back(variant, dependency);
    } else {
      out.emplace_back(variant, dependency.withMinimizedExclusions(joined));
    }
  }
  return out;
}

Resolution::ComputedDependencies Resolution::finalDependencies(
    const Dependency& dependency, const Project& project, const Configuration& defaultConfiguration,
    const VariantSelector::AttributesBased& defaultVariantAttributes, const ProjectLookup& lookup,
    bool keepProvidedDependencies, bool forceDepMgmtVersions, bool enableDependencyOverrides) {
  PropertyList properties;
  for (const Project& parent : parents(project, lookup)) {
    properties.insert(properties.end(), parent.properties().begin(), parent.properties().end());
  }
  properties.insert(properties.end(), project.properties().begin(), project.properties().end());
  const Project p1 = withFinalProperties(project.withProperties(std::move(properties)));

  std::optional<ConfigurationSet> available;
  if (p1.variants().empty()) {
    available.emplace();
    for (const auto& [configuration, extended] : p1.configurations()) {
      available->insert(configuration);
    }
  }
  const SelectorChoice selection =
      finalSelector(dependency, available, defaultConfiguration, defaultVariantAttributes);
  if (!selection) return std::unexpected(selection.error());

  Project p2 = p1;
  const auto* byAttributes = selection->getIf<VariantSelector::AttributesBased>();
  if (byAttributes != nullptr) {
    // Attribute requests hand their attributes to the entries that ask for none.
    DependencyEntries rewritten;
    rewritten.reserve(p1.dependencies0().size());
    for (const auto& [variant, entry] : p1.dependencies0()) {
      const auto* entrySelector = entry.variantSelector().getIf<VariantSelector::AttributesBased>();
      if (variant.getIf<Variant::Attributes>() != nullptr && entrySelector != nullptr &&
          entrySelector->isEmpty()) {
        rewritten.emplace_back(variant, entry.withVariantSelector(*byAttributes));
      } else {
        rewritten.emplace_back(variant, entry);
      }
    }
    p2 = p1.withDependencies0(std::move(rewritten));
  }
  const PropertyMap propertiesMap = propertyMap(p2.properties());

  Covered covered;
  std::optional<Configuration> requested;
  std::optional<std::set<Configuration>> allowed;
  if (byAttributes != nullptr) {
    auto chosen = p2.variantFor(*byAttributes);
    if (!chosen) return std::unexpected(chosen.error());
    covered = std::move(*chosen);
  } else {
    requested = selection->getIf<VariantSelector::ConfigurationBased>()->configuration();
    covered = parentConfigurations(*requested, p2.configurations());
    const auto& all = p2.allConfigurations();
    if (const auto found = all.find(*requested); found != all.end()) {
      allowed = found->second;
      if (keepProvidedDependencies) allowed->insert(Configuration::provided());
    }
  }

  const VariantFilter keepVariant = [&](const Variant& variant) {
    if (!requested) return false;
    const auto* byConfiguration = variant.getIf<Variant::Configuration>();
    if (byConfiguration == nullptr) return false;
    return allowed ? allowed->contains(byConfiguration->configuration())
                   : byConfiguration->configuration() == *requested;
  };
  const DependencyEntries managed = depsWithDependencyManagement0(
      p2.dependencies0(), propertiesMap,
      enableDependencyOverrides ? std::optional(dependency.overridesMap()) : std::nullopt,
      p2.overrides(), forceDepMgmtVersions, keepVariant);
  const DependencyEntries entries =
      withExclusions0(managed, dependency.minimizedExclusions().toSet());

  Dependencies out;
  for (const auto& [variant, entry] : entries) {
    if (auto kept = perEntry(variant, entry, dependency, covered, requested, allowed,
                             defaultConfiguration)) {
      out.push_back(std::move(*kept));
    }
  }
  return out;
}

Resolution::FinalDependenciesResult Resolution::finalDependencies0(
    const Dependency& dependency) const {
  static const FinalDependencies kNone = std::make_shared<const Dependencies>();
  if (!dependency.transitive()) return kNone;
  if (const FinalDependencies* carried = finalDependenciesCache().find(dependency)) {
    return *carried;
  }
  if (auto memoised = rep_->memo.get(dependency)) return std::move(*memoised);
  const ProjectEntry* cached = projectCache0().find(dependency.moduleVersionConstraint());
  // Not memoised: once the project is cached, the same call computes the real list.
  if (cached == nullptr) return kNone;

  resolution_internal::finalDependenciesComputations.add();
  ComputedDependencies computed = finalDependencies(
      dependency, cached->second, defaultConfiguration(), defaultVariantAttributes(),
      projectCacheLookup(), keepProvidedDependencies(), forceDepMgmtVersions(),
      enableDependencyOverrides());
  if (!computed) return std::unexpected(computed.error());
  OverridesPruner* const pruner = rep_->fields.pruner.get();
  const bool prune = pruner != nullptr && pruner->active();
  Dependencies kept;
  kept.reserve(computed->size());
  for (Dependency& found : *computed) {
    const bool accepted = filter() ? (*filter())(found) : !found.optional();
    if (!accepted) continue;
    Dependency child = mapDependencies() ? (*mapDependencies())(found) : std::move(found);
    if (prune) {
      // The pruning of everything above relies on this edge being known: the entries of
      // the projects show most, a mapping or a redirect may add others.
      pruner->addEdge(dependency.module(), child.module());
      const Overrides handed = pruner->prune(child.module(), child.overridesMap());
      if (!handed.isSameInstance(child.overridesMap())) child = child.withOverridesMap(handed);
    }
    kept.push_back(std::move(child));
  }
  auto list = std::make_shared<const Dependencies>(std::move(kept));
  rep_->memo.put(dependency, list);
  return list;
}

}  // namespace darezeva::core
