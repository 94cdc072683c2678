// The state of one resolution, and the pure operations of the engine that work on its
// parts: configuration mapping and variant selection, merging and version
// reconciliation, project properties and their substitution, profile activation, the
// parents and imports a fetched project waits for, its completion, the managed
// dependencies and final dependencies of a dependency, the bills of materials, one
// resolution step and the entry of fetch results, the views of a finished resolution
// (reconciled and retained versions, errors, ordered dependencies and their artifacts)
// and the Scala version mappings.
//
// A Resolution is a cheap handle to one immutable state, shared freely between threads;
// a change is a copy made by a setter (or by copyWithCache). Copying a state copies no
// container: sequences and small maps are shared, and the growing maps (project cache,
// error cache, carried final dependencies) are persistent maps, so adding one entry to a
// later state shares everything else with this one.
//
// Derived values are computed at most once per state, on first use, each under a mutex
// of its own, so one derived value may read another; concurrent first readers wait for
// the one computing. A computation that throws stores nothing: the next reader computes
// again. A copy starts with nothing computed and an empty memo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/artifact_source.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/covering_sets.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_management.h"
#include "darezeva/core/dependency_set.h"
#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"
#include "darezeva/core/parent_chain.h"
#include "darezeva/core/profile.h"
#include "darezeva/core/project.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/error/variant_error.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/concurrent_map.h"
#include "darezeva/util/either.h"
#include "darezeva/util/persistent_map.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/version/constraint_reconciliation.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "platform/record.h"

namespace darezeva::core {

class OverridesPruner;

// A module with a version constraint: the unit in which projects are fetched and the key
// of a resolution's project and error caches; compared by both. Hashable (parent_chain.h).
using ModuleVersion = std::pair<Module, version::VersionConstraint>;

class Resolution {
 public:
  // ---- Field types ----
  using Dependencies = std::vector<Dependency>;
  using ForceVersions = OrderedMap<Module, version::VersionConstraint>;
  using Conflicts = OrderedSet<Dependency>;
  // A fetched, completed project with the source that delivered it.
  using ProjectEntry = std::pair<std::shared_ptr<const ArtifactSource>, Project>;
  using ProjectCache = util::PersistentMap<ModuleVersion, ProjectEntry>;
  // The messages of a failed fetch, one per repository asked.
  using ErrorCache = util::PersistentMap<ModuleVersion, std::vector<std::string>>;
  // Final dependencies as the caches hold them: one shared immutable list.
  using FinalDependencies = std::shared_ptr<const Dependencies>;
  using FinalDependenciesCache = util::PersistentMap<Dependency, FinalDependencies>;
  // The memo that any thread computing final dependencies fills.
  using FinalDependenciesMemo = util::ConcurrentMap<Dependency, FinalDependencies>;
  using Filter = util::SharedFunction<bool(const Dependency&)>;
  using Reconciliation =
      util::SharedFunction<const version::ConstraintReconciliation&(const Module&)>;
  using DependencyMapping = util::SharedFunction<Dependency(const Dependency&)>;
  using UserActivations = OrderedMap<std::string, bool>;
  // Name and value pairs in order; names may repeat, and in every map made from a list
  // the last pair of a name wins.
  using PropertyList = Project::Properties;
  using ForceProperties = OrderedMap<std::string, std::string>;
  using BomModuleVersions = std::vector<std::pair<Module, std::string>>;
  using Boms = std::vector<BomDependency>;

  // ---- Types of the companion operations ----
  using PropertyMap = Activation::PropertyMap;
  using ConfigurationSet = std::set<Configuration>;
  using DependencyEntry = std::pair<Variant, Dependency>;
  using DependencyEntries = Project::DependencyEntries;
  using VersionMap = OrderedMap<Module, version::VersionConstraint>;
  // What merge0 makes of a list of dependencies.
  struct Merged {
    // The dependencies, unchanged, of every module whose constraints cannot be reconciled.
    Dependencies conflicts;
    // The dependencies of every other module, each carrying its module's constraint.
    Dependencies merged;
    // The constraint chosen for each module of `merged`.
    VersionMap versions;
  };
  using SelectorChoice = util::Either<error::VariantError, VariantSelector>;

  // ---- The state ----

  // The state of the defaults: no root dependency, the empty dependency set, no forced
  // versions, conflicts, cached projects, errors or carried final dependencies, no
  // filter, reconciliation or mapping, the empty operating system, no Java version, no
  // user activations, no extra or forced properties, "default(runtime)" as default
  // configuration, provided dependencies dropped, managed versions not forced, overrides
  // enabled, no bills of materials and the empty default attributes.
  [[nodiscard]] static Resolution apply();

