// The resolve request: root dependencies made into one validated resolution over
// repositories and mirrors, through the artifact cache's fetch functions.
//
// A Resolve is an immutable record of 17 fields, shared freely between threads; a change
// is a copy made by a `with` setter. Its tasks do nothing until they are run, and each run
// recomputes everything: the mirror files and configuration files are read again, the
// system properties of the initial resolution read anew. Only the default repositories,
// mirrors and cache are computed once per process.
//
// A run: the final repositories (Gradle-module switch, mirrors), the fetch function over
// them, the initial resolution, the fix-point loop under the cache's logger, the
// validation (fix point reached, no module that failed to fetch, no conflict), the rules
// of the parameters, and a final check of every rule. A validation error, or a rule error
// in failure mode, fails the task with a ResolutionError; a failed final check with the
// rule's UnsatisfiedRule; both travel as RaisedError. Everything else raised (by mirror
// files, the cache, the fetch function or the engine) fails the task unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/repository.h"
#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_process.h"
#include "darezeva/error/conflict/unsatisfied_rule.h"
#include "darezeva/error/resolution_error.h"
#include "darezeva/params/mirror.h"
#include "darezeva/params/mirror_conf_file.h"
#include "darezeva/params/resolution_params.h"
#include "darezeva/util/either.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "darezeva/util/validation_nel.h"
#include "platform/executor.h"

namespace darezeva {

class Resolve {
 public:
  using Dependencies = std::vector<core::Dependency>;
  using Repositories = std::vector<std::shared_ptr<const core::Repository>>;
  using MirrorConfFiles = std::vector<params::MirrorConfFile>;
  using Mirrors = std::vector<params::Mirror::Ptr>;
  using Fetch = core::ResolutionProcess::BatchFetch;
  using ResolutionTask = util::Task<core::Resolution>;
  using Through = util::SharedFunction<ResolutionTask(const ResolutionTask&)>;
  using TransformFetcher = util::SharedFunction<Fetch(const Fetch&)>;
  using BomModuleVersions = core::Resolution::BomModuleVersions;
  using Conflicts = std::vector<std::shared_ptr<const error::conflict::UnsatisfiedRule>>;
  using Validation = util::ValidationNel<error::ResolutionError::Ptr, std::monostate>;

  // A request on the process-wide default cache (created once on first use).
  [[nodiscard]] static Resolve apply();
  // A request on `cache`: no dependencies, the default repositories and mirrors, no
  // mirror or configuration files, default parameters, no hooks, no initial resolution,
  // configuration-file default repositories preferred, no bills of materials, the Gradle
  // module switch unset, the task operations of Task.
  [[nodiscard]] static Resolve apply(cache::FileCache cache);

  // The 17 fields, in order.
  [[nodiscard]] const cache::FileCache& cache() const noexcept { return f_.cache; }
  [[nodiscard]] const Dependencies& dependencies() const noexcept { return f_.dependencies; }
  [[nodiscard]] const Repositories& repositories() const noexcept { return f_.repositories; }
  [[nodiscard]] const MirrorConfFiles& mirrorConfFiles() const noexcept {
    return f_.mirrorConfFiles;
  }
  [[nodiscard]] const Mirrors& mirrors() const noexcept { return f_.mirrors; }
  [[nodiscard]] const params::ResolutionParams& resolutionParams() const noexcept {
    return f_.resolutionParams;
  }
  [[nodiscard]] const std::optional<Through>& throughOpt() const noexcept { return f_.throughOpt; }
  [[nodiscard]] const std::optional<TransformFetcher>& transformFetcherOpt() const noexcept {
    return f_.transformFetcherOpt;
  }
  [[nodiscard]] const std::optional<core::Resolution>& initialResolution() const noexcept {
    return f_.initialResolution;
  }
  [[nodiscard]] const std::vector<std::filesystem::path>& confFiles() const noexcept {
    return f_.confFiles;
  }
  [[nodiscard]] bool preferConfFileDefaultRepositories() const noexcept {
    return f_.preferConfFileDefaultRepositories;
  }
  [[nodiscard]] const std::optional<core::Resolution::DependencyMapping>& mapDependenciesOpt()
      const noexcept {
    return f_.mapDependenciesOpt;
  }
  [[nodiscard]] const Dependencies& bomDependencies() const noexcept { return f_.bomDependencies; }
  [[nodiscard]] const BomModuleVersions& bomModuleVersions() const noexcept {
    return f_.bomModuleVersions;
  }
  [[nodiscard]] const core::Resolution::Boms& boms() const noexcept { return f_.boms; }
  [[nodiscard]] const std::optional<bool>& gradleModuleSupport() const noexcept {
    return f_.gradleModuleSupport;
  }
  [[nodiscard]] const util::Sync& sync() const noexcept { return *f_.sync; }

