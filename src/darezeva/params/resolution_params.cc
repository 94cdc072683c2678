/*
 * Holds the resolution settings as an immutable value: each with... method copies the fields,
 * changes one and returns a new object. Other methods derive the settings in effect from the raw
 * fields, filling in defaults where an optional is empty. Strict and SemVer reconciliations are
 * split between two of them: actualRules turns them into failing rules, and actualReconciliation
 * puts Default in their place. Equality, hash and printing work on the raw fields, not on what is
 * derived from them.
 */
#include "darezeva/params/resolution_params.h"

#include "darezeva/internal/defaults.h"
#include "darezeva/params/rule/strict.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/utf16.h"

namespace darezeva::params {

namespace {

using version::ConstraintReconciliation;

// The pointer must not be null. Both actualRules and actualReconciliation ask this one test, which
// keeps them in step: an entry turned into a rule by the first is neutralised by the second.
bool enforcedByRule(const ConstraintReconciliation* reconciliation) {
  return *reconciliation == ConstraintReconciliation::Strict ||
         *reconciliation == ConstraintReconciliation::SemVer;
}

// Rules compare by their fields when both are strict rules, else by identity.
bool sameRule(const std::shared_ptr<const rule::Rule>& a,
              const std::shared_ptr<const rule::Rule>& b) {
  // The same object, or null on both sides, is equal at once. A null on one side only fails the
  // cast below and compares unequal.
  if (a == b) return true;
  const auto* strictA = dynamic_cast<const rule::Strict*>(a.get());
  const auto* strictB = dynamic_cast<const rule::Strict*>(b.get());
  return strictA != nullptr && strictB != nullptr && *strictA == *strictB;
}

// The attribute selector that asks for the same variants as `configuration`, or the empty
// one when there is none.
core::VariantSelector::AttributesBased attributesEquivalentTo(
    const core::Configuration& configuration) {
  // Not each configuration has an equivalent selector, so the result is optional and an empty
  // selector stands in for a missing one.
  std::optional<core::VariantSelector::AttributesBased> equivalent =
      core::VariantSelector::ConfigurationBased(configuration).equivalentAttributesSelector();
  return equivalent ? *equivalent : core::VariantSelector::AttributesBased::empty();
}

// Kept in line with sameRule: strict rules with equal fields must hash alike, so their field hash
// is used. Other rules are equal only by identity, and hashing their text can at worst make two
// different ones collide.
std::int32_t ruleHash(const rule::Rule& r) {
  if (const auto* strict = dynamic_cast<const rule::Strict*>(&r)) return strict->hashCode();
  return platform::textHash(r.toString());
}

// A present value is hashed as wrapped, so that, for instance, a set false and an empty optional
// are told apart instead of both going in as a plain value.
template <class T, class Hash>
std::int32_t optionHash(const std::optional<T>& value, Hash&& hash) {
  return value ? platform::murmur3::someHash(hash(*value)) : platform::noneHash();
}

std::int32_t optionalBoolHash(const std::optional<bool>& value) {
  return optionHash(value, platform::hashBool);
}

// Wraps the member hashCode in a function template, so that it can be passed by name to the map
// and option hashes.
template <class T>
std::int32_t recordHash(const T& value) {
  return value.hashCode();
}

// Gives "List((rule,resolution), (rule,resolution))": no blank inside a pair, a comma and blank
// between pairs, and "List()" when there are no rules.
std::string printedRules(const ResolutionParams::Rules& rules) {
  std::string out = "List(";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ", ";
    out +=
        "(" + rules[i].first->toString() + "," + std::string(rule::toString(rules[i].second)) + ")";
  }
  return out + ")";
}

// The second half of an entry is a pointer, so it is followed to print the reconciliation itself
// and must not be null.
std::string printedReconciliations(const ResolutionParams::Reconciliations& entries) {
  std::string out = "List(";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + entries[i].first.toString() + "," + entries[i].second->toString() + ")";
  }
  return out + ")";
}

