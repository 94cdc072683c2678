/*
 * Builds, copies, compares, hashes and prints immutable project values held behind one shared
 * pointer. apply packs the 18 fields into a Rep, eleven of them through sharedField, so that empty
 * containers and absent optionals share one value per type. The setters go through copied, which
 * duplicates the Rep and swaps in new handles before the result becomes const. Derived values are
 * worked out on first request through gDerivedComputations and kept in the Rep. apply, Rep,
 * fieldsHash, toString, productElement and operator== follow one field order, so a new field has
 * to go into each at the same position.
 */
#include "darezeva/core/project.h"

#include <concepts>
#include <stdexcept>
#include <type_traits>

#include "darezeva/core/orders.h"
#include "darezeva/util/shared_values.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

constexpr std::uint32_t kProjectSeed = 0xC825E284u;

// One counter for the whole process: the three derived accessors below go through it, and
// derivedComputations reads it.
platform::ComputationCounter gDerivedComputations;

using util::same;

// A field's value shared between copies. The fields that most projects leave empty (no
// management, profiles, publications or variants, no versions listing) all point to one
// empty value of their type, made once and never freed, held without a reference count:
// making a project allocates nothing for them, and copying its handles touches no
// counter that every thread shares.
template <class T>
  requires(!std::is_reference_v<T>)
std::shared_ptr<const T> sharedField(T&& value) {
  // Stays false for a type that offers neither test below, so such a value gets its own
  // allocation.
  bool empty = false;
  if constexpr (requires { value.has_value(); }) {
    empty = !value.has_value();
  } else if constexpr (requires { { value.empty() } -> std::same_as<bool>; }) {
    // The empty() call must return exactly bool, so a type whose empty() means something else,
    // such as a factory for an empty instance, is not taken for a container.
    empty = value.empty();
  }
  // A type without a default constructor has no empty value to share and falls through to the
  // allocation.
  if constexpr (std::is_default_constructible_v<T>) {
    if (empty) {
      // There is one such static for each T, and the language guarantees that it is initialized
      // once even when several threads arrive together.
      static const T* const kEmpty = new T();
      // The aliasing constructor pairs an empty owner with a real address. The handle dereferences
      // normally and compares equal to every other empty handle of its type, but its use_count is
      // 0, so that count must not be read as a sign of a missing value.
      return std::shared_ptr<const T>(std::shared_ptr<const T>(), kEmpty);
    }
  }
  // The constraint on T admits rvalues only: an lvalue argument would deduce a reference type and
  // be rejected, so a caller has to write std::move before its value is emptied here.
  return std::make_shared<const T>(std::move(value));
}

template <class T>
std::int32_t optionalHash(const std::optional<T>& value) {
  return value ? platform::murmur3::someHash(value->hashCode()) : platform::noneHash();
}

std::int32_t entriesHash(const Project::DependencyEntries& entries) {
  return platform::murmur3::seqHash(entries, [](const auto& e) {
    return platform::murmur3::pairHash(e.first.hashCode(), e.second.hashCode());
  });
}

// Hashes one variant's attributes; fieldsHash also passes it to mapHash as the hasher of the
// values in variants.
std::int32_t textMapHash(const Project::VariantAttributes& attributes) {
  const auto text = [](const std::string& s) { return platform::textHash(s); };
  return platform::murmur3::mapHash(attributes, text, text);
}

template <class T>
std::int32_t elementsHash(const std::vector<T>& elements) {
  return platform::murmur3::seqHash(elements, [](const T& e) { return e.hashCode(); });
}

