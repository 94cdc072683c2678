/*
 * Builds interned dependency values and the values derived from them, plus the plain
 * bill-of-materials record. The apply overloads fill in defaults or convert arguments until they
 * reach the nine-field form, and that form and the with-methods end in make, which checks the
 * version text when needed, hashes the fields and looks up or creates the shared representation.
 * Handles to equal dependencies therefore share one representation, including its slots for lazily
 * computed results. The clear-methods go back through the with-methods, so a cleared copy is
 * itself an interned dependency.
 */
#include "darezeva/core/dependency.h"

#include "darezeva/core/validation.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

// Shared by all dependencies in the process and raised when a slot in a representation is filled,
// not when it is read again. The pair cached in BomDependency does not pass through it.
platform::ComputationCounter gDerivedComputations;

// The product hash's seed with the type name mixed in, as the named product hash mixes it:
// taken once instead of hashing the name for every dependency made or looked up.
std::uint32_t dependencyHashSeed() noexcept {
  // A function-local static is initialised on first use, once even with several threads, so a
  // dependency made during another file's static initialisation still gets the right seed.
  static const std::uint32_t seed =
      platform::murmur3::mix(platform::murmur3::kProductSeed,
                             static_cast<std::uint32_t>(platform::textHash("Dependency")));
  return seed;
}

}  // namespace

BomDependency::BomDependency(Module module, version::VersionConstraint versionConstraint,
                             Configuration config, bool forceOverrideVersions)
    : module_(std::move(module)),
      versionConstraint_(std::move(versionConstraint)),
      config_(std::move(config)),
      forceOverrideVersions_(forceOverrideVersions) {}

const std::pair<Module, version::VersionConstraint>& BomDependency::moduleVersionConstraint()
    const {
  // The returned reference points into this object, so it must not outlive it. The pair holds the
  // same values as the two fields, which is why equality and hashing can ignore the slot.
  return moduleVersionConstraint_.get([this] { return std::pair(module_, versionConstraint_); });
}

std::int32_t BomDependency::hashCode() const noexcept {
  // Covers the same four fields as operator==, so equal values hash alike; a field added to one
  // must be added to the other.
  return platform::RecordHash("BomDependency")
      .add(module_.hashCode())
      .add(versionConstraint_.hashCode())
      .add(config_.hashCode())
      .addBool(forceOverrideVersions_)
      .result();
}

std::string BomDependency::toString() const {
  return platform::printRecord("BomDependency", module_.repr(), versionConstraint_, config_,
                               forceOverrideVersions_);
}

Dependency Dependency::make(const DependencyRep::Fields& f, bool versionChecked) {
  // The bindings follow the order of the Fields tuple and are references to the caller's values;
  // nothing is copied yet.
  const auto& [module, constraint, selector, exclusions, publication, optional, transitive,
               overrides, endorse] = f;
  // Runs before the lookup, so a rejected version throws without touching the intern table.
  if (!versionChecked) Validation::assertValid(constraint.asString(), "version");
  // The mixing depends on order, so the elements stay in field order. The same hash serves for the
  // lookup and is stored in a new representation.
  const std::int32_t hash = platform::murmur3::productHash(
      dependencyHashSeed(),
      {module.hashCode(), constraint.hashCode(), selector.hashCode(), exclusions.hashCode(),
       publication.hashCode(), platform::hashBool(optional), platform::hashBool(transitive),
       overrides.hashCode(), platform::hashBool(endorse)});
  // The lambda runs only when no equal dependency is found. The representation's constructor
  // copies the fields by value, so it does not depend on the references in the tuple after this
  // call.
  return Dependency(intern(hash, f, [&] { return new DependencyRep(hash, f); }));
}

Dependency Dependency::apply(const Module& module,
                             const version::VersionConstraint& versionConstraint) {
  // The two literals are optional = false and transitive = true.
  return apply(module, versionConstraint, VariantSelector::emptyConfiguration(),
               MinimizedExclusions::empty(), Publication::empty(), false, true);
}

Dependency Dependency::apply(const Module& module,
                             const version::VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector,
                             const MinimizedExclusions& minimizedExclusions,
                             const Publication& publication, bool optional, bool transitive) {
  return apply(module, versionConstraint, variantSelector, minimizedExclusions, publication,
               optional, transitive, Overrides::empty(), false);
}

