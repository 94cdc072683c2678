#include "darezeva/core/dependency_set.h"

#include <algorithm>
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

// A group's covering structure and the position of its making, for the ordered view.
struct Group {
  DependencySets sets;
  std::uint64_t position;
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
  Members members;
  Groups groups;
  // The position the next new member or group takes.
  std::uint64_t next = 0;
  platform::OnceValue<Set> set;
  platform::OnceValue<Grouped> grouped;
  platform::OnceValue<Set> minimizedSet;
  platform::OnceValue<std::int32_t> hash;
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
      out.emplace(*key, rep_->groups.find(*key)->sets);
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
  Members members = rep_->members;
  Groups groups = rep_->groups;
  std::uint64_t next = rep_->next;
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    if (const Group* group = groups.find(key)) {
      DependencySets updated = group->sets.add(d, kCount, kCovers);
      if (!updated.isSameInstance(group->sets)) {
        groups = groups.set(key, Group{std::move(updated), group->position});
      }
    } else {
      groups = groups.set(key, Group{DependencySets::empty().add(d, kCount, kCovers), next++});
    }
    if (!members.contains(d)) members = members.set(d, next++);
  }
  auto rep = std::make_shared<Rep>();
  rep->members = std::move(members);
  rep->groups = std::move(groups);
  rep->next = next;
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::removeNoCheck(std::span<const Dependency> dependencies) const {
  if (dependencies.empty()) return *this;
  Members members = rep_->members;
  Groups groups = rep_->groups;
  bool changed = false;
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    const Group* group = groups.find(key);
    if (group == nullptr || !group->sets.contains(d)) continue;
    changed = true;
    if (group->sets.size() < 2) {
      groups = groups.erase(key);
    } else {
      groups = groups.set(key, Group{group->sets.remove(d, kCount, kCovers), group->position});
    }
    members = members.erase(d);
  }
  if (!changed) return *this;
  auto rep = std::make_shared<Rep>();
  rep->members = std::move(members);
  rep->groups = std::move(groups);
  rep->next = rep_->next;
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::setValues(const Set& dependencies) const {
  std::vector<Dependency> added;
  for (const Dependency& d : dependencies) {
    if (!rep_->members.contains(d)) added.push_back(d);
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
  return group != nullptr && group->sets.covers(dependency, kCount, kCovers);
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
    for (const Dependency& d : set()) {
      const Group* group = rep_->groups.find(d.clearExclusions());
      if (group != nullptr && group->sets.isUncovered(d)) uncovered.insert(d);
    }
    return uncovered;
  });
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
