// The driver states and the fix-point loop: classifying a resolution, taking fetch
// results in, holding back projects until their parents and imports are known, and the
// loop with its budget.
#include "darezeva/core/resolution_process.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "darezeva/core/overrides_pruner.h"
#include "darezeva/core/resolution_rep.h"
#include "darezeva/util/persistent_map.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {

using ModuleVersionSet = Resolution::ModuleVersionSet;
using ProjectCacheEntry = Resolution::ProjectCacheEntry;

struct ResolutionProcess::Waiting {
  // The pairs of the successes of this batch and of every batch it waits in.
  using Pairs = util::PersistentMap<ModuleVersion, bool>;

  Waiting(std::vector<ProjectCacheEntry> s, std::shared_ptr<const Waiting> o)
      : successes(std::move(s)), outer(std::move(o)), pairs(outer ? outer->pairs : Pairs()) {
    for (const ProjectCacheEntry& entry : successes) pairs = pairs.set(entry.first, true);
  }

  std::vector<ProjectCacheEntry> successes;
  std::shared_ptr<const Waiting> outer;
  // Kept along, so telling whether a wait may close a cycle costs no walk of the levels.
  Pairs pairs;
};

struct ResolutionProcess::Reached {
  explicit Reached(Resolution standIn) : standIn(std::move(standIn)) {}

  // What the loop's task yields: the state the loop started from, alive anyway.
  const Resolution standIn;
  std::mutex lock;
  std::optional<Resolution> last;

  util::Task<Resolution> leave(const Resolution& r, const util::Sync& sync) {
    {
      const std::lock_guard guard(lock);
      last = r;
    }
    return sync.point(standIn);
  }
  Resolution take() {
    const std::lock_guard guard(lock);
    Resolution out = std::move(*last);
    last.reset();
    return out;
  }
};

namespace {

// The one continuation that classifies a resolution again; a single function object, so
// every state continued by it compares equal on that field.
const ResolutionProcess::Cont& applyCont() {
  static const ResolutionProcess::Cont* const cont = new ResolutionProcess::Cont(
      [](const Resolution& resolution) { return ResolutionProcess::apply(resolution); });
  return *cont;
}

bool known(const Resolution& r, const ModuleVersion& pair) {
  return r.projectCache0().contains(pair) || r.errorCache().contains(pair);
}

std::string printedPair(const ModuleVersion& pair) {
  return pair.first.repr() + ":" + pair.second.asString();
}

// The keys of the map in the order `order` adds them: the entries waiting for the fewest
// others first, each round forgetting the keys already taken.
std::vector<std::size_t> order(std::vector<std::pair<std::size_t, ModuleVersionSet>> map,
                               const std::vector<ProjectCacheEntry>& entries) {
  std::vector<std::size_t> out;
  while (!map.empty()) {
    std::size_t min = map.front().second.size();
    for (const auto& [key, waits] : map) min = std::min(min, waits.size());
    std::vector<std::pair<std::size_t, ModuleVersionSet>> kept;
    for (auto& entry : map) {
      if (entry.second.size() == min) {
        out.push_back(entry.first);
      } else {
        kept.push_back(std::move(entry));
      }
    }
    ModuleVersionSet keptKeys;
    for (const auto& [key, waits] : kept) keptKeys.insert(entries[key].first);
    for (auto& [key, waits] : kept) {
      ModuleVersionSet left;
      for (const ModuleVersion& pair : waits) {
        if (keptKeys.contains(pair)) left.insert(pair);
      }
      waits = std::move(left);
    }
    map = std::move(kept);
  }
  return out;
}

// Whether the entries, none of which waits for a parent or an import, complete alike added
// together as added one after another: no pair comes twice, and no project can find an
// import (which another entry might be).
bool addedTogether(const std::vector<ProjectCacheEntry>& entries) {
  ModuleVersionSet pairs;
  pairs.reserve(entries.size());
  for (const ProjectCacheEntry& entry : entries) {
    if (!pairs.insert(entry.first).second) return false;
    if (resolution_internal::propertiesMayFindImports(entry.second.second)) return false;
  }
  return true;
}

// The wait relation among fetched projects that are not in the state yet.
struct WaitGraph {
  std::vector<ModuleVersion> nodes;
  std::vector<std::vector<std::size_t>> edges;
};

// The strongly connected components of more than one node (a project never waits for
// itself), each in the order Tarjan's walk closes them; iterative, so deep chains of
// waiting projects cost no stack.
std::vector<std::vector<std::size_t>> cycles(const WaitGraph& graph) {
  const std::size_t n = graph.nodes.size();
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(n, kUnseen), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> out;
  std::size_t counter = 0;
  for (std::size_t start = 0; start < n; ++start) {
    if (index[start] != kUnseen) continue;
    // (node, next edge to follow)
    std::vector<std::pair<std::size_t, std::size_t>> walk = {{start, 0}};
    index[start] = low[start] = counter++;
    stack.push_back(start);
    onStack[start] = true;
    while (!walk.empty()) {
      auto& [node, next] = walk.back();
      if (next < graph.edges[node].size()) {
        const std::size_t to = graph.edges[node][next++];
        if (index[to] == kUnseen) {
          index[to] = low[to] = counter++;
          stack.push_back(to);
          onStack[to] = true;
          walk.emplace_back(to, 0);
        } else if (onStack[to]) {
          low[node] = std::min(low[node], index[to]);
        }
        continue;
      }
      const std::size_t done = node;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      std::vector<std::size_t> component;
      std::size_t member = 0;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = false;
        component.push_back(member);
      } while (member != done);
      if (component.size() > 1) out.push_back(std::move(component));
    }
  }
  return out;
}

