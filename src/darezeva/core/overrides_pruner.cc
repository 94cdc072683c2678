#include "darezeva/core/overrides_pruner.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace darezeva::core {
namespace {

bool hasReference(const std::string& text) { return text.find('$') != std::string::npos; }

constexpr std::size_t kMaxPrunedRuns = 4;

// Words per row of reach for rows of `needed` words: room for an eighth more nodes, so that
// arriving nodes rarely make every row grow.
std::size_t roomFor(std::size_t needed) { return needed + needed / 8; }
constexpr std::size_t kKeyNodesKept = 256;
// The values kept per overrides value by the entries they keep: the most recent few.
constexpr std::size_t kKeptValues = 16;

}  // namespace

bool OverridesPruner::arm(bool always, bool fresh) {
  const std::lock_guard guard(lock_);
  if (armed_ || !fresh) return false;
  armed_ = true;
  always_ = always;
  runs_ = 1;
  return true;
}

bool OverridesPruner::active() const {
  const std::lock_guard guard(lock_);
  return armed_ && !plain_ && (always_ || enabled_);
}

void OverridesPruner::enable() {
  const std::lock_guard guard(lock_);
  if (!armed_ || plain_ || always_ || enabled_) return;
  enabled_ = true;
  enabledDuringRun_ = true;
}

void OverridesPruner::cannotFollow() {
  const std::lock_guard guard(lock_);
  if (prunedAny_) abandoned_ = true;
}

void OverridesPruner::nothingMissing() {
  const std::lock_guard guard(lock_);
  if (stale_) settledStale_ = true;
}

bool OverridesPruner::foundStale() const {
  const std::lock_guard guard(lock_);
  return stale_;
}

bool OverridesPruner::abandoned() const {
  const std::lock_guard guard(lock_);
  return abandoned_ || enabledDuringRun_ || settledStale_;
}

bool OverridesPruner::needsReplay() {
  const std::lock_guard guard(lock_);
  if (!armed_) return false;
  refreshLocked();
  return abandoned_ || stale_ || enabledDuringRun_;
}

void OverridesPruner::nextRun() {
  const std::lock_guard guard(lock_);
  ++runs_;
  // Each run learns the projects the one before fetched; one that still finds its pruning
  // stale after a few is a graph whose projects keep arriving late: handed down plainly.
  if (abandoned_ || runs_ > kMaxPrunedRuns) plain_ = true;
  prunedAny_ = false;
  stale_ = false;
  abandoned_ = false;
  enabledDuringRun_ = false;
  settledStale_ = false;
  pruned_.clear();
  // What prune gave was recorded in the run that ends.
  ++reachVersion_;
}

std::size_t OverridesPruner::runs() const {
  const std::lock_guard guard(lock_);
  return runs_;
}

int OverridesPruner::nodeOf(const std::string& organization, const std::string& name) {
  std::string text = organization;
  text += '\0';
  text += name;
  const auto [it, added] = nameNodes_.emplace(std::move(text), static_cast<int>(edges_.size()));
  if (added) {
    edges_.emplace_back();
    preds_.emplace_back();
    wild_.push_back(false);
    graphChanged_ = true;
  }
  return it->second;
}

int OverridesPruner::nodeLocked(const Module& module) {
  if (const auto found = moduleNodes_.find(module); found != moduleNodes_.end()) {
    return found->second;
  }
  // Modules told apart only by their attributes share one node.
  const int node = nodeOf(module.organization().value(), module.name().value());
  moduleNodes_.emplace(module, node);
  return node;
}

void OverridesPruner::addEdgeLocked(int from, int to) {
  if (!edges_[static_cast<std::size_t>(from)].insert(to).second) return;
  preds_[static_cast<std::size_t>(to)].push_back(from);
  newEdges_.emplace_back(from, to);
  graphChanged_ = true;
}

void OverridesPruner::addProject(const Module& module, const std::vector<Module>& targets,
                                 bool wild) {
  const std::lock_guard guard(lock_);
  const int from = nodeLocked(module);
  for (const Module& target : targets) addEdgeLocked(from, nodeLocked(target));
  if (wild && !wild_[static_cast<std::size_t>(from)]) {
    wild_[static_cast<std::size_t>(from)] = true;
    newWild_.push_back(from);
    graphChanged_ = true;
  }
}

void OverridesPruner::addEdge(const Module& from, const Module& to) {
  const std::lock_guard guard(lock_);
  addEdgeLocked(nodeLocked(from), nodeLocked(to));
}

