#include "darezeva/initial_resolution.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "darezeva/typelevel.h"
#include "darezeva/util/concurrent_map.h"
#include "darezeva/version/version_parse.h"

namespace darezeva {

namespace {

using core::Dependency;
using core::Module;
using core::Resolution;
using version::ConstraintReconciliation;
using version::VersionConstraint;

Resolution::ForceVersions forcedScalaVersions(const params::ResolutionParams& params,
                                              const core::Organization& scalaOrg) {
  Resolution::ForceVersions forced;
  if (!params.doForceScalaVersion()) return forced;
  const VersionConstraint v = params.selectedScalaVersionConstraint();
  const std::vector<const char*> names =
      v.asString().starts_with("3")
          ? std::vector<const char*>{"scala3-library_3", "scala3-compiler_3"}
          : std::vector<const char*>{"scala-library", "scala-compiler", "scala-reflect", "scalap"};
  for (const char* name : names)
    forced.insert_or_assign(Module::apply(scalaOrg, core::ModuleName(name)), v);
  return forced;
}

std::optional<Resolution::DependencyMapping> composedMapping(
    const params::ResolutionParams& params, const core::Organization& scalaOrg,
    const std::optional<Resolution::DependencyMapping>& own) {
  // In list order; the last one is applied first.
  std::vector<std::function<Dependency(const Dependency&)>> mappings;
  if (own) mappings.emplace_back(*own);
  if (params.typelevel()) mappings.emplace_back(Typelevel::swap());
  if (params.doForceScalaVersion()) {
    mappings.push_back(
        Resolution::overrideScalaModule(params.selectedScalaVersionConstraint(), scalaOrg));
  }
  if (params.doOverrideFullSuffix()) {
    mappings.push_back(
        Resolution::overrideFullSuffix(params.selectedScalaVersionConstraint().asString()));
  }
  if (mappings.empty()) return std::nullopt;
  if (mappings.size() == 1 && own) return own;
  return Resolution::DependencyMapping([mappings = std::move(mappings)](const Dependency& d) {
    Dependency mapped = d;
    for (auto it = mappings.rbegin(); it != mappings.rend(); ++it) mapped = (*it)(mapped);
    return mapped;
  });
}

std::optional<Resolution::Reconciliation> reconciliation(const params::ResolutionParams& params) {
  params::ResolutionParams::Reconciliations entries = params.actualReconciliation();
  if (entries.empty()) return std::nullopt;
  using Memo = util::ConcurrentMap<Module, const ConstraintReconciliation*>;
  return Resolution::Reconciliation([entries = std::move(entries), memo = std::make_shared<Memo>()](
                                        const Module& module) -> const ConstraintReconciliation& {
    if (const std::optional<const ConstraintReconciliation*> known = memo->get(module)) {
      return **known;
    }
    const ConstraintReconciliation* chosen = &ConstraintReconciliation::Default;
    for (const auto& [matchers, candidate] : entries) {
      if (matchers.matches(module)) {
        chosen = candidate;
        break;
      }
    }
    return *memo->putIfAbsent(module, chosen);
  });
}

std::optional<Resolution::UserActivations> userActivations(
    const params::ResolutionParams::Profiles& profiles) {
  if (profiles.empty()) return std::nullopt;
  Resolution::UserActivations activations;
  for (const std::string& profile : profiles) {
    if (profile.starts_with("!")) activations.insert_or_assign(profile.substr(1), false);
  }
  for (const std::string& profile : profiles) {
    if (!profile.starts_with("!")) activations.insert_or_assign(profile, true);
  }
  return activations;
}

core::Activation::Os osInfo(const params::ResolutionParams& params,
                            const platform::SystemProperties& properties) {
  if (params.osInfoOpt()) return *params.osInfoOpt();
  if (!params.useSystemOsInfo()) return core::Activation::Os::empty();
  core::Activation::PropertyMap all;
  for (auto& [key, value] : properties.entries()) all.emplace(std::move(key), std::move(value));
  return core::Activation::Os::fromProperties(all);
}

std::optional<version::Version> jdkVersion(const params::ResolutionParams& params,
                                           const platform::SystemProperties& properties) {
  if (params.jdkVersionOpt0()) return params.jdkVersionOpt0();
  if (!params.useSystemJdkVersion()) return std::nullopt;
  const std::optional<std::string> text = properties.get("java.version");
  return text ? version::VersionParse::version(*text) : std::nullopt;
}

}  // namespace

core::Resolution initialResolution(
    const core::Resolution::Dependencies& dependencies, const params::ResolutionParams& params,
    const std::optional<core::Resolution>& base,
    const std::optional<core::Resolution::DependencyMapping>& mapDependencies,
    const core::Resolution::Boms& boms, const platform::SystemProperties& properties) {
  const core::Organization& scalaOrg =
      params.typelevel() ? Typelevel::typelevelOrg() : Typelevel::mainLineOrg();
  Resolution::ForceVersions forceVersions = params.forceVersion0();
  for (const auto& [module, constraint] : forcedScalaVersions(params, scalaOrg)) {
    forceVersions.insert_or_assign(module, constraint);
  }
  const bool keepOptional = params.keepOptionalDependencies();
  const Resolution start = base ? *base : Resolution::apply();
  return start.withRootDependencies(dependencies)
      .withDependencySet(core::DependencySet::empty())
      .withForceVersions0(std::move(forceVersions))
      .withConflicts({})
      .withFilter(Resolution::Filter(
          [keepOptional](const Dependency& d) { return keepOptional || !d.optional(); }))
      .withReconciliation0(reconciliation(params))
      .withOsInfo(osInfo(params, properties))
      .withJdkVersion0(jdkVersion(params, properties))
      .withUserActivations(userActivations(params.profiles()))
      .withMapDependencies(composedMapping(params, scalaOrg, mapDependencies))
      .withExtraProperties(params.properties())
      .withForceProperties(params.forcedProperties())
      .withDefaultConfiguration(params.defaultConfiguration())
      .withDefaultVariantAttributes(params.finalDefaultVariantAttributes())
      .withKeepProvidedDependencies(params.keepProvidedDependencies().value_or(false))
      .withForceDepMgmtVersions(params.forceDepMgmtVersions().value_or(false))
      .withEnableDependencyOverrides(params.enableDependencyOverrides().value_or(true))
      .withBoms(boms);
}

}  // namespace darezeva
