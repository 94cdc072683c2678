/*
 * Holds the immutable state behind a Resolution: its default value, getters, one-field setters,
 * comparison, printing and process-wide diagnostics. Each handle points to a shared Rep that
 * carries the fields, a memo of final dependencies and the slots of values derived on first use.
 * The setters go through copied, which duplicates the fields, changes one and starts a Rep with
 * nothing to build from. copyWithCache and withoutDerivedValues instead hand on a basis, so that
 * the new state can reuse what this one worked out; both take that basis before they read the
 * memo, and this order has to stay. The counters and the pruning mode are shared by the whole
 * process, not by one state.
 */
#include "darezeva/core/resolution.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution_rep.h"
#include "darezeva/util/shared_values.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {

namespace resolution_internal {
// These counters add up over every state in the process, so a test measures one operation by the
// difference between two readings, not by the absolute count.
platform::ComputationCounter derivedComputations;
platform::ComputationCounter stepComputations;
platform::ComputationCounter finalDependenciesComputations;
platform::ComputationCounter projectCacheLookups;
// The mode is one atomic value with no other data published through it, which is why its setter
// and getter can use relaxed ordering.
std::atomic<Resolution::OverridesPruning> overridesPruning{Resolution::OverridesPruning::Automatic};
platform::ComputationCounter pruningRestarts;
platform::ComputationCounter droppedKeptLists;
}  // namespace resolution_internal

namespace {

using resolution_internal::derive;

using util::same;
using util::sameMapEntries;
using util::sameMaps;
using util::shared;

// The same members, in any order.
template <class Set>
bool sameSets(const std::shared_ptr<const Set>& a, const std::shared_ptr<const Set>& b) {
  // One shared instance needs no look at its members. Past this line both pointers are
  // dereferenced, so two different pointers must both be non-null.
  if (a == b) return true;
  if (a->size() != b->size()) return false;
  for (const auto& member : *a) {
    // Checking one direction is enough: members are unique and the sizes are equal, so if all of a
    // is in b, nothing in b is left over. {x, y} and {y, x} are the same; {x, y} and {y, z} pass
    // the size check and fail here on x.
    if (!b->contains(member)) return false;
  }
  return true;
}

// The same persistent map, or the same keys with values equal under `equal`.
template <class Map, class Equal>
bool samePersistent(const Map& a, const Map& b, Equal&& equal) {
  // States derived from one another often share the map itself, and this answers for them without
  // a walk over what can be a large cache.
  if (a.isSameInstance(b)) return true;
  // With equal sizes, finding each key of a in b proves that the key sets are the same, so b needs
  // no walk of its own.
  if (a.size() != b.size()) return false;
  bool result = true;
  a.forEach([&](const auto& key, const auto& value) {
    const auto* other = b.find(key);
    // The result is overwritten for each entry, not combined with the earlier ones. The walk
    // therefore has to end at the first mismatch, which is what the returned false asks for; if it
    // went on, a later matching entry would turn the answer back to true.
    result = other != nullptr && equal(value, *other);
    return result;
  });
  return result;
}

// Sources are equal when they are one object, when both are null, or when both are present and
// compare equal by value. A null source against a present one is a difference, and the null checks
// come before the dereferences for that case.
bool sameEntry(const Resolution::ProjectEntry& a, const Resolution::ProjectEntry& b) {
  const bool sources = a.first == b.first || (a.first && b.first && *a.first == *b.first);
  return sources && a.second == b.second;
}

// Carried lists are usually the same shared object, so the pointers are compared first and the
// contents only when they differ. Two nulls are equal, and a null never equals a present list, not
// even an empty one.
bool sameList(const Resolution::FinalDependencies& a, const Resolution::FinalDependencies& b) {
  return a == b || (a && b && *a == *b);
}

// "Map(k -> v, ...)" of a persistent map, in its iteration order, each entry printed by
// `print` as a (key, value) pair of texts.
template <class Map, class Print>
std::string printedPersistent(const Map& map, Print&& print) {
  // The texts are collected first because printedMap takes a finished sequence of pairs; the
  // vector keeps the order of the walk.
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(map.size());
  map.forEach([&](const auto& key, const auto& value) { entries.push_back(print(key, value)); });
  return platform::printedMap(entries);
}

// Gives "(source,project)" with no blank after the comma; an entry without a source prints as
// "(null,project)".
std::string printedEntry(const Resolution::ProjectEntry& entry) {
  std::string out = "(";
  out += entry.first ? entry.first->toString() : std::string("null");
  out += ',';
  out += entry.second.toString();
  out += ')';
  return out;
}

}  // namespace

