// An immutable hash map whose updates share structure with the map they start from: a
// compressed hash-array mapped prefix tree (32-way nodes holding entries and sub-nodes
// under two bitmaps, 5 bits of the 32-bit hash per level, collision lists below the
// last level). Adding, replacing or removing one entry copies one path, O(log32 n); a
// copy of the map is one reference count. Iteration follows the hash, not insertion.
//
// Nodes are never modified once published, so maps are safe to share between threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace darezeva::util {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class PersistentMap {
 public:
  PersistentMap() = default;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  // The value of `key`, or nullptr; the pointer lives as long as some map shares the node.
  [[nodiscard]] const V* find(const K& key) const { return findIn(root_.get(), key); }
  [[nodiscard]] bool contains(const K& key) const { return find(key) != nullptr; }

  // The map with `key` mapped to `value` (added or replaced).
  [[nodiscard]] PersistentMap set(const K& key, V value) const {
    bool added = false;
    NodePtr root = setIn(root_.get(), key, std::move(value), hashOf(key), 0, added);
    return PersistentMap(std::move(root), size_ + (added ? 1 : 0));
  }
  // The map with every (key, value) of `entries` set in order, as `set` one after the
  // other gives it; each node on the way is copied once, however many entries land below
  // it. This map itself when `entries` is empty.
  template <class Range>
  [[nodiscard]] PersistentMap setAll(const Range& entries) const {
    Transient out(*this);
    for (const auto& [key, value] : entries) out.set(key, value);
    return std::move(out).done();
  }

  // A run of changes to a map that copies each node on the way once: the nodes it made
  // are changed in place until `done` hands the map out (a map `set` after `set` would
  // give, entry for entry and in the same shape). `find` sees the changes so far. The map
  // it started from is left as it was. One thread at a time.
  class Transient;

  // The map without `key`; this map (sharing everything) when the key is absent.
  [[nodiscard]] PersistentMap erase(const K& key) const {
    if (!contains(key)) return *this;
    NodePtr root = eraseIn(*root_, key, hashOf(key), 0);
    return PersistentMap(std::move(root), size_ - 1);
  }

  // Calls f(key, value) for every entry, in hash order; f may stop the walk by returning
  // false (a void f visits everything).
  template <class F>
  void forEach(F&& f) const {
    if (root_) walk(*root_, f);
  }

  // Both maps share one tree.
  [[nodiscard]] bool isSameInstance(const PersistentMap& other) const noexcept {
    return root_ == other.root_;
  }

 private:
  static constexpr unsigned kBits = 5;
  static constexpr unsigned kHashBits = 32;

  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  struct Node {
    std::uint32_t dataMap = 0;  // slots holding an entry (unused in collision nodes)
    std::uint32_t nodeMap = 0;  // slots holding a sub-node
    std::vector<std::pair<K, V>> entries;
    std::vector<NodePtr> children;
    // The Transient that made this node and may still change it (0: none); numbers are
    // never taken twice, so a node handed out is never changed again.
    std::uint64_t batch = 0;
  };

  static std::uint64_t nextBatch() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  static const V* findIn(const Node* node, const K& key) {
    const std::uint32_t h = hashOf(key);
    for (unsigned shift = 0; node != nullptr; shift += kBits) {
      if (shift >= kHashBits) {
        for (const auto& e : node->entries) {
          if (Eq()(e.first, key)) return &e.second;
        }
        return nullptr;
      }
      const std::uint32_t bit = bitOf(h, shift);
      if (node->dataMap & bit) {
        const auto& e = node->entries[index(node->dataMap, bit)];
        return Eq()(e.first, key) ? &e.second : nullptr;
      }
      if (!(node->nodeMap & bit)) return nullptr;
      node = node->children[index(node->nodeMap, bit)].get();
    }
    return nullptr;
  }

  PersistentMap(NodePtr root, std::size_t size) : root_(std::move(root)), size_(size) {
    if (size_ == 0) root_.reset();
  }

  static std::uint32_t hashOf(const K& key) { return static_cast<std::uint32_t>(Hash()(key)); }
  static std::uint32_t bitOf(std::uint32_t hash, unsigned shift) {
    return 1u << ((hash >> shift) & 31u);
  }
  // The slot's place among the occupied ones: the bits set below it, counted in place (a
  // build for any x86-64 turns std::popcount into a library call, on every level of every
  // lookup).
  static std::size_t index(std::uint32_t bitmap, std::uint32_t bit) {
    std::uint32_t x = bitmap & (bit - 1);
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return static_cast<std::size_t>((x * 0x01010101u) >> 24);
  }

  // A node holding two entries whose hashes first differ at or below `shift`.
  static NodePtr pair(std::pair<K, V> a, std::uint32_t ha, std::pair<K, V> b, std::uint32_t hb,
                      unsigned shift) {
    auto node = std::make_shared<Node>();
    if (shift >= kHashBits) {
      node->entries.push_back(std::move(a));
      node->entries.push_back(std::move(b));
      return node;
    }
    const std::uint32_t ba = bitOf(ha, shift);
    const std::uint32_t bb = bitOf(hb, shift);
    if (ba == bb) {
      node->nodeMap = ba;
      node->children.push_back(pair(std::move(a), ha, std::move(b), hb, shift + kBits));
    } else {
      node->dataMap = ba | bb;
      if (ba < bb) {
        node->entries.push_back(std::move(a));
        node->entries.push_back(std::move(b));
      } else {
        node->entries.push_back(std::move(b));
        node->entries.push_back(std::move(a));
      }
    }
    return node;
  }

  static NodePtr setIn(const Node* node, const K& key, V value, std::uint32_t h, unsigned shift,
                       bool& added) {
    if (node == nullptr) {
      auto fresh = std::make_shared<Node>();
      fresh->dataMap = bitOf(h, shift);
      fresh->entries.emplace_back(key, std::move(value));
      added = true;
      return fresh;
    }
    auto copy = std::make_shared<Node>(*node);
    if (shift >= kHashBits) {
      for (auto& e : copy->entries) {
        if (Eq()(e.first, key)) {
          e.second = std::move(value);
          return copy;
        }
      }
      copy->entries.emplace_back(key, std::move(value));
      added = true;
      return copy;
    }
    const std::uint32_t bit = bitOf(h, shift);
    if (node->dataMap & bit) {
      const std::size_t i = index(node->dataMap, bit);
      auto& e = copy->entries[i];
      if (Eq()(e.first, key)) {
        e.second = std::move(value);
        return copy;
      }
      // Two entries share this slot: they move down into a new sub-node.
      const std::uint32_t oldHash = hashOf(e.first);
      std::pair<K, V> old = std::move(e);
      copy->entries.erase(copy->entries.begin() + static_cast<std::ptrdiff_t>(i));
      copy->dataMap &= ~bit;
      NodePtr child =
          pair(std::move(old), oldHash, std::pair<K, V>(key, std::move(value)), h, shift + kBits);
      copy->nodeMap |= bit;
      copy->children.insert(
          copy->children.begin() + static_cast<std::ptrdiff_t>(index(copy->nodeMap, bit)),
          std::move(child));
      added = true;
      return copy;
    }
    if (node->nodeMap & bit) {
      const std::size_t i = index(node->nodeMap, bit);
      copy->children[i] =
          setIn(node->children[i].get(), key, std::move(value), h, shift + kBits, added);
      return copy;
    }
    copy->dataMap |= bit;
    copy->entries.insert(
        copy->entries.begin() + static_cast<std::ptrdiff_t>(index(copy->dataMap, bit)),
        std::pair<K, V>(key, std::move(value)));
    added = true;
    return copy;
  }

  // The node of `slot` to change: itself when the transient numbered `batch` made it,
  // else a copy of it put there, which that transient made.
  static Node& own(NodePtr& slot, std::uint64_t batch) {
    if (slot->batch == batch) return const_cast<Node&>(*slot);
    auto copy = std::make_shared<Node>(*slot);
    copy->batch = batch;
    Node& out = *copy;
    slot = std::move(copy);
    return out;
  }
  // `node` and the sub-nodes `pair` made below it, as made by the transient `batch`.
  static void madeDown(const NodePtr& node, std::uint64_t batch) {
    for (const Node* at = node.get(); at != nullptr;
         at = at->children.empty() ? nullptr : at->children.front().get()) {
      const_cast<Node*>(at)->batch = batch;
    }
  }

  // setIn on the tree of `slot`, changing in place the nodes `batch` made.
  static void setInBatch(NodePtr& slot, const K& key, V value, std::uint32_t h, unsigned shift,
                         bool& added, std::uint64_t batch) {
    if (slot == nullptr) {
      auto fresh = std::make_shared<Node>();
      fresh->dataMap = bitOf(h, shift);
      fresh->entries.emplace_back(key, std::move(value));
      fresh->batch = batch;
      slot = std::move(fresh);
      added = true;
      return;
    }
    Node& node = own(slot, batch);
    if (shift >= kHashBits) {
      for (auto& e : node.entries) {
        if (Eq()(e.first, key)) {
          e.second = std::move(value);
          return;
        }
      }
      node.entries.emplace_back(key, std::move(value));
      added = true;
      return;
    }
    const std::uint32_t bit = bitOf(h, shift);
    if (node.dataMap & bit) {
      const std::size_t i = index(node.dataMap, bit);
      auto& e = node.entries[i];
      if (Eq()(e.first, key)) {
        e.second = std::move(value);
        return;
      }
      const std::uint32_t oldHash = hashOf(e.first);
      std::pair<K, V> old = std::move(e);
      node.entries.erase(node.entries.begin() + static_cast<std::ptrdiff_t>(i));
      node.dataMap &= ~bit;
      NodePtr child =
          pair(std::move(old), oldHash, std::pair<K, V>(key, std::move(value)), h, shift + kBits);
      madeDown(child, batch);
      node.nodeMap |= bit;
      node.children.insert(
          node.children.begin() + static_cast<std::ptrdiff_t>(index(node.nodeMap, bit)),
          std::move(child));
      added = true;
      return;
    }
    if (node.nodeMap & bit) {
      setInBatch(node.children[index(node.nodeMap, bit)], key, std::move(value), h, shift + kBits,
                 added, batch);
      return;
    }
    node.dataMap |= bit;
    node.entries.insert(
        node.entries.begin() + static_cast<std::ptrdiff_t>(index(node.dataMap, bit)),
        std::pair<K, V>(key, std::move(value)));
    added = true;
  }

  // The node without `key` (present below it); nullptr when nothing is left. A sub-node
  // left with one entry and no sub-nodes is folded into its parent, so every tree has
  // one shape per content.
  static NodePtr eraseIn(const Node& node, const K& key, std::uint32_t h, unsigned shift) {
    auto copy = std::make_shared<Node>(node);
    if (shift >= kHashBits) {
      for (auto it = copy->entries.begin(); it != copy->entries.end(); ++it) {
        if (Eq()(it->first, key)) {
          copy->entries.erase(it);
          break;
        }
      }
      return copy->entries.empty() ? nullptr : NodePtr(std::move(copy));
    }
    const std::uint32_t bit = bitOf(h, shift);
    if (node.dataMap & bit) {
      copy->entries.erase(copy->entries.begin() +
                          static_cast<std::ptrdiff_t>(index(node.dataMap, bit)));
      copy->dataMap &= ~bit;
    } else {
      const std::size_t i = index(node.nodeMap, bit);
      NodePtr child = eraseIn(*node.children[i], key, h, shift + kBits);
      if (child == nullptr) {
        copy->children.erase(copy->children.begin() + static_cast<std::ptrdiff_t>(i));
        copy->nodeMap &= ~bit;
      } else if (child->children.empty() && child->entries.size() == 1) {
        copy->children.erase(copy->children.begin() + static_cast<std::ptrdiff_t>(i));
        copy->nodeMap &= ~bit;
        copy->dataMap |= bit;
        copy->entries.insert(
            copy->entries.begin() + static_cast<std::ptrdiff_t>(index(copy->dataMap, bit)),
            child->entries.front());
      } else {
        copy->children[i] = std::move(child);
      }
    }
    if (copy->entries.empty() && copy->children.empty()) return nullptr;
    return copy;
  }

  template <class F>
  static bool walk(const Node& node, F& f) {
    for (const auto& [k, v] : node.entries) {
      if constexpr (std::is_void_v<decltype(f(k, v))>) {
        f(k, v);
      } else if (!f(k, v)) {
        return false;
      }
    }
    for (const NodePtr& child : node.children) {
      if (!walk(*child, f)) return false;
    }
    return true;
  }

  NodePtr root_;
  std::size_t size_ = 0;
};

template <class K, class V, class Hash, class Eq>
class PersistentMap<K, V, Hash, Eq>::Transient {
 public:
  explicit Transient(const PersistentMap& from)
      : root_(from.root_), size_(from.size_), batch_(nextBatch()) {}
  Transient(const Transient&) = delete;
  Transient& operator=(const Transient&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // The value of `key`, or nullptr; the pointer lives until the next `set`.
  [[nodiscard]] const V* find(const K& key) const { return findIn(root_.get(), key); }
  [[nodiscard]] bool contains(const K& key) const { return find(key) != nullptr; }
  void set(const K& key, V value) {
    bool added = false;
    setInBatch(root_, key, std::move(value), hashOf(key), 0, added, batch_);
    if (added) ++size_;
  }
  // The map reached; the transient is left empty.
  [[nodiscard]] PersistentMap done() && {
    return PersistentMap(std::move(root_), std::exchange(size_, 0));
  }

 private:
  NodePtr root_;
  std::size_t size_;
  std::uint64_t batch_;
};

}  // namespace darezeva::util