  // The 23 fields, in declaration order.
  [[nodiscard]] const Dependencies& rootDependencies() const noexcept;
  [[nodiscard]] const DependencySet& dependencySet() const noexcept;
  [[nodiscard]] const ForceVersions& forceVersions0() const noexcept;
  [[nodiscard]] const Conflicts& conflicts() const noexcept;
  [[nodiscard]] const ProjectCache& projectCache0() const noexcept;
  [[nodiscard]] const ErrorCache& errorCache() const noexcept;
  [[nodiscard]] const FinalDependenciesCache& finalDependenciesCache() const noexcept;
  [[nodiscard]] const std::optional<Filter>& filter() const noexcept;
  [[nodiscard]] const std::optional<Reconciliation>& reconciliation0() const noexcept;
  [[nodiscard]] const Activation::Os& osInfo() const noexcept;
  [[nodiscard]] const std::optional<version::Version>& jdkVersion0() const noexcept;
  [[nodiscard]] const std::optional<UserActivations>& userActivations() const noexcept;
  [[nodiscard]] const std::optional<DependencyMapping>& mapDependencies() const noexcept;
  [[nodiscard]] const PropertyList& extraProperties() const noexcept;
  [[nodiscard]] const ForceProperties& forceProperties() const noexcept;
  [[nodiscard]] const Configuration& defaultConfiguration() const noexcept;
  [[nodiscard]] bool keepProvidedDependencies() const noexcept;
  [[nodiscard]] bool forceDepMgmtVersions() const noexcept;
  [[nodiscard]] bool enableDependencyOverrides() const noexcept;
  [[nodiscard]] const Dependencies& bomDependencies() const noexcept;
  [[nodiscard]] const BomModuleVersions& bomModuleVersions() const noexcept;
  [[nodiscard]] const Boms& boms() const noexcept;
  [[nodiscard]] const VariantSelector::AttributesBased& defaultVariantAttributes() const noexcept;

  // Copies with one field replaced and every other field shared with this state; the
  // copy has an empty memo and nothing computed. None checks its argument.
  [[nodiscard]] Resolution withRootDependencies(Dependencies rootDependencies) const;
  [[nodiscard]] Resolution withDependencySet(DependencySet dependencySet) const;
  [[nodiscard]] Resolution withForceVersions0(ForceVersions forceVersions0) const;
  [[nodiscard]] Resolution withConflicts(Conflicts conflicts) const;
  [[nodiscard]] Resolution withProjectCache0(ProjectCache projectCache0) const;
  [[nodiscard]] Resolution withErrorCache(ErrorCache errorCache) const;
  [[nodiscard]] Resolution withFinalDependenciesCache(
      FinalDependenciesCache finalDependenciesCache) const;
  [[nodiscard]] Resolution withFilter(std::optional<Filter> filter) const;
  [[nodiscard]] Resolution withReconciliation0(std::optional<Reconciliation> reconciliation0) const;
  [[nodiscard]] Resolution withOsInfo(Activation::Os osInfo) const;
  [[nodiscard]] Resolution withJdkVersion0(std::optional<version::Version> jdkVersion0) const;
  [[nodiscard]] Resolution withUserActivations(
      std::optional<UserActivations> userActivations) const;
  [[nodiscard]] Resolution withMapDependencies(
      std::optional<DependencyMapping> mapDependencies) const;
  [[nodiscard]] Resolution withExtraProperties(PropertyList extraProperties) const;
  [[nodiscard]] Resolution withForceProperties(ForceProperties forceProperties) const;
  [[nodiscard]] Resolution withDefaultConfiguration(Configuration defaultConfiguration) const;
  [[nodiscard]] Resolution withKeepProvidedDependencies(bool keepProvidedDependencies) const;
  [[nodiscard]] Resolution withForceDepMgmtVersions(bool forceDepMgmtVersions) const;
  [[nodiscard]] Resolution withEnableDependencyOverrides(bool enableDependencyOverrides) const;
  [[nodiscard]] Resolution withBoms(Boms boms) const;
  [[nodiscard]] Resolution withDefaultVariantAttributes(
      VariantSelector::AttributesBased defaultVariantAttributes) const;

  // The state with these four fields replaced and, as carried final dependencies, this
  // state's finalDependenciesCache with every entry of its memo added (the memo's entry
  // winning for a dependency both hold). The copy's own memo is empty.
  [[nodiscard]] Resolution copyWithCache(Dependencies rootDependencies, DependencySet dependencySet,
                                         Conflicts conflicts, ErrorCache errorCache) const;

  // The memo of final dependencies computed on this state: empty when the state is made,
  // filled by any thread, never compared or printed.
  [[nodiscard]] FinalDependenciesMemo& finalDependenciesCache0() const noexcept;

  // The same state as another handle: equal fields, the memo's entries so far, nothing
  // derived yet. What a holder keeps that needs the state later but not the values
  // computed on it, which can be large.
  [[nodiscard]] Resolution withoutDerivedValues() const;

  // The plain set of dependencies of dependencySet; computed once.
  [[nodiscard]] const DependencySet::Set& dependencies() const;