void OverridesPruner::refreshLocked() {
  if (!graphChanged_) return;
  graphChanged_ = false;
  ++reachVersion_;
  const std::size_t n = edges_.size();
  const std::size_t needed = (n + 63) / 64;
  // Reach only grows as edges arrive, so the reach known so far is a start: each new edge
  // hands its target and the target's reach to its source, and each node whose reach grew
  // hands it on to the nodes with an edge to it, until nothing grows. A batch that touches
  // a good part of the graph is recomputed whole.
  std::vector<int> grown;
  if ((newEdges_.size() + newWild_.size()) * 8 > n) {
    recomputeLocked(needed);
    grown.resize(n);
    for (std::size_t i = 0; i < n; ++i) grown[i] = static_cast<int>(i);
  } else {
    if (needed > words_) {
      // New nodes reach nothing yet and are reached by none of the rows so far.
      words_ = roomFor(needed);
      for (Bits& row : reach_) row.resize(words_, 0);
    }
    reach_.resize(n, Bits(words_, 0));
    reachesAll_.resize(n, false);
    std::vector<bool> queued(n, false);
    std::deque<int> queue;
    const auto push = [&](int node) {
      if (queued[static_cast<std::size_t>(node)]) return;
      queued[static_cast<std::size_t>(node)] = true;
      queue.push_back(node);
      grown.push_back(node);
    };
    for (const auto& [from, to] : newEdges_) {
      if (handOnLocked(from, to)) push(from);
    }
    for (const int node : newWild_) {
      if (!reachesAll_[static_cast<std::size_t>(node)]) {
        reachesAll_[static_cast<std::size_t>(node)] = true;
        push(node);
      }
    }
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop_front();
      queued[static_cast<std::size_t>(node)] = false;
      for (const int from : preds_[static_cast<std::size_t>(node)]) {
        if (handOnLocked(from, node)) push(from);
      }
    }
    // A node queued again is listed again; the check below is the same for it.
  }
  newEdges_.clear();
  newWild_.clear();
  // Stale: some node whose reach grew now reaches a key node pruned at it (what was pruned
  // was out of reach when it was).
  pruned_.resize(n);
  for (const int node : grown) {
    const auto i = static_cast<std::size_t>(node);
    const Bits& pruned = pruned_[i];
    if (pruned.empty()) continue;
    bool hit = reachesAll_[i];
    const std::size_t words = std::min(pruned.size(), words_);
    for (std::size_t w = 0; w < words && !hit; ++w) hit = (pruned[w] & reach_[i][w]) != 0;
    if (hit) stale_ = true;
  }
}

bool OverridesPruner::handOnLocked(int from, int to) {
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<std::size_t>(to);
  Bits& bits = reach_[f];
  bool grew = false;
  const std::uint64_t bit = std::uint64_t{1} << (t % 64);
  if ((bits[t / 64] & bit) == 0) {
    bits[t / 64] |= bit;
    grew = true;
  }
  if (from != to) {
    const Bits& below = reach_[t];
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t merged = bits[w] | below[w];
      if (merged != bits[w]) {
        bits[w] = merged;
        grew = true;
      }
    }
    if (reachesAll_[t] && !reachesAll_[f]) {
      reachesAll_[f] = true;
      grew = true;
    }
  }
  return grew;
}

bool OverridesPruner::mergeTargetsLocked(int node) {
  const auto i = static_cast<std::size_t>(node);
  bool grew = false;
  if (wild_[i] && !reachesAll_[i]) {
    reachesAll_[i] = true;
    grew = true;
  }
  for (const int target : edges_[i]) grew = handOnLocked(node, target) || grew;
  return grew;
}

void OverridesPruner::recomputeLocked(std::size_t needed) {
  const std::size_t n = edges_.size();
  words_ = roomFor(needed);
  reach_.assign(n, Bits(words_, 0));
  reachesAll_.assign(n, false);
  // Nodes in post order (targets before the nodes that name them, cycles aside), then
  // passes over that order until nothing changes: one pass for a graph without cycles.
  std::vector<int> order;
  order.reserve(n);
  {
    std::vector<std::uint8_t> state(n, 0);
    std::vector<std::pair<int, std::unordered_set<int>::const_iterator>> stack;
    for (std::size_t start = 0; start < n; ++start) {
      if (state[start] != 0) continue;
      state[start] = 1;
      stack.emplace_back(static_cast<int>(start), edges_[start].cbegin());
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const auto& out = edges_[static_cast<std::size_t>(node)];
        if (next == out.cend()) {
          order.push_back(node);
          stack.pop_back();
          continue;
        }
        const int target = *next++;
        if (state[static_cast<std::size_t>(target)] == 0) {
          state[static_cast<std::size_t>(target)] = 1;
          stack.emplace_back(target, edges_[static_cast<std::size_t>(target)].cbegin());
        }
      }
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const int node : order) changed = mergeTargetsLocked(node) || changed;
  }
}

