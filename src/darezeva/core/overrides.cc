#include "darezeva/core/overrides.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/lazy.h"

namespace darezeva::core {
namespace {

platform::ComputationCounter gDerivedComputations;
std::atomic<std::size_t> gLive{0};

}  // namespace

struct Overrides::Rep {
  Rep(Map m, std::int32_t h, std::shared_ptr<const Rep> equal = nullptr)
      : map(std::move(m)), mapHash(h), equalFirst(std::move(equal)) {
    gLive.fetch_add(1, std::memory_order_relaxed);
  }
  Rep(const Rep&) = delete;
  Rep& operator=(const Rep&) = delete;
  ~Rep() { gLive.fetch_sub(1, std::memory_order_relaxed); }

  const Map map;
  // The map's hash, taken when the value is interned.
  const std::int32_t mapHash;
  // The first made of the live values equal to this one (the same entries in another
  // order), kept alive by the later ones; null when this value is that first one.
  const std::shared_ptr<const Rep> equalFirst;

  // Shared by every live value equal to this one: the same token proves equality.
  const Rep* equalityToken() const noexcept {
    return equalFirst != nullptr ? equalFirst.get() : this;
  }
  platform::OnceValue<std::int32_t> hash;
  platform::OnceValue<bool> hasProperties;
  // nullptr: the view is the value itself (kept as a flag so that no value owns itself).
  platform::OnceValue<std::shared_ptr<const Rep>> global;
  platform::OnceValue<std::shared_ptr<const Rep>> enforceGlobalStrictVersions;

  // The last merges of two values with this one first: the later value's entries and the
  // merge, held weakly, so an entry owns no value and answers only while its merge lives.
  // A later value is known by identity or, when it went, by its entries in order.
  struct Merge {
    std::weak_ptr<const Rep> later;
    Map laterMap;
    std::int32_t laterHash;
    std::weak_ptr<const Rep> merged;
  };
  static constexpr std::size_t kMerges = 8;
  mutable std::mutex mergesLock;
  mutable std::vector<Merge> merges;

  std::shared_ptr<const Rep> knownMerge(const std::shared_ptr<const Rep>& later) const;
  void keepMerge(const std::shared_ptr<const Rep>& later,
                 const std::shared_ptr<const Rep>& merged) const;
};

namespace {

// The same entries in the same order (so that a value prints as it was made).
bool sameEntries(const DependencyManagement::Map& a, const DependencyManagement::Map& b) {
  if (a.size() != b.size()) return false;
  auto other = b.begin();
  for (const auto& [key, values] : a) {
    if (!(key == other->first) || !(values == other->second)) return false;
    ++other;
  }
  return true;
}

}  // namespace

std::shared_ptr<const Overrides::Rep> Overrides::Rep::knownMerge(
    const std::shared_ptr<const Rep>& later) const {
  const std::lock_guard guard(mergesLock);
  for (Merge& m : merges) {
    if (m.later.lock() == later) return m.merged.lock();
    if (m.laterHash == later->mapHash && sameEntries(m.laterMap, later->map)) {
      m.later = later;
      return m.merged.lock();
    }
  }
  return nullptr;
}

void Overrides::Rep::keepMerge(const std::shared_ptr<const Rep>& later,
                               const std::shared_ptr<const Rep>& merged) const {
  const std::lock_guard guard(mergesLock);
  std::erase_if(merges, [&](const Merge& m) {
    return m.merged.expired() ||
           (m.laterHash == later->mapHash && sameEntries(m.laterMap, later->map));
  });
  if (merges.size() == kMerges) merges.erase(merges.begin());
  merges.push_back(Merge{later, later->map, later->mapHash, merged});
}

namespace {

// The live overrides values by the hash of their maps, held weakly: maps with the same
// entries in the same order made while one is alive are that one value, so values are
// mostly told apart by identity and the dependencies that carry them intern without
// comparing maps. A value equal to a live one but in another order is a value of its own
// (it prints in its order) that shares the live one's equality token. Expired entries are
// swept whenever the table has doubled since the last sweep.
template <class Rep>
class OverridesTable {
 public:
  // The live value with the entries of `map` in its order, or the one `make(equal)` builds,
  // where `equal` is a live value equal to `map` in another order, or null.
  template <class Make>
  std::shared_ptr<const Rep> intern(const DependencyManagement::Map& map, std::int32_t hash,
                                    Make&& make) {
    const std::lock_guard guard(lock_);
    auto [first, last] = entries_.equal_range(hash);
    std::shared_ptr<const Rep> equal;
    for (auto it = first; it != last; ++it) {
      std::shared_ptr<const Rep> live = it->second.lock();
      if (!live) continue;
      if (sameEntries(live->map, map)) return live;
      if (!equal && live->map == map) equal = std::move(live);
    }
    std::shared_ptr<const Rep> made = make(equal);
    entries_.emplace(hash, made);
    if (entries_.size() >= sweepAt_) {
      std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
      sweepAt_ = std::max<std::size_t>(1024, 2 * entries_.size());
    }
    return made;
  }

