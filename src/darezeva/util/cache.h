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
#include <unordered_map>
#include <utility>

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
    Segment& seg = segmentFor(hash);
    std::lock_guard lock(seg.mutex);
    auto [it, end] = seg.entries.equal_range(hash);
    for (; it != end; ++it) {
      const Rep* rep = it->second;
      if (matches(*rep) && rep->tryRetain()) return InternPtr<Rep>(rep);
    }
    std::unique_ptr<Rep> fresh(make());
    fresh->owner_ = this;
    seg.entries.emplace(hash, fresh.get());
    return InternPtr<Rep>(fresh.release());
  }

  // The number of entries, the dying ones not yet removed included.
  std::size_t size() const {
    std::size_t n = 0;
    for (const Segment& seg : segments_) {
      std::lock_guard lock(seg.mutex);
      n += seg.entries.size();
    }
    return n;
  }

 private:
  friend class Interned<Rep>;

  struct alignas(64) Segment {
    mutable std::mutex mutex;
    std::unordered_multimap<std::int32_t, const Rep*> entries;
  };

  Segment& segmentFor(std::int32_t hash) noexcept {
    // The top bits of a multiplicative scramble, so nearby hashes spread.
    const std::uint32_t h = static_cast<std::uint32_t>(hash) * 0x9E3779B1u;
    return segments_[h >> 28];
  }

  // Called by the last handle: removes the entry (matched by address, since an equal
  // fresh instance may already sit beside it) and frees the representation.
  void discard(const Rep* rep) noexcept {
    {
      Segment& seg = segmentFor(rep->hashCode());
      std::lock_guard lock(seg.mutex);
      auto [it, end] = seg.entries.equal_range(rep->hashCode());
      for (; it != end; ++it) {
        if (it->second == rep) {
          seg.entries.erase(it);
          break;
        }
      }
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
