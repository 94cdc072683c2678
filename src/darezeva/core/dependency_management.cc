/*
 * Builds the keys and values of managed dependency settings and merges them into insertion-ordered
 * tables. A merge copies the initial table, edits the private copy and freezes it in a new Map, so
 * handles that share the old table never see a change. A key already present keeps its place, and
 * orElse only fills in what its values leave unset. Rewriting and merging hand back the original
 * record or map where they find no difference, which lets callers test for change cheaply.
 */
#include "darezeva/core/dependency_management.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {

using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;
using Map = DependencyManagement::Map;

namespace {

// The hash of the type name, taken once: every dependency's key is made with it.
const platform::RecordHash& keyHashStart() noexcept {
  static const platform::RecordHash start("Key");
  return start;
}

}  // namespace

// hash_ is declared before the other fields, so it is initialised first and reads the parameters
// while they are still intact. Moving the field below the texts would hash moved-from values.
Key::Key(Organization organization, ModuleName name, Type type, Classifier classifier)
    : hash_(platform::RecordHash(keyHashStart())
                .add(organization.hashCode())
                .add(name.hashCode())
                .add(type.hashCode())
                .add(classifier.hashCode())
                .result()),
      organization_(std::move(organization)),
      name_(std::move(name)),
      type_(std::move(type)),
      classifier_(std::move(classifier)) {}

Module Key::fakeModule() const { return Module::apply(organization_, name_); }

Key Key::map(const TextFunction& f) const {
  Organization organization = organization_.map(f);
  ModuleName name = name_.map(f);
  Type type = type_.map(f);
  Classifier classifier = classifier_.map(f);
  // Compares all four rewritten texts with the old ones; one difference is enough to need a new
  // key, whose constructor computes a fresh hash.
  if (organization == organization_ && name == name_ && type == type_ &&
      classifier == classifier_) {
    return *this;
  }
  return Key(std::move(organization), std::move(name), std::move(type), std::move(classifier));
}

std::string Key::toString() const {
  return platform::printRecord("Key", organization_, name_, type_, classifier_);
}

Values::Values(Configuration config, version::VersionConstraint versionConstraint,
               MinimizedExclusions minimizedExclusions, bool optional, bool global)
    : config_(std::move(config)),
      versionConstraint_(std::move(versionConstraint)),
      minimizedExclusions_(std::move(minimizedExclusions)),
      optional_(optional),
      global_(global) {}

Values Values::apply(Configuration config, version::VersionConstraint versionConstraint,
                     MinimizedExclusions minimizedExclusions, bool optional) {
  return Values(std::move(config), std::move(versionConstraint), std::move(minimizedExclusions),
                optional, false);
}

Values Values::withVersionConstraint(version::VersionConstraint versionConstraint) const {
  return Values(config_, std::move(versionConstraint), minimizedExclusions_, optional_, global_);
}

Values Values::withGlobal(bool global) const {
  return Values(config_, versionConstraint_, minimizedExclusions_, optional_, global);
}

Values Values::orElse(const Values& other) const {
  // Both references point into this record or `other`, which outlive the call, so nothing is
  // copied unless a new record is made.
  const Configuration& config = config_.nonEmpty() ? config_ : other.config_;
  const version::VersionConstraint& constraint =
      versionConstraint_.asString().empty() ? other.versionConstraint_ : versionConstraint_;
  MinimizedExclusions exclusions = other.minimizedExclusions_.join(minimizedExclusions_);
  const bool optional = optional_ || other.optional_;
  // `global` is left out of the test: an `other` that differs only there changes nothing. For
  // example, a global record without configuration, completed by one with "compile", becomes a
  // non-global record with "compile".
  if (config == config_ && constraint == versionConstraint_ && exclusions == minimizedExclusions_ &&
      optional == optional_) {
    return *this;
  }
  // A completed record is a new one: whatever either side said, it is not global.
  return apply(config, constraint, std::move(exclusions), optional);
}

bool Values::isEmpty() const noexcept {
  return !config_.nonEmpty() && versionConstraint_.asString().empty() &&
         minimizedExclusions_.isEmpty() && !optional_;
}

Values Values::mapVersion(const TextFunction& f) const {
  // f also runs on an empty text, so it can turn an unset constraint into a set one.
  std::string text = f(versionConstraint_.asString());
  if (text == versionConstraint_.asString()) return *this;
  return withVersionConstraint(version::VersionConstraint::Lazy(std::move(text)));
}

Values Values::mapButVersion(const TextFunction& f) const {
  Configuration config = config_.map(f);
  MinimizedExclusions exclusions = minimizedExclusions_.map(f);
  // A global record stays global through this early return; only a real change goes on to apply,
  // which clears the flag.
  if (config == config_ && exclusions == minimizedExclusions_) return *this;
  return apply(std::move(config), versionConstraint_, std::move(exclusions), optional_);
}