  // Copies with one field replaced, the 16 others (hooks and sync included) unchanged.
  // Called on a request about to go (a temporary of a chain of setters), each moves
  // that request's fields instead of copying them.
  [[nodiscard]] Resolve withCache(cache::FileCache cache) const&;
  [[nodiscard]] Resolve withCache(cache::FileCache cache) &&;
  [[nodiscard]] Resolve withDependencies(Dependencies dependencies) const&;
  [[nodiscard]] Resolve withDependencies(Dependencies dependencies) &&;
  [[nodiscard]] Resolve withRepositories(Repositories repositories) const&;
  [[nodiscard]] Resolve withRepositories(Repositories repositories) &&;
  [[nodiscard]] Resolve withMirrorConfFiles(MirrorConfFiles mirrorConfFiles) const&;
  [[nodiscard]] Resolve withMirrorConfFiles(MirrorConfFiles mirrorConfFiles) &&;
  [[nodiscard]] Resolve withMirrors(Mirrors mirrors) const&;
  [[nodiscard]] Resolve withMirrors(Mirrors mirrors) &&;
  [[nodiscard]] Resolve withResolutionParams(params::ResolutionParams resolutionParams) const&;
  [[nodiscard]] Resolve withResolutionParams(params::ResolutionParams resolutionParams) &&;
  [[nodiscard]] Resolve withThroughOpt(std::optional<Through> throughOpt) const&;
  [[nodiscard]] Resolve withThroughOpt(std::optional<Through> throughOpt) &&;
  [[nodiscard]] Resolve withTransformFetcherOpt(
      std::optional<TransformFetcher> transformFetcherOpt) const&;
  [[nodiscard]] Resolve withTransformFetcherOpt(
      std::optional<TransformFetcher> transformFetcherOpt) &&;
  [[nodiscard]] Resolve withInitialResolution(
      std::optional<core::Resolution> initialResolution) const&;
  [[nodiscard]] Resolve withInitialResolution(std::optional<core::Resolution> initialResolution) &&;
  [[nodiscard]] Resolve withConfFiles(std::vector<std::filesystem::path> confFiles) const&;
  [[nodiscard]] Resolve withConfFiles(std::vector<std::filesystem::path> confFiles) &&;
  [[nodiscard]] Resolve withMapDependenciesOpt(
      std::optional<core::Resolution::DependencyMapping> mapDependenciesOpt) const&;
  [[nodiscard]] Resolve withMapDependenciesOpt(
      std::optional<core::Resolution::DependencyMapping> mapDependenciesOpt) &&;
  [[nodiscard]] Resolve withBomDependencies(Dependencies bomDependencies) const&;
  [[nodiscard]] Resolve withBomDependencies(Dependencies bomDependencies) &&;
  [[nodiscard]] Resolve withBomModuleVersions(BomModuleVersions bomModuleVersions) const&;
  [[nodiscard]] Resolve withBomModuleVersions(BomModuleVersions bomModuleVersions) &&;
  [[nodiscard]] Resolve withBoms(core::Resolution::Boms boms) const&;
  [[nodiscard]] Resolve withBoms(core::Resolution::Boms boms) &&;
  [[nodiscard]] Resolve withGradleModuleSupport(std::optional<bool> gradleModuleSupport) const&;
  [[nodiscard]] Resolve withGradleModuleSupport(std::optional<bool> gradleModuleSupport) &&;

  // throughOpt's function, or the identity.
  [[nodiscard]] ResolutionTask through(const ResolutionTask& task) const;
  // transformFetcherOpt's function, or the identity.
  [[nodiscard]] Fetch transformFetcher(const Fetch& fetch) const;

  // The task of the final resolution.
  [[nodiscard]] ResolutionTask io() const;
  // The task of the final resolution and the conflicts that rules in warning mode
  // reported, in rule order.
  [[nodiscard]] util::Task<std::pair<core::Resolution, Conflicts>> ioWithConflicts() const;
  // The same over a given fetch function.
  [[nodiscard]] util::Task<std::pair<core::Resolution, Conflicts>> ioWithConflicts0(
      const Fetch& fetch) const;
  // The task of the engine's fetch over finalRepositories: the cache's first fetch
  // function as the main one and the others as fallbacks. A cache without policies
  // fails the task (std::invalid_argument).
  [[nodiscard]] util::Task<Fetch> fetchVia() const;
  // The task of the repositories with the Gradle-module switch applied to the Maven
  // ones (when set) and then rewritten by allMirrors0.
  [[nodiscard]] util::Task<Repositories> finalRepositories() const;
  // `mirrors`, then the mirrors of each mirror file, then those of each configuration
  // file; reads the files now and raises what reading them raises.
  [[nodiscard]] Mirrors allMirrors0() const;
  // The root dependencies the global exclusions admit, each with its own exclusions
  // joined to them.
  [[nodiscard]] Dependencies finalDependencies() const;
  // The fix-point loop of `initial` with `fetch` and the budget `maxIterations`, inside
  // `logger`'s start and stop when a logger is given.
  [[nodiscard]] static ResolutionTask runProcess(const core::Resolution& initial,
                                                 const Fetch& fetch, std::int32_t maxIterations,
                                                 const std::shared_ptr<cache::CacheLogger>& logger);
  // runProcess with the parameters' budget and the cache's logger, through `through`.
  [[nodiscard]] ResolutionTask run(const core::Resolution& initial, const Fetch& fetch) const;