  // The identity hash of this state (equal states may differ); computed once, without
  // reading the fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Resolution(" + the 23 fields' printed forms joined by ", " + ")"; functions print as
  // "<function>", repositories as their own printed forms (passwords masked).
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "Resolution"; }
  static constexpr int productArity() { return 23; }
  // Field n (from 0) of the field table; std::out_of_range whose message is n otherwise.
  [[nodiscard]] platform::ProductElement productElement(int n) const;
  // The 23 fields in order.
  [[nodiscard]] std::vector<platform::ProductElement> productIterator() const;

  // Whether both handles share one state.
  [[nodiscard]] bool isSameInstance(const Resolution& other) const noexcept {
    return rep_ == other.rep_;
  }
  // The same state, or the 23 fields equal in declaration order (stopping at the first
  // difference): containers that are one instance compare equal without their contents
  // being read, functions only when they are the same function. Neither the memo nor the
  // derived values take part.
  friend bool operator==(const Resolution& a, const Resolution& b);

  // How many derived values (hash codes included) states have computed in this process;
  // for tests and diagnostics.
  [[nodiscard]] static std::size_t derivedComputations() noexcept;
  // How many next states (nextNoMissingUnsafe) and how many final-dependency lists not
  // found in a memo states have computed in this process; for benchmarks and diagnostics.
  [[nodiscard]] static std::size_t stepComputations() noexcept;
  [[nodiscard]] static std::size_t finalDependenciesComputations() noexcept;
  // How many lookups the lookups of projectCacheLookup have answered in this process;
  // for benchmarks and diagnostics (walks of parent chains go through them).
  [[nodiscard]] static std::size_t projectCacheLookups() noexcept;

  // Whether, inside the driver's loop (ResolutionProcess::run0 from a state of nothing
  // fetched), the dependencies a dependency brings in carry only the override entries
  // their own sub-graph can still use (Automatic: once overrides split modules into many
  // dependencies), always, or never (every entry handed down, as written). Results are
  // the same in every mode, the dependencies' overrides aside; Never is the plain
  // hand-down the differential tests compare with. Process-wide, read when the loop
  // starts and when its steps are taken; for tests and benchmarks.
  enum class OverridesPruning { Automatic, Always, Never };
  static void setOverridesPruning(OverridesPruning mode) noexcept;
  [[nodiscard]] static OverridesPruning overridesPruning() noexcept;
  // How many times the driver ran its loop again from its start because the pruning of a
  // run could not stand (an entry it pruned became reachable, or dependencies differed
  // only by their exclusions).
  [[nodiscard]] static std::size_t pruningRestarts() noexcept;
  // How many final-dependency lists kept for runs of the loop taken again were dropped
  // when a later run started (made by a run that did not prune, or used by none of the
  // last two runs).
  [[nodiscard]] static std::size_t droppedKeptLists() noexcept;

  // The nine packaging types of artifacts: "jar", "test-jar", "bundle", "maven-plugin",
  // "eclipse-plugin", "hk2-jar", "orbit", "scala-jar", "klib".
  [[nodiscard]] static const std::set<Type>& defaultTypes();

  // ---- Configuration mapping and variant selection ----

  // For a configuration "main(fallback)": main when `available` holds it, else fallback
  // when it holds that, else the configuration as written; any other configuration as it
  // is.
  [[nodiscard]] static Configuration actualConfiguration(const Configuration& configuration,
                                                         const ConfigurationSet& available);
  // The same over the configurations a project declares (the map's keys).
  [[nodiscard]] static Configuration actualConfiguration(
      const Configuration& configuration, const Project::Configurations& configurations);
  // The selector to use on the dependency's project: `available` holds the project's
  // configurations, or nothing when the project has variants. Fails only with
  // CannotFindEquivalentVariants, for a configuration asked of a project with variants
  // that no attribute selector stands for.
  [[nodiscard]] static SelectorChoice finalSelector(
      const Dependency& dependency, const std::optional<ConfigurationSet>& available,
      const Configuration& defaultConfiguration,
      const VariantSelector::AttributesBased& defaultVariantAttributes);
  // The dependency with the selector finalSelector gives (its own on failure); the
  // dependency itself when that is its selector.
  [[nodiscard]] static Dependency fallbackConfigIfNecessary(
      const Dependency& dependency, const std::optional<ConfigurationSet>& available,
      const Configuration& defaultConfiguration,
      const VariantSelector::AttributesBased& defaultVariantAttributes);
  // The dependency asking for `defaultConfiguration` when it asks for the empty
  // configuration; otherwise the dependency itself.
  [[nodiscard]] static Dependency withDefaultConfig(const Dependency& dependency,
                                                    const Configuration& defaultConfiguration);
  // The configuration and every configuration it includes through `configurations`; a
  // configuration the map does not know ends its branch, cycles end.
  [[nodiscard]] static ConfigurationSet parentConfigurations(
      const Configuration& configuration, const Project::Configurations& configurations);