// The Rep is made const, so its fields cannot change once a handle exists. No basis is passed: the
// new state computes its derived values from its fields alone.
Resolution Resolution::of(Fields fields) {
  return Resolution(std::make_shared<const Rep>(std::move(fields)));
}

// Differs from of only in the basis, which may be null. The basis is a hint about what can be
// reused and not part of the state's value: comparison and printing do not read it.
Resolution Resolution::successorOf(Fields fields, std::shared_ptr<const StepBasis> basis) {
  return Resolution(std::make_shared<const Rep>(std::move(fields), std::move(basis)));
}

// The transitive part decides. While this state has not computed it, the basis this state was
// given is passed on unchanged (null if there was none), so a chain of states that compute nothing
// does not lose the last useful values. Once it is computed, a new basis is built from this
// state's own values and the older one is not consulted.
std::shared_ptr<const Resolution::StepBasis> Resolution::basisForSuccessor() const {
  if (!rep_->transitiveDependenciesAndErrors.isComputed()) return rep_->basis.load();
  auto out = std::make_shared<StepBasis>();
  // Both are computed already: get returns them without computing anything.
  out->transitive = rep_->transitiveDependenciesAndErrors.get(
      []() -> std::shared_ptr<const TransitiveBasis> { return nullptr; });
  // The merge may not be computed even though the transitive part is. The basis then carries the
  // transitive part alone; the merge of the older basis is not mixed in. The check must come
  // before get, because get on an empty slot would run the lambda and take its null as the
  // computed value.
  if (rep_->nextDependenciesAndConflicts.isComputed()) {
    out->merge = rep_->nextDependenciesAndConflicts.get(
        []() -> std::shared_ptr<const MergeBasis> { return nullptr; });
  }
  return out;
}

// The change works on a private copy of the fields before the new state exists, so no reader can
// see a half-changed state. Only pointers and small values are duplicated. This state's memo and
// basis are left behind, while the prepared projects, the pruner and the completed projects come
// along as shared pointers in the fields.
template <class Change>
Resolution Resolution::copied(Change&& change) const {
  Fields fields = rep_->fields;
  std::forward<Change>(change)(fields);
  return of(std::move(fields));
}

// The initializers must follow the declaration order of Fields, as C++ requires for designated
// initializers. Fields held through a shared pointer get an empty container and not null, because
// the getters dereference them unchecked. Each call makes its own PreparedProjects, which the
// copies derived from this state then share; two separate calls share none.
Resolution Resolution::apply() {
  return of(Fields{
      .rootDependencies = shared(Dependencies{}),
      .dependencySet = DependencySet::empty(),
      .forceVersions0 = shared(ForceVersions{}),
      .conflicts = shared(Conflicts{}),
      .projectCache0 = {},
      .errorCache = {},
      .finalDependenciesCache = {},
      .filter = std::nullopt,
      .reconciliation0 = std::nullopt,
      .osInfo = Activation::Os::empty(),
      .jdkVersion0 = std::nullopt,
      .userActivations = shared(std::optional<UserActivations>{}),
      .mapDependencies = std::nullopt,
      .extraProperties = shared(PropertyList{}),
      .forceProperties = shared(ForceProperties{}),
      .defaultConfiguration = Configuration::defaultRuntime(),
      .keepProvidedDependencies = false,
      .forceDepMgmtVersions = false,
      .enableDependencyOverrides = true,
      .bomDependencies = shared(Dependencies{}),
      .bomModuleVersions = shared(BomModuleVersions{}),
      .boms = shared(Boms{}),
      .defaultVariantAttributes = VariantSelector::AttributesBased::empty(),
      .pruner = nullptr,
      .preparedProjects = std::make_shared<PreparedProjects>(),
      .completedProjects = nullptr,
  });
}

