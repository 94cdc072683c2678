// A dependency: one edge of the dependency graph (module, version constraint, variant
// selector, exclusions, publication, optional and transitive flags, overrides and the
// endorse-strict-versions flag), and BomDependency, the import of a bill of materials.
//
// Every dependency is validated and interned; a Dependency is a cheap handle. Its hash
// is fixed at construction; its other derived values (hasProperties, depManagementKey
// and the cleared copies) are computed once each, each behind its own state byte. A cleared copy
// that is the dependency itself is recorded as such, never as an owning reference, so
// no dependency owns itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency_management.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/util/shared_handle.h"
#include "darezeva/version/version_constraint.h"
#include "platform/lazy.h"
#include "platform/record.h"

namespace darezeva::core {

class Dependency;

// The import of a bill of materials: its module and version, the configuration its
// entries apply under (empty for none) and whether its versions are forced over those of
// the root dependencies. A plain value.
class BomDependency {
 public:
  BomDependency(Module module, version::VersionConstraint versionConstraint, Configuration config,
                bool forceOverrideVersions);

  [[nodiscard]] const Module& module() const noexcept { return module_; }
  [[nodiscard]] const version::VersionConstraint& versionConstraint() const noexcept {
    return versionConstraint_;
  }
  [[nodiscard]] const Configuration& config() const noexcept { return config_; }
  [[nodiscard]] bool forceOverrideVersions() const noexcept { return forceOverrideVersions_; }

  // (module, versionConstraint); computed once.
  [[nodiscard]] const std::pair<Module, version::VersionConstraint>& moduleVersionConstraint()
      const;

  // 17/37 record hash over "BomDependency" and the four fields; computed on every call.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "BomDependency(org:name, <constraint>, Configuration(c), false)".
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "BomDependency"; }
  static constexpr int productArity() { return 4; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, module_, versionConstraint_, config_,
                                      forceOverrideVersions_);
  }

  friend bool operator==(const BomDependency& a, const BomDependency& b) noexcept {
    return a.module_ == b.module_ && a.versionConstraint_ == b.versionConstraint_ &&
           a.config_ == b.config_ && a.forceOverrideVersions_ == b.forceOverrideVersions_;
  }

 private:
  Module module_;
  version::VersionConstraint versionConstraint_;
  Configuration config_;
  bool forceOverrideVersions_;
  platform::OnceValue<std::pair<Module, version::VersionConstraint>> moduleVersionConstraint_;
};

// The fields behind Dependency handles; only Dependency builds them.
struct DependencyRep final : util::Interned<DependencyRep> {
  using Fields = std::tuple<const Module&, const version::VersionConstraint&,
                            const VariantSelector&, const MinimizedExclusions&, const Publication&,
                            const bool&, const bool&, const Overrides&, const bool&>;

  DependencyRep(std::int32_t hash, const Fields& f)
      : Interned(hash),
        module(std::get<0>(f)),
        versionConstraint(std::get<1>(f)),
        variantSelector(std::get<2>(f)),
        minimizedExclusions(std::get<3>(f)),
        publication(std::get<4>(f)),
        optional(std::get<5>(f)),
        transitive(std::get<6>(f)),
        overridesMap(std::get<7>(f)),
        endorseStrictVersions(std::get<8>(f)) {}

  Fields fields() const noexcept {
    return {module,   versionConstraint, variantSelector, minimizedExclusions,  publication,
            optional, transitive,        overridesMap,    endorseStrictVersions};
  }

  const Module module;
  const version::VersionConstraint versionConstraint;
  const VariantSelector variantSelector;
  const MinimizedExclusions minimizedExclusions;
  const Publication publication;
  const bool optional;
  const bool transitive;
  const Overrides overridesMap;
  const bool endorseStrictVersions;

  platform::OnceValue<bool> hasProperties;
  platform::OnceValue<DependencyManagement::Key> depManagementKey;
  // An empty handle stands for the dependency itself.
  platform::OnceValue<util::InternPtr<DependencyRep>> clearVersion;
  platform::OnceValue<util::InternPtr<DependencyRep>> clearExclusions;
  platform::OnceValue<util::InternPtr<DependencyRep>> clearOverrides;
};

class Dependency : public util::SharedHandle<Dependency, DependencyRep> {
 public:
  // Every factory ends in the canonical one, which throws AssertionError when the
  // constraint text contains "/" or "\" (message "version <text> contains invalid
  // '<c>'", "/" first) and otherwise returns the interned dependency; nothing is
  // interned on failure. No allocation when an equal dependency is alive.

  // The empty configuration selector, no exclusions, the empty publication, not
  // optional, transitive, no overrides.
  [[nodiscard]] static Dependency apply(const Module& module,
                                        const version::VersionConstraint& versionConstraint);
  // No overrides, endorseStrictVersions false.
  [[nodiscard]] static Dependency apply(const Module& module,
                                        const version::VersionConstraint& versionConstraint,
                                        const VariantSelector& variantSelector,
                                        const MinimizedExclusions& minimizedExclusions,
                                        const Publication& publication, bool optional,
                                        bool transitive);
  // The canonical form: all nine fields.
  [[nodiscard]] static Dependency apply(const Module& module,
                                        const version::VersionConstraint& versionConstraint,
                                        const VariantSelector& variantSelector,
                                        const MinimizedExclusions& minimizedExclusions,
                                        const Publication& publication, bool optional,
                                        bool transitive, const Overrides& overridesMap,
                                        bool endorseStrictVersions);
  // Exclusions normalised by MinimizedExclusions::apply; the publication of the
  // attributes' type and classifier with an empty name and extension.
  [[nodiscard]] static Dependency apply(const Module& module,
                                        const version::VersionConstraint& versionConstraint,
                                        const VariantSelector& variantSelector,
                                        const ExclusionSet& exclusions,
                                        const Attributes& attributes, bool optional,
                                        bool transitive);
  // Exclusions normalised by MinimizedExclusions::apply.
  [[nodiscard]] static Dependency apply(const Module& module,
                                        const version::VersionConstraint& versionConstraint,
                                        const VariantSelector& variantSelector,
                                        const ExclusionSet& exclusions,
                                        const Publication& publication, bool optional,
                                        bool transitive);