  // ---- Merging and version reconciliation ----

  // One constraint per module: a forced one (looked up for the module, then for "*" as
  // organization, then for "*" as name), else the reconciliation of the constraints of
  // the module's dependencies followed by those global overrides give it. A module that
  // cannot be reconciled is a conflict and keeps its dependencies unchanged. Groups come
  // in the order of their modules' first appearance, whether or not `preserveOrder` is
  // set. Throws only what the model's factories throw for an invalid override entry.
  [[nodiscard]] static Merged merge0(const Dependencies& dependencies,
                                     const ForceVersions& forceVersions,
                                     const std::optional<Reconciliation>& reconciliation,
                                     bool preserveOrder);
  // The rule of `module`: the function's when there is one, else the default rule.
  [[nodiscard]] static const version::ConstraintReconciliation& reconcilerByMod(
      const Module& module, const std::optional<Reconciliation>& reconciliation);

  // ---- Project properties and substitution ----

  // The longest text a substitution builds, in bytes; a reference whose value would make
  // it longer stays as written.
  static constexpr std::size_t kMaxSubstitutedLength = std::size_t{1} << 20;
  // The most passes `substitute` makes; references still open after them stay as written.
  static constexpr int kMaxSubstitutionPasses = 64;

  // Whether `text` holds a property reference: "${", then a "}" somewhere after it.
  [[nodiscard]] static bool hasProps(std::string_view text);

  // The final values of property lists, looked up by name: what
  // propertyMap(finalProperties(project, the lists joined in order)) holds, made without
  // copying a text that no reference changes. It keeps views of the lists' texts and of
  // the project's coordinates, which must outlive it unchanged.
  class PropertyValues {
   public:
    [[nodiscard]] static PropertyValues of(std::span<const PropertyList* const> lists,
                                           const Project& project);
    // The value of `name`, or nothing when no pair names it.
    [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;
    // The number of names with a value.
    [[nodiscard]] std::size_t size() const noexcept { return names_; }

   private:
    // Made only by `of`: no braced list converts to this type, so the overloads below
    // leave every call with a braced map to the map's.
    struct Made {};
    explicit PropertyValues(Made) {}

    static constexpr std::uint32_t kNotSubstituted = UINT32_MAX;
    struct Entry {
      std::string_view name;
      // The text as listed; unused once substituted.
      std::string_view listed;
      // Where in substituted_ the value lives when a reference changed it.
      std::uint32_t substituted = kNotSubstituted;
    };
    [[nodiscard]] std::string_view valueAt(std::size_t i) const noexcept {
      const Entry& e = entries_[i];
      return e.substituted == kNotSubstituted ? e.listed
                                              : std::string_view(substituted_[e.substituted]);
    }

    std::vector<Entry> entries_;
    std::vector<std::string> substituted_;
    // Position + 1 of the last entry of a name, 0 for a free slot; at most half full.
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    std::size_t names_ = 0;
  };

  // `text` with every reference to a name `properties` defines replaced by its value
  // (without blanks and control characters at both ends when `trim` is set), in one pass:
  // inserted values are not scanned again. Other references, a lone "$" and an open "${"
  // stay as written. A text without "$" comes back as it is, without a scan buffer.
  [[nodiscard]] static std::string substituteProps(const std::string& text,
                                                   const PropertyMap& properties, bool trim);
  [[nodiscard]] static std::string substituteProps(const std::string& text,
                                                   const PropertyValues& properties, bool trim);
  // The list with the references among its own values resolved, one level per pass
  // until a pass changes nothing; same length and order.
  [[nodiscard]] static PropertyList substitute(const PropertyList& properties);
  // `substitute`, with the number of passes it made (the last one changed nothing, or
  // reached kMaxSubstitutionPasses).
  [[nodiscard]] static std::pair<PropertyList, int> substituteCounted(
      const PropertyList& properties);
  // The ten built-in properties of the project's coordinates, and six more for its parent.
  [[nodiscard]] static PropertyList staticProjectProperties(const Project& project);
  // `substitute` of the project's properties followed by its built-in ones.
  [[nodiscard]] static PropertyList projectProperties(const Project& project);
  // The project with projectProperties as its properties.
  [[nodiscard]] static Project withFinalProperties(const Project& project);
  // The properties of withFinalProperties(project.withProperties(properties)), made in
  // `properties` itself: the built-in ones do not depend on the project's properties.
  [[nodiscard]] static PropertyList finalProperties(const Project& project,
                                                    PropertyList properties);
  // The map of a property list: the last pair of a name wins.
  [[nodiscard]] static PropertyMap propertyMap(const PropertyList& properties);
  // The same, the strings moved out of `properties`.
  [[nodiscard]] static PropertyMap propertyMap(PropertyList&& properties);