// The getters return references into the shared Rep, valid only while some handle keeps that Rep
// alive. Keeping the reference from a temporary such as r.withBoms(b).boms() leaves it dangling.
// Fields held by shared pointer are dereferenced without a check, so whoever fills Fields must
// never store null there.
const Resolution::Dependencies& Resolution::rootDependencies() const noexcept {
  return *rep_->fields.rootDependencies;
}
const DependencySet& Resolution::dependencySet() const noexcept {
  return rep_->fields.dependencySet;
}
const Resolution::ForceVersions& Resolution::forceVersions0() const noexcept {
  return *rep_->fields.forceVersions0;
}
const Resolution::Conflicts& Resolution::conflicts() const noexcept {
  return *rep_->fields.conflicts;
}
const Resolution::ProjectCache& Resolution::projectCache0() const noexcept {
  return rep_->fields.projectCache0;
}
const Resolution::ErrorCache& Resolution::errorCache() const noexcept {
  return rep_->fields.errorCache;
}
const Resolution::FinalDependenciesCache& Resolution::finalDependenciesCache() const noexcept {
  return rep_->fields.finalDependenciesCache;
}
const std::optional<Resolution::Filter>& Resolution::filter() const noexcept {
  return rep_->fields.filter;
}
const std::optional<Resolution::Reconciliation>& Resolution::reconciliation0() const noexcept {
  return rep_->fields.reconciliation0;
}
const Activation::Os& Resolution::osInfo() const noexcept { return rep_->fields.osInfo; }
const std::optional<version::Version>& Resolution::jdkVersion0() const noexcept {
  return rep_->fields.jdkVersion0;
}
// The optional sits inside the shared pointer: no user activations is a non-null pointer to an
// empty optional, which is a different state from an empty map of activations.
const std::optional<Resolution::UserActivations>& Resolution::userActivations() const noexcept {
  return *rep_->fields.userActivations;
}
const std::optional<Resolution::DependencyMapping>& Resolution::mapDependencies() const noexcept {
  return rep_->fields.mapDependencies;
}
const Resolution::PropertyList& Resolution::extraProperties() const noexcept {
  return *rep_->fields.extraProperties;
}
const Resolution::ForceProperties& Resolution::forceProperties() const noexcept {
  return *rep_->fields.forceProperties;
}
const Configuration& Resolution::defaultConfiguration() const noexcept {
  return rep_->fields.defaultConfiguration;
}
bool Resolution::keepProvidedDependencies() const noexcept {
  return rep_->fields.keepProvidedDependencies;
}
bool Resolution::forceDepMgmtVersions() const noexcept { return rep_->fields.forceDepMgmtVersions; }
bool Resolution::enableDependencyOverrides() const noexcept {
  return rep_->fields.enableDependencyOverrides;
}
const Resolution::Dependencies& Resolution::bomDependencies() const noexcept {
  return *rep_->fields.bomDependencies;
}
const Resolution::BomModuleVersions& Resolution::bomModuleVersions() const noexcept {
  return *rep_->fields.bomModuleVersions;
}
const Resolution::Boms& Resolution::boms() const noexcept { return *rep_->fields.boms; }
const VariantSelector::AttributesBased& Resolution::defaultVariantAttributes() const noexcept {
  return rep_->fields.defaultVariantAttributes;
}

