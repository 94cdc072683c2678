// Which override entries a dependency still needs: the modules that the sub-graph below
// each module can reach, learnt from the projects of a chain of resolution states as they
// arrive, and the pruning of the overrides handed down to a dependency to the entries whose
// key that sub-graph can reach. Included only by the sources of the resolution state and
// by its own test.
//
// An override entry acts only where a project below the dependency carrying it has an
// entry with its key; an entry no project below can have changes nothing there, and the
// dependency without it resolves alike. Dependencies that differed only by such entries
// become one, so the dependencies of a state follow the graph, not its paths.
//
// The pruning is optimistic: a module whose projects have not arrived reaches nothing yet.
// So a run of the driver that prunes is checked when it ends (needsReplay): when a later
// project made an entry pruned earlier reachable (stale), the run is thrown away and the
// driver runs the chain again from its start with the fetch results it has, pruning with
// what it learnt. A run whose every pruning held resolved exactly as the plain hand-down,
// state for state (the same dependencies once their overrides are set aside). A run found
// stale on the way goes on only to fetch what it still misses, for the run taken again to
// know; it prunes on with the reach it had when it was found stale.
//
// Two things pruning cannot follow. The dependencies of a state are grouped, for covering
// by fewer exclusions, with their overrides: two dependencies that differ in their
// exclusions and in pruned entries would fall into one group where the plain hand-down
// keeps them apart. And a dependency whose variant cannot be chosen is listed among the
// errors once per dependency: once where pruning made several one. A run that prunes and
// meets a state holding dependencies that differ only by their exclusions, or such an
// error, is therefore abandoned, and the chain runs again with every entry handed down as
// written.
//
// Global entries (which reach every merge) and keys written with property references are
// never pruned. Thread-safe: one mutex guards everything.
//
// What prune gave is kept per overrides value and module while the reach and the run stay
// the same: asked again, it answers alike and has recorded alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/overrides.h"

namespace darezeva::core {

class OverridesPruner {
 public:
  OverridesPruner() = default;
  OverridesPruner(const OverridesPruner&) = delete;
  OverridesPruner& operator=(const OverridesPruner&) = delete;

  // The driver starting its loop on this chain: from now on the chain may prune (`always`,
  // or once `enable` is called). Only the first call arms, and only when nothing was
  // computed with the chain before (`fresh`); returns whether it armed.
  bool arm(bool always, bool fresh);
  // Whether dependencies of this chain have their overrides pruned now.
  [[nodiscard]] bool active() const;
  // Prunes from now on; the run is stopped and replayed from its start so that every
  // dependency is pruned alike. Nothing for a chain that is not armed. The projects are told (addProject)
  // only while the chain prunes: the caller tells those it holds when enabling.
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

  // A state of the current run holds what pruning cannot follow (dependencies that differ
  // only by their exclusions, or errors of final dependencies): once anything was pruned
  // in this run, the run is abandoned.
  void cannotFollow();
  // Whether something the current run pruned has been found reachable since: the run is
  // taken again whatever it does next.
  [[nodiscard]] bool foundStale() const;
  // A step of the current run left nothing missing. A run found stale has then fetched
  // what it goes on for (the steps that would settle it mostly fetch nothing more), so it
  // is stopped: what it would still find missing, the run taken again fetches itself.
  void nothingMissing();
  // The current run cannot stand, because it was abandoned or because pruning was turned
  // on during it (what it computed before is not pruned alike, so it is replayed anyway),
  // or it is a stale run stopped once nothing was missing: the driver stops it where it
  // is.
  [[nodiscard]] bool abandoned() const;
  // The current run, which has ended, is to be thrown away and run again: something it
  // pruned became reachable, it was enabled on the way, or it was abandoned.
  [[nodiscard]] bool needsReplay();
  // Starts the next run of the chain: pruning with what is known (the graph stays), or,
  // after an abandoned run or too many runs, handing every entry down as written.
  void nextRun();
  // The runs started so far (1 for the first).
  [[nodiscard]] std::size_t runs() const;

 private:
  using Bits = std::vector<std::uint64_t>;
  struct KeyNodes {
    Overrides overrides;  // kept alive, so the address stays its own
    // Per entry: the node of its key's module, or -1 for an entry never pruned.
    std::vector<int> nodes;
    // What prune gave for this value, by the node of the module asked for, while the reach
    // and the run are those `version` names (reachVersion_): the same answer, and what it
    // recorded still recorded.
    std::size_t version = 0;
    std::unordered_map<int, Overrides> byNode;
    // The values left by the entries kept, a bit per entry: any reach keeping those entries
    // leaves that value.
    std::vector<std::pair<Bits, Overrides>> byKept;
  };

  int nodeLocked(const Module& module);
  int nodeOf(const std::string& organization, const std::string& name);
  void addEdgeLocked(int from, int to);
  // Brings the reach of every node up to the graph when it changed, and the stale flag.
  void refreshLocked();
  // The reach of every node computed afresh, with rows of at least `needed` words.
  void recomputeLocked(std::size_t needed);
  // Merges into the reach of `from` the node `to` and what it reaches; whether it grew.
  bool handOnLocked(int from, int to);
  // handOnLocked over every edge of `node`, and its wildness; whether its reach grew.
  bool mergeTargetsLocked(int node);

  mutable std::mutex lock_;
  bool armed_ = false;
  bool always_ = false;
  bool enabled_ = false;
  // Pruning is given up for this chain: every run hands down as written.
  bool plain_ = false;
  std::size_t runs_ = 0;
  // What the current run met.
  bool prunedAny_ = false;
  bool stale_ = false;
  bool abandoned_ = false;
  bool enabledDuringRun_ = false;
  bool settledStale_ = false;

  std::unordered_map<Module, int> moduleNodes_;
  std::unordered_map<std::string, int> nameNodes_;
  std::vector<std::unordered_set<int>> edges_;
  // Per node: the nodes with an edge to it.
  std::vector<std::vector<int>> preds_;
  std::vector<bool> wild_;
  bool graphChanged_ = false;
  // The edges and wild nodes added since the reach was brought up to date.
  std::vector<std::pair<int, int>> newEdges_;
  std::vector<int> newWild_;
  std::size_t words_ = 0;
  // Per node: the nodes reachable through one or more edges; wild nodes reach all.
  std::vector<Bits> reach_;
  std::vector<bool> reachesAll_;
  // Per node: the key nodes pruned (in the current run) from overrides handed to a
  // dependency on it.
  std::vector<Bits> pruned_;
  std::unordered_map<const void*, KeyNodes> keyNodes_;
  // Changes whenever the reach of some node may have changed or a run starts.
  std::size_t reachVersion_ = 1;
};

}  // namespace darezeva::core