  // The entry with its references replaced (the version trimmed, every other field not);
  // the entry itself when nothing in it can hold one. Throws AssertionError when a
  // substituted organization, name or version is not valid.
  [[nodiscard]] static DependencyEntry withProperties(const DependencyEntry& entry,
                                                      const PropertyMap& properties);
  [[nodiscard]] static DependencyEntry withProperties(const DependencyEntry& entry,
                                                      const PropertyValues& properties);
  // Every entry through withProperties, in order.
  [[nodiscard]] static DependencyEntries withProperties0(const DependencyEntries& entries,
                                                         const PropertyMap& properties);
  [[nodiscard]] static DependencyEntries withProperties0(const DependencyEntries& entries,
                                                         const PropertyValues& properties);
  // The overrides with the references in their keys and values replaced; the overrides
  // themselves when they hold none or nothing changes.
  [[nodiscard]] static Overrides withProperties(const Overrides& overrides,
                                                const PropertyMap& properties);
  [[nodiscard]] static Overrides withProperties(const Overrides& overrides,
                                                const PropertyValues& properties);
  // A new map when some entry changed (keys made equal by the substitution merged, the
  // first met completed by the other), else nothing.
  [[nodiscard]] static std::optional<DependencyManagement::Map> withProperties(
      const DependencyManagement::Map& map, const PropertyMap& properties);
  [[nodiscard]] static std::optional<DependencyManagement::Map> withProperties(
      const DependencyManagement::Map& map, const PropertyValues& properties);
  // The key and values with their references replaced (only the version trimmed).
  [[nodiscard]] static DependencyManagement::Entry withProperties(
      const DependencyManagement::Entry& entry, const PropertyMap& properties);
  [[nodiscard]] static DependencyManagement::Entry withProperties(
      const DependencyManagement::Entry& entry, const PropertyValues& properties);

  // ---- Profile activation ----

  // The project's active profiles, in the project's order.
  [[nodiscard]] static std::vector<Profile> profiles0(
      const Project& project, const PropertyMap& properties, const Activation::Os& osInfo,
      const std::optional<version::Version>& jdkVersion0,
      const std::optional<UserActivations>& userActivations);
  // The user's activation of the profile when there are user activations and one names
  // it; else true when there are none and the profile is active by default; else its
  // activation conditions.
  [[nodiscard]] static bool profileIsActive0(const Profile& profile, const PropertyMap& properties,
                                             const Activation::Os& osInfo,
                                             const std::optional<version::Version>& jdkVersion0,
                                             const std::optional<UserActivations>& userActivations);

  // ---- Parents and imported dependency management ----

  // The project a module-version pair stands for, if any.
  using ProjectLookup = ParentChain::Lookup;
  using ModuleVersionSet = OrderedSet<ModuleVersion>;

  // The project's cached ancestors, nearest first, found through `lookup` as the walk
  // reaches them; the chain ends at the first parent not found and before a pair already
  // in it (or the project's own), so a project that is its own parent has none.
  [[nodiscard]] static ParentChain parents(const Project& project, ProjectLookup lookup);
  // Whether the entry imports dependency management: its configuration is "import", or
  // its variant names attributes and its attribute selector stands for "import".
  [[nodiscard]] static bool isImport(const Variant& variant, const Dependency& dependency);
  // The project of projectCache0 under a pair, if any, as a lookup sharing this state.
  [[nodiscard]] ProjectLookup projectCacheLookup() const;
  // What the project needs in this state: its parent alone while that is neither cached
  // nor failed, else its import entries (own, managed and active profiles'), read after
  // the properties of its cached parents, its own and its active profiles'.
  [[nodiscard]] ModuleVersionSet dependencyManagementRequirements0(const Project& project) const;
  // The pairs the project still waits for, directly or through cached projects: neither
  // cached nor failed. Empty when it may be added; never its own pair.
  [[nodiscard]] ModuleVersionSet dependencyManagementMissing0(const Project& project) const;

  // ---- Completing a fetched project ----

  // The project with its parent's, its active profiles' and its imports' data gathered:
  // dependencies without import entries (then the cached parent's), no managed entries,
  // the merged overrides, the parent's properties then its own and its profiles', version
  // and packaging substituted. Reads projectCache0; changes nothing.
  [[nodiscard]] Project withDependencyManagement(const Project& project) const;
  // The lists joined from the last to the first, dropping an entry whose key a later list
  // holds; entries sharing a key inside one list all stay.
  [[nodiscard]] static DependencyEntries addDependencies(
      const std::vector<DependencyEntries>& lists);

  // ---- Managed dependencies of a project ----

