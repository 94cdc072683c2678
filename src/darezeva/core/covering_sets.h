// The covering structure of one group of a dependency set, over any element type: each
// member is either uncovered (listed under its count in `required`, with the members it
// covers in `children`) or covered by one uncovered member (`parents`). Covering is one
// level deep, and uncovered members are never re-examined when a new one arrives.
//
// The count function and the covering test are passed to each operation, not stored:
// `count(e)` is an element's 32-bit count and `covers(a, b)` tells whether a covers b;
// only members whose count is not above an element's are tried as its coverer.
//
// A cheap handle to one immutable value; `add` of a member returns the receiver itself.
// Everything iterates in insertion order.
#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {

// Insertion-ordered hash sets and maps over a vector (cheaper than the default deque for
// the small tables of the model).
template <class T>
using OrderedSet =
    tsl::ordered_set<T, std::hash<T>, std::equal_to<T>, std::allocator<T>, std::vector<T>>;
template <class K, class V>
using OrderedMap = tsl::ordered_map<K, V, std::hash<K>, std::equal_to<K>,
                                    std::allocator<std::pair<K, V>>, std::vector<std::pair<K, V>>>;

template <class T>
class CoveringSets {
 public:
  using Members = OrderedSet<T>;
  // Uncovered members by count, in ascending count order.
  using Required = std::map<std::int32_t, Members>;
  using Children = OrderedMap<T, Members>;
  using Parents = OrderedMap<T, T>;

  // The shared empty structure.
  CoveringSets() : CoveringSets(empty()) {}
  // No members; made once per element type, never destroyed, safe from any thread.
  [[nodiscard]] static const CoveringSets& empty() {
    static const CoveringSets* const value = new CoveringSets(std::make_shared<const Rep>());
    return *value;
  }

  [[nodiscard]] const Required& required() const noexcept { return rep_->required; }
  [[nodiscard]] const Children& children() const noexcept { return rep_->children; }
  [[nodiscard]] const Parents& parents() const noexcept { return rep_->parents; }

  [[nodiscard]] bool contains(const T& e) const {
    return rep_->parents.contains(e) || rep_->children.contains(e);
  }
  [[nodiscard]] bool isUncovered(const T& e) const { return rep_->children.contains(e); }
  [[nodiscard]] std::size_t size() const noexcept {
    return rep_->parents.size() + rep_->children.size();
  }

  // This structure itself when it contains `e`, else forceAdd.
  template <class Count, class Covers>
  [[nodiscard]] CoveringSets add(const T& e, Count&& count, Covers&& coversTest) const {
    if (contains(e)) return *this;
    return forceAdd(e, count, coversTest);
  }

  // The structure with `e` placed: covered by the first uncovered member (ascending
  // count up to e's, then insertion order) that covers it, else uncovered.
  template <class Count, class Covers>
  [[nodiscard]] CoveringSets forceAdd(const T& e, Count&& count, Covers&& coversTest) const {
    auto rep = std::make_shared<Rep>(*rep_);
    rep->place(e, count, coversTest);
    return CoveringSets(std::move(rep));
  }

  // Whether `e` is a member or some uncovered member with a count not above e's covers
  // it.
  template <class Count, class Covers>
  [[nodiscard]] bool covers(const T& e, Count&& count, Covers&& coversTest) const {
    return contains(e) || rep_->coverer(e, count(e), coversTest) != nullptr;
  }

  // The structure without `e`: an uncovered member's covered members are placed again,
  // in their order; this structure itself when `e` is not a member.
  template <class Count, class Covers>
  [[nodiscard]] CoveringSets remove(const T& e, Count&& count, Covers&& coversTest) const {
    if (const auto found = rep_->children.find(e); found != rep_->children.end()) {
      const Members orphans = found->second;
      auto rep = std::make_shared<Rep>(*rep_);
      const auto level = rep->required.find(count(e));
      level->second.erase(e);
      if (level->second.empty()) rep->required.erase(level);
      for (const T& orphan : orphans) rep->parents.erase(orphan);
      rep->children.erase(e);
      for (const T& orphan : orphans) rep->place(orphan, count, coversTest);
      return CoveringSets(std::move(rep));
    }
    if (const auto found = rep_->parents.find(e); found != rep_->parents.end()) {
      auto rep = std::make_shared<Rep>(*rep_);
      rep->children.find(found->second).value().erase(e);
      rep->parents.erase(e);
      return CoveringSets(std::move(rep));
    }
    return *this;
  }

  [[nodiscard]] bool isSameInstance(const CoveringSets& other) const noexcept {
    return rep_ == other.rep_;
  }
  // Equal maps (the order plays no part).
  friend bool operator==(const CoveringSets& a, const CoveringSets& b) {
    if (a.isSameInstance(b)) return true;
    return sameMaps(a.required(), b.required()) && sameMaps(a.children(), b.children()) &&
           sameMaps(a.parents(), b.parents());
  }
  // 17/37 record hash over "Sets" and the three map hashes; computed on every call.
  [[nodiscard]] std::int32_t hashCode() const {
    const auto members = [](const Members& m) {
      return platform::murmur3::setHash(m, [](const T& e) { return e.hashCode(); });
    };
    const auto element = [](const T& e) { return e.hashCode(); };
    const auto integer = [](std::int32_t i) { return i; };
    return platform::RecordHash("Sets")
        .add(platform::murmur3::mapHash(rep_->required, integer, members))
        .add(platform::murmur3::mapHash(rep_->children, element, members))
        .add(platform::murmur3::mapHash(rep_->parents, element, element))
        .result();
  }
  // "Sets(Map(count -> Set(...)), Map(member -> Set(...)), Map(member -> coverer))".
  [[nodiscard]] std::string toString() const {
    return "Sets(" + printedMembersMap(rep_->required) + ", " + printedMembersMap(rep_->children) +
           ", " + platform::printedMap(rep_->parents) + ")";
  }

 private:
  struct Rep {
    Required required;
    Children children;
    Parents parents;

    // The first uncovered member with a count up to `limit` that covers `e`.
    template <class Covers>
    const T* coverer(const T& e, std::int32_t limit, Covers& covers) const {
      for (auto level = required.begin(); level != required.end() && level->first <= limit;
           ++level) {
        for (const T& candidate : level->second) {
          if (covers(candidate, e)) return &candidate;
        }
      }
      return nullptr;
    }

    template <class Count, class Covers>
    void place(const T& e, Count& count, Covers& covers) {
      const std::int32_t c = count(e);
      if (const T* by = coverer(e, c, covers)) {
        const T parent = *by;  // `by` points into `required`, which stays unchanged here
        children[parent].insert(e);
        parents.emplace(e, parent);
      } else {
        required[c].insert(e);
        children.emplace(e, Members());
      }
    }
  };

  explicit CoveringSets(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}

  template <class Map>
  static bool sameMaps(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      const auto found = b.find(key);
      if (found == b.end() || !sameValue(found->second, value)) return false;
    }
    return true;
  }
  static bool sameValue(const T& a, const T& b) { return a == b; }
  static bool sameValue(const Members& a, const Members& b) {
    if (a.size() != b.size()) return false;
    for (const T& e : a) {
      if (!b.contains(e)) return false;
    }
    return true;
  }

  template <class Map>
  static std::string printedMembersMap(const Map& map) {
    std::string out = "Map(";
    bool first = true;
    for (const auto& [key, members] : map) {
      if (!first) out += ", ";
      first = false;
      out += platform::printed(key);
      out += " -> ";
      out += platform::printedSequence("Set", members);
    }
    out += ')';
    return out;
  }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace darezeva::core
