#include "darezeva/core/overrides.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

platform::ComputationCounter gDerivedComputations;
std::atomic<std::size_t> gLive{0};

}  // namespace

namespace {

using Entry = DependencyManagement::Entry;
using EntryRef = std::shared_ptr<const Entry>;

const Entry& entryOf(const EntryRef& ref) noexcept { return *ref; }
const Entry& entryOf(const Entry& entry) noexcept { return entry; }

// The same entries in the same order (so that a value prints as it was made); shared
// entries are known by their address.
template <class Range>
bool sameEntries(const std::vector<EntryRef>& a, const Range& b) {
  if (a.size() != static_cast<std::size_t>(std::distance(b.begin(), b.end()))) return false;
  auto other = b.begin();
  for (const EntryRef& mine : a) {
    const Entry& theirs = entryOf(*other);
    if (mine.get() != &theirs &&
        (!(mine->first == theirs.first) || !(mine->second == theirs.second))) {
      return false;
    }
    ++other;
  }
  return true;
}

// The map hash of entries held by reference, equal to that of a map of the same entries.
std::int32_t hashOf(const std::vector<EntryRef>& entries) {
  platform::murmur3::UnorderedHash acc;
  for (const EntryRef& entry : entries) {
    acc.add(platform::murmur3::pairHash(entry->first.hashCode(), entry->second.hashCode()));
  }
  return acc.result(platform::murmur3::kMapSeed);
}

// Positions in a list of entries by key: open addressing over position + 1 (0 for a free
// slot), at most half full. Lists this short are searched in order instead.
constexpr std::size_t kScanned = 8;

class KeyIndex {
 public:
  KeyIndex() = default;
  explicit KeyIndex(std::size_t capacity) {
    std::size_t size = 16;
    while (size < 2 * capacity) size *= 2;
    slots_.assign(size, 0);
  }
  [[nodiscard]] bool isEmpty() const noexcept { return slots_.empty(); }

  // The position of `key` in `entries`, or npos.
  template <class List>
  [[nodiscard]] std::size_t find(const DependencyManagement::Key& key,
                                 const List& entries) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return npos;
      if (entries[slot - 1]->first == key) return slot - 1;
    }
  }
  // Records `position` for `key`, which is not yet present.
  void insert(const DependencyManagement::Key& key, std::size_t position) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(position + 1);
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t home(const DependencyManagement::Key& key) noexcept {
    std::uint32_t x = static_cast<std::uint32_t>(key.hashCode()) * 0x9E3779B1u;
    return x ^ (x >> 15);
  }

  std::vector<std::uint32_t> slots_;
};

}  // namespace

struct Overrides::Rep {
  Rep(std::shared_ptr<const std::vector<EntryRef>> e, std::int32_t h,
      std::shared_ptr<const Rep> equal = nullptr)
      : list(std::move(e)), mapHash(h), equalFirst(std::move(equal)) {
    if (entries.size() > kScanned) {
      index = KeyIndex(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) index.insert(entries[i]->first, i);
    }
    gLive.fetch_add(1, std::memory_order_relaxed);
  }
  Rep(const Rep&) = delete;
  Rep& operator=(const Rep&) = delete;
  ~Rep() { gLive.fetch_sub(1, std::memory_order_relaxed); }

  const Values* find(const Key& key) const noexcept {
    if (index.isEmpty()) {
      for (const EntryRef& entry : entries) {
        if (entry->first == key) return &entry->second;
      }
      return nullptr;
    }
    const std::size_t at = index.find(key, entries);
    return at == KeyIndex::npos ? nullptr : &entries[at]->second;
  }

