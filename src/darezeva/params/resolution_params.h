// The settings that steer one resolution: the iteration budget, forced versions and
// properties, profile switches, the Scala version handling, the rules enforced after the
// resolution, per-module reconciliation, global exclusions, the operating system and Java
// version of profile activation, the default configuration and variant attributes, three
// engine flags and how conflict messages print a module and a version.
//
// An immutable record, shared freely between threads; a change is a copy made by one of
// the `with` setters. The only state it gains is actualRules, computed on first use under
// a lock of the record's own; it plays no part in equality, hashing or the printed form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/params/module_matchers.h"
#include "darezeva/params/rule/rule.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/version/constraint_reconciliation.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "platform/lazy.h"

namespace darezeva::params {

class ResolutionParams {
 public:
  using ForceVersions = core::Resolution::ForceVersions;
  using ForcedProperties = core::Resolution::ForceProperties;
  using Profiles = std::set<std::string>;
  using RuleEntry = std::pair<std::shared_ptr<const rule::Rule>, rule::RuleResolution>;
  using Rules = std::vector<RuleEntry>;
  // A reconciliation is one of the three singletons, held by address.
  using ReconciliationEntry = std::pair<ModuleMatchers, const version::ConstraintReconciliation*>;
  using Reconciliations = std::vector<ReconciliationEntry>;
  using Properties = core::Resolution::PropertyList;
  using Exclusions = core::ExclusionSet;
  using RenderModuleVersion =
      util::SharedFunction<std::string(const core::Module&, const std::string&)>;

  // Every default: no optional dependencies kept, 200 iterations, nothing forced, no
  // profiles, no Scala version, not Typelevel, no rules or reconciliations, no properties
  // or exclusions, the system's operating system and Java version, "default(runtime)",
  // every optional flag unset, no default attributes and the default rendering.
  ResolutionParams();

  // The 23 fields, in declaration order.
  [[nodiscard]] bool keepOptionalDependencies() const noexcept {
    return f_.keepOptionalDependencies;
  }
  [[nodiscard]] std::int32_t maxIterations() const noexcept { return f_.maxIterations; }
  [[nodiscard]] const ForceVersions& forceVersion0() const noexcept { return f_.forceVersion0; }
  [[nodiscard]] const ForcedProperties& forcedProperties() const noexcept {
    return f_.forcedProperties;
  }
  [[nodiscard]] const Profiles& profiles() const noexcept { return f_.profiles; }
  [[nodiscard]] const std::optional<version::VersionConstraint>& scalaVersionOpt0() const noexcept {
    return f_.scalaVersionOpt0;
  }
  [[nodiscard]] const std::optional<bool>& forceScalaVersionOpt() const noexcept {
    return f_.forceScalaVersionOpt;
  }
  [[nodiscard]] bool typelevel() const noexcept { return f_.typelevel; }
  [[nodiscard]] const Rules& rules() const noexcept { return f_.rules; }
  [[nodiscard]] const Reconciliations& reconciliation0() const noexcept {
    return f_.reconciliation0;
  }
  [[nodiscard]] const Properties& properties() const noexcept { return f_.properties; }
  [[nodiscard]] const Exclusions& exclusions() const noexcept { return f_.exclusions; }
  [[nodiscard]] const std::optional<core::Activation::Os>& osInfoOpt() const noexcept {
    return f_.osInfoOpt;
  }
  [[nodiscard]] const std::optional<version::Version>& jdkVersionOpt0() const noexcept {
    return f_.jdkVersionOpt0;
  }
  [[nodiscard]] bool useSystemOsInfo() const noexcept { return f_.useSystemOsInfo; }
  [[nodiscard]] bool useSystemJdkVersion() const noexcept { return f_.useSystemJdkVersion; }
  [[nodiscard]] const core::Configuration& defaultConfiguration() const noexcept {
    return f_.defaultConfiguration;
  }
  [[nodiscard]] const std::optional<bool>& overrideFullSuffixOpt() const noexcept {
    return f_.overrideFullSuffixOpt;
  }
  [[nodiscard]] const std::optional<bool>& keepProvidedDependencies() const noexcept {
    return f_.keepProvidedDependencies;
  }
  [[nodiscard]] const std::optional<bool>& forceDepMgmtVersions() const noexcept {
    return f_.forceDepMgmtVersions;
  }
  [[nodiscard]] const std::optional<bool>& enableDependencyOverrides() const noexcept {
    return f_.enableDependencyOverrides;
  }
  [[nodiscard]] const std::optional<core::VariantSelector::AttributesBased>&
  defaultVariantAttributes() const noexcept {
    return f_.defaultVariantAttributes;
  }
  [[nodiscard]] const std::optional<RenderModuleVersion>& renderModuleVersion() const noexcept {
    return f_.renderModuleVersion;
  }