std::string printedFunction(const std::optional<ResolutionParams::RenderModuleVersion>& f) {
  return f ? "Some(" + f->toString() + ")" : "None";
}

}  // namespace

// The defaults are those of a fresh Fields. finalDefaultVariantAttributes reads its default
// configuration from the same place, so a change there reaches both.
ResolutionParams::ResolutionParams() : ResolutionParams(Fields{}) {}

// T is deduced from both the member pointer and the value, so a setter must pass exactly the
// field's type. The new object is built from the fields alone, so the actualRules_ of this one,
// worked out from the old rules, isn't carried over.
template <class T>
ResolutionParams ResolutionParams::with(T Fields::*field, T value) const {
  Fields fields = f_;
  fields.*field = std::move(value);
  return ResolutionParams(std::move(fields));
}

ResolutionParams ResolutionParams::withKeepOptionalDependencies(bool value) const {
  return with(&Fields::keepOptionalDependencies, value);
}
ResolutionParams ResolutionParams::withMaxIterations(std::int32_t value) const {
  return with(&Fields::maxIterations, value);
}
ResolutionParams ResolutionParams::withForceVersion0(ForceVersions value) const {
  return with(&Fields::forceVersion0, std::move(value));
}
ResolutionParams ResolutionParams::withForcedProperties(ForcedProperties value) const {
  return with(&Fields::forcedProperties, std::move(value));
}
ResolutionParams ResolutionParams::withProfiles(Profiles value) const {
  return with(&Fields::profiles, std::move(value));
}
// An empty value has two effects: selectedScalaVersionConstraint falls back to the built-in
// default, and the version is no longer forced unless forceScalaVersionOpt says so.
ResolutionParams ResolutionParams::withScalaVersionOpt0(
    std::optional<version::VersionConstraint> value) const {
  return with(&Fields::scalaVersionOpt0, std::move(value));
}
ResolutionParams ResolutionParams::withForceScalaVersionOpt(std::optional<bool> value) const {
  return with(&Fields::forceScalaVersionOpt, value);
}
ResolutionParams ResolutionParams::withTypelevel(bool value) const {
  return with(&Fields::typelevel, value);
}
// Replaces the explicit rules only. Rules that come from reconciliation0 are added by actualRules
// and stay in force.
ResolutionParams ResolutionParams::withRules(Rules value) const {
  return with(&Fields::rules, std::move(value));
}
// Entries hold pointers to reconciliations that are followed later without a null check, so they
// must be non-null and outlive these parameters and their copies.
ResolutionParams ResolutionParams::withReconciliation0(Reconciliations value) const {
  return with(&Fields::reconciliation0, std::move(value));
}
ResolutionParams ResolutionParams::withProperties(Properties value) const {
  return with(&Fields::properties, std::move(value));
}
ResolutionParams ResolutionParams::withExclusions(Exclusions value) const {
  return with(&Fields::exclusions, std::move(value));
}
ResolutionParams ResolutionParams::withOsInfoOpt(std::optional<core::Activation::Os> value) const {
  return with(&Fields::osInfoOpt, std::move(value));
}
ResolutionParams ResolutionParams::withJdkVersionOpt0(std::optional<version::Version> value) const {
  return with(&Fields::jdkVersionOpt0, std::move(value));
}
ResolutionParams ResolutionParams::withUseSystemOsInfo(bool value) const {
  return with(&Fields::useSystemOsInfo, value);
}
ResolutionParams ResolutionParams::withUseSystemJdkVersion(bool value) const {
  return with(&Fields::useSystemJdkVersion, value);
}
// Also changes the result of finalDefaultVariantAttributes, unless explicit default attributes are
// set.
ResolutionParams ResolutionParams::withDefaultConfiguration(core::Configuration value) const {
  return with(&Fields::defaultConfiguration, std::move(value));
}
ResolutionParams ResolutionParams::withOverrideFullSuffixOpt(std::optional<bool> value) const {
  return with(&Fields::overrideFullSuffixOpt, value);
}
ResolutionParams ResolutionParams::withKeepProvidedDependencies(std::optional<bool> value) const {
  return with(&Fields::keepProvidedDependencies, value);
}
ResolutionParams ResolutionParams::withForceDepMgmtVersions(std::optional<bool> value) const {
  return with(&Fields::forceDepMgmtVersions, value);
}
ResolutionParams ResolutionParams::withEnableDependencyOverrides(std::optional<bool> value) const {
  return with(&Fields::enableDependencyOverrides, value);
}
// An empty value goes back to deriving the attributes from the default configuration.
ResolutionParams ResolutionParams::withDefaultVariantAttributes(
    std::optional<core::VariantSelector::AttributesBased> value) const {
  return with(&Fields::defaultVariantAttributes, std::move(value));
}
ResolutionParams ResolutionParams::withRenderModuleVersion(
    std::optional<RenderModuleVersion> value) const {
  return with(&Fields::renderModuleVersion, std::move(value));
}

