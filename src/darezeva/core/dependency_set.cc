#include "darezeva/core/dependency_set.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "darezeva/util/persistent_map.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

using DependencySets = DependencySet::Sets<Dependency>;

constexpr auto kCount = [](const Dependency& d) { return DependencySet::count(d); };
constexpr auto kCovers = [](const Dependency& a, const Dependency& b) {
  return DependencySet::coversTest(a, b);
};

// A group's covering structure and the position of its making, for the ordered view. A
// group of one member, the usual case, holds that member alone (`only`): its structure,
// the member uncovered and covering nothing, is made when a second member arrives or the
// grouped view asks for it.
struct Group {
  std::optional<Dependency> only;
  DependencySets sets;
  std::uint64_t position;

  [[nodiscard]] DependencySets structure() const {
    return only ? DependencySets::empty().add(*only, kCount, kCovers) : sets;
  }
  [[nodiscard]] std::size_t size() const { return only ? 1 : sets.size(); }
  [[nodiscard]] bool contains(const Dependency& d) const {
    return only ? *only == d : sets.contains(d);
  }
  [[nodiscard]] bool isUncovered(const Dependency& d) const {
    return only ? *only == d : sets.isUncovered(d);
  }
  // As the structure's `covers`: a member, or covered by an uncovered member whose count
  // is not above d's.
  [[nodiscard]] bool covers(const Dependency& d) const {
    if (!only) return sets.covers(d, kCount, kCovers);
    return *only == d || (kCount(*only) <= kCount(d) && kCovers(*only, d));
  }
  // Calls f(member) for each uncovered member, in the structure's order.
  template <class F>
  void forEachUncovered(F&& f) const {
    if (only) {
      f(*only);
      return;
    }
    for (const auto& [member, covered] : sets.children()) f(member);
  }
};

// Members and groups by position of first addition.
using Members = util::PersistentMap<Dependency, std::uint64_t>;
using Groups = util::PersistentMap<Dependency, Group>;