std::int32_t fieldsHash(const Project& p) {
  using platform::murmur3::mapHash;
  using platform::murmur3::pairHash;
  using platform::murmur3::seqHash;
  // The keys form a map, but each list of extended configurations is hashed as a sequence, because
  // equality compares those vectors in order.
  const auto configurationsHash = mapHash(
      p.configurations(), [](const Configuration& c) { return c.hashCode(); },
      [](const std::vector<Configuration>& parents) { return elementsHash(parents); });
  const auto parentHash = p.parent0()
                              ? platform::murmur3::someHash(pairHash(
                                    p.parent0()->first.hashCode(), p.parent0()->second.hashCode()))
                              : platform::noneHash();
  // Properties are a list of pairs and not a map: names may repeat and order counts in equality,
  // so they are hashed as a sequence.
  const auto propertiesHash = seqHash(p.properties(), [](const auto& kv) {
    return pairHash(platform::textHash(kv.first), platform::textHash(kv.second));
  });
  const auto publicationsHash = seqHash(p.publications0(), [](const auto& e) {
    return pairHash(e.first.hashCode(), e.second.hashCode());
  });
  // Equality ignores the order of variants and variantPublications. Equal projects must hash
  // alike, so the sequence hash used for the lists would be wrong for these two.
  const auto variantsHash = mapHash(
      p.variants(), [](const Variant::Attributes& v) { return v.hashCode(); }, textMapHash);
  const auto variantPublicationsHash = mapHash(
      p.variantPublications(), [](const Variant& v) { return v.hashCode(); },
      [](const std::vector<VariantPublication>& files) { return elementsHash(files); });
  return platform::murmur3::productHash(
      kProjectSeed,
      {p.module().hashCode(), p.version0().hashCode(), entriesHash(p.dependencies0()),
       configurationsHash, parentHash, entriesHash(p.dependencyManagement0()), propertiesHash,
       elementsHash(p.profiles()), optionalHash(p.versions()), optionalHash(p.snapshotVersioning()),
       optionalHash(p.packagingOpt()), platform::hashBool(p.relocated()),
       optionalHash(p.actualVersionOpt0()), publicationsHash, p.info().hashCode(),
       p.overrides().hashCode(), variantsHash, variantPublicationsHash});
}

// "Map(k -> v, ...)" in the map's order, each value printed by `value`.
template <class Map, class PrintValue>
std::string printedWith(const Map& map, PrintValue&& value) {
  // Keys and values are turned into text first, so printedMap receives plain string pairs whatever
  // types the map holds. Entries keep the map's iteration order, which for the ordered maps is the
  // order they were given in.
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(map.size());
  for (const auto& [k, v] : map) entries.emplace_back(platform::printed(k), value(v));
  return platform::printedMap(entries);
}

}  // namespace

Project Project::apply(Module module, version::Version version0, DependencyEntries dependencies0,
                       Configurations configurations, std::optional<Parent> parent0,
                       DependencyEntries dependencyManagement0, Properties properties,
                       Profiles profiles, std::optional<Versions> versions,
                       std::optional<SnapshotVersioning> snapshotVersioning,
                       std::optional<Type> packagingOpt, bool relocated,
                       std::optional<version::Version> actualVersionOpt0,
                       Publications publications0, Info info, Overrides overrides,
                       Variants variants, VariantPublications variantPublications) {
  // Aggregate initialization fills Rep by position, so these arguments must follow its declaration
  // order. The last three braces are the hash, the closure and the equivalent configurations,
  // still uncomputed.
  return Project(std::shared_ptr<const Rep>(new Rep{std::move(module),
                                                    std::move(version0),
                                                    sharedField(std::move(dependencies0)),
                                                    sharedField(std::move(configurations)),
                                                    std::move(parent0),
                                                    sharedField(std::move(dependencyManagement0)),
                                                    sharedField(std::move(properties)),
                                                    sharedField(std::move(profiles)),
                                                    sharedField(std::move(versions)),
                                                    sharedField(std::move(snapshotVersioning)),
                                                    std::move(packagingOpt),
                                                    relocated,
                                                    std::move(actualVersionOpt0),
                                                    sharedField(std::move(publications0)),
                                                    sharedField(std::move(info)),
                                                    std::move(overrides),
                                                    sharedField(std::move(variants)),
                                                    sharedField(std::move(variantPublications)),
                                                    {},
                                                    {},
                                                    {}}));
}

template <class Change>
Project Project::copied(Change&& change) const {
  // Copies the handles, not the containers behind them. The derived values must start empty in the
  // copy: a hash carried over from before the change would describe the old fields.
  auto rep = std::make_shared<Rep>(*rep_);
  // The change runs while this Rep has a single owner and is still mutable; once wrapped in a
  // Project it is reachable only as const, which lets threads share it without locking the fields.
  std::forward<Change>(change)(*rep);
  return Project(std::move(rep));
}