// In this setter and those below, the argument is taken by value and moved into the new fields.
// The lambda captures it by reference, which holds because copied runs the change before it
// returns.
Resolution Resolution::withRootDependencies(Dependencies rootDependencies) const {
  return copied([&](Fields& f) { f.rootDependencies = shared(std::move(rootDependencies)); });
}
Resolution Resolution::withDependencySet(DependencySet dependencySet) const {
  return copied([&](Fields& f) { f.dependencySet = std::move(dependencySet); });
}
Resolution Resolution::withForceVersions0(ForceVersions forceVersions0) const {
  return copied([&](Fields& f) { f.forceVersions0 = shared(std::move(forceVersions0)); });
}
Resolution Resolution::withConflicts(Conflicts conflicts) const {
  return copied([&](Fields& f) { f.conflicts = shared(std::move(conflicts)); });
}
// Only this field is replaced: the lists in finalDependenciesCache come along as they are.
Resolution Resolution::withProjectCache0(ProjectCache projectCache0) const {
  return copied([&](Fields& f) { f.projectCache0 = std::move(projectCache0); });
}
Resolution Resolution::withErrorCache(ErrorCache errorCache) const {
  return copied([&](Fields& f) { f.errorCache = std::move(errorCache); });
}
// Replaces the carried lists as a whole. Unlike copyWithCache, it does not add the lists in this
// state's memo.
Resolution Resolution::withFinalDependenciesCache(
    FinalDependenciesCache finalDependenciesCache) const {
  return copied([&](Fields& f) { f.finalDependenciesCache = std::move(finalDependenciesCache); });
}
Resolution Resolution::withFilter(std::optional<Filter> filter) const {
  return copied([&](Fields& f) { f.filter = std::move(filter); });
}
Resolution Resolution::withReconciliation0(std::optional<Reconciliation> reconciliation0) const {
  return copied([&](Fields& f) { f.reconciliation0 = std::move(reconciliation0); });
}
Resolution Resolution::withOsInfo(Activation::Os osInfo) const {
  return copied([&](Fields& f) { f.osInfo = std::move(osInfo); });
}
Resolution Resolution::withJdkVersion0(std::optional<version::Version> jdkVersion0) const {
  return copied([&](Fields& f) { f.jdkVersion0 = std::move(jdkVersion0); });
}
Resolution Resolution::withUserActivations(std::optional<UserActivations> userActivations) const {
  return copied([&](Fields& f) { f.userActivations = shared(std::move(userActivations)); });
}
Resolution Resolution::withMapDependencies(std::optional<DependencyMapping> mapDependencies) const {
  return copied([&](Fields& f) { f.mapDependencies = std::move(mapDependencies); });
}
Resolution Resolution::withExtraProperties(PropertyList extraProperties) const {
  return copied([&](Fields& f) { f.extraProperties = shared(std::move(extraProperties)); });
}
Resolution Resolution::withForceProperties(ForceProperties forceProperties) const {
  return copied([&](Fields& f) { f.forceProperties = shared(std::move(forceProperties)); });
}
Resolution Resolution::withDefaultConfiguration(Configuration defaultConfiguration) const {
  return copied([&](Fields& f) { f.defaultConfiguration = std::move(defaultConfiguration); });
}
Resolution Resolution::withKeepProvidedDependencies(bool keepProvidedDependencies) const {
  return copied([&](Fields& f) { f.keepProvidedDependencies = keepProvidedDependencies; });
}
Resolution Resolution::withForceDepMgmtVersions(bool forceDepMgmtVersions) const {
  return copied([&](Fields& f) { f.forceDepMgmtVersions = forceDepMgmtVersions; });
}
Resolution Resolution::withEnableDependencyOverrides(bool enableDependencyOverrides) const {
  return copied([&](Fields& f) { f.enableDependencyOverrides = enableDependencyOverrides; });
}
Resolution Resolution::withBoms(Boms boms) const {
  return copied([&](Fields& f) { f.boms = shared(std::move(boms)); });
}
Resolution Resolution::withDefaultVariantAttributes(
    VariantSelector::AttributesBased defaultVariantAttributes) const {
  return copied(
      [&](Fields& f) { f.defaultVariantAttributes = std::move(defaultVariantAttributes); });
}