  // Whether an entry or a managed entry with a configuration counts for the requester.
  using VariantFilter = std::function<bool(const Variant&)>;
  // The project's entries, substituted with `properties`, with the managed versions,
  // exclusions, configurations and optional flags of the requester's overrides
  // (`overridesOpt`, present when overrides are enabled) and of `projectOverrides`
  // applied, and, when `overridesOpt` is present, the overrides to hand further down
  // added to each. Same length and order; never fails.
  [[nodiscard]] static DependencyEntries depsWithDependencyManagement0(
      const DependencyEntries& dependencies, const PropertyMap& properties,
      const std::optional<Overrides>& overridesOpt, const Overrides& projectOverrides,
      bool forceDepMgmtVersions, const VariantFilter& keepVariant);
  [[nodiscard]] static DependencyEntries depsWithDependencyManagement0(
      const DependencyEntries& dependencies, const PropertyValues& properties,
      const std::optional<Overrides>& overridesOpt, const Overrides& projectOverrides,
      bool forceDepMgmtVersions, const VariantFilter& keepVariant);

  // ---- Final dependencies of a dependency ----

  using FinalDependenciesResult = util::Either<error::VariantError, FinalDependencies>;
  using ComputedDependencies = util::Either<error::VariantError, Dependencies>;

  // The dependencies `dependency` brings in, after this state's filter (by default: not
  // optional) and mapping: [] when it is not transitive or its project is not cached (and
  // then nothing is kept); a right result is kept in the memo, a variant error is not.
  // Safe from any thread; two threads may compute one entry, storing equal lists.
  [[nodiscard]] FinalDependenciesResult finalDependencies0(const Dependency& dependency) const;
  // The dependencies `project` declares for what `dependency` asks, with the ancestors'
  // properties, the configuration or variant mapping, dependency management, the
  // requester's exclusions and optional flag applied; before filter and mapping. Pure.
  // What the final dependencies of every dependency on one project start from: the
  // project, the configurations available for selection (none when it has variants) and
  // the final values of its ancestors' properties and its own. A pure function of the
  // project and the chain of its cached ancestors.
  struct PreparedProject;
  [[nodiscard]] static std::shared_ptr<const PreparedProject> prepareProject(
      const Project& project, const ProjectLookup& lookup);
  // finalDependencies over a project prepared by prepareProject with the same lookup.
  [[nodiscard]] static ComputedDependencies finalDependencies(
      const Dependency& dependency, const PreparedProject& prepared,
      const Configuration& defaultConfiguration,
      const VariantSelector::AttributesBased& defaultVariantAttributes,
      bool keepProvidedDependencies, bool forceDepMgmtVersions, bool enableDependencyOverrides);
  [[nodiscard]] static ComputedDependencies finalDependencies(
      const Dependency& dependency, const Project& project,
      const Configuration& defaultConfiguration,
      const VariantSelector::AttributesBased& defaultVariantAttributes, const ProjectLookup& lookup,
      bool keepProvidedDependencies, bool forceDepMgmtVersions, bool enableDependencyOverrides);
  // The entries whose module `excluded` lets through, each with those exclusions joined
  // to its own (the entry itself when that changes nothing).
  [[nodiscard]] static DependencyEntries withExclusions0(const DependencyEntries& entries,
                                                         const ExclusionSet& excluded);

  // ---- Bills of materials ----

  // The overrides the BOMs import as far as their projects are cached, the earlier BOM
  // preferred for a key; computed on every call.
  [[nodiscard]] Overrides bomEntries(const Boms& boms) const;
  // The BOMs of the resolution as a whole: bomDependencies, bomModuleVersions, boms.
  [[nodiscard]] const Boms& globalBomModuleVersions() const;
  // globalBomModuleVersions (root dependencies carry no BOMs of their own).
  [[nodiscard]] const Boms& allBomModuleVersions() const;
  // Every BOM of allBomModuleVersions has its project in projectCache0.
  [[nodiscard]] bool hasAllBoms() const;
  // bomEntries of globalBomModuleVersions.
  [[nodiscard]] const Overrides& bomDepMgmtOverrides() const;

  // ---- One resolution step ----

  using VariantErrors = std::vector<std::pair<Dependency, error::VariantError>>;
  using TransitiveDependenciesAndErrors = std::pair<VariantErrors, Dependencies>;
  // Keys and values without version.
  using ReverseDependencies = OrderedMap<Dependency, Dependencies>;
  using DependencyHashSet = OrderedSet<Dependency>;
  using ErrorEntry = std::pair<ModuleVersion, std::vector<std::string>>;
  using ProjectCacheEntry = std::pair<ModuleVersion, ProjectEntry>;

  // The most steps one nextIfNoMissing call takes; a state whose dependency set keeps
  // changing without missing anything stops there, and the driver charges each such
  // round to its budget.
  static constexpr int kMaxStepsPerCall = 512;
  // The dependency count from which, when it is twice the module count, Automatic
  // pruning of overrides sets in.
  static constexpr std::size_t kPruningThreshold = 512;