std::int32_t Values::hashCode() const noexcept {
  // The hash of the type name, taken once: merges and subsets of overrides hash their
  // entries' values again and again.
  static const platform::RecordHash start("Values");
  return platform::RecordHash(start)
      .add(config_.hashCode())
      .add(versionConstraint_.hashCode())
      .add(minimizedExclusions_.hashCode())
      .addBool(optional_)
      .addBool(global_)
      .result();
}

std::string Values::toString() const {
  platform::RecordPrinter p("Values");
  p.field(config_).field(versionConstraint_).field(minimizedExclusions_).field(optional_);
  if (global_) p.field(true);
  return std::move(p).str();
}

namespace {

std::shared_ptr<const Map::Entries> emptyEntries() {
  // The table is held through a pointer that is never deleted, so empty maps stay usable while
  // other statics are destroyed.
  static const auto* const entries =
      new std::shared_ptr<const Map::Entries>(std::make_shared<const Map::Entries>());
  return *entries;
}

}  // namespace

const Map& Map::empty() {
  // Passes an explicit Entries because the default constructor calls empty() itself and would
  // re-enter this initialisation.
  static const Map* const value = new Map(Entries());
  return *value;
}

// Every empty table is swapped for the shared one, so any two empty maps built here are the same
// instance.
Map::Map(Entries entries)
    : rep_(entries.empty() ? emptyEntries() : std::make_shared<const Entries>(std::move(entries))) {
}

Map::Map(std::initializer_list<Entry> entries)
    : Map([&] {
        Entries table;
        table.reserve(entries.size());
        // emplace leaves an existing key alone, which is what makes the first entry win.
        for (const auto& [key, values] : entries) table.emplace(key, values);
        return table;
      }()) {}

const Values* Map::find(const Key& key) const {
  const auto found = rep_->find(key);
  return found == rep_->end() ? nullptr : &found->second;
}

bool operator==(const Map& a, const Map& b) {
  if (a.isSameInstance(b)) return true;
  if (a.size() != b.size()) return false;
  // Keys are unique within a table, so with equal sizes, finding each key of `a` in `b` proves the
  // key sets equal.
  for (const auto& [key, values] : a) {
    const Values* other = b.find(key);
    if (other == nullptr || !(*other == values)) return false;
  }
  return true;
}

// Insertion order must not affect the result, since operator== ignores it and equal maps need
// equal hashes.
std::int32_t Map::hashCode() const noexcept {
  return platform::murmur3::mapHash(
      *rep_, [](const Key& k) { return k.hashCode(); },
      [](const Values& v) { return v.hashCode(); });
}

std::string Map::toString() const { return platform::printedMap(*rep_); }

Map DependencyManagement::add(const Map& initialMap, const std::vector<Entry>& entries,
                              bool composeValues) {
  // Only an empty list returns the same instance; otherwise a new table is made, even if every key
  // was already present and nothing changed.
  if (entries.empty()) return initialMap;
  Map::Entries working(initialMap.entries());
  working.reserve(initialMap.size() + entries.size());
  for (const auto& [key, values] : entries) {
    auto found = working.find(key);
    if (found == working.end()) {
      working.emplace(key, values);
    } else if (composeValues) {
      // The table's iterators expose values as const, so the write goes through value(). The entry
      // keeps its position.
      found.value() = found->second.orElse(values);
    }
  }
  return Map(std::move(working));
}

Map DependencyManagement::addAll(const Map& initialMap, const std::vector<Map>& maps,
                                 bool composeValues) {
  // Counting first avoids copying the initial table when there is nothing to merge, and the total
  // bounds the reservation below.
  std::size_t total = 0;
  for (const Map& m : maps) total += m.size();
  if (total == 0) return initialMap;
  // Starting from the initial map keeps its entries that no merged map touches.
  Map::Entries working(initialMap.entries());
  working.reserve(initialMap.size() + total);
  bool written = false;
  for (const Map& m : maps) {
    for (const auto& [key, values] : m) {
      auto found = working.find(key);
      if (found == working.end()) {
        working.emplace(key, values);
        written = true;
      } else if (composeValues) {
        // Earlier maps take precedence: if the initial entry has no version and two maps offer 1.0
        // and then 2.0, the first fills the gap and the second leaves 1.0 in place.
        Values merged = found->second.orElse(values);
        if (!(merged == found->second)) {
          found.value() = std::move(merged);
          written = true;
        }
      }
    }
  }
  // Without a write the working copy is dropped and the caller gets the same instance back.
  return written ? Map(std::move(working)) : initialMap;
}

}  // namespace darezeva::core