// Joins the carried lists with those found on this state. For a dependency in both, the memo's
// list replaces the carried one: a carried {a: L1, b: L2} and a memo {b: L3, c: L4} give {a: L1,
// b: L3, c: L4}. The map is persistent, so this state's own cache stays as it was. Other threads
// may still be filling the memo; a list stored after the walk may be absent from the result.
Resolution::FinalDependenciesCache Resolution::cacheWithMemo() const {
  // Set in one batch: the nodes on the way are copied once, not once per list.
  std::vector<std::pair<Dependency, FinalDependencies>> memoised;
  // Only the keys and the list pointers are copied; the lists themselves stay shared.
  rep_->memo.forEach([&](const Dependency& dependency, const FinalDependencies& list) {
    memoised.emplace_back(dependency, list);
  });
  return rep_->fields.finalDependenciesCache.setAll(memoised);
}

// Makes a following state that can reuse this one's work. If the cache were read before the basis,
// another thread could finish the transitive dependencies in between, and the basis would then
// rely on lists that the new cache lacks. The project cache is not a parameter and stays as it is.
// No basis for the missing set is stored here, since the dependencies and the error cache may be
// replaced by any others.
Resolution Resolution::copyWithCache(Dependencies rootDependencies, DependencySet dependencySet,
                                     Conflicts conflicts, ErrorCache errorCache) const {
  // Taken before the memo is read: every list the basis counts as kept is then carried.
  std::shared_ptr<const StepBasis> basis = basisForSuccessor();
  FinalDependenciesCache cache = cacheWithMemo();
  // Starting from a full copy keeps the fields not named below, among them the pruner and the
  // shared project stores, so the new state stays in the same driver loop.
  Fields f = rep_->fields;
  f.rootDependencies = shared(std::move(rootDependencies));
  f.dependencySet = std::move(dependencySet);
  f.conflicts = shared(std::move(conflicts));
  f.errorCache = std::move(errorCache);
  f.finalDependenciesCache = std::move(cache);
  // Only the four fields and the carried lists change (the carried ones to what this
  // state found): the new state checks which of this state's values still hold.
  return successorOf(std::move(f), std::move(basis));
}

// The memo can be written through a const handle. An entry put here is seen through every handle
// that shares this state, so a list stored for a dependency must be the one this state's fields
// lead to.
Resolution::FinalDependenciesMemo& Resolution::finalDependenciesCache0() const noexcept {
  return rep_->memo;
}

// Makes a second Rep with the same fields, so that the large values derived on the first can be
// freed once its last handle goes. As in copyWithCache, the basis is taken before the memo is
// walked.
Resolution Resolution::withoutDerivedValues() const {
  // What the successors' values are built from stays: it is what the values computed here
  // would have given them.
  Resolution out(std::make_shared<const Rep>(rep_->fields, basisForSuccessor()));
  // The lists go into the new memo and not into finalDependenciesCache. The fields thus stay
  // equal, and operator== still holds between the two states.
  rep_->memo.forEach([&](const Dependency& dependency, const FinalDependencies& list) {
    out.rep_->memo.put(dependency, list);
  });
  // The same caches and dependencies: what this state found uncached is all that may be.
  out.rep_->cachesGrewFrom.store(missingBasisForSuccessor());
  return out;
}

// The slot stores a pointer to the set inside this Rep's own fields, not a copy. The pointer stays
// valid because the fields do not change and live as long as the slot.
const DependencySet::Set& Resolution::dependencies() const {
  return *derive(rep_->dependencies, [&] { return &rep_->fields.dependencySet.set(); });
}

// Made from the address of the Rep: handles to one state agree, while a separately built equal
// state may give another value. The hash therefore cannot serve a hash container that compares
// keys with operator==.
std::int32_t Resolution::hashCode() const {
  return derive(rep_->hashCode, [&] { return platform::identityHash(rep_.get()); });
}