const ResolutionParams::Rules& ResolutionParams::actualRules() const {
  // The lambda depends on nothing but f_, which the methods here don't change after construction,
  // so the rules stay right for this object. Callers get a reference and mustn't keep it beyond
  // the object's life.
  return actualRules_->get([this] {
    // Explicit rules come first, then the derived ones in the order of their entries. One explicit
    // rule with entries Strict, Default and SemVer gives three rules, as the Default entry adds
    // none.
    Rules rules = f_.rules;
    for (const auto& [matchers, reconciliation] : f_.reconciliation0) {
      if (!enforcedByRule(reconciliation)) continue;
      // The matchers are carried over field by field, so the rule covers the modules the entry was
      // written for. Strict and SemVer entries differ only in the semVer flag.
      const rule::Strict strict({.include = matchers.include(),
                                 .exclude = matchers.exclude(),
                                 .includeByDefault = matchers.includeByDefault(),
                                 .semVer = *reconciliation == ConstraintReconciliation::SemVer});
      // A derived rule is paired with Fail, so breaking it is an error and no attempt is made to
      // resolve it.
      rules.emplace_back(strict.share(), rule::RuleResolution::Fail);
    }
    return rules;
  });
}

ResolutionParams::Reconciliations ResolutionParams::actualReconciliation() const {
  Reconciliations out;
  out.reserve(f_.reconciliation0.size());
  for (const auto& [matchers, reconciliation] : f_.reconciliation0) {
    // The entry is kept with Default and not dropped, so size and order match reconciliation0 and
    // its matchers still apply. Dropping it could let another entry take over those modules.
    out.emplace_back(matchers, enforcedByRule(reconciliation) ? &ConstraintReconciliation::Default
                                                              : reconciliation);
  }
  return out;
}

core::VariantSelector::AttributesBased ResolutionParams::finalDefaultVariantAttributes() const {
  // Attributes set by the caller win outright, even when they are empty; the configuration is
  // looked at only without them.
  if (f_.defaultVariantAttributes) return *f_.defaultVariantAttributes;
  // Most requests keep the default configuration: its selector is made once and shared
  // (never destroyed: it may be used from other static destructors).
  static const auto* const forDefault = [] {
    // Taken from a fresh Fields and not from f_, because the static is set up once, by whichever
    // object calls first, and is then shared by all of them. Initialisation of a local static runs
    // once even with several threads.
    const core::Configuration configuration = Fields{}.defaultConfiguration;
    return new std::pair<core::Configuration, core::VariantSelector::AttributesBased>(
        configuration, attributesEquivalentTo(configuration));
  }();
  // The stored configuration is compared first, so the shared selector is used only for the
  // configuration it was made from.
  if (f_.defaultConfiguration == forDefault->first) return forDefault->second;
  return attributesEquivalentTo(f_.defaultConfiguration);
}