Overrides OverridesPruner::prune(const Module& module, const Overrides& overrides) {
  if (overrides.isEmpty()) return overrides;
  const std::lock_guard guard(lock_);
  const int node = nodeLocked(module);
  // A run found stale is thrown away whatever it does next: it runs on only to fetch what
  // it still misses, so that the run taken again knows those projects. It keeps pruning
  // with the reach it had (its dependencies stay few, its steps cheap); the edges it learns
  // wait for the next run.
  if (!stale_) refreshLocked();
  auto found = keyNodes_.find(overrides.identity());
  if (found == keyNodes_.end()) {
    // Each entry keeps its overrides alive: a bounded number of them, the most recent
    // (the children of one expansion share theirs).
    if (keyNodes_.size() >= kKeyNodesKept) keyNodes_.clear();
    KeyNodes entry{overrides, {}, 0, {}, {}};
    entry.nodes.reserve(overrides.size());
    for (const auto& [key, values] : overrides) {
      const std::string& organization = key.organization().value();
      const std::string& name = key.name().value();
      entry.nodes.push_back(values.global() || hasReference(organization) || hasReference(name)
                                ? -1
                                : nodeOf(organization, name));
    }
    // nodeOf may have added nodes: the reach is brought up to date before it is read.
    if (!stale_) refreshLocked();
    found = keyNodes_.emplace(overrides.identity(), std::move(entry)).first;
  }
  KeyNodes& entry = found->second;
  if (entry.version != reachVersion_) {
    entry.version = reachVersion_;
    entry.byNode.clear();
  }
  if (const auto known = entry.byNode.find(node); known != entry.byNode.end()) {
    return known->second;
  }
  const std::vector<int>& keyNodes = entry.nodes;
  // The entries kept, a bit each, read off the node's row of reach.
  Bits kept((keyNodes.size() + 63) / 64, 0);
  const auto n = static_cast<std::size_t>(node);
  // Nodes met after the reach was last brought up to date reach nothing yet.
  const Bits* row = n < reach_.size() && !reachesAll_[n] ? &reach_[n] : nullptr;
  const bool reachesAll = n < reach_.size() && reachesAll_[n];
  bool all = true;
  for (std::size_t i = 0; i < keyNodes.size(); ++i) {
    const int key = keyNodes[i];
    bool keep = key < 0 || reachesAll;
    if (!keep && row != nullptr) {
      const auto t = static_cast<std::size_t>(key);
      keep = t / 64 < row->size() && (((*row)[t / 64] >> (t % 64)) & 1U) != 0;
    }
    if (keep) {
      kept[i / 64] |= std::uint64_t{1} << (i % 64);
    } else {
      all = false;
    }
  }
  if (all) {
    entry.byNode.emplace(node, overrides);
    return overrides;
  }
  prunedAny_ = true;
  // What a stale run prunes is never checked.
  if (!stale_) {
    if (pruned_.size() < edges_.size()) pruned_.resize(edges_.size());
    Bits& record = pruned_[n];
    if (record.size() < words_) record.resize(words_, 0);
    for (std::size_t i = 0; i < keyNodes.size(); ++i) {
      if (((kept[i / 64] >> (i % 64)) & 1U) != 0) continue;
      const auto t = static_cast<std::size_t>(keyNodes[i]);
      record[t / 64] |= std::uint64_t{1} << (t % 64);
    }
  }
  Overrides out;
  const auto same = std::find_if(entry.byKept.begin(), entry.byKept.end(),
                                 [&](const auto& known) { return known.first == kept; });
  if (same != entry.byKept.end()) {
    out = same->second;
  } else {
    std::size_t i = 0;
    // The kept entries are shared with the value they come from, not copied.
    out = overrides.filter([&](const auto&, const auto&) {
      const std::size_t at = i++;
      return ((kept[at / 64] >> (at % 64)) & 1U) != 0;
    });
    if (entry.byKept.size() >= kKeptValues) entry.byKept.erase(entry.byKept.begin());
    entry.byKept.emplace_back(std::move(kept), out);
  }
  entry.byNode.emplace(node, out);
  return out;
}

}  // namespace darezeva::core