// The pruner, the prepared projects and the completed projects are fields too, but they are left
// out here. They affect how a state is worked on, not which state it is. A new field that is part
// of the value has to be added here, in toString and in productElement.
bool operator==(const Resolution& a, const Resolution& b) {
  if (a.isSameInstance(b)) return true;
  const Resolution::Fields& x = a.rep_->fields;
  const Resolution::Fields& y = b.rep_->fields;
  // Shared containers are compared by pointer first, and the chain stops at the first difference.
  // For the user activations, the two has_value calls must agree before the maps are read: two
  // empty optionals are equal, an empty optional and an empty map are not, and two maps are
  // compared entry by entry.
  return same(x.rootDependencies, y.rootDependencies) && x.dependencySet == y.dependencySet &&
         sameMaps(x.forceVersions0, y.forceVersions0) && sameSets(x.conflicts, y.conflicts) &&
         samePersistent(x.projectCache0, y.projectCache0, sameEntry) &&
         samePersistent(x.errorCache, y.errorCache, std::equal_to<>()) &&
         samePersistent(x.finalDependenciesCache, y.finalDependenciesCache, sameList) &&
         x.filter == y.filter && x.reconciliation0 == y.reconciliation0 && x.osInfo == y.osInfo &&
         x.jdkVersion0 == y.jdkVersion0 &&
         (x.userActivations == y.userActivations ||
          (x.userActivations->has_value() == y.userActivations->has_value() &&
           (!x.userActivations->has_value() ||
            sameMapEntries(**x.userActivations, **y.userActivations)))) &&
         x.mapDependencies == y.mapDependencies && same(x.extraProperties, y.extraProperties) &&
         sameMaps(x.forceProperties, y.forceProperties) &&
         x.defaultConfiguration == y.defaultConfiguration &&
         x.keepProvidedDependencies == y.keepProvidedDependencies &&
         x.forceDepMgmtVersions == y.forceDepMgmtVersions &&
         x.enableDependencyOverrides == y.enableDependencyOverrides &&
         same(x.bomDependencies, y.bomDependencies) &&
         same(x.bomModuleVersions, y.bomModuleVersions) && same(x.boms, y.boms) &&
         x.defaultVariantAttributes == y.defaultVariantAttributes;
}

// The fields are printed by position without names, so their order is part of the format and must
// match productElement. Absent user activations print as "None", present ones as "Some(" and the
// map and ")".
std::string Resolution::toString() const {
  const Fields& f = rep_->fields;
  platform::RecordPrinter p("Resolution");
  p.field(*f.rootDependencies)
      .field(f.dependencySet)
      .field(platform::printedMap(*f.forceVersions0))
      .field(platform::printedSequence("Set", *f.conflicts))
      .field(printedPersistent(f.projectCache0,
                               [](const ModuleVersion& key, const ProjectEntry& entry) {
                                 return std::pair(platform::printed(key), printedEntry(entry));
                               }))
      .field(printedPersistent(f.errorCache,
                               [](const ModuleVersion& key, const std::vector<std::string>& v) {
                                 return std::pair(platform::printed(key), platform::printed(v));
                               }))
      .field(printedPersistent(f.finalDependenciesCache,
                               [](const Dependency& key, const FinalDependencies& list) {
                                 // The list is dereferenced without a check, so a null must never
                                 // be stored as a carried list, although sameList accepts one.
                                 return std::pair(key.toString(), platform::printed(*list));
                               }))
      .field(f.filter)
      .field(f.reconciliation0)
      .field(f.osInfo)
      .field(f.jdkVersion0)
      .field(*f.userActivations ? "Some(" + platform::printedMap(**f.userActivations) + ")"
                                : std::string("None"))
      .field(f.mapDependencies)
      .field(*f.extraProperties)
      .field(platform::printedMap(*f.forceProperties))
      .field(f.defaultConfiguration)
      .field(f.keepProvidedDependencies)
      .field(f.forceDepMgmtVersions)
      .field(f.enableDependencyOverrides)
      .field(*f.bomDependencies)
      .field(*f.bomModuleVersions)
      .field(*f.boms)
      .field(f.defaultVariantAttributes);
  return std::move(p).str();
}