// The shortest cycle from `from` back to it inside its component, as pairs.
std::vector<ModuleVersion> cycleThrough(const WaitGraph& graph, std::size_t from,
                                        const std::vector<bool>& inComponent) {
  std::vector<std::size_t> previous(graph.nodes.size(), graph.nodes.size());
  std::deque<std::size_t> queue = {from};
  std::optional<std::size_t> last;
  while (!queue.empty() && !last) {
    const std::size_t node = queue.front();
    queue.pop_front();
    for (const std::size_t to : graph.edges[node]) {
      if (!inComponent[to]) continue;
      if (to == from) {
        last = node;
        break;
      }
      if (previous[to] != graph.nodes.size()) continue;
      previous[to] = node;
      queue.push_back(to);
    }
  }
  std::vector<ModuleVersion> reversed = {graph.nodes[from]};
  for (std::size_t node = *last; node != from; node = previous[node]) {
    reversed.push_back(graph.nodes[node]);
  }
  std::vector<ModuleVersion> out = {graph.nodes[from]};
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
  return out;
}

// The fetch results of every run of one loop. The first run asks `fetch` for every wave,
// as a loop without pruning would; a run taken again asks it only for the pairs no run
// asked for before, the others answered from here, in the order of the wave.
class RememberedFetches {
 public:
  explicit RememberedFetches(ResolutionProcess::BatchFetch fetch) : fetch_(std::move(fetch)) {}

  // From now on, what is known is answered from here.
  void replaying() { replaying_.store(true, std::memory_order_relaxed); }

  static ResolutionProcess::BatchFetch batchFetch(std::shared_ptr<RememberedFetches> self) {
    return [self = std::move(self)](const std::vector<ModuleVersion>& wave) {
      return fetch(self, wave);
    };
  }

 private:
  using Entries = ResolutionProcess::ResultEntries;

  static util::Task<Entries> fetch(const std::shared_ptr<RememberedFetches>& self,
                                   const std::vector<ModuleVersion>& wave) {
    std::vector<std::optional<ResolutionProcess::FetchResult>> known(wave.size());
    std::vector<ModuleVersion> asked;
    if (self->replaying_.load(std::memory_order_relaxed)) {
      const std::lock_guard guard(self->lock_);
      for (std::size_t i = 0; i < wave.size(); ++i) {
        if (const auto found = self->byPair_.find(wave[i]); found != self->byPair_.end()) {
          known[i] = found->second;
        } else {
          asked.push_back(wave[i]);
        }
      }
    } else {
      asked = wave;
    }
    auto merged = [self, wave, known = std::move(known)](const Entries& fetched) {
      Entries out;
      out.reserve(wave.size());
      std::size_t next = 0;
      const std::lock_guard guard(self->lock_);
      for (std::size_t i = 0; i < wave.size(); ++i) {
        if (known[i]) {
          out.emplace_back(wave[i], *known[i]);
          continue;
        }
        const ResolutionProcess::ResultEntry& entry = fetched.at(next++);
        self->byPair_.insert_or_assign(entry.first, entry.second);
        out.push_back(entry);
      }
      return out;
    };
    if (asked.empty()) return util::Task<Entries>::point(merged({}));
    return self->fetch_(asked).map(std::move(merged));
  }

  const ResolutionProcess::BatchFetch fetch_;
  std::atomic<bool> replaying_{false};
  std::mutex lock_;
  std::unordered_map<ModuleVersion, ResolutionProcess::FetchResult> byPair_;
};

}  // namespace

