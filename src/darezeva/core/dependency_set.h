// The dependencies found so far in a resolution, grouped by the dependency with its
// exclusions cleared, with the covering structure of each group: a member covers another
// of its group when it has no more exclusion entries and its exclusions are a subset of
// the other's. `covers` tells whether a dependency is present or covered; `minimizedSet`
// lists the uncovered members, the ones the engine still has to process.
//
// A DependencySet is a cheap handle to one immutable value; operations that change
// nothing return the receiver itself (isSameInstance). Its dependencies and groups are
// held in persistent maps, so adding or removing one dependency shares everything else
// with the value it starts from (O(log n), not a copy). Everything iterates in the order
// dependencies were first added. The ordered views, minimizedSet and the hash are
// computed once each, under their own locks; a value made by adding to or removing from
// one whose views are built builds its own from those (new members come last, and
// neither an addition nor a removal covers an uncovered member) instead of sorting its
// maps again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "darezeva/core/covering_sets.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"

namespace darezeva::core {

class DependencySet {
 public:
  // The covering structure of one group, over any element type.
  template <class T>
  using Sets = CoveringSets<T>;
  using Set = OrderedSet<Dependency>;
  using Grouped = OrderedMap<Dependency, Sets<Dependency>>;

  // The shared empty set.
  DependencySet() noexcept : DependencySet(empty()) {}
  // No dependencies and no groups; made once, never destroyed, safe from any thread.
  [[nodiscard]] static const DependencySet& empty();

  // The current dependencies, in the order they were added; computed once.
  [[nodiscard]] const Set& set() const;
  // Each group's key (a dependency without exclusions) and covering structure, in the
  // order the groups were made; computed once.
  [[nodiscard]] const Grouped& grouped() const;
  // The number of dependencies and of groups, and one dependency's presence, without the
  // ordered views.
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] std::size_t groupCount() const noexcept;
  [[nodiscard]] bool contains(const Dependency& dependency) const;

  // The dependencies not yet present added, in order (a repeated one once); this value
  // itself when all are present.
  [[nodiscard]] DependencySet add(std::span<const Dependency> dependencies) const;
  // The dependencies added without the membership filter; this value itself for none.
  [[nodiscard]] DependencySet addNoCheck(std::span<const Dependency> dependencies) const;
  // The dependencies removed; covered members of a removed coverer are placed again.
  // This value itself for none.
  [[nodiscard]] DependencySet removeNoCheck(std::span<const Dependency> dependencies) const;
  // A value holding exactly `dependencies`: the new ones added first, then the missing
  // ones removed; this value itself when the set does not change.
  [[nodiscard]] DependencySet setValues(const Set& dependencies) const;

  // The dependency is present, or covered by an uncovered member of its group.
  [[nodiscard]] bool covers(const Dependency& dependency) const;
  // Some present dependency is on `module` (module equality).
  [[nodiscard]] bool containsModule(const Module& module) const;
  // The uncovered members of all groups, in the order of `set`; computed once.
  [[nodiscard]] const Set& minimizedSet() const;
  // An equal value (the same members, groups and positions) whose views are built from
  // its own maps, not from those of the value it was made from: what a value made by a
  // change must agree with.
  [[nodiscard]] DependencySet withoutBasis() const;

  [[nodiscard]] bool isSameInstance(const DependencySet& other) const noexcept {
    return rep_ == other.rep_;
  }
  // The same dependencies, in any order; the groups play no part.
  friend bool operator==(const DependencySet& a, const DependencySet& b);
  // 17/37 record hash over "darezeva.core.DependencySet" and the set's hash; computed
  // once.
  [[nodiscard]] std::int32_t hashCode() const;
  // "DependencySet(Set(...), <n> groups)".
  [[nodiscard]] std::string toString() const;

  // The exclusion count and the covering test the groups are built with.
  [[nodiscard]] static std::int32_t count(const Dependency& dependency) noexcept;
  [[nodiscard]] static bool coversTest(const Dependency& a, const Dependency& b);

 private:
  struct Rep;
  explicit DependencySet(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}

  std::shared_ptr<const Rep> rep_;
};

inline std::ostream& operator<<(std::ostream& out, const DependencySet& set) {
  return out << set.toString();
}

}  // namespace darezeva::core