  // The entries in order, each shared with the values made from or into this one; the list
  // itself is shared with the merges that remember this value.
  const std::shared_ptr<const std::vector<EntryRef>> list;
  const std::vector<EntryRef>& entries = *list;
  // The lookup by key of a long list; empty for a short one.
  KeyIndex index;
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
    std::shared_ptr<const std::vector<EntryRef>> laterEntries;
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

std::shared_ptr<const Overrides::Rep> Overrides::Rep::knownMerge(
    const std::shared_ptr<const Rep>& later) const {
  const std::lock_guard guard(mergesLock);
  for (Merge& m : merges) {
    if (m.later.lock() == later) return m.merged.lock();
    if (m.laterHash == later->mapHash && sameEntries(*m.laterEntries, later->entries)) {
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
           (m.laterHash == later->mapHash && sameEntries(*m.laterEntries, later->entries));
  });
  if (merges.size() == kMerges) merges.erase(merges.begin());
  merges.push_back(Merge{later, later->list, later->mapHash, merged});
}

namespace {

// The live overrides values by the hash of their maps, held weakly: maps with the same
// entries in the same order made while one is alive are that one value, so values are
// mostly told apart by identity and the dependencies that carry them intern without
// comparing maps. A value equal to a live one but in another order is a value of its own
// (it prints in its order) that shares the live one's equality token. The expired entries
// of a hash are dropped or reused when that hash is looked up; those of hashes not looked
// up again are swept whenever the table has doubled since the last sweep.
template <class Rep>
class OverridesTable {
 public:
  // The live value with the entries of `entries` in their order, or the one `make(equal)`
  // builds, where `equal` is a live value equal to `entries` in another order, or null.
  template <class Range, class Make>
  std::shared_ptr<const Rep> intern(const Range& entries, std::int32_t hash, Make&& make) {
    const std::lock_guard guard(lock_);
    auto [it, last] = entries_.equal_range(hash);
    std::shared_ptr<const Rep> equal;
    // The slots of this hash whose values went: the first is taken for the value made
    // here, the others dropped, so the slots of a map made again and again (each resolve
    // of one graph makes the same maps anew) stay as few as its live values.
    auto freed = entries_.end();
    while (it != last) {
      std::shared_ptr<const Rep> live = it->second.lock();
      if (!live) {
        if (freed == entries_.end()) {
          freed = it++;
        } else {
          it = entries_.erase(it);
        }
        continue;
      }
      if (sameEntries(live->entries, entries)) return live;
      if (!equal && equalEntries(*live, entries)) equal = std::move(live);
      ++it;
    }
    std::shared_ptr<const Rep> made = make(equal);
    if (freed != entries_.end()) {
      freed->second = made;
      return made;
    }
    entries_.emplace(hash, made);
    if (entries_.size() >= sweepAt_) {
      std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
      sweepAt_ = std::max<std::size_t>(1024, 2 * entries_.size());
    }
    return made;
  }

  // The slots held, live or expired.
  std::size_t slots() {
    const std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  // The same keys with equal values, in any order.
  template <class Range>
  static bool equalEntries(const Rep& live, const Range& entries) {
    if (live.entries.size() !=
        static_cast<std::size_t>(std::distance(entries.begin(), entries.end()))) {
      return false;
    }
    for (const auto& item : entries) {
      const Entry& entry = entryOf(item);
      const DependencyManagement::Values* values = live.find(entry.first);
      if (values == nullptr || !(*values == entry.second)) return false;
    }
    return true;
  }

  std::mutex lock_;
  std::unordered_multimap<std::int32_t, std::weak_ptr<const Rep>> entries_;
  std::size_t sweepAt_ = 1024;
};

// The one table of live values (instantiated by the members, which may name Rep).
template <class Rep>
OverridesTable<Rep>& tableOf() {
  static OverridesTable<Rep>* const table = new OverridesTable<Rep>();
  return *table;
}

}  // namespace

const Overrides& Overrides::empty() {
  static const Overrides* const value = new Overrides(std::make_shared<const Rep>(
      std::make_shared<const std::vector<EntryRef>>(), Map::empty().hashCode()));
  return *value;
}

Overrides Overrides::over(std::vector<EntryRef> entries) {
  if (entries.empty()) return empty();
  const std::int32_t hash = hashOf(entries);
  return Overrides(
      tableOf<Rep>().intern(entries, hash, [&](const std::shared_ptr<const Rep>& equal) {
        std::shared_ptr<const Rep> first =
            equal == nullptr || equal->equalFirst == nullptr ? equal : equal->equalFirst;
        // A list built with room to spare (a subset, a merge) keeps only what it holds.
        entries.shrink_to_fit();
        return std::make_shared<const Rep>(
            std::make_shared<const std::vector<EntryRef>>(std::move(entries)), hash,
            std::move(first));
      }));
}

Overrides Overrides::apply(const Map& map) {
  const auto emptyValues = [](const auto& entry) { return entry.second.isEmpty(); };
  const auto firstEmpty = std::find_if(map.begin(), map.end(), emptyValues);
  // Nothing to drop: a live value of these entries is found without copying any.
  if (firstEmpty == map.end()) {
    if (map.isEmpty()) return empty();
    const std::int32_t hash = map.hashCode();
    return Overrides(tableOf<Rep>().intern(map, hash, [&](const std::shared_ptr<const Rep>& equal) {
      std::shared_ptr<const Rep> first =
          equal == nullptr || equal->equalFirst == nullptr ? equal : equal->equalFirst;
      std::vector<EntryRef> entries;
      entries.reserve(map.size());
      for (const Entry& entry : map) entries.push_back(std::make_shared<const Entry>(entry));
      return std::make_shared<const Rep>(
          std::make_shared<const std::vector<EntryRef>>(std::move(entries)), hash,
          std::move(first));
    }));
  }
  std::vector<EntryRef> kept;
  kept.reserve(map.size() - 1);
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!emptyValues(*it)) kept.push_back(std::make_shared<const Entry>(*it));
  }
  return over(std::move(kept));
}