ResolutionProcess::ResolutionProcess(Done done)
    : case_(std::make_shared<const Case>(std::move(done))) {}
ResolutionProcess::ResolutionProcess(Missing missing)
    : case_(std::make_shared<const Case>(std::move(missing))) {}
ResolutionProcess::ResolutionProcess(Continue continue_)
    : case_(std::make_shared<const Case>(std::move(continue_))) {}

ResolutionProcess ResolutionProcess::apply(const Resolution& resolution) {
  Resolution next = resolution.nextIfNoMissing();
  if (next.isDone()) return Done(std::move(next));
  const ModuleVersionSet& missing = next.missingFromCache();
  return Missing(std::vector<ModuleVersion>(missing.begin(), missing.end()), next, applyCont());
}

const Resolution& ResolutionProcess::current() const noexcept {
  return std::visit([](const auto& state) -> const Resolution& { return state.current(); }, *case_);
}

std::string ResolutionProcess::cycleMessage(const std::vector<ModuleVersion>& cycle) {
  std::string out = "Cycle in parents and imported dependency management: ";
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    if (i > 0) out += " -> ";
    out += printedPair(cycle[i]);
  }
  return out;
}

ResolutionProcess ResolutionProcess::Missing::next0_(const ResultEntries& results) const {
  std::vector<Resolution::ErrorEntry> errors;
  std::vector<ProjectCacheEntry> successes;
  for (const auto& [pair, result] : results) {
    if (result) {
      successes.emplace_back(pair, Resolution::ProjectEntry(result->first, result->second));
    } else {
      errors.emplace_back(pair, result.error());
    }
  }
  const Resolution r = errors.empty() ? current_ : current_.addToErrorCache0(errors);
  return cont0(r, std::make_shared<const Waiting>(std::move(successes), waiting_), cont_);
}

ResolutionProcess ResolutionProcess::cont0(const Resolution& r,
                                           const std::shared_ptr<const Waiting>& waiting,
                                           const Cont& cont) {
  // A pair cached meanwhile (fetched twice, once here and once through a nested fetch) is
  // added once; a pair failed meanwhile is one of a cycle.
  std::vector<ProjectCacheEntry> remaining;
  for (const ProjectCacheEntry& entry : waiting->successes) {
    if (!known(r, entry.first)) remaining.push_back(entry);
  }
  std::vector<ModuleVersionSet> waits;
  waits.reserve(remaining.size());
  ModuleVersionSet all;
  for (const ProjectCacheEntry& entry : remaining) {
    waits.push_back(r.dependencyManagementMissing0(entry.second.second));
    for (const ModuleVersion& pair : waits.back()) all.insert(pair);
  }

  if (all.empty()) {
    // Nothing waits, so every entry is added in the batch's order. A project's completion
    // reads its parents and its imports; its parents are in the state already, and a
    // project without profiles and without an entry whose scope is import or a property
    // has no import. When no project of the batch has one and no pair comes twice, each
    // project completes against the state as it does against the state with the entries
    // before it added: one state takes the whole batch, not one per entry.
    if (addedTogether(remaining)) return Continue(r.addToProjectCache0(remaining), cont);
    std::vector<std::pair<std::size_t, ModuleVersionSet>> map;
    map.reserve(remaining.size());
    for (std::size_t i = 0; i < remaining.size(); ++i) map.emplace_back(i, ModuleVersionSet{});
    Resolution r2 = r;
    for (const std::size_t i : order(std::move(map), remaining)) {
      r2 = r2.addToProjectCache0({remaining[i]});
    }
    return Continue(std::move(r2), cont);
  }

  // A wait for a project fetched but not in the state yet, here or in the batches that wait
  // for this one, can close a cycle, which no fetch would ever end. The pairs waited for
  // are neither cached nor failed, so the fetched pairs of every level tell.
  const bool closesOnPending = std::any_of(all.begin(), all.end(), [&](const ModuleVersion& pair) {
    return waiting->pairs.contains(pair);
  });
  if (closesOnPending) {
    OrderedMap<ModuleVersion, const Project*> pending;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
      pending.emplace(remaining[i].first, &remaining[i].second.second);
    }
    for (const Waiting* level = waiting->outer.get(); level != nullptr;
         level = level->outer.get()) {
      for (const ProjectCacheEntry& entry : level->successes) {
        if (!known(r, entry.first)) pending.emplace(entry.first, &entry.second.second);
      }
    }
    WaitGraph graph;
    OrderedMap<ModuleVersion, std::size_t> indexOf;
    for (const auto& [pair, project] : pending) {
      indexOf.emplace(pair, graph.nodes.size());
      graph.nodes.push_back(pair);
    }
    graph.edges.resize(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
      const ModuleVersionSet targets =
          i < remaining.size() ? waits[i]
                               : r.dependencyManagementMissing0(*pending.at(graph.nodes[i]));
      for (const ModuleVersion& target : targets) {
        if (const auto found = indexOf.find(target); found != indexOf.end()) {
          graph.edges[i].push_back(found->second);
        }
      }
    }
    std::vector<Resolution::ErrorEntry> errors;
    for (const auto& component : cycles(graph)) {
      std::vector<bool> inComponent(graph.nodes.size(), false);
      for (const std::size_t node : component) inComponent[node] = true;
      std::vector<std::size_t> sorted = component;
      std::sort(sorted.begin(), sorted.end());
      for (const std::size_t node : sorted) {
        errors.emplace_back(
            graph.nodes[node],
            std::vector<std::string>{cycleMessage(cycleThrough(graph, node, inComponent))});
      }
    }
    // Once the pairs of the cycles have failed, nothing waits for them; the rest is
    // examined again as if those projects had not been found.
    if (!errors.empty()) return cont0(r.addToErrorCache0(errors), waiting, cont);
  }

  Cont again([waiting, cont](const Resolution& r2) { return cont0(r2, waiting, cont); });
  return Missing(std::vector<ModuleVersion>(all.begin(), all.end()), r, std::move(again), waiting);
}

