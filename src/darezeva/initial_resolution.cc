/*
 * Computes each parameter-dependent field of the starting state in a helper of its own, then
 * `initialResolution` passes the values one by one through `settled`, which hands back a state
 * with that field in place. The filter, the dependency mapping and the reconciliation are closures
 * that run later, during the resolve, so they hold what they need by value instead of referring to
 * the parameters. The last operating system description is kept between calls, under a mutex.
 */
#include "darezeva/initial_resolution.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The choice rests on the text of the constraint alone: "3.3.1" forces the two Scala 3 modules,
// "2.13.16" the four Scala 2 ones. Each is forced to that same constraint, under the organization
// the caller picked.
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
  // First in the list means last to run, so the caller's mapping sees a dependency after the other
  // rewrites have been made.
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
  // No mapping at all is reported as absent, not as a function that returns its argument.
  if (mappings.empty()) return std::nullopt;
  // A lone caller's mapping is handed back unwrapped. The test of `own` matters, since the single
  // entry could also be one of the built-in rewrites.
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
  // The memo sits behind a shared pointer, so copies of this function fill the same one and the
  // const call operator can still write to it. The candidates are held as plain pointers and
  // returned by reference: they must outlive every resolution that keeps this function.
  return Resolution::Reconciliation([entries = std::move(entries), memo = std::make_shared<Memo>()](
                                        const Module& module) -> const ConstraintReconciliation& {
    if (const std::optional<const ConstraintReconciliation*> known = memo->get(module)) {
      return **known;
    }
    const ConstraintReconciliation* chosen = &ConstraintReconciliation::Default;
    for (const auto& [matchers, candidate] : entries) {
      if (matchers.matches(module)) {
        chosen = candidate;
        // Entries are ordered by priority, so a broad matcher placed early hides the later ones.
        break;
      }
    }
    // Two threads may both miss and search for the same module. They reach the same answer,
    // because the captured entries never change.
    return *memo->putIfAbsent(module, chosen);
  });
}

// Profiles are read in two passes so that list order cannot matter: both {"a", "!a"} and {"!a",
// "a"} first store a=false, then overwrite it with a=true.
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

using PropertyEntries = std::vector<std::pair<std::string, std::string>>;

// The system properties that describe the running system, as last read, and their
// description.
struct LastSystemOs {
  // Guards both fields below, which must always describe the same read.
  std::mutex mutex;
  PropertyEntries entries;
  // Absent until the first description has been stored.
  std::optional<core::Activation::Os> os;
};

// An explicit description wins over the system's, and without either the empty one is used.
core::Activation::Os osInfo(const params::ResolutionParams& params,
                            const platform::SystemProperties& properties) {
  if (params.osInfoOpt()) return *params.osInfoOpt();
  if (!params.useSystemOsInfo()) return core::Activation::Os::empty();
  // The running system is described by these properties alone: the others are neither
  // copied nor, when deferred, computed.
  static constexpr std::array<std::string_view, 4> kOsKeys = {"os.arch", "os.name", "os.version",
                                                              "path.separator"};
  PropertyEntries read = properties.entries([](std::string_view key) {
    return std::find(kOsKeys.begin(), kOsKeys.end(), key) != kOsKeys.end();
  });
  // Every resolve asks, and the values seldom change: the description of the values last
  // read is kept (never destroyed: it may be used from other static destructors).
  static LastSystemOs* const last = new LastSystemOs();
  {
    const std::lock_guard lock(last->mutex);
    // The test of `os` is needed for the first call: a read that found none of the keys would
    // equal the still empty `entries`. Entries are compared in order, so the same values in
    // another order are merely described again.
    if (last->os && last->entries == read) return *last->os;
  }
  // Done without the lock, so threads may describe the same values at once; each returns the
  // result of its own read, and the last to store wins.
  core::Activation::PropertyMap all;
  for (const auto& [key, value] : read) all.emplace(key, value);
  core::Activation::Os os = core::Activation::Os::fromProperties(all);
  const std::lock_guard lock(last->mutex);
  last->entries = std::move(read);
  last->os = os;
  return os;
}

// Same precedence as `osInfo`, but the property is read and parsed at each call, with nothing
// kept. An unset "java.version" gives no version.
std::optional<version::Version> jdkVersion(const params::ResolutionParams& params,
                                           const platform::SystemProperties& properties) {
  if (params.jdkVersionOpt0()) return params.jdkVersionOpt0();
  if (!params.useSystemJdkVersion()) return std::nullopt;
  const std::optional<std::string> text = properties.get("java.version");
  return text ? version::VersionParse::version(*text) : std::nullopt;
}