  [[nodiscard]] const Module& module() const noexcept { return rep_->module; }
  [[nodiscard]] const version::VersionConstraint& versionConstraint() const noexcept {
    return rep_->versionConstraint;
  }
  [[nodiscard]] const VariantSelector& variantSelector() const noexcept {
    return rep_->variantSelector;
  }
  [[nodiscard]] const MinimizedExclusions& minimizedExclusions() const noexcept {
    return rep_->minimizedExclusions;
  }
  [[nodiscard]] const Publication& publication() const noexcept { return rep_->publication; }
  [[nodiscard]] bool optional() const noexcept { return rep_->optional; }
  [[nodiscard]] bool transitive() const noexcept { return rep_->transitive; }
  [[nodiscard]] const Overrides& overridesMap() const noexcept { return rep_->overridesMap; }
  [[nodiscard]] bool endorseStrictVersions() const noexcept { return rep_->endorseStrictVersions; }

  // Copies through the canonical factory with one field replaced: validated, interned,
  // and this dependency itself when the field does not change.
  [[nodiscard]] Dependency withModule(const Module& module) const;
  [[nodiscard]] Dependency withVersionConstraint(
      const version::VersionConstraint& versionConstraint) const;
  [[nodiscard]] Dependency withVariantSelector(const VariantSelector& variantSelector) const;
  [[nodiscard]] Dependency withMinimizedExclusions(
      const MinimizedExclusions& minimizedExclusions) const;
  [[nodiscard]] Dependency withPublication(const Publication& publication) const;
  [[nodiscard]] Dependency withOptional(bool optional) const;
  [[nodiscard]] Dependency withTransitive(bool transitive) const;
  [[nodiscard]] Dependency withOverridesMap(const Overrides& overridesMap) const;
  [[nodiscard]] Dependency withEndorseStrictVersions(bool endorseStrictVersions) const;

  // The canonical factory with these values, the publication of the attributes' type
  // and classifier (the publication's name and extension are not kept), and this
  // dependency's overrides and endorseStrictVersions.
  [[nodiscard]] Dependency copy(const Module& module,
                                const version::VersionConstraint& versionConstraint,
                                const VariantSelector& variantSelector,
                                const MinimizedExclusions& minimizedExclusions,
                                const Attributes& attributes, bool optional, bool transitive) const;
  // The publication with the attributes' type, then classifier; name and extension kept.
  [[nodiscard]] Dependency withAttributes(const Attributes& attributes) const;
  // The overrides Overrides::add(this dependency's, `overrides`), its own winning.
  [[nodiscard]] Dependency addOverrides(const Overrides& overrides) const;

  // This dependency with the empty constraint; itself when its constraint text is empty.
  // Computed once.
  [[nodiscard]] Dependency clearVersion() const;
  // This dependency without exclusions; itself when it excludes nothing. Computed once.
  [[nodiscard]] Dependency clearExclusions() const;
  // This dependency with the empty overrides; itself when its overrides are empty.
  // Computed once.
  [[nodiscard]] Dependency clearOverrides() const;
  // (organisation, name, publication type or "jar" when empty, classifier); computed
  // once.
  [[nodiscard]] const DependencyManagement::Key& depManagementKey() const;
  // The module, the constraint text, the publication's type or classifier, the
  // configuration of a configuration selector, or the exclusions hold a property
  // reference ("$"); computed once.
  [[nodiscard]] bool hasProperties() const;
  // A new (module, versionConstraint) pair.
  [[nodiscard]] std::pair<Module, version::VersionConstraint> moduleVersionConstraint() const {
    return {module(), versionConstraint()};
  }
  // (module, constraint, the configuration of a configuration selector or the empty one,
  // not forced).
  [[nodiscard]] BomDependency asBomDependency() const;

  // "Dependency(org:name, <version text>, <configuration or selector repr>,
  // Set(<exclusion pairs>), Publication(...), optional, transitive[, Map(<overrides>)]
  // [, true])".
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "Dependency"; }
  static constexpr int productArity() { return 9; }
  [[nodiscard]] platform::ProductElement productElement(int n) const;

  // How many derived values (hasProperties, depManagementKey, the cleared copies) have
  // been computed in this process; for tests and diagnostics.
  [[nodiscard]] static std::size_t derivedComputations() noexcept;

  // hashCode (MurmurHash3 product of the nine fields, fixed at construction),
  // isSameInstance, equality and internedCount come from SharedHandle.

 private:
  using SharedHandle::SharedHandle;
  // The interned dependency of `fields`; its version text is checked unless it is the
  // version of a dependency made before (`versionChecked`).
  static Dependency make(const DependencyRep::Fields& fields, bool versionChecked = false);
  // The cleared copy in `slot`, computed by `clear` on first use.
  template <class Clear>
  Dependency cleared(const platform::OnceValue<util::InternPtr<DependencyRep>>& slot,
                     Clear&& clear) const;
};

inline std::ostream& operator<<(std::ostream& out, const Dependency& dependency) {
  return out << dependency.toString();
}
inline std::ostream& operator<<(std::ostream& out, const BomDependency& bom) {
  return out << bom.toString();
}

}  // namespace darezeva::core
