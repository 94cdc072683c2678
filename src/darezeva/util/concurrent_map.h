// A hash map that many threads read and write at once: the memo of values that any
// thread may compute and any other may read. The keys are spread over shards, each a
// plain hash map under its own mutex, so writers of different keys rarely wait for each
// other. Values are copied in and out; keep them cheap to copy (handles, shared lists).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace darezeva::util {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class ConcurrentMap {
 public:
  ConcurrentMap() = default;
  ConcurrentMap(const ConcurrentMap&) = delete;
  ConcurrentMap& operator=(const ConcurrentMap&) = delete;

  // A copy of the value of `key`, or nothing.
  [[nodiscard]] std::optional<V> get(const K& key) const {
    const Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> lock(shard.mutex);
    const auto found = shard.map.find(key);
    if (found == shard.map.end()) return std::nullopt;
    return found->second;
  }

  // Maps `key` to `value`, replacing what it held.
  void put(const K& key, V value) {
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> lock(shard.mutex);
    shard.map.insert_or_assign(key, std::move(value));
  }

  // Maps `key` to `value` unless it holds a value already; either way the value it holds
  // afterwards, so every caller sees the value stored first.
  V putIfAbsent(const K& key, V value) {
    Shard& shard = shardOf(key);
    std::lock_guard<std::mutex> lock(shard.mutex);
    return shard.map.try_emplace(key, std::move(value)).first->second;
  }

  // The number of entries; a snapshot that concurrent writers may already have changed.
  [[nodiscard]] std::size_t size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
      std::lock_guard<std::mutex> lock(shard.mutex);
      total += shard.map.size();
    }
    return total;
  }

  // Calls f(key, value) for every entry, shard by shard, each shard under its mutex (f
  // must not use this map). Entries written meanwhile may or may not be visited.
  template <class F>
  void forEach(F&& f) const {
    for (const Shard& shard : shards_) {
      std::lock_guard<std::mutex> lock(shard.mutex);
      for (const auto& [key, value] : shard.map) f(key, value);
    }
  }

 private:
  static constexpr std::size_t kShards = 16;

  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<K, V, Hash, Eq> map;
  };

  // The high bits pick the shard: the shard's own table uses the low ones.
  const Shard& shardOf(const K& key) const {
    return shards_[(static_cast<std::size_t>(Hash()(key)) >> 7) % kShards];
  }
  Shard& shardOf(const K& key) {
    return shards_[(static_cast<std::size_t>(Hash()(key)) >> 7) % kShards];
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace darezeva::util