util::Task<Resolution> ResolutionProcess::run0(const BatchFetch& fetch, std::int32_t maxIterations,
                                               const util::Sync& sync) const {
  const Resolution::OverridesPruning mode = Resolution::overridesPruning();
  // Only a loop that starts where apply leaves a state of nothing fetched yet can be run
  // again from its start with the same results.
  const Missing* missing = getIf<Missing>();
  const Resolution& start = current();
  if (mode == Resolution::OverridesPruning::Never || missing == nullptr ||
      missing->waiting_ != nullptr || !(missing->cont() == applyCont()) ||
      start.projectCache0().size() != 0 || start.finalDependenciesCache().size() != 0) {
    return loop(*this, fetch, maxIterations, sync);
  }
  auto pruner = std::make_shared<OverridesPruner>();
  pruner->arm(mode == Resolution::OverridesPruning::Always, true);
  const ResolutionProcess pruned = apply(start.withOverridesPruner(pruner));
  auto remembered = std::make_shared<RememberedFetches>(fetch);
  return prunedLoop(pruned, RememberedFetches::batchFetch(remembered), maxIterations, sync,
                    std::move(pruner), [remembered] { remembered->replaying(); });
}

util::Task<Resolution> ResolutionProcess::prunedLoop(const ResolutionProcess& start,
                                                     const BatchFetch& fetch,
                                                     std::int32_t maxIterations,
                                                     const util::Sync& sync,
                                                     std::shared_ptr<OverridesPruner> pruner,
                                                     std::function<void()> beforeAgain) {
  auto end = std::make_shared<Reached>(start.current());
  return loop(start, fetch, maxIterations, sync, end)
      .flatMap([start, fetch, maxIterations, sync, pruner = std::move(pruner),
                beforeAgain = std::move(beforeAgain),
                end](const Resolution&) -> util::Task<Resolution> {
        // Only this holds the state the run reached: a run thrown away is released when
        // this returns, before the run taken again starts.
        const Resolution reached = end->take();
        // Where the budget ended the loop, the last state's errors were not looked at yet
        // (a run that was stopped is replayed whatever they are).
        if (pruner->active() && !pruner->abandoned() &&
            !reached.transitiveDependenciesAndErrors().first.empty()) {
          pruner->cannotFollow();
        }
        if (!pruner->needsReplay()) return sync.point(reached);
        resolution_internal::pruningRestarts.add();
        pruner->nextRun();
        beforeAgain();
        return prunedLoop(start, fetch, maxIterations, sync, pruner, beforeAgain);
      });
}