  // The three tests of a finished resolution, their errors accumulated in order: the fix
  // point (MaximumIterationReached), the modules whose fetch failed (one
  // CantDownloadModule each) and the conflicts (one ConflictingDependencies, whose
  // message renders modules and versions with `render`).
  [[nodiscard]] static Validation validate(
      const core::Resolution& resolution,
      const error::ResolutionError::RenderModuleVersion& render);
  // A task yielding `resolution` when it validates (rendering with the parameters'
  // renderModuleVersion, else the default), else failing with ResolutionError::from of
  // its errors.
  [[nodiscard]] ResolutionTask validate0(const core::Resolution& resolution) const;
  // The rules walked in order on `resolution`: a failure fails the task, a reported
  // conflict is kept, a new resolution is resolved again and validated before the rest.
  [[nodiscard]] util::Task<std::pair<core::Resolution, Conflicts>> recurseOnRules(
      const core::Resolution& resolution, const params::ResolutionParams::Rules& rules,
      const Fetch& fetch) const;
  // A task yielding `resolution` when every rule's check passes, else failing with the
  // first check's finding.
  [[nodiscard]] ResolutionTask validateAllRules(const core::Resolution& resolution,
                                                const params::ResolutionParams::Rules& rules) const;

  // The 17 fields equal (hooks by identity, repositories and mirrors by their values).
  friend bool operator==(const Resolve& a, const Resolve& b);
  // The record hash of "Resolve" over the 17 fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Resolve(" + the 17 fields' printed forms joined by ", " + ")".
  [[nodiscard]] std::string toString() const;

 private:
  // The fields in declaration order, with the defaults of apply() where they do not
  // depend on the process's settings.
  struct Fields {
    cache::FileCache cache;
    Dependencies dependencies = {};
    Repositories repositories = {};
    MirrorConfFiles mirrorConfFiles = {};
    Mirrors mirrors = {};
    params::ResolutionParams resolutionParams = params::ResolutionParams();
    std::optional<Through> throughOpt = std::nullopt;
    std::optional<TransformFetcher> transformFetcherOpt = std::nullopt;
    std::optional<core::Resolution> initialResolution = std::nullopt;
    std::vector<std::filesystem::path> confFiles = {};
    bool preferConfFileDefaultRepositories = true;
    std::optional<core::Resolution::DependencyMapping> mapDependenciesOpt = std::nullopt;
    Dependencies bomDependencies = {};
    BomModuleVersions bomModuleVersions = {};
    core::Resolution::Boms boms = {};
    std::optional<bool> gradleModuleSupport = std::nullopt;
    const util::Sync* sync = &util::PlatformTaskCompanion::TaskSyncInstance;
  };
  explicit Resolve(Fields fields) : f_(std::move(fields)) {}
  // A copy whose fields `change` has changed.
  template <class Change>
  [[nodiscard]] Resolve copied(Change&& change) const&;
  template <class Change>
  [[nodiscard]] Resolve copied(Change&& change) &&;
  // One copy of this request that the steps of a run share: their closures hold the
  // handle, so passing them on copies no fields.
  [[nodiscard]] std::shared_ptr<const Resolve> shared() const;
  // ioWithConflicts0, fetchVia, finalRepositories and recurseOnRules of the shared copy
  // `self`, which their steps hold instead of copies of their own.
  [[nodiscard]] static util::Task<std::pair<core::Resolution, Conflicts>> ioWithConflictsOf(
      const std::shared_ptr<const Resolve>& self, const Fetch& fetch);
  [[nodiscard]] static util::Task<Fetch> fetchViaOf(const std::shared_ptr<const Resolve>& self);
  [[nodiscard]] static util::Task<Repositories> finalRepositoriesOf(
      const std::shared_ptr<const Resolve>& self);
  [[nodiscard]] static util::Task<std::pair<core::Resolution, Conflicts>> recurseOnRulesOf(
      const std::shared_ptr<const Resolve>& self, const core::Resolution& resolution,
      const params::ResolutionParams::Rules& rules, const Fetch& fetch);

  Fields f_;
};

std::ostream& operator<<(std::ostream& out, const Resolve& resolve);

// The blocking entry point of the resolve request.
struct ResolveTaskOps {
  // Runs `resolve`'s io on `executor`, the calling thread taking part in the run
  // (Task::unsafeRunJoining), and waits for it without a time limit: the resolution, or
  // the ResolutionError (any of its cases) that failed it. Every other
  // failure, a failed final rule check among them, is thrown on the calling thread (a
  // rule's finding as RaisedError<error::conflict::UnsatisfiedRule>).
  [[nodiscard]] static util::Either<error::ResolutionError::Ptr, core::Resolution> either(
      const Resolve& resolve, platform::Executor& executor);
};

}  // namespace darezeva
