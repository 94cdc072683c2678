// A project: one parsed module descriptor (POM, module metadata or Ivy file) as a
// repository found it for one module at one version, and the variant choice of modules
// described by attribute variants.
//
// A Project is a cheap handle to an immutable value, shared freely between threads. The
// copy setters share every field they do not replace with the project they copy. Three
// derived values (the hash, allConfigurations, depMgmtEquivalentConfigurations) are
// computed at most once each, on first use, under their own lock; a copy computes its own.
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/info.h"
#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/profile.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/snapshot_versioning.h"
#include "darezeva/core/variant.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/core/versions.h"
#include "darezeva/error/variant_error.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version.h"
#include "platform/lazy.h"
#include "platform/record.h"

namespace darezeva::core {

class Project {
 public:
  // Declared dependencies or managed entries, each with the variant that declares it, in
  // declaration order.
  using DependencyEntries = std::vector<std::pair<Variant, Dependency>>;
  // Each configuration with the configurations it extends directly.
  using Configurations = std::map<Configuration, std::vector<Configuration>>;
  // The parent descriptor's module and version.
  using Parent = std::pair<Module, version::Version>;
  // Property name and value, in declaration order (names may repeat).
  using Properties = std::vector<std::pair<std::string, std::string>>;
  using Profiles = std::vector<Profile>;
  // Published artifacts, each with the configuration that publishes it.
  using Publications = std::vector<std::pair<Configuration, Publication>>;
  // One attribute variant's attributes: name to value.
  using VariantAttributes = std::map<std::string, std::string>;
  // The attribute variants in the order they were given; equality ignores that order.
  using Variants = tsl::ordered_map<Variant::Attributes, VariantAttributes>;
  // The published files of each variant, in the order given; equality ignores that order.
  using VariantPublications = tsl::ordered_map<Variant, std::vector<VariantPublication>>;
  // Each configuration with itself and everything it inherits.
  using AllConfigurations = std::map<Configuration, std::set<Configuration>>;
  // The configuration that stands for each attribute variant in dependency management.
  using EquivalentConfigurations = tsl::ordered_map<Variant::Attributes, Configuration>;
  // How well a variant matches a selector: (matched attributes, score); greater is better.
  using Score = std::pair<std::int32_t, std::int32_t>;
  using RetainedVariant = std::pair<Variant::Attributes, Score>;
  // The chosen variant, or why none could be chosen.
  using VariantChoice = util::Either<error::VariantError, Variant::Attributes>;

  // The project of the 18 fields, in field order; checks nothing, computes nothing.
  [[nodiscard]] static Project apply(Module module, version::Version version0,
                                     DependencyEntries dependencies0, Configurations configurations,
                                     std::optional<Parent> parent0,
                                     DependencyEntries dependencyManagement0, Properties properties,
                                     Profiles profiles, std::optional<Versions> versions,
                                     std::optional<SnapshotVersioning> snapshotVersioning,
                                     std::optional<Type> packagingOpt, bool relocated,
                                     std::optional<version::Version> actualVersionOpt0,
                                     Publications publications0, Info info, Overrides overrides,
                                     Variants variants, VariantPublications variantPublications);

  [[nodiscard]] const Module& module() const noexcept { return rep_->module; }
  [[nodiscard]] const version::Version& version0() const noexcept { return rep_->version0; }
  [[nodiscard]] const DependencyEntries& dependencies0() const noexcept {
    return *rep_->dependencies0;
  }
  [[nodiscard]] const Configurations& configurations() const noexcept {
    return *rep_->configurations;
  }
  [[nodiscard]] const std::optional<Parent>& parent0() const noexcept { return rep_->parent0; }
  [[nodiscard]] const DependencyEntries& dependencyManagement0() const noexcept {
    return *rep_->dependencyManagement0;
  }
  [[nodiscard]] const Properties& properties() const noexcept { return *rep_->properties; }
  [[nodiscard]] const Profiles& profiles() const noexcept { return *rep_->profiles; }
  // Always absent for the projects the descriptor readers make.
  [[nodiscard]] const std::optional<Versions>& versions() const noexcept { return *rep_->versions; }
  [[nodiscard]] const std::optional<SnapshotVersioning>& snapshotVersioning() const noexcept {
    return *rep_->snapshotVersioning;
  }
  [[nodiscard]] const std::optional<Type>& packagingOpt() const noexcept {
    return rep_->packagingOpt;
  }
  // The descriptor points to another module (for a POM, its first dependency).
  [[nodiscard]] bool relocated() const noexcept { return rep_->relocated; }
  [[nodiscard]] const std::optional<version::Version>& actualVersionOpt0() const noexcept {
    return rep_->actualVersionOpt0;
  }
  [[nodiscard]] const Publications& publications0() const noexcept { return *rep_->publications0; }
  [[nodiscard]] const Info& info() const noexcept { return *rep_->info; }
  [[nodiscard]] const Overrides& overrides() const noexcept { return rep_->overrides; }
  [[nodiscard]] const Variants& variants() const noexcept { return *rep_->variants; }
  [[nodiscard]] const VariantPublications& variantPublications() const noexcept {
    return *rep_->variantPublications;
  }