util::Task<Resolution> ResolutionProcess::loop(const ResolutionProcess& from,
                                               const BatchFetch& fetch, std::int32_t maxIterations,
                                               const util::Sync& sync,
                                               const std::shared_ptr<Reached>& reached) {
  const auto end = [&](const Resolution& r) {
    return reached != nullptr ? reached->leave(r, sync) : sync.point(r);
  };
  ResolutionProcess state = from;
  std::int32_t n = maxIterations;
  for (;;) {
    // A run whose pruning cannot stand is stopped where it is; it is run again.
    if (const OverridesPruner* pruner = state.current().overridesPruner();
        pruner != nullptr && pruner->abandoned()) {
      return end(state.current());
    }
    if (n == 0) return end(state.current());
    if (n > 0) --n;
    if (const Done* done = state.getIf<Done>()) return end(done->resolution());
    if (const Missing* missing = state.getIf<Missing>()) {
      return fetchAll(missing->missing0(), fetch, sync)
          // The task keeps this function until the whole loop ends (a round whose fetch
          // completes at once runs the next round inside this one): it holds the state
          // without the values derived on it, which that long would be every round's.
          .flatMap(
              [missing = Missing(missing->missing0(), missing->current().withoutDerivedValues(),
                                 missing->cont(), missing->waiting_),
               fetch, n, sync, reached](const ResultEntries& results) {
                return loop(missing.next0_(results), fetch, n, sync, reached);
              });
    }
    const Continue* step = state.getIf<Continue>();
    ResolutionProcess next = step->cont()(step->current());
    while (const Continue* more = next.getIf<Continue>()) {
      ResolutionProcess after = more->cont()(more->current());
      next = std::move(after);
    }
    state = std::move(next);
  }
}

util::Task<Resolution> ResolutionProcess::run0(const ResolutionProcess& state,
                                               const BatchFetch& fetch, std::int32_t maxIterations,
                                               const util::Sync& sync) {
  return state.run0(fetch, maxIterations, sync);
}

bool operator==(const ResolutionProcess& a, const ResolutionProcess& b) {
  if (a.case_ == b.case_) return true;
  if (a.case_->index() != b.case_->index()) return false;
  if (const auto* x = a.getIf<ResolutionProcess::Done>()) {
    return x->resolution() == b.getIf<ResolutionProcess::Done>()->resolution();
  }
  if (const auto* x = a.getIf<ResolutionProcess::Missing>()) {
    const auto* y = b.getIf<ResolutionProcess::Missing>();
    return x->missing0() == y->missing0() && x->current() == y->current() && x->cont() == y->cont();
  }
  const auto* x = a.getIf<ResolutionProcess::Continue>();
  const auto* y = b.getIf<ResolutionProcess::Continue>();
  return x->current() == y->current() && x->cont() == y->cont();
}

std::string_view ResolutionProcess::productPrefix() const noexcept {
  static constexpr std::string_view kNames[] = {"Done", "Missing", "Continue"};
  return kNames[case_->index()];
}

int ResolutionProcess::productArity() const noexcept {
  static constexpr int kArities[] = {1, 3, 2};
  return kArities[case_->index()];
}

std::int32_t ResolutionProcess::hashCode() const {
  platform::RecordHash hash(productPrefix());
  if (const Done* done = getIf<Done>()) return hash.add(done->resolution().hashCode()).result();
  if (const Missing* missing = getIf<Missing>()) {
    return hash
        .add(platform::murmur3::seqHash(missing->missing0(),
                                        [](const ModuleVersion& pair) {
                                          return platform::murmur3::pairHash(
                                              pair.first.hashCode(), pair.second.hashCode());
                                        }))
        .add(missing->current().hashCode())
        .add(missing->cont().identityHash())
        .result();
  }
  const Continue* step = getIf<Continue>();
  return hash.add(step->current().hashCode()).add(step->cont().identityHash()).result();
}

std::string ResolutionProcess::toString() const {
  platform::RecordPrinter p(productPrefix());
  if (const Done* done = getIf<Done>()) {
    p.field(done->resolution());
  } else if (const Missing* missing = getIf<Missing>()) {
    p.field(missing->missing0()).field(missing->current()).field(missing->cont());
  } else {
    const Continue* step = getIf<Continue>();
    p.field(step->current()).field(step->cont());
  }
  return std::move(p).str();
}

platform::ProductElement ResolutionProcess::productElement(int n) const {
  if (const Done* done = getIf<Done>()) return platform::productElementOf(n, done->resolution());
  if (const Missing* missing = getIf<Missing>()) {
    return platform::productElementOf(n, missing->missing0(), missing->current(), missing->cont());
  }
  const Continue* step = getIf<Continue>();
  return platform::productElementOf(n, step->current(), step->cont());
}

std::vector<platform::ProductElement> ResolutionProcess::productIterator() const {
  std::vector<platform::ProductElement> out;
  for (int i = 0; i < productArity(); ++i) out.push_back(productElement(i));
  return out;
}

std::ostream& operator<<(std::ostream& out, const ResolutionProcess& state) {
  return out << state.toString();
}

}  // namespace darezeva::core