  // Copies with one field replaced; the copy computes its own actualRules.
  [[nodiscard]] ResolutionParams withKeepOptionalDependencies(bool value) const;
  [[nodiscard]] ResolutionParams withMaxIterations(std::int32_t value) const;
  [[nodiscard]] ResolutionParams withForceVersion0(ForceVersions value) const;
  [[nodiscard]] ResolutionParams withForcedProperties(ForcedProperties value) const;
  [[nodiscard]] ResolutionParams withProfiles(Profiles value) const;
  [[nodiscard]] ResolutionParams withScalaVersionOpt0(
      std::optional<version::VersionConstraint> value) const;
  [[nodiscard]] ResolutionParams withForceScalaVersionOpt(std::optional<bool> value) const;
  [[nodiscard]] ResolutionParams withTypelevel(bool value) const;
  [[nodiscard]] ResolutionParams withRules(Rules value) const;
  [[nodiscard]] ResolutionParams withReconciliation0(Reconciliations value) const;
  [[nodiscard]] ResolutionParams withProperties(Properties value) const;
  [[nodiscard]] ResolutionParams withExclusions(Exclusions value) const;
  [[nodiscard]] ResolutionParams withOsInfoOpt(std::optional<core::Activation::Os> value) const;
  [[nodiscard]] ResolutionParams withJdkVersionOpt0(std::optional<version::Version> value) const;
  [[nodiscard]] ResolutionParams withUseSystemOsInfo(bool value) const;
  [[nodiscard]] ResolutionParams withUseSystemJdkVersion(bool value) const;
  [[nodiscard]] ResolutionParams withDefaultConfiguration(core::Configuration value) const;
  [[nodiscard]] ResolutionParams withOverrideFullSuffixOpt(std::optional<bool> value) const;
  [[nodiscard]] ResolutionParams withKeepProvidedDependencies(std::optional<bool> value) const;
  [[nodiscard]] ResolutionParams withForceDepMgmtVersions(std::optional<bool> value) const;
  [[nodiscard]] ResolutionParams withEnableDependencyOverrides(std::optional<bool> value) const;
  [[nodiscard]] ResolutionParams withDefaultVariantAttributes(
      std::optional<core::VariantSelector::AttributesBased> value) const;
  [[nodiscard]] ResolutionParams withRenderModuleVersion(
      std::optional<RenderModuleVersion> value) const;

  // `rules` followed by one strict rule in failure mode per strict or semantic-versioning
  // pair of reconciliation0, in order (the rule covers the pair's modules; a
  // semantic-versioning pair compares versions loosely). Computed on the first call and
  // kept.
  [[nodiscard]] const Rules& actualRules() const;
  // reconciliation0 with every strict or semantic-versioning reconciliation replaced by
  // Default: those are enforced by rules after the resolution, not by the engine.
  [[nodiscard]] Reconciliations actualReconciliation() const;
  // defaultVariantAttributes when set; else the attribute selector equivalent to the
  // configuration defaultConfiguration, or the empty attribute selector when it has none.
  [[nodiscard]] core::VariantSelector::AttributesBased finalDefaultVariantAttributes() const;
  // forceScalaVersionOpt when set, else whether scalaVersionOpt0 is set.
  [[nodiscard]] bool doForceScalaVersion() const;
  // overrideFullSuffixOpt when set, else false.
  [[nodiscard]] bool doOverrideFullSuffix() const;
  // scalaVersionOpt0 when set, else the Scala version of the build.
  [[nodiscard]] version::VersionConstraint selectedScalaVersionConstraint() const;

  // The 23 fields equal; rules compare by their kind and fields.
  friend bool operator==(const ResolutionParams& a, const ResolutionParams& b);
  // The record hash of "ResolutionParams" over the 23 fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "ResolutionParams(" + the 23 fields' printed forms joined by ", " + ")".
  [[nodiscard]] std::string toString() const;

 private:
  struct Fields {
    bool keepOptionalDependencies = false;
    std::int32_t maxIterations = 200;
    ForceVersions forceVersion0;
    ForcedProperties forcedProperties;
    Profiles profiles;
    std::optional<version::VersionConstraint> scalaVersionOpt0;
    std::optional<bool> forceScalaVersionOpt;
    bool typelevel = false;
    Rules rules;
    Reconciliations reconciliation0;
    Properties properties;
    Exclusions exclusions;
    std::optional<core::Activation::Os> osInfoOpt;
    std::optional<version::Version> jdkVersionOpt0;
    bool useSystemOsInfo = true;
    bool useSystemJdkVersion = true;
    core::Configuration defaultConfiguration{"default(runtime)"};
    std::optional<bool> overrideFullSuffixOpt;
    std::optional<bool> keepProvidedDependencies;
    std::optional<bool> forceDepMgmtVersions;
    std::optional<bool> enableDependencyOverrides;
    std::optional<core::VariantSelector::AttributesBased> defaultVariantAttributes;
    std::optional<RenderModuleVersion> renderModuleVersion;
  };
  explicit ResolutionParams(Fields fields) : f_(std::move(fields)) {}
  template <class T>
  ResolutionParams with(T Fields::*field, T value) const;

  Fields f_;
  // Shared by copies, which have the same fields; the setters start a new one.
  std::shared_ptr<platform::OnceValue<Rules>> actualRules_ =
      std::make_shared<platform::OnceValue<Rules>>();
};

std::ostream& operator<<(std::ostream& out, const ResolutionParams& params);

}  // namespace darezeva::params