  // The root dependencies with the default configuration and the resolution's BOM
  // overrides (and managed version, for a root naming none) applied; empty while the
  // project of some BOM is not cached.
  [[nodiscard]] const Dependencies& processedRootDependencies() const;
  // The final dependencies of the minimized dependency set without the conflicts, in
  // that set's order, with the variant errors met (whose dependencies bring in nothing).
  [[nodiscard]] const TransitiveDependenciesAndErrors& transitiveDependenciesAndErrors() const;
  [[nodiscard]] const Dependencies& transitiveDependencies() const;
  // merge0 of the processed roots and transitive dependencies, read through redirects.
  [[nodiscard]] const Merged& nextDependenciesAndConflicts() const;
  // For each next or conflicting dependency (without version), the next dependencies
  // (without version) whose final dependencies hold it, once per occurrence.
  [[nodiscard]] const ReverseDependencies& reverseDependencies() const;
  // The processed roots (without version) and what they still reach: entries of
  // reverseDependencies that lost every bringer are dropped, pass after pass.
  [[nodiscard]] const DependencyHashSet& remainingDependencies() const;
  // The merged dependencies whose copy without version is still reachable.
  [[nodiscard]] const DependencyHashSet& newDependencies() const;
  // The pairs of the BOMs, the current and the merged dependencies that are neither in
  // the project cache nor in the error cache.
  [[nodiscard]] const ModuleVersionSet& missingFromCache() const;
  // Nothing is missing, and a step would change neither the dependency set nor the
  // conflicts. A done state may still hold fetch errors, variant errors and conflicts.
  [[nodiscard]] bool isDone() const;
  // The next state, assuming nothing is missing: newDependencies and the next conflicts
  // as dependency set, those conflicts, this state's memo carried.
  [[nodiscard]] const Resolution& nextNoMissingUnsafe() const;
  // Steps while nothing is missing and a step changes the state, at most
  // kMaxStepsPerCall of them; this state itself when no step is taken.
  [[nodiscard]] Resolution nextIfNoMissing() const;
  // The state with the entries in its error cache (a later entry replacing an earlier
  // value of its pair) and its memo carried.
  [[nodiscard]] Resolution addToErrorCache0(const std::vector<ErrorEntry>& entries) const;
  // The state with the projects completed (extra properties first, forced ones last,
  // parents, profiles and imports applied) in its project cache and its memo carried.
  // Throws AssertionError ("assertion failed: Projects already added in resolution: "
  // and the pairs) when a pair is cached already, building nothing.
  [[nodiscard]] Resolution addToProjectCache0(const std::vector<ProjectCacheEntry>& entries) const;

  // ---- Views of a resolution ----

  using RetainedVersions = OrderedMap<Module, version::Version>;
  using Errors = std::vector<ErrorEntry>;

  // The constraint each reconciled module of the next merge took; conflicts have none.
  [[nodiscard]] const VersionMap& reconciledVersions() const;
  // The actual version of the cached project of each reconciled module; throws
  // std::runtime_error "Cannot find <module>:<constraint> in projectCache" for the first
  // module whose project is not cached (and keeps nothing).
  [[nodiscard]] const RetainedVersions& retainedVersions() const;
  // The same, with the constraint's generated text as version where no project is cached.
  [[nodiscard]] const RetainedVersions& retainedVersionsLoose() const;
  // The configurations of the cached project at the module's reconciled constraint: the
  // empty set when none is cached, nothing when the project has variants. Throws
  // std::runtime_error "No reconciled version found for <module>" for a module that has
  // no reconciled constraint.
  [[nodiscard]] std::optional<ConfigurationSet> configsOf(const Dependency& dependency) const;
  // The dependency with its retained version (preferred) or reconciled constraint, then
  // its fallback configuration, as the flags ask; the dependency itself for no flag.
  [[nodiscard]] Dependency updated(const Dependency& dependency, bool useRetainedVersions,
                                   bool useReconciledVersions, bool useFallbackConfig,
                                   bool looseRetainedVersions) const;
  // The minimized dependency set, each member through updated.
  [[nodiscard]] DependencyHashSet minimizedDependencies(bool useRetainedVersions,
                                                        bool useReconciledVersions,
                                                        bool useFallbackConfig) const;
  // The error cache's entries, then one entry per variant error of the transitive
  // dependencies; nothing merged.
  [[nodiscard]] Errors errors0() const;

  // ---- Ordered dependencies and artifacts ----

  using Artifact =
      std::tuple<Dependency, util::Either<VariantPublication, Publication>, util::Artifact>;
  using Artifacts = std::vector<Artifact>;

