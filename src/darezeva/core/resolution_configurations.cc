// Configuration mapping and variant selection: what a dependency's configuration or
// attributes ask of the project it reaches.
#include <algorithm>
#include <utility>

#include "darezeva/core/parse.h"
#include "darezeva/core/resolution.h"

namespace darezeva::core {
namespace {

// Splits the configuration into a main and a fallback name and returns the first of the two that
// is available, main before fallback. When it does not split, or neither name is available, it
// comes back exactly as given, so callers must be ready for a result that `available` does not
// contain.
template <class Available>
Configuration actualIn(const Configuration& configuration, const Available& available) {
  const auto split = Parse::withFallbackConfig(configuration);
  if (!split) return configuration;
  const auto& [main, fallback] = *split;
  if (available.contains(main)) return main;
  if (available.contains(fallback)) return fallback;
  return configuration;
}

// The default configuration in place of the empty one, mapped through its fallback form.
Configuration actualConfig(const Configuration& configuration,
                           const Resolution::ConfigurationSet& available,
                           const Configuration& defaultConfiguration) {
  // The default is put in before the mapping, since it may itself have a main and a fallback part.
  const Configuration& asked = configuration.value().empty() ? defaultConfiguration : configuration;
  return Resolution::actualConfiguration(asked, available);
}

}  // namespace

Configuration Resolution::actualConfiguration(const Configuration& configuration,
                                              const ConfigurationSet& available) {
  return actualIn(configuration, available);
}

// Availability is decided by the keys of the map; what each configuration extends plays no part
// here.
Configuration Resolution::actualConfiguration(const Configuration& configuration,
                                              const Project::Configurations& configurations) {
  return actualIn(configuration, configurations);
}

// An engaged `available`, even an empty set, makes the result a configuration selector; without
// one the result is an attributes selector. A selector of the other kind is translated, and the
// only failure is a configuration without equivalent attributes when `available` is absent.
Resolution::SelectorChoice Resolution::finalSelector(
    const Dependency& dependency, const std::optional<ConfigurationSet>& available,
    const Configuration& defaultConfiguration,
    const VariantSelector::AttributesBased& defaultVariantAttributes) {
  const VariantSelector& selector = dependency.variantSelector();
  if (const auto* byConfiguration = selector.getIf<VariantSelector::ConfigurationBased>()) {
    const Configuration& asked = byConfiguration->configuration();
    if (available) {
      Configuration actual = actualConfig(asked, *available, defaultConfiguration);
      if (actual == asked) return selector;
      return VariantSelector(VariantSelector::ConfigurationBased(std::move(actual)));
    }
    const Configuration& tried = asked.value().empty() ? defaultConfiguration : asked;
    const auto equivalent =
        VariantSelector::ConfigurationBased(tried).equivalentAttributesSelector();
    if (!equivalent) {
      // The error carries `tried`, so an empty configuration is reported under the default's name.
      return std::unexpected(error::VariantError::CannotFindEquivalentVariants(
          dependency.module().repr(), dependency.versionConstraint(), tried.value()));
    }
    return VariantSelector(defaultVariantAttributes + *equivalent);
  }
  const auto& byAttributes = *selector.getIf<VariantSelector::AttributesBased>();
  if (available) {
    // The equivalent configuration is taken without checking it against `available`; only the
    // default used in its absence is mapped.
    if (auto equivalent = byAttributes.equivalentConfiguration()) {
      return VariantSelector(VariantSelector::ConfigurationBased(std::move(*equivalent)));
    }
    return VariantSelector(VariantSelector::ConfigurationBased(
        actualConfig(Configuration::empty(), *available, defaultConfiguration)));
  }
  return VariantSelector(defaultVariantAttributes + byAttributes);
}

Dependency Resolution::fallbackConfigIfNecessary(
    const Dependency& dependency, const std::optional<ConfigurationSet>& available,
    const Configuration& defaultConfiguration,
    const VariantSelector::AttributesBased& defaultVariantAttributes) {
  const SelectorChoice choice =
      finalSelector(dependency, available, defaultConfiguration, defaultVariantAttributes);
  // A failed choice leaves the dependency as it was and drops the error; a caller that needs the
  // error has to call finalSelector itself.
  if (!choice || *choice == dependency.variantSelector()) return dependency;
  return dependency.withVariantSelector(*choice);
}

Dependency Resolution::withDefaultConfig(const Dependency& dependency,
                                         const Configuration& defaultConfiguration) {
  const auto* byConfiguration =
      dependency.variantSelector().getIf<VariantSelector::ConfigurationBased>();
  if (byConfiguration == nullptr || byConfiguration->nonEmpty()) return dependency;
  return dependency.withVariantSelector(VariantSelector::ConfigurationBased(defaultConfiguration));
}

// Collects the configuration and all it extends, directly or not, one level per pass. With runtime
// extending compile and compile extending nothing, the passes collect {runtime}, then {runtime,
// compile}, and stop.
Resolution::ConfigurationSet Resolution::parentConfigurations(
    const Configuration& configuration, const Project::Configurations& configurations) {
  ConfigurationSet pending = {configuration};
  ConfigurationSet collected;
  while (!pending.empty()) {
    const bool seen = std::any_of(pending.begin(), pending.end(),
                                  [&](const Configuration& c) { return collected.contains(c); });
    if (seen) {
      // Dropping what is already collected ends the loop on cycles: if a extends b and b extends
      // a, the third pass finds a again and empties `pending`.
      std::erase_if(pending, [&](const Configuration& c) { return collected.contains(c); });
      continue;
    }
    // Configurations the map does not know belong to the result but are not expanded.
    const auto unknownCount = std::erase_if(pending, [&](const Configuration& c) {
      if (configurations.contains(c)) return false;
      collected.insert(c);
      return true;
    });
    // Starting over rechecks for an empty `pending`, and means the lookup below meets only keys
    // the map has.
    if (unknownCount > 0) continue;
    ConfigurationSet next;
    for (const Configuration& c : pending) {
      collected.insert(c);
      const auto& extended = configurations.at(c);
      next.insert(extended.begin(), extended.end());
    }
    pending = std::move(next);
  }
  return collected;
}

}  // namespace darezeva::core
