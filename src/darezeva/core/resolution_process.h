// Fetching the projects a resolution misses, through the repositories, as tasks.
//
// Nothing here reads a file: the repositories do, through the artifact fetch functions
// the caller passes. Every operation only builds tasks; nothing is asked of a repository
// until the task runs, on the executor that runs it. The waves of one fetch run one after
// another and the pairs of one wave concurrently, so repositories and fetch functions
// must accept concurrent calls. A failure to find a project is a value (its messages, one
// per repository asked); an exception raised inside a task is not caught here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/core/resolution.h"
#include "darezeva/util/either.h"
#include "darezeva/util/either_t.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"

namespace darezeva::core {

class ResolutionProcess {
 public:
  // The messages of a failed fetch, or the project with its source.
  using FetchResult = util::Either<std::vector<std::string>, Repository::FoundProject>;
  using ResultEntry = std::pair<ModuleVersion, FetchResult>;
  using ResultEntries = std::vector<ResultEntry>;
  // One task per call, yielding one entry per pair in the order of the pairs.
  using BatchFetch = std::function<util::Task<ResultEntries>(const std::vector<ModuleVersion>&)>;
  using Repositories = std::vector<std::shared_ptr<const Repository>>;
  using Fetches = std::vector<Repository::Fetch>;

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
  // The batch fetch function: every pair of a wave through fetchOne, all started
  // together, the entries in the order of the wave.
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
};

}  // namespace darezeva::core
