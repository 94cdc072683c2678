// The driver of a resolution: its three states (done, projects missing, a step that needs
// no fetch), the fix-point loop that alternates steps and fetches within an iteration
// budget, and the fetching of the projects a resolution misses through the repositories.
//
// Nothing here reads a file: the repositories do, through the artifact fetch functions
// the caller passes. Every operation only builds tasks; nothing is asked of a repository
// until the task runs, on the executor that runs it. The waves of one fetch run one after
// another and the pairs of one wave concurrently, so repositories and fetch functions
// must accept concurrent calls. A failure to find a project is a value (its messages, one
// per repository asked); an exception raised inside a task is not caught here.
//
// A ResolutionProcess is a cheap handle to one immutable state, shared freely between
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/core/resolution.h"
#include "darezeva/util/either.h"
#include "darezeva/util/either_t.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/record.h"

namespace darezeva::core {

class OverridesPruner;

class ResolutionProcess {
 public:
  class Done;
  class Missing;
  class Continue;
  // What takes over from a state once its fetched projects have entered it; compared by
  // identity.
  using Cont = util::SharedFunction<ResolutionProcess(const Resolution&)>;
  // The messages of a failed fetch, or the project with its source.
  using FetchResult = util::Either<std::vector<std::string>, Repository::FoundProject>;
  using ResultEntry = std::pair<ModuleVersion, FetchResult>;
  using ResultEntries = std::vector<ResultEntry>;
  // One task per call, yielding one entry per pair in the order of the pairs.
  using BatchFetch = std::function<util::Task<ResultEntries>(const std::vector<ModuleVersion>&)>;
  using Repositories = std::vector<std::shared_ptr<const Repository>>;
  using Fetches = std::vector<Repository::Fetch>;

  // The three states.
  ResolutionProcess(Done done);           // NOLINT(google-explicit-constructor)
  ResolutionProcess(Missing missing);     // NOLINT(google-explicit-constructor)
  ResolutionProcess(Continue continue_);  // NOLINT(google-explicit-constructor)

  // The state of a resolution: Done holding nextIfNoMissing when that is done, else a
  // Missing of its missing pairs (none when its steps were capped) continued by apply.
  [[nodiscard]] static ResolutionProcess apply(const Resolution& resolution);
  // The resolution the state holds.
  [[nodiscard]] const Resolution& current() const noexcept;
  // The state as that case, or nullptr.
  template <class Case>
  [[nodiscard]] const Case* getIf() const noexcept;

  // The loop from this state: a task yielding the last resolution reached. One unit of
  // `maxIterations` goes per state examined (a fetch, a chain of Continue states, the
  // final Done); at 0 the task yields the state's current resolution at once, and a
  // negative budget never limits the loop. Built at once; the fetches, steps and
  // continuations run when the task runs, as a chain of tasks in bounded stack. A failed
  // fetch task fails the whole task. From a Missing that apply made of a state with
  // nothing fetched, the loop may prune handed-down overrides (Resolution::
  // overridesPruning); a run whose pruning cannot stand is run again from this state, the
  // pairs fetched before answered from what they gave, and the task yields what the last
  // run reached: what the loop with every entry handed down reaches, overrides aside.
  [[nodiscard]] util::Task<Resolution> run0(
      const BatchFetch& fetch, std::int32_t maxIterations,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance) const;
  // state.run0(fetch, maxIterations).
  [[nodiscard]] static util::Task<Resolution> run0(
      const ResolutionProcess& state, const BatchFetch& fetch, std::int32_t maxIterations,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance);

  // The message recorded for each pair of a cycle among fetched projects that wait for
  // each other's parent or import: "Cycle in parents and imported dependency management:
  // " and the cycle from that pair back to it, each pair as "org:name:constraint", joined
  // by " -> ".
  [[nodiscard]] static std::string cycleMessage(const std::vector<ModuleVersion>& cycle);

  // Same case and equal fields (resolutions by their equality, functions by identity).
  friend bool operator==(const ResolutionProcess& a, const ResolutionProcess& b);
  // 17 + the case name's hash, times 37 plus each field's hash, times 37.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Done(" resolution ")", "Missing(" missing0 ", " current ", " cont ")" or
  // "Continue(" current ", " cont ")".
  [[nodiscard]] std::string toString() const;
  // "Done", "Missing" or "Continue".
  [[nodiscard]] std::string_view productPrefix() const noexcept;
  // 1, 3 or 2.
  [[nodiscard]] int productArity() const noexcept;
  // Field n (from 0); std::out_of_range whose message is n otherwise.
  [[nodiscard]] platform::ProductElement productElement(int n) const;
  [[nodiscard]] std::vector<platform::ProductElement> productIterator() const;