bool ResolutionParams::doForceScalaVersion() const {
  // An explicit choice wins, so a set false leaves the version unforced even when one is given.
  // Without a choice, the version is forced exactly when scalaVersionOpt0 is set.
  return f_.forceScalaVersionOpt.value_or(f_.scalaVersionOpt0.has_value());
}

bool ResolutionParams::doOverrideFullSuffix() const {
  return f_.overrideFullSuffixOpt.value_or(false);
}

version::VersionConstraint ResolutionParams::selectedScalaVersionConstraint() const {
  // Gives a constraint even when nothing is forced; whether to force it is answered separately by
  // doForceScalaVersion.
  return f_.scalaVersionOpt0 ? *f_.scalaVersionOpt0 : internal::Defaults::scalaVersionConstraint0();
}

bool operator==(const ResolutionParams& a, const ResolutionParams& b) {
  const ResolutionParams::Fields& x = a.f_;
  const ResolutionParams::Fields& y = b.f_;
  // Rules need their own comparison because == on shared pointers looks at addresses, and two
  // strict rules built separately with the same fields would differ. The order of the rules
  // counts, as it does in their hash.
  auto sameRules = [](const ResolutionParams::Rules& r, const ResolutionParams::Rules& s) {
    if (r.size() != s.size()) return false;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i].second != s[i].second || !sameRule(r[i].first, s[i].first)) return false;
    }
    return true;
  };
  // A field added to Fields has to be added here too, or parameters that differ only in it compare
  // equal; hashCode and toString list the fields in the same order. actualRules_ is left out
  // because it follows from fields already compared.
  return x.keepOptionalDependencies == y.keepOptionalDependencies &&
         x.maxIterations == y.maxIterations && x.forceVersion0 == y.forceVersion0 &&
         x.forcedProperties == y.forcedProperties && x.profiles == y.profiles &&
         x.scalaVersionOpt0 == y.scalaVersionOpt0 &&
         x.forceScalaVersionOpt == y.forceScalaVersionOpt && x.typelevel == y.typelevel &&
         sameRules(x.rules, y.rules) && x.reconciliation0 == y.reconciliation0 &&
         x.properties == y.properties && x.exclusions == y.exclusions &&
         x.osInfoOpt == y.osInfoOpt && x.jdkVersionOpt0 == y.jdkVersionOpt0 &&
         x.useSystemOsInfo == y.useSystemOsInfo && x.useSystemJdkVersion == y.useSystemJdkVersion &&
         x.defaultConfiguration == y.defaultConfiguration &&
         x.overrideFullSuffixOpt == y.overrideFullSuffixOpt &&
         x.keepProvidedDependencies == y.keepProvidedDependencies &&
         x.forceDepMgmtVersions == y.forceDepMgmtVersions &&
         x.enableDependencyOverrides == y.enableDependencyOverrides &&
         x.defaultVariantAttributes == y.defaultVariantAttributes &&
         x.renderModuleVersion == y.renderModuleVersion;
}

