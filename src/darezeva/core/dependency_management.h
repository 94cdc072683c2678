// Dependency management: the table of managed settings keyed by module coordinate,
// publication type and classifier (Key), each entry holding a configuration, a version
// constraint, exclusions and the optional and global flags (Values), and the merges that
// build such tables (first entry wins).
//
// A Map is a cheap handle to one immutable table that iterates (and prints) in the order
// its entries were added. Operations that have nothing to merge return the map they were
// given itself (isSameInstance). Keys and Values are small plain values; an operation
// that "returns the record itself" returns an equal copy sharing its constraint and
// exclusions.
#pragma once

#include <tsl/ordered_map.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/module.h"
#include "darezeva/version/version_constraint.h"
#include "platform/record.h"

namespace darezeva::core {

class Dependency;

// A rewriting of coordinate and version texts (the substitution of project properties).
using TextFunction = std::function<std::string(const std::string&)>;

class DependencyManagement {
 public:
  class Key;
  class Values;
  class Map;
  using Entry = std::pair<Key, Values>;
  // A managed dependency: the configuration it is managed under and the dependency.
  using ManagedDependency = std::pair<Configuration, Dependency>;

  DependencyManagement() = delete;

  // `initialMap` with the entries added in order: a key not yet present gets its entry;
  // for a present key the previous values are completed by the new ones (orElse) when
  // `composeValues` holds, else kept unchanged. `initialMap` itself when there are no
  // entries.
  [[nodiscard]] static Map add(const Map& initialMap, const std::vector<Entry>& entries,
                               bool composeValues);
  // The entries of `maps`, map by map, merged as by `add` over `initialMap`; entries of
  // `initialMap` that no map touches are kept. `initialMap` itself when nothing is
  // written (in particular when every map is empty).
  [[nodiscard]] static Map addAll(const Map& initialMap, const std::vector<Map>& maps,
                                  bool composeValues);

  // The entry of a managed dependency: (Key::from(dependency), Values::from(config,
  // dependency)).
  [[nodiscard]] static Entry entry(const Configuration& config, const Dependency& dependency);
  // `add` of the entries of the managed dependencies, in order.
  [[nodiscard]] static Map addDependencies(const Map& initialMap,
                                           const std::vector<ManagedDependency>& dependencies,
                                           bool composeValues);
};

// What an entry is keyed by: organisation, name, publication type and classifier.
class DependencyManagement::Key {
 public:
  Key(Organization organization, ModuleName name, Type type, Classifier classifier);

  // The dependency's depManagementKey (an empty publication type becomes "jar").
  [[nodiscard]] static Key from(const Dependency& dependency);

  [[nodiscard]] const Organization& organization() const noexcept { return organization_; }
  [[nodiscard]] const ModuleName& name() const noexcept { return name_; }
  [[nodiscard]] const Type& type() const noexcept { return type_; }
  [[nodiscard]] const Classifier& classifier() const noexcept { return classifier_; }

  // The interned module of the organisation and name, without attributes; throws
  // AssertionError as Module::apply does.
  [[nodiscard]] Module fakeModule() const;
  // The key of f applied to the four texts in field order; this key itself (an equal
  // copy) when no text changes.
  [[nodiscard]] Key map(const TextFunction& f) const;

  // 17/37 record hash over "Key" and the four text hashes; computed when the key is made.
  [[nodiscard]] std::int32_t hashCode() const noexcept { return hash_; }
  // "Key(Organization(o), ModuleName(n), Type(t), Classifier(c))".
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "Key"; }
  static constexpr int productArity() { return 4; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, organization_, name_, type_, classifier_);
  }

  // The stored hashes first: a cheap rejection before the texts.
  friend bool operator==(const Key&, const Key&) = default;

 private:
  std::int32_t hash_;
  Organization organization_;
  ModuleName name_;
  Type type_;
  Classifier classifier_;
};

// The managed settings of one entry; an empty configuration or constraint text means
// "not set".
class DependencyManagement::Values {
 public:
  Values(Configuration config, version::VersionConstraint versionConstraint,
         MinimizedExclusions minimizedExclusions, bool optional, bool global);
  // The record with `global` false.
  [[nodiscard]] static Values apply(Configuration config,
                                    version::VersionConstraint versionConstraint,
                                    MinimizedExclusions minimizedExclusions, bool optional);
  // The values of a managed dependency: the configuration given, the dependency's
  // constraint, exclusions and optional flag; `global` false.
  [[nodiscard]] static Values from(const Configuration& config, const Dependency& dependency);