  // Copies with one field replaced; every other field (relocated, parent0, profiles,
  // versions, publications0 and info included) is the very same value as this project's.
  [[nodiscard]] Project withModule(Module module) const;
  [[nodiscard]] Project withVersion0(version::Version version0) const;
  [[nodiscard]] Project withDependencies0(DependencyEntries dependencies0) const;
  [[nodiscard]] Project withConfigurations(Configurations configurations) const;
  // The same with configurations held elsewhere, shared instead of copied (never null).
  [[nodiscard]] Project withConfigurations(
      std::shared_ptr<const Configurations> configurations) const;
  [[nodiscard]] Project withDependencyManagement0(DependencyEntries dependencyManagement0) const;
  [[nodiscard]] Project withProperties(Properties properties) const;
  [[nodiscard]] Project withSnapshotVersioning(
      std::optional<SnapshotVersioning> snapshotVersioning) const;
  [[nodiscard]] Project withPackagingOpt(std::optional<Type> packagingOpt) const;
  [[nodiscard]] Project withActualVersionOpt0(
      std::optional<version::Version> actualVersionOpt0) const;
  [[nodiscard]] Project withOverrides(Overrides overrides) const;
  [[nodiscard]] Project withVariants(Variants variants) const;
  [[nodiscard]] Project withVariantPublications(VariantPublications variantPublications) const;
  // withDependencies0, withDependencyManagement0, withOverrides and withProperties at once,
  // in one copy.
  [[nodiscard]] Project withDependencyData(DependencyEntries dependencies0,
                                           DependencyEntries dependencyManagement0,
                                           Overrides overrides, Properties properties) const;

  // actualVersionOpt0 when present, else version0.
  [[nodiscard]] const version::Version& actualVersion0() const noexcept;
  // The inheritance closure of configurations (Orders::allConfigurations0); computed once.
  [[nodiscard]] const AllConfigurations& allConfigurations() const;
  // No dependencies, some managed entries or non-empty overrides, and some variants: a bill
  // of materials described by module metadata. Tested in that order.
  [[nodiscard]] bool isModuleBasedBom() const;
  // The first two entries of dependencies0 (fewer when there are fewer) declared by
  // `variant`, in declaration order; the scan stops at the second.
  [[nodiscard]] DependencyEntries firstDeps(const Variant& variant) const;

  // The variants whose attributes satisfy `selector`, with their scores, in the order of
  // `variants`.
  [[nodiscard]] std::vector<RetainedVariant> retainedVariantsFor(
      const VariantSelector::AttributesBased& selector) const;
  // The one variant with the best score. When none matches and the project is a
  // module-based bill of materials asked for the "library" category (exactly), the
  // "platform" category is asked for instead. Otherwise NoVariantFound (listing every
  // variant) or, on a tie of best scores, FoundTooManyVariants (listing the tied ones),
  // both reporting actualVersion0 and the selector in use, variants sorted by name.
  [[nodiscard]] VariantChoice variantFor(const VariantSelector::AttributesBased& selector) const;
  // The dependency `variant` relocates to: present when the variant's "$relocated"
  // attribute is exactly "true" and it declares exactly one dependency.
  [[nodiscard]] std::optional<Dependency> isRelocatedVariant(
      const Variant::Attributes& variant) const;
  // For each variant whose attributes (a "platform" category read as "library") ask for
  // what a configuration asks for, that configuration; computed once.
  [[nodiscard]] const EquivalentConfigurations& depMgmtEquivalentConfigurations() const;

  // MurmurHash3 of the 18 fields from the seed 0xC825E284; computed once.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Project(org:name, Version(1.0), List(...), ..., Map(...))": the 18 fields in order.
  [[nodiscard]] std::string toString() const;
  // The 18 fields in field order.
  [[nodiscard]] auto tuple() const noexcept {
    return std::tie(module(), version0(), dependencies0(), configurations(), parent0(),
                    dependencyManagement0(), properties(), profiles(), versions(),
                    snapshotVersioning(), packagingOpt(), rep_->relocated, actualVersionOpt0(),
                    publications0(), info(), overrides(), variants(), variantPublications());
  }

  static constexpr std::string_view productPrefix() { return "Project"; }
  static constexpr int productArity() { return 18; }
  [[nodiscard]] platform::ProductElement productElement(int n) const;

  // Whether both handles share one value; equality never depends on it.
  [[nodiscard]] bool isSameInstance(const Project& other) const noexcept {
    return rep_ == other.rep_;
  }
  // The same value, or the 18 fields equal, compared in field order up to the first
  // difference; the cached hashes play no part.
  friend bool operator==(const Project& a, const Project& b);

  // How many derived values (hash, allConfigurations, depMgmtEquivalentConfigurations)
  // projects have computed in this process; for tests and diagnostics.
  [[nodiscard]] static std::size_t derivedComputations() noexcept;

 private:
  template <class T>
  using Shared = std::shared_ptr<const T>;

  // Copied by the setters: the shared fields stay shared, the derived values start empty.
  struct Rep {
    Module module;
    version::Version version0;
    Shared<DependencyEntries> dependencies0;
    Shared<Configurations> configurations;
    std::optional<Parent> parent0;
    Shared<DependencyEntries> dependencyManagement0;
    Shared<Properties> properties;
    Shared<Profiles> profiles;
    Shared<std::optional<Versions>> versions;
    Shared<std::optional<SnapshotVersioning>> snapshotVersioning;
    std::optional<Type> packagingOpt;
    bool relocated;
    std::optional<version::Version> actualVersionOpt0;
    Shared<Publications> publications0;
    Shared<Info> info;
    Overrides overrides;
    Shared<Variants> variants;
    Shared<VariantPublications> variantPublications;

    platform::OnceValue<std::int32_t> hash;
    platform::OnceValue<std::shared_ptr<const AllConfigurations>> allConfigurations;
    platform::OnceValue<EquivalentConfigurations> equivalentConfigurations;
  };

  explicit Project(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  EquivalentConfigurations computeEquivalentConfigurations() const;
  // A copy of this project's fields with `change` applied to the copy.
  template <class Change>
  Project copied(Change&& change) const;

  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const Project& project);

}  // namespace darezeva::core