  // The pairs split into waves in which no module has two different constraints: one
  // wave holding the pairs as given when no module repeats, else the greatest constraint
  // of every module (the first among equals) followed by the waves of the rest.
  [[nodiscard]] static std::vector<std::vector<ModuleVersion>> uniqueModules(
      const std::vector<ModuleVersion>& pairs);
  // The entries of every wave of `pairs`, wave after wave; a wave is handed to `fetch`
  // only once the previous wave's task has yielded.
  [[nodiscard]] static util::Task<ResultEntries> fetchAll(
      const std::vector<ModuleVersion>& pairs, const BatchFetch& fetch,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance);
  // The number of pairs of a wave per thread that fetch0 looks them up on.
  static constexpr std::size_t kPairsPerThread = 8;
  // The batch fetch function: every pair of a wave through fetchOne, the entries in the
  // order of the wave. The pairs are taken in turn by the thread where the wave starts
  // and by one thread more, after one hand-off to the executor, per kPairsPerThread
  // pairs beyond the first kPairsPerThread; a wave of more than those is started on one
  // of the executor's own threads.
  [[nodiscard]] static BatchFetch fetch0(
      Repositories repositories, Repository::Fetch fetch, Fetches fetchs,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance);
  // The project of one pair. For "latest.integration": the greatest version every
  // repository lists as its latest integration version (the earliest repository among
  // equals), looked up in that repository. For any other constraint: the repositories in
  // order, the first success winning. Either way, each further fetch function is tried in
  // turn while the result is a failure, and only the last pass's messages remain.
  [[nodiscard]] static util::EitherT<std::vector<std::string>, Repository::FoundProject> fetchOne(
      const Repositories& repositories, const Module& module,
      const version::VersionConstraint& constraint, const Repository::Fetch& fetch,
      const Fetches& fetchs,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance);

 private:
  // The fetched projects of one batch that wait for parents or imports, with those of
  // the batches whose fetches led to this one.
  struct Waiting;
  using Case = std::variant<Done, Missing, Continue>;

  // Where a run of the loop that may be taken again leaves the resolution it reached.
  struct Reached;
  // The loop of run0 itself, from `from`. With `reached`, the resolution the loop ends on
  // is left there and the task yields `reached`'s stand-in instead: the results of a
  // finished run's tasks then hold nothing of it, and a run thrown away is released
  // before the run taken again starts.
  static util::Task<Resolution> loop(const ResolutionProcess& from, const BatchFetch& fetch,
                                     std::int32_t maxIterations, const util::Sync& sync,
                                     const std::shared_ptr<Reached>& reached = nullptr);
  // The loop from `start` with overrides pruned by `pruner`, run again from `start` for as
  // long as the pruning of a run cannot stand; `beforeAgain` is called before each run
  // taken again (the fetch then answers from what it fetched).
  static util::Task<Resolution> prunedLoop(const ResolutionProcess& start, const BatchFetch& fetch,
                                           std::int32_t maxIterations, const util::Sync& sync,
                                           std::shared_ptr<OverridesPruner> pruner,
                                           std::function<void()> beforeAgain);
  // The step after a batch's successes: in the driver's terms, cont0.
  static ResolutionProcess cont0(const Resolution& r, const std::shared_ptr<const Waiting>& waiting,
                                 const Cont& cont);

  std::shared_ptr<const Case> case_;
};

// The resolution has reached its fix point.
class ResolutionProcess::Done {
 public:
  explicit Done(Resolution resolution) : resolution_(std::move(resolution)) {}
  [[nodiscard]] const Resolution& resolution() const noexcept { return resolution_; }
  [[nodiscard]] const Resolution& current() const noexcept { return resolution_; }

 private:
  Resolution resolution_;
};

// The projects of `missing0` must be fetched before `current` can advance; `cont` takes
// over once they have entered it.
class ResolutionProcess::Missing {
 public:
  Missing(std::vector<ModuleVersion> missing0, Resolution current, Cont cont)
      : missing0_(std::move(missing0)), current_(std::move(current)), cont_(std::move(cont)) {}
  // The pairs in the order they were produced, none twice.
  [[nodiscard]] const std::vector<ModuleVersion>& missing0() const noexcept { return missing0_; }
  [[nodiscard]] const Resolution& current() const noexcept { return current_; }
  [[nodiscard]] const Cont& cont() const noexcept { return cont_; }

  // The state after one batch of fetch results: the failures recorded in the error
  // cache; then, when some fetched project still waits for a parent or an import that
  // is neither cached nor failed, a Missing of those (the batch examined again once they
  // are in); else a Continue of the state with every fetched project added and `cont`.
  // Fetched projects that wait for each other in a cycle get cycleMessage entries in the
  // error cache instead of being fetched again.
  [[nodiscard]] ResolutionProcess next0_(const ResultEntries& results) const;

 private:
  friend class ResolutionProcess;
  Missing(std::vector<ModuleVersion> missing0, Resolution current, Cont cont,
          std::shared_ptr<const Waiting> waiting)
      : missing0_(std::move(missing0)),
        current_(std::move(current)),
        cont_(std::move(cont)),
        waiting_(std::move(waiting)) {}

  std::vector<ModuleVersion> missing0_;
  Resolution current_;
  Cont cont_;
  // The batch whose projects wait for these pairs (none for a Missing made by apply); it
  // is what `cont` examines again, and is no field of the record.
  std::shared_ptr<const Waiting> waiting_;
};

// A step that needs no fetch: `cont` applied to `current` gives the following state.
class ResolutionProcess::Continue {
 public:
  Continue(Resolution current, Cont cont) : current_(std::move(current)), cont_(std::move(cont)) {}
  [[nodiscard]] const Resolution& current() const noexcept { return current_; }
  [[nodiscard]] const Cont& cont() const noexcept { return cont_; }

 private:
  Resolution current_;
  Cont cont_;
};

template <class Case>
const Case* ResolutionProcess::getIf() const noexcept {
  return std::get_if<Case>(case_.get());
}

std::ostream& operator<<(std::ostream& out, const ResolutionProcess& state);

}  // namespace darezeva::core