// Position n picks from this argument list: 0 gives the root dependencies and 22 the default
// variant attributes. Shared fields are passed as the containers they point to, so a caller never
// sees the pointers.
platform::ProductElement Resolution::productElement(int n) const {
  const Fields& f = rep_->fields;
  return platform::productElementOf(
      n, *f.rootDependencies, f.dependencySet, *f.forceVersions0, *f.conflicts, f.projectCache0,
      f.errorCache, f.finalDependenciesCache, f.filter, f.reconciliation0, f.osInfo, f.jdkVersion0,
      *f.userActivations, f.mapDependencies, *f.extraProperties, *f.forceProperties,
      f.defaultConfiguration, f.keepProvidedDependencies, f.forceDepMgmtVersions,
      f.enableDependencyOverrides, *f.bomDependencies, *f.bomModuleVersions, *f.boms,
      f.defaultVariantAttributes);
}

std::vector<platform::ProductElement> Resolution::productIterator() const {
  std::vector<platform::ProductElement> elements;
  elements.reserve(productArity());
  // productArity must equal the number of arguments in productElement. If it were larger, the last
  // calls would throw out_of_range; if smaller, the last fields would silently be missing.
  for (int i = 0; i < productArity(); ++i) elements.push_back(productElement(i));
  return elements;
}

std::size_t Resolution::derivedComputations() noexcept {
  return resolution_internal::derivedComputations.count();
}

std::size_t Resolution::stepComputations() noexcept {
  return resolution_internal::stepComputations.count();
}

std::size_t Resolution::finalDependenciesComputations() noexcept {
  return resolution_internal::finalDependenciesComputations.count();
}

std::size_t Resolution::projectCacheLookups() noexcept {
  return resolution_internal::projectCacheLookups.count();
}

// Installs or, with null, removes the pruner. The store of completed projects goes with it: each
// installation starts an empty one, so projects completed under one pruner are not reused under
// another.
Resolution Resolution::withOverridesPruner(std::shared_ptr<OverridesPruner> pruner) const {
  return copied([&](Fields& f) {
    // Tested before the move on the next line, which leaves pruner null; in the other order the
    // store would never be made.
    f.completedProjects = pruner != nullptr ? std::make_shared<CompletedProjects>() : nullptr;
    f.pruner = std::move(pruner);
  });
}

// The pointer is borrowed: it stays valid while a state holding the pruner, or another owner, is
// alive. Null means that this state prunes nothing.
const OverridesPruner* Resolution::overridesPruner() const noexcept {
  return rep_->fields.pruner.get();
}

// Takes effect for later reads in any thread. Relaxed ordering makes no promise about other
// memory, so it cannot be used to signal that other data is ready.
void Resolution::setOverridesPruning(OverridesPruning mode) noexcept {
  resolution_internal::overridesPruning.store(mode, std::memory_order_relaxed);
}

Resolution::OverridesPruning Resolution::overridesPruning() noexcept {
  return resolution_internal::overridesPruning.load(std::memory_order_relaxed);
}

std::size_t Resolution::pruningRestarts() noexcept {
  return resolution_internal::pruningRestarts.count();
}

std::size_t Resolution::droppedKeptLists() noexcept {
  return resolution_internal::droppedKeptLists.count();
}

// The set is built on the first call, which C++ makes thread-safe, and is deliberately never
// deleted. The reference therefore stays usable while other static objects are destroyed at exit.
// Iteration follows the ordering of Type, not the order written here.
const std::set<Type>& Resolution::defaultTypes() {
  static const std::set<Type>* const types =
      new std::set<Type>{Type("jar"),          Type("test-jar"),       Type("bundle"),
                         Type("maven-plugin"), Type("eclipse-plugin"), Type("hk2-jar"),
                         Type("orbit"),        Type("scala-jar"),      Type("klib")};
  return *types;
}

// The whole text is built before it is written, so a width set on the stream applies to the text
// as one piece. With large caches this is costly.
std::ostream& operator<<(std::ostream& out, const Resolution& resolution) {
  return out << resolution.toString();
}

}  // namespace darezeva::core
