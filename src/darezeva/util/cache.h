// Interning of the most shared values (modules, dependencies, publications).
//
// An interned value is a handle (InternPtr) to an immutable representation that
// carries an intrusive reference count and its hash, fixed at construction. The intern
// map holds its entries weakly: it stores plain pointers and never counts as an owner,
// so a representation lives exactly as long as some handle refers to it. When the last
// handle goes, the representation removes itself from its map and is freed; a later
// request for an equal value makes a fresh one.
//
// The map is split into 16 independently locked segments chosen by the hash. A lookup
// probes with the caller's fields (hash first, then a field comparison) before anything
// is built, so a hit allocates nothing: it only takes the segment lock and increments the
// found representation's count. Probe and insert happen under one lock hold, so racing
// callers with equal fields always receive the same instance.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace darezeva::util {

template <class Rep>
class InternMap;
template <class Rep>
class InternPtr;

// Base of an interned representation `Rep` (which derives from Interned<Rep>).
template <class Rep>
class Interned {
 public:
  Interned(const Interned&) = delete;
  Interned& operator=(const Interned&) = delete;

  std::int32_t hashCode() const noexcept { return hash_; }

 protected:
  explicit Interned(std::int32_t hash) noexcept : hash_(hash) {}
  ~Interned() = default;

 private:
  friend class InternMap<Rep>;
  friend class InternPtr<Rep>;

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Takes a reference unless the count already reached zero (the value is dying).
  bool tryRetain() const noexcept {
    std::uint32_t r = refs_.load(std::memory_order_relaxed);
    while (r != 0) {
      if (refs_.compare_exchange_weak(r, r + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      owner_->discard(static_cast<const Rep*>(this));
  }

  mutable std::atomic<std::uint32_t> refs_{1};
  const std::int32_t hash_;
  InternMap<Rep>* owner_ = nullptr;
};

// A counted handle to an interned representation; copying it is one atomic increment.
template <class Rep>
class InternPtr {
 public:
  InternPtr() noexcept = default;
  InternPtr(const InternPtr& o) noexcept : p_(o.p_) {
    if (p_) p_->retain();
  }
  InternPtr(InternPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  InternPtr& operator=(InternPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~InternPtr() {
    if (p_) p_->release();
  }

  const Rep* get() const noexcept { return p_; }
  const Rep& operator*() const noexcept { return *p_; }
  const Rep* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  friend class InternMap<Rep>;
  // Adopts a reference already taken.
  explicit InternPtr(const Rep* p) noexcept : p_(p) {}
  const Rep* p_ = nullptr;
};

template <class Rep>
class InternMap {
 public:
  static constexpr std::size_t kSegments = 16;

  InternMap() = default;
  InternMap(const InternMap&) = delete;
  InternMap& operator=(const InternMap&) = delete;

  // The live representation with hash `hash` for which `matches(const Rep&)` holds, or,
  // when there is none, the one `make()` builds (a `Rep*` from new, with that hash),
  // which then becomes the map's instance. Thread-safe.
  template <class Matches, class Make>
  InternPtr<Rep> intern(std::int32_t hash, Matches&& matches, Make&& make) {
    const std::uint32_t h = scramble(hash);
    Segment& seg = segments_[h >> 28];
    std::lock_guard lock(seg.mutex);
    if (!seg.slots.empty()) {
      for (std::size_t i = seg.home(hash);; i = seg.next(i)) {
        const Rep* rep = seg.slots[i].rep;
        if (rep == nullptr) break;
        // A dying entry (count zero) is skipped; its last handle is removing it.
        if (seg.slots[i].hash == hash && matches(*rep) && rep->tryRetain()) {
          return InternPtr<Rep>(rep);
        }
      }
    }
    std::unique_ptr<Rep> fresh(make());
    fresh->owner_ = this;
    seg.insert(hash, fresh.get());
    return InternPtr<Rep>(fresh.release());
  }

  // The number of entries, the dying ones not yet removed included.
  std::size_t size() const {
    std::size_t n = 0;
    for (const Segment& seg : segments_) {
      std::lock_guard lock(seg.mutex);
      n += seg.count;
    }
    return n;
  }

 private:
  friend class Interned<Rep>;

  // The top four bits of this scramble choose the segment.
  static std::uint32_t scramble(std::int32_t hash) noexcept {
    return static_cast<std::uint32_t>(hash) * 0x9E3779B1u;
  }

  struct Slot {
    const Rep* rep = nullptr;  // nullptr: free
    std::int32_t hash = 0;
  };

  // One lock and one open-addressing table (linear probing, at most 3/4 full, removal
  // by backward shifting so no tombstones are left); slots grow in powers of two.
  struct alignas(64) Segment {
    mutable std::mutex mutex;
    std::vector<Slot> slots;
    std::size_t count = 0;

    // A second scramble, independent of the segment choice.
    std::size_t home(std::int32_t hash) const noexcept {
      std::uint32_t x = static_cast<std::uint32_t>(hash) * 0x85EBCA6Bu;
      x ^= x >> 16;
      return x & (slots.size() - 1);
    }
    std::size_t next(std::size_t i) const noexcept { return (i + 1) & (slots.size() - 1); }

    void insert(std::int32_t hash, const Rep* rep) {
      if ((count + 1) * 4 > slots.size() * 3) grow();
      std::size_t i = home(hash);
      while (slots[i].rep != nullptr) i = next(i);
      slots[i] = Slot{rep, hash};
      ++count;
    }

    void grow() {
      std::vector<Slot> old =
          std::exchange(slots, std::vector<Slot>(slots.empty() ? 8 : slots.size() * 2));
      for (const Slot& s : old) {
        if (s.rep == nullptr) continue;
        std::size_t i = home(s.hash);
        while (slots[i].rep != nullptr) i = next(i);
        slots[i] = s;
      }
    }

    void erase(const Rep* rep, std::int32_t hash) noexcept {
      std::size_t i = home(hash);
      while (slots[i].rep != rep) i = next(i);  // present: only its last handle erases it
      // Move later members of the probe run back so that no lookup meets a gap early.
      for (std::size_t j = next(i);; j = next(j)) {
        if (slots[j].rep == nullptr) break;
        const std::size_t k = home(slots[j].hash);
        // The entry at j may fill the gap at i unless its home lies cyclically in (i, j].
        const bool homeBetween = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!homeBetween) {
          slots[i] = slots[j];
          i = j;
        }
      }
      slots[i] = Slot{};
      --count;
    }
  };

  // Called by the last handle: removes the entry (matched by address, since an equal
  // fresh instance may already sit beside it) and frees the representation.
  void discard(const Rep* rep) noexcept {
    {
      Segment& seg = segments_[scramble(rep->hashCode()) >> 28];
      std::lock_guard lock(seg.mutex);
      seg.erase(rep, rep->hashCode());
    }
    delete rep;
  }

  std::array<Segment, kSegments> segments_;
};

// The interning entry points named after their roles.
class Cache {
 public:
  Cache() = delete;

  // A new, empty intern map that lives until the process ends (it is never destroyed,
  // so handles released by static destructors still find it).
  template <class Rep>
  static InternMap<Rep>& createCache() {
    return *new InternMap<Rep>();
  }

  // The canonical instance for the value described by `hash` and `matches`, built by
  // `make` on a miss.
  template <class Rep, class Matches, class Make>
  static InternPtr<Rep> cacheMethod(InternMap<Rep>& map, std::int32_t hash, Matches&& matches,
                                    Make&& make) {
    return map.intern(hash, std::forward<Matches>(matches), std::forward<Make>(make));
  }
};

}  // namespace darezeva::util