namespace {

// Whether merging `later` into `first` (first wins, later ones completing) leaves every
// entry of `first` as it is and adds no key: the merge is then `first` itself.
bool absorbs(const Overrides& first, const Overrides& later) {
  if (later.isSameInstance(first)) return true;
  // More entries than `first` holds: some key is new.
  if (later.size() > first.size()) return false;
  for (const auto& [key, values] : later) {
    const DependencyManagement::Values* own = first.find(key);
    if (own == nullptr) return false;
    // An entry both share completes nothing, unless exclusions a join may rewrite.
    if (own == &values && values.minimizedExclusions().isEmpty()) continue;
    if (!(own->orElse(values) == *own)) return false;
  }
  return true;
}

// The entries of `overrides` merged in order as DependencyManagement::addAll merges maps
// over the empty one: the first entry of a key in place, completed (orElse) by the later
// ones; an entry no later one changes is shared, not copied.
std::vector<EntryRef> merged(std::span<const Overrides> overrides) {
  std::size_t total = 0;
  for (const Overrides& o : overrides) total += o.size();
  std::vector<EntryRef> working;
  working.reserve(total);
  KeyIndex index(total);
  for (const Overrides& o : overrides) {
    for (auto it = o.begin(); it != o.end(); ++it) {
      const Entry& entry = *it;
      const std::size_t at = index.find(entry.first, working);
      if (at == KeyIndex::npos) {
        index.insert(entry.first, working.size());
        working.push_back(it.shared());
      } else {
        DependencyManagement::Values completed = working[at]->second.orElse(entry.second);
        if (!(completed == working[at]->second)) {
          working[at] = std::make_shared<const Entry>(working[at]->first, std::move(completed));
        }
      }
    }
  }
  return working;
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
      absorbed = absorbs(*first, o);
    }
  }
  if (first == nullptr) return empty();
  // Most merges hand down what the first already says: no entry list is built for them.
  if (absorbed) return *first;
  // A merge of two values is kept with the first while it lives: a large graph asks for the
  // same merge on many paths to one project, a small one again with a later value made
  // afresh from the same entries.
  const Overrides* second = nullptr;
  std::size_t count = 0;
  for (const Overrides& o : overrides) {
    if (o.isEmpty()) continue;
    if (++count == 2) second = &o;
  }
  if (count == 2) {
    if (std::shared_ptr<const Rep> known = first->rep_->knownMerge(second->rep_)) {
      return Overrides(std::move(known));
    }
    const Overrides pair[] = {*first, *second};
    Overrides result = over(merged(pair));
    first->rep_->keepMerge(second->rep_, result.rep_);
    return result;
  }
  std::vector<Overrides> nonEmpty;
  nonEmpty.reserve(overrides.size());
  for (const Overrides& o : overrides) {
    if (o.nonEmpty()) nonEmpty.push_back(o);
  }
  return over(merged(nonEmpty));
}

Overrides::const_iterator Overrides::begin() const noexcept {
  return const_iterator(rep_->entries.begin());
}

Overrides::const_iterator Overrides::end() const noexcept {
  return const_iterator(rep_->entries.end());
}

std::size_t Overrides::size() const noexcept { return rep_->entries.size(); }

const DependencyManagement::Values* Overrides::find(const Key& key) const noexcept {
  return rep_->find(key);
}