  // The dependency's final dependencies from the memo; rewritten through updated when
  // useRetainedVersions or useFallbackConfig is set.
  [[nodiscard]] ComputedDependencies dependenciesOf0(const Dependency& dependency,
                                                     bool useRetainedVersions,
                                                     bool useReconciledVersions,
                                                     bool useFallbackConfig) const;
  // Every resolved dependency once, breadth-first from the reconciled roots, a
  // dependency covered by those listed before it dropped; overrides cleared unless
  // `keepOverrides`; each at its reconciled (or, without `useReconciledVersions`, its
  // retained) version.
  [[nodiscard]] Dependencies orderedDependencies0(bool keepOverrides,
                                                  bool useReconciledVersions) const;
  // The classic artifacts, then the variant files, of every ordered (`classpathOrder`)
  // or minimized dependency whose project is cached.
  [[nodiscard]] Artifacts dependencyArtifacts0(
      const std::optional<std::vector<Classifier>>& classifiers,
      const std::optional<VariantSelector::AttributesBased>& variantAttributes,
      bool classpathOrder) const;

  // ---- Scala version forcing ----

  // A mapping that gives `version` to the dependencies on the Scala library and compiler
  // modules of `organization` (those of Scala 3 when the short version starts with "3").
  [[nodiscard]] static std::function<Dependency(const Dependency&)> overrideScalaModule(
      const version::VersionConstraint& version, const Organization& organization);
  // A mapping that renames modules cross-built for another full Scala version of the
  // same short version ("_2.13.10" and the like) to `version`.
  [[nodiscard]] static std::function<Dependency(const Dependency&)> overrideFullSuffix(
      const std::string& version);
  // The module's name without its full-version suffix, when it has one for another full
  // version of `binaryVersion`; nothing for a module with attributes.
  [[nodiscard]] static std::optional<std::string> fullCrossVersionBase(
      const Module& module, std::string_view version, std::string_view binaryVersion);

 private:
  struct Fields;
  struct Rep;
  struct TransitiveBasis;
  struct MergeBasis;
  struct StepBasis;
  struct MissingBasis;

  explicit Resolution(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}
  // A new state of `fields` with an empty memo and nothing computed.
  static Resolution of(Fields fields);
  // The same, for a state made by a step or by adding fetch results to the state whose
  // basisForSuccessor is `basis`: it builds its derived values from that where they
  // still hold. The basis must be taken before the memo is carried into `fields`.
  [[nodiscard]] static Resolution successorOf(Fields fields,
                                              std::shared_ptr<const StepBasis> basis);
  // What a successor may build from: this state's values when computed, else what this
  // state itself was to build from.
  [[nodiscard]] std::shared_ptr<const StepBasis> basisForSuccessor() const;
  // The basis a state made by adding to the caches builds its missing set from: this
  // state's, or the one this state was given; nullptr when neither is there.
  [[nodiscard]] std::shared_ptr<const MissingBasis> missingBasisForSuccessor() const;
  // The transitive dependencies and errors with what they were made of, reusing the parts
  // of `from` (an earlier state's, or nullptr) that still hold.
  [[nodiscard]] std::shared_ptr<const TransitiveBasis> transitiveFrom(
      const TransitiveBasis* from) const;
  // merge0 of `roots` followed by the transitive list (without preserving order), with
  // what it was made of; the groups of `from` (an earlier state's, or nullptr) stand
  // where its input is a prefix of this one.
  [[nodiscard]] static std::shared_ptr<const MergeBasis> mergeFrom(
      const Dependencies& roots, std::shared_ptr<const TransitiveBasis> transitive,
      const MergeBasis* from, const ForceVersions& forceVersions,
      const std::optional<Reconciliation>& reconciliation);
  // The driver installs the pruner of its loop in the state it starts from.
  friend class ResolutionProcess;
  [[nodiscard]] Resolution withOverridesPruner(std::shared_ptr<OverridesPruner> pruner) const;
  // The pruner of the loop this state belongs to, or nullptr.
  [[nodiscard]] const OverridesPruner* overridesPruner() const noexcept;
  // Tells the loop's pruner which modules the entries of `project` (completed) name.
  void registerTargets(const Project& project) const;
  // The fetched project for `pair` with the state's extra and forced properties, completed
  // by withDependencyManagement; within the driver's loop, the very project an earlier run
  // completed from the same inputs.
  [[nodiscard]] Project completedForCache(const ModuleVersion& pair, const Project& fetched) const;
  // A copy of the fields with `change` applied, as a new state.
  template <class Change>
  Resolution copied(Change&& change) const;
  // The carried final dependencies with the memo's entries added.
  [[nodiscard]] FinalDependenciesCache cacheWithMemo() const;
  // prepareProject of the project cached under `pair`, kept for the states of this chain.
  [[nodiscard]] std::shared_ptr<const PreparedProject> preparedProject(
      const ModuleVersion& pair, const Project& project) const;
  // The merged dependencies of nextDependenciesAndConflicts each once, in the order they
  // are first listed (the merge lists a dependency once per bringer); computed once.
  [[nodiscard]] const Dependencies& distinctNextDependencies() const;
  // The same dependencies as a hash set, in the same order; computed with them.
  [[nodiscard]] const DependencyHashSet& distinctNextSet() const;

  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const Resolution& resolution);

}  // namespace darezeva::core