 private:
  std::mutex lock_;
  std::unordered_multimap<std::int32_t, std::weak_ptr<const Rep>> entries_;
  std::size_t sweepAt_ = 1024;
};

}  // namespace

const Overrides& Overrides::empty() {
  static const Overrides* const value =
      new Overrides(std::make_shared<const Rep>(Map::empty(), Map::empty().hashCode()));
  return *value;
}

Overrides Overrides::over(Map map) {
  if (map.isEmpty()) return empty();
  static OverridesTable<Rep>* const table = new OverridesTable<Rep>();
  const std::int32_t hash = map.hashCode();
  return Overrides(table->intern(map, hash, [&](const std::shared_ptr<const Rep>& equal) {
    std::shared_ptr<const Rep> first =
        equal == nullptr || equal->equalFirst == nullptr ? equal : equal->equalFirst;
    return std::make_shared<const Rep>(std::move(map), hash, std::move(first));
  }));
}

Overrides Overrides::apply(const Map& map) {
  const auto emptyValues = [](const auto& entry) { return entry.second.isEmpty(); };
  const auto firstEmpty = std::find_if(map.begin(), map.end(), emptyValues);
  // Nothing to drop: the map is taken as it is, without a copy.
  if (firstEmpty == map.end()) return over(map);
  Map::Entries kept;
  kept.reserve(map.size() - 1);
  for (auto it = map.begin(); it != firstEmpty; ++it) kept.emplace(it->first, it->second);
  for (auto it = std::next(firstEmpty); it != map.end(); ++it) {
    if (!emptyValues(*it)) kept.emplace(it->first, it->second);
  }
  if (kept.empty()) return empty();
  return over(Map(std::move(kept)));
}

namespace {

// Whether merging `later` into `first` (first wins, later ones completing) leaves every
// entry of `first` as it is and adds no key: the merge is then `first`'s map itself.
bool absorbs(const DependencyManagement::Map& first, const DependencyManagement::Map& later) {
  if (later.isSameInstance(first)) return true;
  // More entries than `first` holds: some key is new.
  if (later.size() > first.size()) return false;
  for (const auto& [key, values] : later) {
    const DependencyManagement::Values* own = first.find(key);
    if (own == nullptr || !(own->orElse(values) == *own)) return false;
  }
  return true;
}

}  // namespace

Overrides Overrides::add(std::span<const Overrides> overrides) {
  const Overrides* first = nullptr;
  bool absorbed = true;
  for (const Overrides& o : overrides) {
    if (o.isEmpty()) continue;
    if (first == nullptr) {
      first = &o;
    } else if (absorbed) {
      absorbed = absorbs(first->map(), o.map());
    }
  }
  if (first == nullptr) return empty();
  // Most merges hand down what the first already says: no map is built for them.
  if (absorbed) return *first;
  // A merge of two values is kept with the first while it lives: a large graph asks for the
  // same merge on many paths to one project, a small one again with a later value made
  // afresh from the same entries.
  const Overrides* second = nullptr;
  std::size_t merged = 0;
  for (const Overrides& o : overrides) {
    if (o.isEmpty()) continue;
    if (++merged == 2) second = &o;
  }
  if (merged == 2) {
    if (std::shared_ptr<const Rep> known = first->rep_->knownMerge(second->rep_)) {
      return Overrides(std::move(known));
    }
    Overrides result =
        over(DependencyManagement::addAll(Map::empty(), {first->map(), second->map()}, true));
    first->rep_->keepMerge(second->rep_, result.rep_);
    return result;
  }
  std::vector<Map> maps;
  maps.reserve(overrides.size());
  for (const Overrides& o : overrides) {
    if (o.nonEmpty()) maps.push_back(o.map());
  }
  return over(DependencyManagement::addAll(Map::empty(), maps, true));
}

const DependencyManagement::Map& Overrides::map() const noexcept { return rep_->map; }

std::optional<DependencyManagement::Values> Overrides::get(const Key& key) const {
  const Values* found = rep_->map.find(key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

bool Overrides::contains(const Key& key) const { return rep_->map.contains(key); }

bool Overrides::isEmpty() const noexcept {
  const Map& m = rep_->map;
  return std::all_of(m.begin(), m.end(), [](const auto& entry) { return entry.second.isEmpty(); });
}

Overrides Overrides::filter(const std::function<bool(const Key&, const Values&)>& p) const {
  Map::Entries kept;
  for (const auto& [key, values] : rep_->map) {
    if (p(key, values)) kept.emplace(key, values);
  }
  if (kept.size() == rep_->map.size()) return *this;
  return apply(Map(std::move(kept)));
}

Overrides Overrides::map(
    const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const {
  Map::Entries mapped;
  mapped.reserve(rep_->map.size());
  bool changed = false;
  for (const auto& [key, values] : rep_->map) {
    auto result = f(key, values);
    changed = changed || !(result.first == key) || !(result.second == values);
    // emplace keeps the entry already present: the first of a key wins.
    mapped.emplace(std::move(result.first), std::move(result.second));
  }
  if (!changed) return *this;
  return apply(Map(std::move(mapped)));
}

Overrides Overrides::mapMap(const std::function<std::optional<Map>(const Map&)>& f) const {
  std::optional<Map> result = f(rep_->map);
  if (!result) return *this;
  return apply(*result);
}

bool Overrides::hasProperties() const {
  return rep_->hasProperties.get([this] {
    bool found = false;
    for (const auto& [key, values] : rep_->map) {
      if (key.organization().value().contains('$') || key.name().value().contains('$') ||
          key.classifier().value().contains('$') || key.type().value().contains('$') ||
          values.config().value().contains('$') ||
          values.versionConstraint().asString().contains('$') ||
          values.minimizedExclusions().hasProperties()) {
        found = true;
        break;
      }
    }
    return gDerivedComputations.counted(found);
  });
}

template <class Slot, class Compute>
Overrides Overrides::cachedView(const Slot& slot, Compute&& compute) const {
  const std::shared_ptr<const Rep>& view = slot.get([&]() -> std::shared_ptr<const Rep> {
    Overrides result = std::forward<Compute>(compute)();
    return gDerivedComputations.counted(result.isSameInstance(*this) ? nullptr
                                                                     : std::move(result.rep_));
  });
  return view ? Overrides(view) : *this;
}

Overrides Overrides::global() const {
  return cachedView(rep_->global, [this] {
    return filter([](const Key&, const Values& values) { return values.global(); });
  });
}

Overrides Overrides::enforceGlobalStrictVersions() const {
  return cachedView(rep_->enforceGlobalStrictVersions, [this] {
    return map([](const Key& key, const Values& values) {
      return std::pair<Key, Values>(key, values.withGlobal(true));
    });
  });
}

DependencyManagement::Map Overrides::flatten() const {
  // addAll of the one map over the empty map writes each entry once, so the result is
  // equal to the map; the map itself is handed out instead of a copy.
  return rep_->map;
}

bool operator==(const Overrides& a, const Overrides& b) {
  // Values are interned by their entries in order; equal values in other orders share an
  // equality token. Only a true answer is taken from identity, only a false one from the
  // hashes; the maps decide the rest.
  if (a.isSameInstance(b)) return true;
  if (a.rep_->mapHash != b.rep_->mapHash) return false;
  return a.rep_->equalityToken() == b.rep_->equalityToken() || a.map() == b.map();
}

std::int32_t Overrides::hashCode() const {
  return rep_->hash.get([this] { return gDerivedComputations.counted(rep_->mapHash); });
}

std::string Overrides::toString() const { return "Impl(" + rep_->map.toString() + ")"; }

std::size_t Overrides::derivedComputations() noexcept { return gDerivedComputations.count(); }

std::size_t Overrides::liveCount() noexcept { return gLive.load(std::memory_order_relaxed); }

}  // namespace darezeva::core