std::int32_t ResolutionParams::hashCode() const {
  using platform::textHash;
  // Used for properties, which are hashed as a sequence, so their order counts. forcedProperties
  // goes through the map hash instead.
  const auto textPairHash = [](const auto& entry) {
    return platform::murmur3::pairHash(textHash(entry.first), textHash(entry.second));
  };
  // The fields are mixed in one after another, so changing their order changes the hash. The
  // collection hashes must suit the equality above: sets and maps without regard to order, rules,
  // reconciliations and properties in order.
  return platform::RecordHash("ResolutionParams")
      .addBool(f_.keepOptionalDependencies)
      .add(f_.maxIterations)
      .add(platform::murmur3::mapHash(f_.forceVersion0, recordHash<core::Module>,
                                      recordHash<version::VersionConstraint>))
      .add(platform::murmur3::mapHash(
          f_.forcedProperties, [](const std::string& k) { return textHash(k); },
          [](const std::string& v) { return textHash(v); }))
      .add(
          platform::murmur3::setHash(f_.profiles, [](const std::string& p) { return textHash(p); }))
      .add(optionHash(f_.scalaVersionOpt0, recordHash<version::VersionConstraint>))
      .add(optionalBoolHash(f_.forceScalaVersionOpt))
      .addBool(f_.typelevel)
      .add(platform::murmur3::seqHash(f_.rules,
                                      [](const RuleEntry& entry) {
                                        // Goes through ruleHash, so that two rules sameRule calls
                                        // equal also give the same hash here.
                                        return platform::murmur3::pairHash(
                                            ruleHash(*entry.first),
                                            textHash(rule::toString(entry.second)));
                                      }))
      .add(platform::murmur3::seqHash(f_.reconciliation0,
                                      [](const ReconciliationEntry& entry) {
                                        // Hashes the reconciliation and not its address, so the
                                        // value doesn't depend on where the object lies in memory.
                                        return platform::murmur3::pairHash(
                                            entry.first.hashCode(), entry.second->hashCode());
                                      }))
      .add(platform::murmur3::seqHash(f_.properties, textPairHash))
      .add(platform::murmur3::setHash(f_.exclusions,
                                      [](const core::ExclusionPair& pair) {
                                        // The two halves of the pair go in by position, so
                                        // swapping them gives a different pair to hash.
                                        return platform::murmur3::pairHash(pair.first.hashCode(),
                                                                           pair.second.hashCode());
                                      }))
      .add(optionHash(f_.osInfoOpt, recordHash<core::Activation::Os>))
      .add(optionHash(f_.jdkVersionOpt0, recordHash<version::Version>))
      .addBool(f_.useSystemOsInfo)
      .addBool(f_.useSystemJdkVersion)
      .add(f_.defaultConfiguration.hashCode())
      .add(optionalBoolHash(f_.overrideFullSuffixOpt))
      .add(optionalBoolHash(f_.keepProvidedDependencies))
      .add(optionalBoolHash(f_.forceDepMgmtVersions))
      .add(optionalBoolHash(f_.enableDependencyOverrides))
      .add(optionHash(f_.defaultVariantAttributes,
                      recordHash<core::VariantSelector::AttributesBased>))
      // Functions compare by identity and print alike, so all present ones hash alike.
      .add(optionHash(f_.renderModuleVersion,
                      [](const RenderModuleVersion& f) { return textHash(f.toString()); }))
      .result();
}

std::string ResolutionParams::toString() const {
  platform::RecordPrinter printer("ResolutionParams");
  // Prints the rules and reconciliations as they were set, not those of actualRules, so a Strict
  // entry shows among the reconciliations and not as a rule. The fields carry no names in the
  // text, so their position alone identifies them.
  return std::move(printer.field(f_.keepOptionalDependencies)
                       .field(f_.maxIterations)
                       .field(platform::printedMap(f_.forceVersion0))
                       .field(platform::printedMap(f_.forcedProperties))
                       .field(platform::printedSequence("Set", f_.profiles))
                       .field(f_.scalaVersionOpt0)
                       .field(f_.forceScalaVersionOpt)
                       .field(f_.typelevel)
                       .field(printedRules(f_.rules))
                       .field(printedReconciliations(f_.reconciliation0))
                       .field(f_.properties)
                       .field(platform::printedSequence("Set", f_.exclusions))
                       .field(f_.osInfoOpt)
                       .field(f_.jdkVersionOpt0)
                       .field(f_.useSystemOsInfo)
                       .field(f_.useSystemJdkVersion)
                       .field(f_.defaultConfiguration)
                       .field(f_.overrideFullSuffixOpt)
                       .field(f_.keepProvidedDependencies)
                       .field(f_.forceDepMgmtVersions)
                       .field(f_.enableDependencyOverrides)
                       .field(f_.defaultVariantAttributes)
                       .field(printedFunction(f_.renderModuleVersion)))
      .str();
}

std::ostream& operator<<(std::ostream& out, const ResolutionParams& params) {
  return out << params.toString();
}

}  // namespace darezeva::params