// As in the setters below, the lambda captures the parameter by reference and moves out of it.
// That is sound because copied runs the lambda before it returns.
Project Project::withModule(Module module) const {
  return copied([&](Rep& r) { r.module = std::move(module); });
}
Project Project::withVersion0(version::Version version0) const {
  return copied([&](Rep& r) { r.version0 = std::move(version0); });
}
Project Project::withDependencies0(DependencyEntries dependencies0) const {
  // Going through sharedField again means that setting an empty list brings the field back to the
  // shared empty value.
  return copied([&](Rep& r) { r.dependencies0 = sharedField(std::move(dependencies0)); });
}
Project Project::withConfigurations(Configurations configurations) const {
  return copied([&](Rep& r) { r.configurations = sharedField(std::move(configurations)); });
}
Project Project::withConfigurations(std::shared_ptr<const Configurations> configurations) const {
  // configurations() dereferences this handle without a test, so a null has to be stopped here,
  // before a project can hold it.
  if (!configurations) throw std::invalid_argument("a project's configurations cannot be null");
  // Keeps the caller's pointer itself. allConfigurationsOf recognizes a repeated value by its
  // address, so projects given the same pointer can reuse one closure.
  return copied([&](Rep& r) { r.configurations = std::move(configurations); });
}
Project Project::withDependencyManagement0(DependencyEntries dependencyManagement0) const {
  return copied(
      [&](Rep& r) { r.dependencyManagement0 = sharedField(std::move(dependencyManagement0)); });
}
Project Project::withProperties(Properties properties) const {
  return copied([&](Rep& r) { r.properties = sharedField(std::move(properties)); });
}
Project Project::withSnapshotVersioning(
    std::optional<SnapshotVersioning> snapshotVersioning) const {
  // An absent value is stored as a handle to an empty optional, never as a null handle, because
  // the accessor dereferences it unconditionally.
  return copied([&](Rep& r) { r.snapshotVersioning = sharedField(std::move(snapshotVersioning)); });
}
Project Project::withPackagingOpt(std::optional<Type> packagingOpt) const {
  return copied([&](Rep& r) { r.packagingOpt = std::move(packagingOpt); });
}
Project Project::withActualVersionOpt0(std::optional<version::Version> actualVersionOpt0) const {
  return copied([&](Rep& r) { r.actualVersionOpt0 = std::move(actualVersionOpt0); });
}
Project Project::withOverrides(Overrides overrides) const {
  return copied([&](Rep& r) { r.overrides = std::move(overrides); });
}
Project Project::withVariants(Variants variants) const {
  return copied([&](Rep& r) { r.variants = sharedField(std::move(variants)); });
}
Project Project::withVariantPublications(VariantPublications variantPublications) const {
  return copied(
      [&](Rep& r) { r.variantPublications = sharedField(std::move(variantPublications)); });
}
Project Project::withDependencyData(DependencyEntries dependencies0,
                                    DependencyEntries dependencyManagement0, Overrides overrides,
                                    Properties properties) const {
  // Chaining the four single setters would allocate three intermediate Reps only to drop them.
  return copied([&](Rep& r) {
    r.dependencies0 = sharedField(std::move(dependencies0));
    r.dependencyManagement0 = sharedField(std::move(dependencyManagement0));
    r.overrides = std::move(overrides);
    r.properties = sharedField(std::move(properties));
  });
}

const version::Version& Project::actualVersion0() const noexcept {
  // Either branch returns a reference into the Rep, valid only while some handle keeps that Rep
  // alive.
  return rep_->actualVersionOpt0 ? *rep_->actualVersionOpt0 : rep_->version0;
}

namespace {

// The inheritance closure of `configurations`. Projects read from one kind of descriptor
// share one configurations value (every POM's, for one), so each thread keeps the closure
// of the last value it was asked for, with that value, and hands it out again.
std::shared_ptr<const Project::AllConfigurations> allConfigurationsOf(
    const std::shared_ptr<const Project::Configurations>& configurations) {
  // Holding the configurations, and not just their address, keeps that address from being reused
  // by another map while it serves as the key. The shared empty value has no owner but is never
  // freed, so the same holds for it. Being thread_local, the pair needs no lock.
  thread_local std::shared_ptr<const Project::Configurations> lastConfigurations;
  thread_local std::shared_ptr<const Project::AllConfigurations> lastClosure;
  // Compares addresses, so an equal map stored elsewhere is computed afresh. Only the last value
  // is kept: if projects holding P, P, Q and P ask in turn on one thread, the closure is computed
  // three times, for P, Q and P again.
  if (lastClosure == nullptr || configurations != lastConfigurations) {
    // The closure is replaced before its key. If the computation throws, neither variable has
    // changed and they still belong together.
    lastClosure = std::make_shared<const Project::AllConfigurations>(
        Orders::allConfigurations0(*configurations));
    lastConfigurations = configurations;
  }
  return lastClosure;
}

}  // namespace

