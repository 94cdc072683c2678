// Which override entries a dependency still needs: the modules that the sub-graph below
// each module can reach, learnt from the projects of a chain of resolution states as they
// arrive, and the pruning of the overrides handed down to a dependency to the entries whose
// key that sub-graph can reach. Included only by the sources of the resolution state.
//
// An override entry acts only where a project below the dependency carrying it has an
// entry with its key; an entry no project below can have changes nothing there, and the
// dependency without it resolves alike. The pruning is optimistic: a module whose
// projects have not arrived reaches nothing yet. Every entry pruned at a module is
// recorded; when a later project (or an edge seen when dependencies are expanded) makes
// such an entry reachable after all, the pruning of this epoch is stale at those modules:
// the chain starts again, with what it knows, from the last of its states that holds no
// dependency pruned at a stale module (checkpoint, nextEpoch), before any step expands a
// dependency whose overrides lack an entry it needs.
//
// Global entries (which reach every merge) and keys written with property references are
// never pruned. Thread-safe: one mutex guards everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "darezeva/core/dependency_set.h"
#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"

namespace darezeva::core {

class OverridesPruner {
 public:
  OverridesPruner() = default;
  OverridesPruner(const OverridesPruner&) = delete;
  OverridesPruner& operator=(const OverridesPruner&) = delete;

  // A pruner of a chain that cannot restart from an empty dependency set (a state given
  // its dependencies, conflicts or final dependencies by hand): it never prunes.
  [[nodiscard]] static std::shared_ptr<OverridesPruner> unrestartable();

  // Whether this chain prunes: `always`, or once `enable` was called; never for an
  // unrestartable chain.
  [[nodiscard]] bool active(bool always) const;
  // Prunes from now on, the chain restarting first so that every dependency is pruned
  // alike.
  void enable();

  // The projects of `module` name the modules `targets` in their entries; `wild` when some
  // entry's module could not be read without property values (that module then reaches
  // every key).
  void addProject(const Module& module, const std::vector<Module>& targets, bool wild);
  // A dependency on `from` brought in a dependency on `to` (edges the entries alone did
  // not show, such as those of a dependency mapping).
  void addEdge(const Module& from, const Module& to);

  // `overrides` without the entries whose key no project below `module` can have, and
  // what was left out recorded; `overrides` itself when nothing is left out. The caller
  // asks only when `active`.
  [[nodiscard]] Overrides prune(const Module& module, const Overrides& overrides);

  using Conflicts = OrderedSet<Dependency>;
  struct Checkpoint {
    DependencySet dependencySet;
    std::shared_ptr<const Conflicts> conflicts;
  };
  // The index of the chain's current state (entering it first when the chain has none):
  // what is pruned from now on may enter the states after it.
  std::size_t position(const DependencySet& dependencySet,
                       std::shared_ptr<const Conflicts> conflicts);
  // The chain took a step to a state with these dependencies and conflicts: its index.
  std::size_t advance(const DependencySet& dependencySet,
                      std::shared_ptr<const Conflicts> conflicts);
  // The latest state entered whose dependencies hold nothing pruned at a stale module; the
  // empty one when there is none.
  [[nodiscard]] Checkpoint checkpoint();

  // Whether something this epoch pruned has become reachable: the chain must restart.
  [[nodiscard]] bool stale();
  // The modules whose pruning this epoch is stale, as a predicate on dependencies' modules
  // (for keeping the final dependencies that stay right across the restart).
  [[nodiscard]] std::function<bool(const Module&)> staleModules();
  // A pruner for the restarted chain: the same graph and switch, the states before the
  // checkpoint, and the records of the modules that are not stale (their pruned
  // dependencies may be kept).
  [[nodiscard]] std::shared_ptr<OverridesPruner> nextEpoch();

 private:
  using Bits = std::vector<std::uint64_t>;
  struct KeyNodes {
    Overrides overrides;  // kept alive, so the address stays its own
    // Per entry: the node of its key's module, or -1 for an entry never pruned.
    std::vector<int> nodes;
  };

  int nodeLocked(const Module& module);
  // The index of the checkpoint: the first state entered during which something was
  // pruned at a stale node (all of them when everything is stale).
  std::size_t checkpointLocked();
  int nodeOf(const std::string& organization, const std::string& name);
  void addEdgeLocked(int from, int to);
  // Recomputes the reach of every node when the graph changed, and the stale flag.
  void refreshLocked();
  [[nodiscard]] bool reaches(int from, int to) const;

  mutable std::mutex lock_;
  bool restartable_ = true;
  bool enabled_ = false;
  // Everything is stale: the restart that enabling asks for.
  bool restartAll_ = false;
  std::unordered_map<Module, int> moduleNodes_;
  std::unordered_map<std::string, int> nameNodes_;
  std::vector<std::unordered_set<int>> edges_;
  std::vector<bool> wild_;
  bool graphChanged_ = false;
  std::size_t words_ = 0;
  // Per node: the nodes reachable through one or more edges; wild nodes reach all.
  std::vector<Bits> reach_;
  std::vector<bool> reachesAll_;
  // Per node: the key nodes pruned from overrides handed to a dependency on it.
  std::vector<Bits> pruned_;
  bool stale_ = false;
  std::vector<bool> staleNodes_;
  // The states entered, in order; per node, the index of the state during whose steps
  // something was first pruned at it (the states from the next one on may hold that).
  std::vector<Checkpoint> checkpoints_;
  std::vector<std::size_t> firstPruned_;
  std::unordered_map<const void*, KeyNodes> keyNodes_;
};

}  // namespace darezeva::core