  [[nodiscard]] const Configuration& config() const noexcept { return config_; }
  [[nodiscard]] const version::VersionConstraint& versionConstraint() const noexcept {
    return versionConstraint_;
  }
  [[nodiscard]] const MinimizedExclusions& minimizedExclusions() const noexcept {
    return minimizedExclusions_;
  }
  [[nodiscard]] bool optional() const noexcept { return optional_; }
  [[nodiscard]] bool global() const noexcept { return global_; }

  // Copies with one field changed, `global` kept.
  [[nodiscard]] Values withVersionConstraint(version::VersionConstraint versionConstraint) const;
  [[nodiscard]] Values withGlobal(bool global) const;

  // This record completed from `other`: configuration and constraint where this one has
  // none, the exclusions of both joined, optional when either is. This record itself
  // (`global` included) when nothing changes; otherwise a new record with `global` false.
  [[nodiscard]] Values orElse(const Values& other) const;
  // No configuration, no constraint text, no exclusions and not optional; `global` is
  // not consulted.
  [[nodiscard]] bool isEmpty() const noexcept;
  // The constraint text rewritten by f (a lazily parsed constraint), `global` kept; this
  // record itself when the text does not change.
  [[nodiscard]] Values mapVersion(const TextFunction& f) const;
  // The configuration and the exclusions rewritten by f, `global` false; this record
  // itself when neither changes.
  [[nodiscard]] Values mapButVersion(const TextFunction& f) const;

  // The placeholder dependency of this entry under `key`: the key's module, this
  // constraint, the configuration selector of this configuration, these exclusions, the
  // publication of the key's type and classifier (empty name and extension), this
  // optional flag, transitive; `global` does not reach it. Throws AssertionError as the
  // module and dependency factories do.
  [[nodiscard]] Dependency fakeDependency(const Key& key) const;

  // 17/37 record hash over "Values" and the five fields; computed on every call.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "Values(Configuration(c), <constraint>, MinimizedExclusions(...), optional)", with a
  // fifth item "true" when `global` is set.
  [[nodiscard]] std::string toString() const;

  static constexpr std::string_view productPrefix() { return "Values"; }
  static constexpr int productArity() { return 5; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, config_, versionConstraint_, minimizedExclusions_,
                                      optional_, global_);
  }

  friend bool operator==(const Values&, const Values&) = default;

 private:
  Configuration config_;
  version::VersionConstraint versionConstraint_;
  MinimizedExclusions minimizedExclusions_;
  bool optional_;
  bool global_;
};

// An immutable dependency-management map in insertion order; a cheap handle.
class DependencyManagement::Map {
 public:
  using Entries =
      tsl::ordered_map<Key, Values, std::hash<Key>, std::equal_to<Key>,
                       std::allocator<std::pair<Key, Values>>, std::vector<std::pair<Key, Values>>>;
  using const_iterator = Entries::const_iterator;

  // The shared empty map.
  Map() noexcept : Map(empty()) {}
  // Takes the entries over; the empty table gives the shared empty map.
  explicit Map(Entries entries);
  // The map of the entries in order, the first entry of a key winning.
  Map(std::initializer_list<Entry> entries);

  // The map without entries; made once, never destroyed, safe from any thread.
  [[nodiscard]] static const Map& empty();

  [[nodiscard]] const Entries& entries() const noexcept { return *rep_; }
  [[nodiscard]] const_iterator begin() const noexcept { return rep_->cbegin(); }
  [[nodiscard]] const_iterator end() const noexcept { return rep_->cend(); }
  [[nodiscard]] std::size_t size() const noexcept { return rep_->size(); }
  [[nodiscard]] bool isEmpty() const noexcept { return rep_->empty(); }
  // The values of `key`, or nullptr; the pointer lives as long as this map.
  [[nodiscard]] const Values* find(const Key& key) const;
  [[nodiscard]] bool contains(const Key& key) const { return find(key) != nullptr; }

  // Both handles share one table.
  [[nodiscard]] bool isSameInstance(const Map& other) const noexcept { return rep_ == other.rep_; }
  // The same keys with equal values; the order plays no part.
  friend bool operator==(const Map& a, const Map& b);
  // The order-independent map hash of the entries; computed on every call.
  [[nodiscard]] std::int32_t hashCode() const noexcept;
  // "Map(Key(...) -> Values(...), ...)" in insertion order.
  [[nodiscard]] std::string toString() const;

 private:
  std::shared_ptr<const Entries> rep_;
};

inline std::ostream& operator<<(std::ostream& out, const DependencyManagement::Key& key) {
  return out << key.toString();
}
inline std::ostream& operator<<(std::ostream& out, const DependencyManagement::Values& values) {
  return out << values.toString();
}
inline std::ostream& operator<<(std::ostream& out, const DependencyManagement::Map& map) {
  return out << map.toString();
}

}  // namespace darezeva::core