const Project::AllConfigurations& Project::allConfigurations() const {
  // Two levels of reuse: the Rep keeps the closure for this project, and on its first request
  // allConfigurationsOf may supply one already made for another. The Rep holds a share of it, so
  // the returned reference outlives later changes to the thread's cache.
  return *gDerivedComputations.derive(rep_->allConfigurations,
                                      [this] { return allConfigurationsOf(rep_->configurations); });
}

const Project::EquivalentConfigurations& Project::depMgmtEquivalentConfigurations() const {
  // The result is stored by value in the Rep, so the reference lasts as long as any handle to this
  // Rep.
  return gDerivedComputations.derive(rep_->equivalentConfigurations,
                                     [this] { return computeEquivalentConfigurations(); });
}

bool Project::isModuleBasedBom() const {
  if (!dependencies0().empty()) return false;
  // Either source of managed versions is enough: a project with no managed entries but non-empty
  // overrides passes this test and then needs only a variant.
  if (dependencyManagement0().empty() && overrides().isEmpty()) return false;
  return !variants().empty();
}

Project::DependencyEntries Project::firstDeps(const Variant& variant) const {
  DependencyEntries out;
  for (const auto& entry : dependencies0()) {
    if (!(entry.first == variant)) continue;
    out.push_back(entry);
    // Two entries are enough to tell none, one and several apart. With entries declared by a, b,
    // a, a and a asked for, the first and third are returned and the fourth is never looked at.
    if (out.size() == 2) break;
  }
  return out;
}

std::int32_t Project::hashCode() const {
  // Caching is sound because the fields never change once the Rep is inside a Project.
  return gDerivedComputations.derive(rep_->hash, [this] { return fieldsHash(*this); });
}

std::string Project::toString() const {
  // These two print the values of the ordered maps, which go through printedWith; configurations
  // goes straight to printedMap.
  const auto attributes = [](const VariantAttributes& a) { return platform::printedMap(a); };
  const auto files = [](const std::vector<VariantPublication>& f) { return platform::printed(f); };
  platform::RecordPrinter printer("Project");
  printer.field(module().repr())
      .field(version0())
      .field(dependencies0())
      .field(platform::printedMap(configurations()))
      .field(parent0())
      .field(dependencyManagement0())
      .field(properties())
      .field(profiles())
      .field(versions())
      .field(snapshotVersioning())
      .field(packagingOpt())
      .field(relocated())
      .field(actualVersionOpt0())
      .field(publications0())
      .field(info())
      .field(overrides())
      .field(printedWith(variants(), attributes))
      .field(printedWith(variantPublications(), files));
  return std::move(printer).str();
}

platform::ProductElement Project::productElement(int n) const {
  // The position in this list is the index n selects, and productArity has to match its length.
  return platform::productElementOf(n, module(), version0(), dependencies0(), configurations(),
                                    parent0(), dependencyManagement0(), properties(), profiles(),
                                    versions(), snapshotVersioning(), packagingOpt(), relocated(),
                                    actualVersionOpt0(), publications0(), info(), overrides(),
                                    variants(), variantPublications());
}

bool operator==(const Project& a, const Project& b) {
  // Handles to one Rep are equal without looking at a field. Otherwise the && chain stops at the
  // first difference, so projects of different modules never reach their lists.
  if (a.rep_ == b.rep_) return true;
  const Project::Rep& x = *a.rep_;
  const Project::Rep& y = *b.rep_;
  return x.module == y.module && x.version0 == y.version0 &&
         same(x.dependencies0, y.dependencies0) && same(x.configurations, y.configurations) &&
         x.parent0 == y.parent0 && same(x.dependencyManagement0, y.dependencyManagement0) &&
         same(x.properties, y.properties) && same(x.profiles, y.profiles) &&
         same(x.versions, y.versions) && same(x.snapshotVersioning, y.snapshotVersioning) &&
         x.packagingOpt == y.packagingOpt && x.relocated == y.relocated &&
         x.actualVersionOpt0 == y.actualVersionOpt0 && same(x.publications0, y.publications0) &&
         same(x.info, y.info) && x.overrides == y.overrides &&
         util::sameMaps(x.variants, y.variants) &&
         util::sameMaps(x.variantPublications, y.variantPublications);
}

// The count covers every project and thread in the process, so the cost of one operation shows
// only as the difference between two readings.
std::size_t Project::derivedComputations() noexcept { return gDerivedComputations.count(); }

std::ostream& operator<<(std::ostream& out, const Project& project) {
  return out << project.toString();
}

}  // namespace darezeva::core