// The entries of `map` sorted by their positions.
template <class Map, class Position>
auto byPosition(const Map& map, Position&& position) {
  std::vector<std::pair<std::uint64_t, const Dependency*>> out;
  out.reserve(map.size());
  map.forEach([&](const Dependency& d, const auto& v) { out.emplace_back(position(v), &d); });
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace

struct DependencySet::Rep {
  // What a value made by adding to or removing from another one was made from, kept
  // while its ordered views can be built from that value's instead of from its own maps:
  // the other value and the change (new members in the order they were added, or members
  // removed; never both).
  struct Basis {
    std::shared_ptr<const Rep> from;
    std::vector<Dependency> added;
    std::vector<Dependency> removed;
  };

  Members members;
  Groups groups;
  // The position the next new member or group takes.
  std::uint64_t next = 0;
  platform::OnceValue<Set> set;
  platform::OnceValue<Grouped> grouped;
  platform::OnceValue<Set> minimizedSet;
  platform::OnceValue<std::int32_t> hash;
  // Dropped once it can serve no view not yet built, so that a chain of values made one
  // from another keeps at most two of them alive.
  mutable std::atomic<std::shared_ptr<const Basis>> basis;
  // How many values the basis chain holds until one whose set is built (0: none).
  int depth = 0;

  // Gives this value, made from `from` by `added` or `removed`, its basis: none unless
  // `from`'s set is built or can be built from a value whose set is (as the first half
  // of setValues is).
  void buildFrom(const std::shared_ptr<const Rep>& from, std::vector<Dependency> added,
                 std::vector<Dependency> removed) {
    if (from->set.isComputed()) {
      depth = 1;
    } else if (from->depth == 1 && from->basis.load() != nullptr) {
      depth = 2;
    } else {
      return;
    }
    basis.store(std::make_shared<const Basis>(Basis{from, std::move(added), std::move(removed)}));
  }
};

std::int32_t DependencySet::count(const Dependency& dependency) noexcept {
  return dependency.minimizedExclusions().size();
}

bool DependencySet::coversTest(const Dependency& a, const Dependency& b) {
  return a.minimizedExclusions().subsetOf(b.minimizedExclusions());
}

const DependencySet& DependencySet::empty() {
  static const DependencySet* const value = new DependencySet(std::make_shared<const Rep>());
  return *value;
}

std::size_t DependencySet::size() const noexcept { return rep_->members.size(); }
std::size_t DependencySet::groupCount() const noexcept { return rep_->groups.size(); }
bool DependencySet::contains(const Dependency& dependency) const {
  return rep_->members.contains(dependency);
}

const DependencySet::Set& DependencySet::set() const {
  return rep_->set.get([this] {
    Set out;
    if (const std::shared_ptr<const Rep::Basis> basis = rep_->basis.load()) {
      // New members take positions after every old one, and removed ones leave the rest
      // in their order: the old set changed at its end or filtered.
      const Set& old = DependencySet(basis->from).set();
      if (basis->removed.empty()) {
        out = old;
        out.reserve(old.size() + basis->added.size());
      } else {
        const Set removed(basis->removed.begin(), basis->removed.end());
        out.reserve(old.size());
        for (const Dependency& d : old) {
          if (!removed.contains(d)) out.insert(d);
        }
      }
      for (const Dependency& d : basis->added) out.insert(d);
      // The minimized set builds on the old one once that is built.
      if (!basis->from->minimizedSet.isComputed() || rep_->minimizedSet.isComputed()) {
        rep_->basis.store(nullptr);
      }
      return out;
    }
    out.reserve(rep_->members.size());
    for (const auto& [position, d] : byPosition(rep_->members, [](std::uint64_t p) { return p; })) {
      out.insert(*d);
    }
    return out;
  });
}

const DependencySet::Grouped& DependencySet::grouped() const {
  return rep_->grouped.get([this] {
    Grouped out;
    out.reserve(rep_->groups.size());
    for (const auto& [position, key] :
         byPosition(rep_->groups, [](const Group& g) { return g.position; })) {
      out.emplace(*key, rep_->groups.find(*key)->structure());
    }
    return out;
  });
}

DependencySet DependencySet::add(std::span<const Dependency> dependencies) const {
  // A repeated new dependency passes twice; adding it again changes nothing.
  std::vector<Dependency> fresh;
  for (const Dependency& d : dependencies) {
    if (!rep_->members.contains(d)) fresh.push_back(d);
  }
  return addNoCheck(fresh);
}

DependencySet DependencySet::addNoCheck(std::span<const Dependency> dependencies) const {
  if (dependencies.empty()) return *this;
  // Both maps change in place until the value is made: each node on the way is copied
  // once for the whole batch, not once per dependency.
  Members::Transient members(rep_->members);
  Groups::Transient groups(rep_->groups);
  std::uint64_t next = rep_->next;
  std::vector<Dependency> added;
  added.reserve(dependencies.size());
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    if (const Group* group = groups.find(key)) {
      if (group->only) {
        if (!(*group->only == d)) {
          DependencySets sets = group->structure().add(d, kCount, kCovers);
          const std::uint64_t position = group->position;
          groups.set(key, Group{std::nullopt, std::move(sets), position});
        }
      } else {
        DependencySets updated = group->sets.add(d, kCount, kCovers);
        if (!updated.isSameInstance(group->sets)) {
          const std::uint64_t position = group->position;
          groups.set(key, Group{std::nullopt, std::move(updated), position});
        }
      }
    } else {
      groups.set(key, Group{d, DependencySets::empty(), next++});
    }
    if (!members.contains(d)) {
      members.set(d, next++);
      added.push_back(d);
    }
  }
  auto rep = std::make_shared<Rep>();
  rep->members = std::move(members).done();
  rep->groups = std::move(groups).done();
  rep->next = next;
  rep->buildFrom(rep_, std::move(added), {});
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::removeNoCheck(std::span<const Dependency> dependencies) const {
  if (dependencies.empty()) return *this;
  Members members = rep_->members;
  Groups groups = rep_->groups;
  std::vector<Dependency> removed;
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    const Group* group = groups.find(key);
    if (group == nullptr || !group->contains(d)) continue;
    removed.push_back(d);
    if (group->size() < 2) {
      groups = groups.erase(key);
    } else {
      groups = groups.set(
          key, Group{std::nullopt, group->sets.remove(d, kCount, kCovers), group->position});
    }
    members = members.erase(d);
  }
  if (removed.empty()) return *this;
  auto rep = std::make_shared<Rep>();
  rep->members = std::move(members);
  rep->groups = std::move(groups);
  rep->next = rep_->next;
  rep->buildFrom(rep_, {}, std::move(removed));
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::setValues(const Set& dependencies) const {
  std::vector<Dependency> added;
  // The ordered view, once built, answers membership with one probe.
  if (rep_->set.isComputed()) {
    const Set& current = set();
    for (const Dependency& d : dependencies) {
      if (!current.contains(d)) added.push_back(d);
    }
  } else {
    for (const Dependency& d : dependencies) {
      if (!rep_->members.contains(d)) added.push_back(d);
    }
  }
  std::vector<Dependency> gone;
  // Nothing new and as many as before: the same dependencies, nothing to remove.
  if (!added.empty() || dependencies.size() != rep_->members.size()) {
    for (const Dependency& d : set()) {
      if (!dependencies.contains(d)) gone.push_back(d);
    }
  }
  // Adding first lets the members a removal leaves without a coverer find one among the
  // new dependencies.
  return addNoCheck(added).removeNoCheck(gone);
}

bool DependencySet::covers(const Dependency& dependency) const {
  const Group* group = rep_->groups.find(dependency.clearExclusions());
  return group != nullptr && group->covers(dependency);
}

bool DependencySet::containsModule(const Module& module) const {
  bool found = false;
  rep_->groups.forEach([&](const Dependency& key, const Group&) {
    found = key.module() == module;
    return !found;
  });
  return found;
}

const DependencySet::Set& DependencySet::minimizedSet() const {
  return rep_->minimizedSet.get([this] {
    Set uncovered;
    const std::shared_ptr<const Rep::Basis> basis = rep_->basis.load();
    if (basis != nullptr && basis->from->minimizedSet.isComputed()) {
      // Neither an addition nor a removal makes an uncovered member covered
      // (covering_sets.h).
      const Set& old = DependencySet(basis->from).minimizedSet();
      if (basis->removed.empty()) {
        // The new members come after every old one: the old uncovered members, then the
        // new ones placed uncovered.
        uncovered = old;
        for (const Dependency& d : basis->added) {
          const Group* group = rep_->groups.find(d.clearExclusions());
          if (group != nullptr && group->isUncovered(d)) uncovered.insert(d);
        }
      } else {
        // The old uncovered members that stay, and those that a removed coverer left
        // uncovered (only in the removed members' groups), in the order of the set.
        const Set removed(basis->removed.begin(), basis->removed.end());
        Set freed;
        for (const Dependency& d : basis->removed) {
          const Group* group = rep_->groups.find(d.clearExclusions());
          if (group == nullptr) continue;
          group->forEachUncovered([&](const Dependency& member) {
            if (!old.contains(member)) freed.insert(member);
          });
        }
        uncovered.reserve(old.size() + freed.size());
        if (freed.empty()) {
          for (const Dependency& d : old) {
            if (!removed.contains(d)) uncovered.insert(d);
          }
        } else {
          for (const Dependency& d : set()) {
            if ((old.contains(d) && !removed.contains(d)) || freed.contains(d)) uncovered.insert(d);
          }
        }
      }
      if (rep_->set.isComputed()) rep_->basis.store(nullptr);
      return uncovered;
    }
    for (const Dependency& d : set()) {
      const Group* group = rep_->groups.find(d.clearExclusions());
      if (group != nullptr && group->isUncovered(d)) uncovered.insert(d);
    }
    rep_->basis.store(nullptr);
    return uncovered;
  });
}

DependencySet DependencySet::withoutBasis() const {
  auto rep = std::make_shared<Rep>();
  rep->members = rep_->members;
  rep->groups = rep_->groups;
  rep->next = rep_->next;
  return DependencySet(std::move(rep));
}

bool operator==(const DependencySet& a, const DependencySet& b) {
  if (a.isSameInstance(b) || a.rep_->members.isSameInstance(b.rep_->members)) return true;
  if (a.size() != b.size()) return false;
  bool all = true;
  a.rep_->members.forEach([&](const Dependency& d, std::uint64_t) {
    all = b.rep_->members.contains(d);
    return all;
  });
  return all;
}

std::int32_t DependencySet::hashCode() const {
  return rep_->hash.get([this] {
    platform::murmur3::UnorderedHash members;
    rep_->members.forEach([&](const Dependency& d, std::uint64_t) { members.add(d.hashCode()); });
    return platform::RecordHash("darezeva.core.DependencySet")
        .add(members.result(platform::murmur3::kSetSeed))
        .result();
  });
}

std::string DependencySet::toString() const {
  return "DependencySet(" + platform::printedSequence("Set", set()) + ", " +
         std::to_string(rep_->groups.size()) + " groups)";
}

}  // namespace darezeva::core
