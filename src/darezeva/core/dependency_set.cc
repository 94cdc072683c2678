#include "darezeva/core/dependency_set.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::core {

struct DependencySet::Rep {
  Set set;
  Grouped grouped;
  platform::OnceValue<Set> minimizedSet;
  platform::OnceValue<std::int32_t> hash;
};

namespace {

using DependencySets = DependencySet::Sets<Dependency>;

constexpr auto kCount = [](const Dependency& d) { return DependencySet::count(d); };
constexpr auto kCovers = [](const Dependency& a, const Dependency& b) {
  return DependencySet::coversTest(a, b);
};

}  // namespace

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

const DependencySet::Set& DependencySet::set() const noexcept { return rep_->set; }
const DependencySet::Grouped& DependencySet::grouped() const noexcept { return rep_->grouped; }

DependencySet DependencySet::add(std::span<const Dependency> dependencies) const {
  // A repeated new dependency passes twice; adding it again changes nothing.
  std::vector<Dependency> fresh;
  for (const Dependency& d : dependencies) {
    if (!rep_->set.contains(d)) fresh.push_back(d);
  }
  return addNoCheck(fresh);
}

DependencySet DependencySet::addNoCheck(std::span<const Dependency> dependencies) const {
  if (dependencies.empty()) return *this;
  auto rep = std::make_shared<Rep>();
  rep->set = rep_->set;
  rep->grouped = rep_->grouped;
  rep->set.reserve(rep->set.size() + dependencies.size());
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    if (auto found = rep->grouped.find(key); found != rep->grouped.end()) {
      DependencySets updated = found->second.add(d, kCount, kCovers);
      if (!updated.isSameInstance(found->second)) found.value() = std::move(updated);
    } else {
      rep->grouped.emplace(key, DependencySets::empty().add(d, kCount, kCovers));
    }
    rep->set.insert(d);
  }
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::removeNoCheck(std::span<const Dependency> dependencies) const {
  if (dependencies.empty()) return *this;
  // The groups' new structures (none: the group goes), applied in one pass at the end so
  // that removals keep the order of what stays without shifting the table per removal.
  std::unordered_map<Dependency, std::optional<DependencySets>> updates;
  std::unordered_set<Dependency> removed;
  for (const Dependency& d : dependencies) {
    const Dependency key = d.clearExclusions();
    const DependencySets* current = nullptr;
    if (const auto u = updates.find(key); u != updates.end()) {
      current = u->second ? &*u->second : nullptr;
    } else if (const auto g = rep_->grouped.find(key); g != rep_->grouped.end()) {
      current = &g->second;
    }
    if (current == nullptr || !current->contains(d)) continue;
    removed.insert(d);
    if (current->size() < 2) {
      updates.insert_or_assign(key, std::nullopt);
    } else {
      updates.insert_or_assign(key, current->remove(d, kCount, kCovers));
    }
  }
  if (removed.empty()) return *this;
  auto rep = std::make_shared<Rep>();
  rep->set.reserve(rep_->set.size() - removed.size());
  for (const Dependency& d : rep_->set) {
    if (!removed.contains(d)) rep->set.insert(d);
  }
  rep->grouped.reserve(rep_->grouped.size());
  for (const auto& [key, sets] : rep_->grouped) {
    const auto u = updates.find(key);
    if (u == updates.end()) {
      rep->grouped.emplace(key, sets);
    } else if (u->second) {
      rep->grouped.emplace(key, *u->second);
    }
  }
  return DependencySet(std::move(rep));
}

DependencySet DependencySet::setValues(const Set& dependencies) const {
  std::vector<Dependency> added;
  for (const Dependency& d : dependencies) {
    if (!rep_->set.contains(d)) added.push_back(d);
  }
  std::vector<Dependency> gone;
  for (const Dependency& d : rep_->set) {
    if (!dependencies.contains(d)) gone.push_back(d);
  }
  // Adding first lets the members a removal leaves without a coverer find one among the
  // new dependencies.
  return addNoCheck(added).removeNoCheck(gone);
}

bool DependencySet::covers(const Dependency& dependency) const {
  const auto found = rep_->grouped.find(dependency.clearExclusions());
  if (found == rep_->grouped.end()) return false;
  return found->second.covers(dependency, kCount, kCovers);
}

bool DependencySet::containsModule(const Module& module) const {
  for (const auto& [key, sets] : rep_->grouped) {
    if (key.module() == module) return true;
  }
  return false;
}

const DependencySet::Set& DependencySet::minimizedSet() const {
  return rep_->minimizedSet.get([this] {
    Set uncovered;
    for (const Dependency& d : rep_->set) {
      const auto group = rep_->grouped.find(d.clearExclusions());
      if (group != rep_->grouped.end() && group->second.isUncovered(d)) uncovered.insert(d);
    }
    return uncovered;
  });
}

bool operator==(const DependencySet& a, const DependencySet& b) {
  if (a.isSameInstance(b)) return true;
  if (a.set().size() != b.set().size()) return false;
  for (const Dependency& d : a.set()) {
    if (!b.set().contains(d)) return false;
  }
  return true;
}

std::int32_t DependencySet::hashCode() const {
  return rep_->hash.get([this] {
    return platform::RecordHash("darezeva.core.DependencySet")
        .add(
            platform::murmur3::setHash(rep_->set, [](const Dependency& d) { return d.hashCode(); }))
        .result();
  });
}

std::string DependencySet::toString() const {
  return "DependencySet(" + platform::printedSequence("Set", rep_->set) + ", " +
         std::to_string(rep_->grouped.size()) + " groups)";
}

}  // namespace darezeva::core