std::optional<DependencyManagement::Values> Overrides::get(const Key& key) const {
  const Values* found = rep_->find(key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

DependencyManagement::Map Overrides::toMap() const {
  if (rep_->entries.empty()) return Map::empty();
  Map::Entries entries;
  entries.reserve(rep_->entries.size());
  for (const EntryRef& entry : rep_->entries) entries.emplace(entry->first, entry->second);
  return Map(std::move(entries));
}

bool Overrides::isEmpty() const noexcept {
  // Values hold no entry with empty values: only the empty value is empty.
  return rep_->entries.empty();
}

Overrides Overrides::filter(const std::function<bool(const Key&, const Values&)>& p) const {
  std::vector<EntryRef> kept;
  kept.reserve(rep_->entries.size());
  for (const EntryRef& entry : rep_->entries) {
    if (p(entry->first, entry->second)) kept.push_back(entry);
  }
  if (kept.size() == rep_->entries.size()) return *this;
  return over(std::move(kept));
}

Overrides Overrides::map(
    const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const {
  std::vector<EntryRef> mapped;
  mapped.reserve(rep_->entries.size());
  KeyIndex index(rep_->entries.size());
  bool changed = false;
  for (const EntryRef& entry : rep_->entries) {
    auto result = f(entry->first, entry->second);
    const bool same = result.first == entry->first && result.second == entry->second;
    changed = changed || !same;
    // The first of a key wins, even one whose values are empty.
    if (index.find(result.first, mapped) != KeyIndex::npos) continue;
    index.insert(result.first, mapped.size());
    mapped.push_back(same ? entry : std::make_shared<const Entry>(std::move(result)));
  }
  if (!changed) return *this;
  std::erase_if(mapped, [](const EntryRef& entry) { return entry->second.isEmpty(); });
  return over(std::move(mapped));
}

Overrides Overrides::mapValues(
    const std::function<std::optional<Values>(const Key&, const Values&)>& f) const {
  // The keys stay, so they stay distinct: no index of them is needed.
  std::vector<EntryRef> mapped;
  bool changed = false;
  for (std::size_t i = 0; i < rep_->entries.size(); ++i) {
    const EntryRef& entry = rep_->entries[i];
    std::optional<Values> values = f(entry->first, entry->second);
    const bool same = !values || *values == entry->second;
    if (!changed && same) continue;
    if (!changed) {
      // The entries before the first change stay as they are.
      changed = true;
      mapped.reserve(rep_->entries.size());
      mapped.insert(mapped.end(), rep_->entries.begin(), rep_->entries.begin() + i);
    }
    if (same) {
      mapped.push_back(entry);
    } else if (!values->isEmpty()) {
      // An entry whose values become empty leaves, as normalising drops it.
      mapped.push_back(std::make_shared<const Entry>(entry->first, std::move(*values)));
    }
  }
  if (!changed) return *this;
  return over(std::move(mapped));
}

Overrides Overrides::mapMap(const std::function<std::optional<Map>(const Map&)>& f) const {
  std::optional<Map> result = f(toMap());
  if (!result) return *this;
  return apply(*result);
}

bool Overrides::hasProperties() const {
  return rep_->hasProperties.get([this] {
    bool found = false;
    for (const auto& [key, values] : *this) {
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

bool operator==(const Overrides& a, const Overrides& b) {
  // Values are interned by their entries in order; equal values in other orders share an
  // equality token. Only a true answer is taken from identity, only a false one from the
  // hashes; the maps decide the rest.
  if (a.isSameInstance(b)) return true;
  if (a.rep_->mapHash != b.rep_->mapHash) return false;
  if (a.rep_->equalityToken() == b.rep_->equalityToken()) return true;
  if (a.size() != b.size()) return false;
  for (const EntryRef& entry : a.rep_->entries) {
    const DependencyManagement::Values* other = b.rep_->find(entry->first);
    if (other == nullptr || !(*other == entry->second)) return false;
  }
  return true;
}

std::int32_t Overrides::hashCode() const {
  return rep_->hash.get([this] { return gDerivedComputations.counted(rep_->mapHash); });
}

std::string Overrides::toString() const { return "Impl(" + platform::printedMap(*this) + ")"; }

std::size_t Overrides::derivedComputations() noexcept { return gDerivedComputations.count(); }

std::size_t Overrides::liveCount() noexcept { return gLive.load(std::memory_order_relaxed); }

std::size_t Overrides::internedSlots() noexcept { return tableOf<Rep>().slots(); }

}  // namespace darezeva::core