// `state` with `value` set by `set`, or, when `state` is fresh and `get` gives an equal
// value already, `state` itself: each setter copies the whole state, and a request
// without parameters keeps most of a fresh state's defaults. A given base is always set:
// it may hold a value equal to the one asked for yet not the same (entries in another
// order).
template <class Get, class Set, class V>
Resolution settled(const Resolution& state, bool fresh, Get get, Set set, V value) {
  if (fresh && (state.*get)() == value) return state;
  return (state.*set)(std::move(value));
}

}  // namespace

core::Resolution initialResolution(
    const core::Resolution::Dependencies& dependencies, const params::ResolutionParams& params,
    const std::optional<core::Resolution>& base,
    const std::optional<core::Resolution::DependencyMapping>& mapDependencies,
    const core::Resolution::Boms& boms, const platform::SystemProperties& properties) {
  // Used for both the forced modules and the mapping, so that the versions are forced on the same
  // organization the Scala modules are rewritten for.
  const core::Organization& scalaOrg =
      params.typelevel() ? Typelevel::typelevelOrg() : Typelevel::mainLineOrg();
  Resolution::ForceVersions forceVersions = params.forceVersion0();
  for (const auto& [module, constraint] : forcedScalaVersions(params, scalaOrg)) {
    // Overwrites a version the user forced for the same Scala module: the selected Scala version
    // wins.
    forceVersions.insert_or_assign(module, constraint);
  }
  // Copied out because the filter outlives this call, while `params` may not.
  const bool keepOptional = params.keepOptionalDependencies();
  // The roots and the filter are set whatever the state held; every other field only
  // when it changes.
  Resolution r = (base ? *base : Resolution::apply())
                     .withRootDependencies(dependencies)
                     .withFilter(Resolution::Filter([keepOptional](const Dependency& d) {
                       return keepOptional || !d.optional();
                     }));
  using R = Resolution;
  const bool fresh = !base;
  // With a base, the dependency set and the conflicts it carried are dropped here and below, so
  // the new roots start from none.
  r = settled(r, fresh, &R::dependencySet, &R::withDependencySet, core::DependencySet::empty());
  // Replaces the forced versions of a base; the two maps are not merged.
  r = settled(r, fresh, &R::forceVersions0, &R::withForceVersions0, std::move(forceVersions));
  r = settled(r, fresh, &R::conflicts, &R::withConflicts, R::Conflicts{});
  r = settled(r, fresh, &R::reconciliation0, &R::withReconciliation0, reconciliation(params));
  r = settled(r, fresh, &R::osInfo, &R::withOsInfo, osInfo(params, properties));
  r = settled(r, fresh, &R::jdkVersion0, &R::withJdkVersion0, jdkVersion(params, properties));
  r = settled(r, fresh, &R::userActivations, &R::withUserActivations,
              userActivations(params.profiles()));
  r = settled(r, fresh, &R::mapDependencies, &R::withMapDependencies,
              composedMapping(params, scalaOrg, mapDependencies));
  r = settled(r, fresh, &R::extraProperties, &R::withExtraProperties, params.properties());
  r = settled(r, fresh, &R::forceProperties, &R::withForceProperties, params.forcedProperties());
  r = settled(r, fresh, &R::defaultConfiguration, &R::withDefaultConfiguration,
              params.defaultConfiguration());
  r = settled(r, fresh, &R::defaultVariantAttributes, &R::withDefaultVariantAttributes,
              params.finalDefaultVariantAttributes());
  // An unset flag means its default, not the base's value: a base with this flag on and parameters
  // that leave it unset gives false. The same holds for the two flags below, of which dependency
  // overrides default to true.
  r = settled(r, fresh, &R::keepProvidedDependencies, &R::withKeepProvidedDependencies,
              params.keepProvidedDependencies().value_or(false));
  r = settled(r, fresh, &R::forceDepMgmtVersions, &R::withForceDepMgmtVersions,
              params.forceDepMgmtVersions().value_or(false));
  r = settled(r, fresh, &R::enableDependencyOverrides, &R::withEnableDependencyOverrides,
              params.enableDependencyOverrides().value_or(true));
  return settled(r, fresh, &R::boms, &R::withBoms, boms);
}

}  // namespace darezeva