Dependency Dependency::apply(const Module& module,
                             const version::VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector,
                             const MinimizedExclusions& minimizedExclusions,
                             const Publication& publication, bool optional, bool transitive,
                             const Overrides& overridesMap, bool endorseStrictVersions) {
  return make(DependencyRep::Fields(module, versionConstraint, variantSelector, minimizedExclusions,
                                    publication, optional, transitive, overridesMap,
                                    endorseStrictVersions));
}

Dependency Dependency::apply(const Module& module,
                             const version::VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Attributes& attributes, bool optional, bool transitive) {
  // Exclusions are normalised before interning, so two different sets that normalise to equal
  // values, with the other fields equal, give the same dependency.
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions),
               Publication::ofAttributes(attributes.type(), attributes.classifier()), optional,
               transitive);
}

Dependency Dependency::apply(const Module& module,
                             const version::VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Publication& publication, bool optional, bool transitive) {
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions),
               publication, optional, transitive);
}

// The copies that keep this dependency's version skip its check: it was checked when this
// dependency was made.
Dependency Dependency::withModule(const Module& module) const {
  // Fields holds references, and some of them bind to temporary bools returned by optional(),
  // transitive() and endorseStrictVersions(). Those live until the end of this full expression, so
  // the tuple must be built inside the call; kept in a local variable first, it would dangle. The
  // same holds for the other with-methods.
  return make(DependencyRep::Fields(module, versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional(), transitive(),
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withVersionConstraint(
    const version::VersionConstraint& versionConstraint) const {
  // The interned value of equal fields is this one: no hashing, no lookup.
  if (versionConstraint == this->versionConstraint()) return *this;
  // The new constraint may never have been checked, so this goes through apply, which leaves
  // versionChecked false, instead of passing true as the sibling methods do.
  return apply(module(), versionConstraint, variantSelector(), minimizedExclusions(), publication(),
               optional(), transitive(), overridesMap(), endorseStrictVersions());
}

Dependency Dependency::withVariantSelector(const VariantSelector& variantSelector) const {
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector,
                                    minimizedExclusions(), publication(), optional(), transitive(),
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withMinimizedExclusions(
    const MinimizedExclusions& minimizedExclusions) const {
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions, publication(), optional(), transitive(),
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withPublication(const Publication& publication) const {
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication, optional(), transitive(),
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withOptional(bool optional) const {
  // There is no shortcut for an unchanged value: withOptional(true) on an already optional
  // dependency hashes the same nine fields, and the lookup then returns this same representation.
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional, transitive(),
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withTransitive(bool transitive) const {
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional(), transitive,
                                    overridesMap(), endorseStrictVersions()),
              true);
}

Dependency Dependency::withOverridesMap(const Overrides& overridesMap) const {
  // A cheap identity test only; an equal map held in another instance still goes through hashing
  // and lookup, with the same result.
  if (overridesMap.isSameInstance(this->overridesMap())) return *this;
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional(), transitive(),
                                    overridesMap, endorseStrictVersions()),
              true);
}

Dependency Dependency::withEndorseStrictVersions(bool endorseStrictVersions) const {
  return make(DependencyRep::Fields(module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional(), transitive(),
                                    overridesMap(), endorseStrictVersions),
              true);
}

Dependency Dependency::copy(const Module& module,
                            const version::VersionConstraint& versionConstraint,
                            const VariantSelector& variantSelector,
                            const MinimizedExclusions& minimizedExclusions,
                            const Attributes& attributes, bool optional, bool transitive) const {
  // Takes the full nine-field form because the shorter overloads would reset the overrides and the
  // endorse flag to their defaults.
  return apply(module, versionConstraint, variantSelector, minimizedExclusions,
               Publication::ofAttributes(attributes.type(), attributes.classifier()), optional,
               transitive, overridesMap(), endorseStrictVersions());
}

Dependency Dependency::withAttributes(const Attributes& attributes) const {
  return withPublication(
      publication().withType(attributes.type()).withClassifier(attributes.classifier()));
}

Dependency Dependency::addOverrides(const Overrides& overrides) const {
  // The order of the list matters: this dependency's own overrides stand first and take precedence
  // over the added ones.
  return withOverridesMap(Overrides::add({overridesMap(), overrides}));
}

// Shared path of the clear-methods. `slot` must belong to this dependency's representation, and
// `clear` returns nullopt when there is nothing to clear. Each stored copy has one more field
// emptied and none refilled, so following the slots from copy to copy cannot lead back to the
// start and form an ownership cycle.
template <class Clear>
Dependency Dependency::cleared(const platform::OnceValue<util::InternPtr<DependencyRep>>& slot,
                               Clear&& clear) const {
  const util::InternPtr<DependencyRep>& copy = slot.get([&]() -> util::InternPtr<DependencyRep> {
    std::optional<Dependency> result = std::forward<Clear>(clear)();
    // Keeping the receiver's own representation would make it own itself.
    if (!result || result->isSameInstance(*this)) {
      // "Nothing to clear" is stored and counted as a result too, so later calls do not run
      // `clear` again.
      return gDerivedComputations.counted(util::InternPtr<DependencyRep>());
    }
    return gDerivedComputations.counted(std::move(result->rep_));
  });
  // A filled handle is the distinct copy; an empty one means the receiver is already clear.
  return copy ? Dependency(copy) : *this;
}

Dependency Dependency::clearVersion() const {
  return cleared(rep_->clearVersion, [this]() -> std::optional<Dependency> {
    // Tests the text, not equality with the empty constraint, so any constraint with empty text
    // counts as already cleared.
    if (versionConstraint().asString().empty()) return std::nullopt;
    return withVersionConstraint(version::VersionConstraint::empty());
  });
}

Dependency Dependency::clearExclusions() const {
  return cleared(rep_->clearExclusions, [this]() -> std::optional<Dependency> {
    if (minimizedExclusions().isEmpty()) return std::nullopt;
    return withMinimizedExclusions(MinimizedExclusions::empty());
  });
}

Dependency Dependency::clearOverrides() const {
  return cleared(rep_->clearOverrides, [this]() -> std::optional<Dependency> {
    if (overridesMap().isEmpty()) return std::nullopt;
    return withOverridesMap(Overrides::empty());
  });
}

const DependencyManagement::Key& Dependency::depManagementKey() const {
  // The reference points into the shared representation and is valid only while that is alive.
  return rep_->depManagementKey.get([this] {
    const Type& type = publication().type();
    return gDerivedComputations.counted(
        DependencyManagement::Key(module().organization(), module().name(),
                                  type.isEmpty() ? Type::jar() : type, publication().classifier()));
  });
}

bool Dependency::hasProperties() const {
  return rep_->hasProperties.get([this] {
    const auto* configuration = variantSelector().getIf<VariantSelector::ConfigurationBased>();
    // Looks for a bare '$', so "${v}" and "1$" both count. Evaluation stops at the first hit, and
    // a selector that is not configuration-based adds nothing. The overrides are not searched.
    return gDerivedComputations.counted(
        module().hasProperties() || versionConstraint().asString().contains('$') ||
        publication().attributesHaveProperties() ||
        (configuration != nullptr && configuration->configuration().value().contains('$')) ||
        minimizedExclusions().hasProperties());
  });
}

BomDependency Dependency::asBomDependency() const {
  // Null for any other kind of selector, which then yields the empty configuration. Exclusions,
  // publication, flags and overrides are dropped.
  const auto* configuration = variantSelector().getIf<VariantSelector::ConfigurationBased>();
  return BomDependency(
      module(), versionConstraint(),
      configuration != nullptr ? configuration->configuration() : Configuration::empty(), false);
}

std::string Dependency::toString() const {
  platform::RecordPrinter p("Dependency");
  p.field(module().repr()).field(versionConstraint().asString());
  if (const auto* configuration = variantSelector().getIf<VariantSelector::ConfigurationBased>()) {
    p.field(configuration->configuration());
  } else {
    p.field(variantSelector().repr());
  }
  p.field(minimizedExclusions().toSet()).field(publication()).field(optional()).field(transitive());
  // The last two fields are printed only when set, so their position varies: not optional,
  // transitive, no overrides and endorsing ends in "false, true, true", where the final true is
  // the endorse flag.
  if (overridesMap().nonEmpty()) p.field(overridesMap().flatten());
  if (endorseStrictVersions()) p.field(true);
  return std::move(p).str();
}

platform::ProductElement Dependency::productElement(int n) const {
  // Same order as the Fields tuple, and all nine fields count even where toString leaves some out.
  return platform::productElementOf(n, module(), versionConstraint(), variantSelector(),
                                    minimizedExclusions(), publication(), optional(), transitive(),
                                    overridesMap(), endorseStrictVersions());
}

// The total covers the whole process, so a caller interested in one operation should compare the
// values before and after it. Calling hasProperties twice on one dependency adds at most one.
std::size_t Dependency::derivedComputations() noexcept { return gDerivedComputations.count(); }

}  // namespace darezeva::core
