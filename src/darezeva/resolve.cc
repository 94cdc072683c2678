/*
 * Turns an immutable request into a task that resolves its dependencies. The run first builds a
 * fetch function from the cache, repositories and mirrors, then resolves the initial state,
 * validates it, enforces the rules one after another and checks them all against the final state.
 * The steps share one const copy of the request, so they do not depend on the caller's object
 * staying alive. Errors found on the way fail the task as RaisedError, which the blocking entry
 * point at the end takes apart. Equality, hash and printed form all walk one common field list.
 */
#include "darezeva/resolve.h"

#include <stdexcept>
#include <tuple>
#include <variant>

#include "darezeva/darezeva_env.h"
#include "darezeva/initial_resolution.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/platform_resolve.h"
#include "darezeva/raised_error.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/record.h"

namespace darezeva {

namespace {

using core::Resolution;
using error::ResolutionError;
using util::Task;

// The fields of a Resolve in declaration order: equality, the hash and the printed form
// walk this list, each field by the overloads below for its type.
auto fieldList(const auto& f) {
  // The tuple holds references, so it must not outlive the fields it was made from. A field left
  // out here would be ignored by equality, hash and printing alike; a field of a new type also
  // needs fitting fieldHash and printedField overloads.
  return std::tie(f.cache, f.dependencies, f.repositories, f.mirrorConfFiles, f.mirrors,
                  f.resolutionParams, f.throughOpt, f.transformFetcherOpt, f.initialResolution,
                  f.confFiles, f.preferConfFileDefaultRepositories, f.mapDependenciesOpt,
                  f.bomDependencies, f.bomModuleVersions, f.boms, f.gradleModuleSupport, f.sync);
}

// Serves the field types that have their own ==. The vector form below is more specialised and is
// chosen for lists of shared pointers, where a plain == would compare addresses only.
bool sameField(const auto& a, const auto& b) { return a == b; }
// Repositories and mirrors: the same objects, or equal ones.
template <class T>
bool sameField(const std::vector<std::shared_ptr<const T>>& a,
               const std::vector<std::shared_ptr<const T>>& b) {
  // Must come before the loop, which indexes both lists by the length of the first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The pointer test spares the deeper comparison when both lists share an object. Position
    // counts: [A, B] and [B, A] are different requests.
    if (a[i] != b[i] && !a[i]->equals(*b[i])) return false;
  }
  return true;
}

std::int32_t fieldHash(const cache::FileCache& cache) { return cache.hashCode(); }
std::int32_t fieldHash(const params::ResolutionParams& params) { return params.hashCode(); }
// For lists whose elements have a hashCode of their own. The plain overloads for repositories,
// mirrors, paths and BOM versions win over this template, because their elements are pointers,
// paths or pairs without that method.
template <class T>
std::int32_t fieldHash(const std::vector<T>& records) {
  return platform::murmur3::seqHash(records, [](const T& record) { return record.hashCode(); });
}
// Repositories hash by their printed forms.
std::int32_t fieldHash(const Resolve::Repositories& repositories) {
  // Equal requests get equal hashes only as long as repositories that are equal by equals also
  // print the same text.
  return platform::murmur3::seqHash(repositories, [](const auto& repository) {
    return platform::textHash(repository->toString());
  });
}
std::int32_t fieldHash(const Resolve::Mirrors& mirrors) {
  return platform::murmur3::seqHash(mirrors,
                                    [](const params::Mirror::Ptr& m) { return m->hashCode(); });
}
// A function hashes by its printed form.
template <class F>
std::int32_t fieldHash(const std::optional<F>& f) {
  // A present value is hashed through someHash and an absent one through noneHash, as in the other
  // optional overloads.
  return f ? platform::murmur3::someHash(platform::textHash(f->toString())) : platform::noneHash();
}
// Chosen over the template above, so an initial resolution is hashed by its own hashCode and not
// by its printed form.
std::int32_t fieldHash(const std::optional<core::Resolution>& resolution) {
  return resolution ? platform::murmur3::someHash(resolution->hashCode()) : platform::noneHash();
}
std::int32_t fieldHash(const std::vector<std::filesystem::path>& files) {
  return platform::murmur3::seqHash(
      files, [](const std::filesystem::path& p) { return platform::textHash(p.string()); });
}
std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }
// Each entry is hashed as a pair of module and version text, and the list keeps its order, so a
// module listed twice counts twice.
std::int32_t fieldHash(const Resolve::BomModuleVersions& versions) {
  return platform::murmur3::seqHash(versions, [](const auto& entry) {
    return platform::murmur3::pairHash(entry.first.hashCode(), platform::textHash(entry.second));
  });
}
std::int32_t fieldHash(const std::optional<bool>& flag) {
  return flag ? platform::murmur3::someHash(platform::hashBool(*flag)) : platform::noneHash();
}
// The task operations hash and print by their name only.
std::int32_t fieldHash(const util::Sync*) { return platform::textHash("Sync"); }

std::string printedField(const cache::FileCache& cache) { return cache.toString(); }
std::string printedField(const params::ResolutionParams& params) { return params.toString(); }
template <class T>
std::string printedField(const std::vector<T>& values) {
  return platform::printedList(values, [](const T& value) { return platform::printed(value); });
}
// More specialised than the template above: it prints the values behind the pointers.
template <class T>
std::string printedField(const std::vector<std::shared_ptr<const T>>& values) {
  return platform::printedList(values, [](const auto& value) { return value->toString(); });
}
// Needs a toString on the held value, which is why an optional bool has its own overload below.
template <class F>
std::string printedField(const std::optional<F>& f) {
  return f ? "Some(" + f->toString() + ")" : "None";
}
std::string printedField(const std::vector<std::filesystem::path>& files) {
  return platform::printedList(files, [](const std::filesystem::path& p) { return p.string(); });
}
std::string printedField(bool flag) { return platform::printed(flag); }
std::string printedField(const Resolve::BomModuleVersions& versions) {
  return platform::printedList(
      versions, [](const auto& e) { return "(" + e.first.repr() + "," + e.second + ")"; });
}
std::string printedField(const std::optional<bool>& flag) { return platform::printed(flag); }
// A pointer converts to bool by itself, so without this overload the field would be printed as a
// flag.
std::string printedField(const util::Sync*) { return "Sync"; }

}  // namespace

Resolve Resolve::apply() { return apply(cache::Cache::default_()); }

// The default repositories and mirrors are fetched once, here, and stored in the request; later
// steps read the stored lists. Fields not named here keep the defaults of Fields.
Resolve Resolve::apply(cache::FileCache cache) {
  return Resolve(Fields{.cache = std::move(cache),
                        .repositories = PlatformResolve::defaultRepositories(),
                        .mirrors = PlatformResolve::defaultMirrors()});
}

// Applies the change to a copy and leaves this request as it was. The change is called at once and
// only once, which lets the with-methods capture their argument by reference and move out of it.
template <class Change>
Resolve Resolve::copied(Change&& change) const& {
  Fields fields = f_;
  std::forward<Change>(change)(fields);
  return Resolve(std::move(fields));
}

// The request about to go takes the change itself and moves on.
template <class Change>
Resolve Resolve::copied(Change&& change) && {
  std::forward<Change>(change)(f_);
  return std::move(*this);
}

// The with-methods come in such pairs. On a named request the first form changes a copy; on a
// temporary the second changes the temporary itself, so a chain like
// Resolve::apply().withCache(c).withMirrors(m) moves the fields along instead of copying them at
// each link.
Resolve Resolve::withCache(cache::FileCache cache) const& {
  return copied([&](Fields& f) { f.cache = std::move(cache); });
}
// Inside an && method *this is still an lvalue, so std::move is needed to reach the && form of
// copied; without it the fields would be copied after all.
Resolve Resolve::withCache(cache::FileCache cache) && {
  return std::move(*this).copied([&](Fields& f) { f.cache = std::move(cache); });
}
// Replaces the whole list, as the other with-methods replace their field. To add one dependency,
// pass the old list with the new one appended.
Resolve Resolve::withDependencies(Dependencies dependencies) const& {
  return copied([&](Fields& f) { f.dependencies = std::move(dependencies); });
}
Resolve Resolve::withDependencies(Dependencies dependencies) && {
  return std::move(*this).copied([&](Fields& f) { f.dependencies = std::move(dependencies); });
}
// The default repositories put in by apply are replaced too, so a caller who wants to keep them
// must include them in the list.
Resolve Resolve::withRepositories(Repositories repositories) const& {
  return copied([&](Fields& f) { f.repositories = std::move(repositories); });
}
Resolve Resolve::withRepositories(Repositories repositories) && {
  return std::move(*this).copied([&](Fields& f) { f.repositories = std::move(repositories); });
}
Resolve Resolve::withMirrorConfFiles(MirrorConfFiles mirrorConfFiles) const& {
  return copied([&](Fields& f) { f.mirrorConfFiles = std::move(mirrorConfFiles); });
}
Resolve Resolve::withMirrorConfFiles(MirrorConfFiles mirrorConfFiles) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.mirrorConfFiles = std::move(mirrorConfFiles); });
}
// Sets only the directly given mirrors. Those from the mirror files and configuration files are
// still added by allMirrors0.
Resolve Resolve::withMirrors(Mirrors mirrors) const& {
  return copied([&](Fields& f) { f.mirrors = std::move(mirrors); });
}
Resolve Resolve::withMirrors(Mirrors mirrors) && {
  return std::move(*this).copied([&](Fields& f) { f.mirrors = std::move(mirrors); });
}
Resolve Resolve::withResolutionParams(params::ResolutionParams resolutionParams) const& {
  return copied([&](Fields& f) { f.resolutionParams = std::move(resolutionParams); });
}
Resolve Resolve::withResolutionParams(params::ResolutionParams resolutionParams) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.resolutionParams = std::move(resolutionParams); });
}
// An empty optional removes the hook, and through then hands the task back unchanged.
Resolve Resolve::withThroughOpt(std::optional<Through> throughOpt) const& {
  return copied([&](Fields& f) { f.throughOpt = std::move(throughOpt); });
}
Resolve Resolve::withThroughOpt(std::optional<Through> throughOpt) && {
  return std::move(*this).copied([&](Fields& f) { f.throughOpt = std::move(throughOpt); });
}
Resolve Resolve::withTransformFetcherOpt(
    std::optional<TransformFetcher> transformFetcherOpt) const& {
  return copied([&](Fields& f) { f.transformFetcherOpt = std::move(transformFetcherOpt); });
}
Resolve Resolve::withTransformFetcherOpt(std::optional<TransformFetcher> transformFetcherOpt) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.transformFetcherOpt = std::move(transformFetcherOpt); });
}
Resolve Resolve::withInitialResolution(std::optional<core::Resolution> initialResolution) const& {
  return copied([&](Fields& f) { f.initialResolution = std::move(initialResolution); });
}
Resolve Resolve::withInitialResolution(std::optional<core::Resolution> initialResolution) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.initialResolution = std::move(initialResolution); });
}
Resolve Resolve::withConfFiles(std::vector<std::filesystem::path> confFiles) const& {
  return copied([&](Fields& f) { f.confFiles = std::move(confFiles); });
}
Resolve Resolve::withConfFiles(std::vector<std::filesystem::path> confFiles) && {
  return std::move(*this).copied([&](Fields& f) { f.confFiles = std::move(confFiles); });
}
Resolve Resolve::withMapDependenciesOpt(
    std::optional<core::Resolution::DependencyMapping> mapDependenciesOpt) const& {
  return copied([&](Fields& f) { f.mapDependenciesOpt = std::move(mapDependenciesOpt); });
}
Resolve Resolve::withMapDependenciesOpt(
    std::optional<core::Resolution::DependencyMapping> mapDependenciesOpt) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.mapDependenciesOpt = std::move(mapDependenciesOpt); });
}
Resolve Resolve::withBomDependencies(Dependencies bomDependencies) const& {
  return copied([&](Fields& f) { f.bomDependencies = std::move(bomDependencies); });
}
Resolve Resolve::withBomDependencies(Dependencies bomDependencies) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.bomDependencies = std::move(bomDependencies); });
}
Resolve Resolve::withBomModuleVersions(BomModuleVersions bomModuleVersions) const& {
  return copied([&](Fields& f) { f.bomModuleVersions = std::move(bomModuleVersions); });
}
Resolve Resolve::withBomModuleVersions(BomModuleVersions bomModuleVersions) && {
  return std::move(*this).copied(
      [&](Fields& f) { f.bomModuleVersions = std::move(bomModuleVersions); });
}
// Leaves bomDependencies and bomModuleVersions alone; the run joins all three sources into one
// list.
Resolve Resolve::withBoms(core::Resolution::Boms boms) const& {
  return copied([&](Fields& f) { f.boms = std::move(boms); });
}
Resolve Resolve::withBoms(core::Resolution::Boms boms) && {
  return std::move(*this).copied([&](Fields& f) { f.boms = std::move(boms); });
}
// No value leaves the setting of each repository as it is, whereas false actively sets it to false
// on the Maven ones.
Resolve Resolve::withGradleModuleSupport(std::optional<bool> gradleModuleSupport) const& {
  return copied([&](Fields& f) { f.gradleModuleSupport = gradleModuleSupport; });
}
Resolve Resolve::withGradleModuleSupport(std::optional<bool> gradleModuleSupport) && {
  return std::move(*this).copied([&](Fields& f) { f.gradleModuleSupport = gradleModuleSupport; });
}

// Called by run, and so once for the first resolution and once more for each rule that changes the
// state. A hook must therefore cope with several calls within one resolve.
Resolve::ResolutionTask Resolve::through(const ResolutionTask& task) const {
  return f_.throughOpt ? (*f_.throughOpt)(task) : task;
}

// Applied by ioWithConflicts only: fetchVia answers the plain function, and ioWithConflicts0 uses
// the one it is given as it stands.
Resolve::Fetch Resolve::transformFetcher(const Fetch& fetch) const {
  return f_.transformFetcherOpt ? (*f_.transformFetcherOpt)(fetch) : fetch;
}

// Copies the whole request. Tasks run later, perhaps when this object is gone, so their steps hold
// this copy and not a pointer to the object.
std::shared_ptr<const Resolve> Resolve::shared() const {
  return std::make_shared<const Resolve>(*this);
}

// Drops the reported conflicts from the result. Rules are still enforced and checked, so an
// unsatisfied rule fails this task too.
Resolve::ResolutionTask Resolve::io() const {
  return ioWithConflicts().map(
      [](const std::pair<Resolution, Conflicts>& result) { return result.first; });
}

util::Task<std::pair<core::Resolution, Resolve::Conflicts>> Resolve::ioWithConflicts() const {
  // One copy of the request for the whole run, however many steps hold it.
  const std::shared_ptr<const Resolve> self = shared();
  // The fetch function is made and transformed once per run of the task, then reused for the first
  // resolution and for any re-run a rule asks for.
  return fetchViaOf(self).flatMap([self](const Fetch& fetch) {
    return ioWithConflictsOf(self, self->transformFetcher(fetch));
  });
}

util::Task<std::pair<core::Resolution, Resolve::Conflicts>> Resolve::ioWithConflicts0(
    const Fetch& fetch) const {
  return ioWithConflictsOf(shared(), fetch);
}

// Holds the request by shared pointer because the steps run after this function has returned.
// Validation comes before the rules, so a rule is handed only a state that is done and has neither
// download errors nor conflicts.
util::Task<std::pair<core::Resolution, Resolve::Conflicts>> Resolve::ioWithConflictsOf(
    const std::shared_ptr<const Resolve>& self, const Fetch& fetch) {
  // The initial resolution is built when the task runs (it reads the system properties
  // then), on the run's executor without a hand-off, in the step that starts the run.
  const Task<Resolution> validated =
      Task<std::monostate>::point({})
          .flatMap([self, fetch](std::monostate) {
            // Joins the three BOM sources in a fixed order: BOM dependencies, then module and
            // version pairs, then ready-made BOMs. Nothing is sorted or merged, so a BOM named in
            // two sources is in the list twice.
            core::Resolution::Boms boms;
            for (const core::Dependency& d : self->f_.bomDependencies) {
              boms.push_back(d.asBomDependency());
            }
            for (const auto& [module, version] : self->f_.bomModuleVersions) {
              boms.emplace_back(module, version::VersionConstraint::Lazy(version),
                                core::Configuration::empty(), false);
            }
            for (const core::BomDependency& bom : self->f_.boms) boms.push_back(bom);
            // Only the root dependencies have gone through the exclusion filter of
            // finalDependencies; the BOMs are passed on unfiltered.
            return self->run(darezeva::initialResolution(
                                 self->finalDependencies(), self->f_.resolutionParams,
                                 self->f_.initialResolution, self->f_.mapDependenciesOpt, boms),
                             fetch);
          })
          .flatMap([self](const Resolution& r) { return self->validate0(r); });
  using Result = std::pair<Resolution, Conflicts>;
  // Taken once, so that enforcing and the final check work on the same list in the same order.
  const params::ResolutionParams::Rules rules = self->f_.resolutionParams.actualRules();
  // Without rules, nothing is enforced or checked: the validated state, without conflicts.
  if (rules.empty()) return validated.map([](const Resolution& r) { return Result(r, {}); });
  // Enforcing looks at one rule at a time, and a later rule may change the state an earlier one
  // had accepted. The check of all rules on the final state covers that case.
  return validated
      .flatMap([self, rules, fetch](const Resolution& r) {
        return recurseOnRulesOf(self, r, rules, fetch);
      })
      .flatMap([self, rules](const Result& result) {
        // The check answers the resolution alone, so the pair is captured and handed on to keep
        // its conflicts.
        return self->validateAllRules(result.first, rules).map([result](const Resolution&) {
          return result;
        });
      });
}

util::Task<Resolve::Fetch> Resolve::fetchVia() const { return fetchViaOf(shared()); }

util::Task<Resolve::Fetch> Resolve::fetchViaOf(const std::shared_ptr<const Resolve>& self) {
  return finalRepositoriesOf(self).map([self](const Repositories& repositories) {
    std::vector<core::Repository::Fetch> fetchs = self->f_.cache.fetchs();
    // Has to come first, because front() and erase on an empty vector are undefined.
    if (fetchs.empty()) throw std::invalid_argument("The cache has no cache policy");
    // The first policy's fetch is the main one and the others follow in their order: [a, b, c]
    // gives main a and further [b, c]. It is copied out before the erase, which would invalidate a
    // reference to it.
    core::Repository::Fetch main = fetchs.front();
    fetchs.erase(fetchs.begin());
    return core::ResolutionProcess::fetch0(repositories, std::move(main), std::move(fetchs),
                                           *self->f_.sync);
  });
}

util::Task<Resolve::Repositories> Resolve::finalRepositories() const {
  return finalRepositoriesOf(shared());
}

util::Task<Resolve::Repositories> Resolve::finalRepositoriesOf(
    const std::shared_ptr<const Resolve>& self) {
  // A step of the run like the others (on the run's executor, on the thread already
  // running the run when there is one): it costs no hand-off of its own.
  return Task<std::monostate>::point({}).map([self](std::monostate) {
    // A copy, since the request is const and shared by the other steps; the changes below stay in
    // this list.
    Repositories repositories = self->f_.repositories;
    if (self->f_.gradleModuleSupport) {
      for (auto& repository : repositories) {
        // The module check exists on Maven repositories, so others, such as Ivy ones, fail the
        // cast and stay as they are.
        if (const auto maven =
                std::dynamic_pointer_cast<const maven::MavenRepository>(repository)) {
          // Puts a new repository value into the local list; the shared object behind the old
          // pointer is const and is not touched.
          repository = maven->withCheckModule(*self->f_.gradleModuleSupport);
        }
      }
    }
    // Mirrors come last, so the type test above looks at the repositories as configured, and
    // replace receives them with the Gradle setting already made.
    return params::Mirror::replace(repositories, self->allMirrors0());
  });
}

// Lists the request's own mirrors first, then those of the mirror files, then those of the
// configuration files, each in the given order. With own [a], a mirror file holding [b, c] and a
// configuration file holding [d], the result is [a, b, c, d]. The files are asked again on each
// call, and duplicates are kept.
Resolve::Mirrors Resolve::allMirrors0() const {
  Mirrors all = f_.mirrors;
  for (const params::MirrorConfFile& file : f_.mirrorConfFiles) {
    const Mirrors more = file.mirrors();
    all.insert(all.end(), more.begin(), more.end());
  }
  for (const std::filesystem::path& file : f_.confFiles) {
    const Mirrors more = DarezevaEnv::confFileMirrors(file);
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

// Applies the global exclusions in two ways. With organization "a" excluded, a root dependency on
// a:x is dropped, while one on b:y stays and takes the exclusion along, so that it also holds for
// what b:y brings in.
Resolve::Dependencies Resolve::finalDependencies() const {
  const core::MinimizedExclusions global =
      core::MinimizedExclusions::apply(f_.resolutionParams.exclusions());
  Dependencies kept;
  for (const core::Dependency& d : f_.dependencies) {
    // apply answers true for a module that may stay.
    if (!global.apply(d.module().organization(), d.module().name())) continue;
    kept.push_back(d.withMinimizedExclusions(d.minimizedExclusions().join(global)));
  }
  return kept;
}

Resolve::ResolutionTask Resolve::runProcess(const core::Resolution& initial, const Fetch& fetch,
                                            std::int32_t maxIterations,
                                            const std::shared_ptr<cache::CacheLogger>& logger) {
  // The first state is classified when the task runs, not when it is built.
  const ResolutionTask loop =
      ResolutionTask::point(initial).flatMap([fetch, maxIterations](const Resolution& r) {
        return core::ResolutionProcess::apply(r).run0(fetch, maxIterations);
      });
  // The logger is optional and null means none. When present it is put around the whole loop, not
  // around single iterations.
  return logger ? cache::CacheLogger::Using(logger).apply(loop) : loop;
}

// The hook is outermost, so the task it receives already includes the logger. The iteration limit
// is passed anew on each call, which gives every re-run its full count. A state that is still not
// done afterwards is reported by validate.
Resolve::ResolutionTask Resolve::run(const core::Resolution& initial, const Fetch& fetch) const {
  return through(
      runProcess(initial, fetch, f_.resolutionParams.maxIterations(), f_.cache.logger()));
}

// Makes three separate checks: the process reached its end, every module was fetched, and no
// version conflicts are left. Each is worked out before they are joined, so none is skipped
// because an earlier one failed.
Resolve::Validation Resolve::validate(const core::Resolution& resolution,
                                      const error::ResolutionError::RenderModuleVersion& render) {
  using V = Validation;
  const V fixPoint =
      resolution.isDone()
          ? V::SuccessBuilder::apply(std::monostate{})
          : V::FailureBuilder::apply(
                std::make_shared<ResolutionError::MaximumIterationReached>(resolution));
  const core::Resolution::Errors errors = resolution.errors0();
  std::vector<ResolutionError::Ptr> downloads;
  // One error per module version, with all its messages together: two modules with three messages
  // each give two errors.
  for (const auto& [moduleVersion, messages] : errors) {
    downloads.push_back(std::make_shared<ResolutionError::CantDownloadModule>(
        resolution, moduleVersion.first, moduleVersion.second, messages));
  }
  // The empty case is split off first because a non-empty list needs at least one error.
  const V fetched = downloads.empty()
                        ? V::SuccessBuilder::apply(std::monostate{})
                        : V(std::unexpected(util::NonEmptyList<ResolutionError::Ptr>::fromVector(
                              std::move(downloads))));
  const V conflicts =
      resolution.conflicts().empty()
          ? V::SuccessBuilder::apply(std::monostate{})
          : V::FailureBuilder::apply(std::make_shared<ResolutionError::ConflictingDependencies>(
                resolution, resolution.conflicts(), render));
  return fixPoint.zip(fetched, conflicts).map([](const auto&) { return std::monostate{}; });
}

Resolve::ResolutionTask Resolve::validate0(const core::Resolution& resolution) const {
  error::ResolutionError::RenderModuleVersion render = ResolutionError::defaultRenderModuleVersion;
  if (const auto& own = f_.resolutionParams.renderModuleVersion()) {
    // The renderer is captured by value, so the conflict error that receives it does not refer
    // back to the parameters of this request.
    render = [own = *own](const core::Module& m, const std::string& v) { return own(m, v); };
  }
  const Validation validation = validate(resolution, render);
  if (validation.isSuccess()) return ResolutionTask::point(resolution);
  const std::vector<ResolutionError::Ptr>& errors = validation.either().error().toVector();
  // A failed validation holds at least one error, so front() is valid. The first becomes the main
  // error and the rest go with it: [e1, e2, e3] is passed as e1 and [e2, e3], and a single error
  // as e1 and an empty list.
  return ResolutionTask::fail(raised<ResolutionError>(ResolutionError::from(
      errors.front(), std::vector<ResolutionError::Ptr>(errors.begin() + 1, errors.end()))));
}

util::Task<std::pair<core::Resolution, Resolve::Conflicts>> Resolve::recurseOnRules(
    const core::Resolution& resolution, const params::ResolutionParams::Rules& rules,
    const Fetch& fetch) const {
  return recurseOnRulesOf(shared(), resolution, rules, fetch);
}

// Enforces the first rule, then calls itself with the remaining ones and the state that rule left
// behind. The recursion ends at an empty list, which answers the state with no conflicts.
util::Task<std::pair<core::Resolution, Resolve::Conflicts>> Resolve::recurseOnRulesOf(
    const std::shared_ptr<const Resolve>& self, const core::Resolution& resolution,
    const params::ResolutionParams::Rules& rules, const Fetch& fetch) {
  using Result = std::pair<Resolution, Conflicts>;
  if (rules.empty()) return Task<Result>::point(Result(resolution, {}));
  // Both are copies, because the step below runs later and must not refer to the caller's list.
  const params::ResolutionParams::RuleEntry first = rules.front();
  const params::ResolutionParams::Rules rest(rules.begin() + 1, rules.end());
  // The rule is enforced when the task runs.
  return Task<Resolution>::point(resolution)
      .flatMap([self, first, rest, fetch](const Resolution& r) -> Task<Result> {
        const params::rule::Rule::Outcome outcome = first.first->enforce(r, first.second);
        if (const auto* failed = std::get_if<params::rule::Rule::Failed>(&outcome)) {
          // Ends the run at once: later rules are not enforced and conflicts reported so far are
          // lost with the result.
          return Task<Result>::fail(raised<ResolutionError>(failed->error));
        }
        if (const auto* reported = std::get_if<params::rule::Rule::Reported>(&outcome)) {
          const auto conflict = reported->conflict;
          return recurseOnRulesOf(self, r, rest, fetch).map([conflict](Result result) {
            // The recursive call has already gathered the conflicts of the later rules, so this
            // one goes in front to keep rule order. If rules 1 and 3 report c1 and c3, rule 3
            // gives [c3] and rule 1 makes it [c1, c3].
            result.second.insert(result.second.begin(), conflict);
            return result;
          });
        }
        // A changed state is resolved again, starting from an empty dependency set so that the set
        // of the earlier run is not carried over. The new result must pass validate0 before the
        // next rule sees it. The rule that made the change is not enforced a second time; only the
        // final check looks at it again.
        if (const auto* changed = std::get_if<params::rule::Rule::Changed>(&outcome)) {
          return self
              ->run(changed->resolution.withDependencySet(core::DependencySet::empty()), fetch)
              .flatMap([self](const Resolution& next) { return self->validate0(next); })
              .flatMap([self, rest, fetch](const Resolution& validated) {
                return recurseOnRulesOf(self, validated, rest, fetch);
              });
        }
        // The rule had nothing to say, so the state goes on to the next rule unchanged.
        return recurseOnRulesOf(self, r, rest, fetch);
      });
}

// Changes nothing: it answers the given resolution or fails with the first finding in rule order,
// leaving later rules unasked.
Resolve::ResolutionTask Resolve::validateAllRules(
    const core::Resolution& resolution, const params::ResolutionParams::Rules& rules) const {
  if (rules.empty()) return ResolutionTask::point(resolution);
  return ResolutionTask::point(resolution).flatMap([rules](const Resolution& r) {
    for (const auto& [rule, mode] : rules) {
      if (const auto finding = rule->check(r)) {
        // Raised as an UnsatisfiedRule and not as a ResolutionError, so a caller that catches only
        // the latter family will not see it.
        return ResolutionTask::fail(raised<error::conflict::UnsatisfiedRule>(*finding));
      }
    }
    return ResolutionTask::point(r);
  });
}

bool operator==(const Resolve& a, const Resolve& b) {
  // The lambda is needed because sameField is a set of overloads, which cannot be passed by name;
  // it picks the right one for each field type.
  return platform::sameFields(fieldList(a.f_), fieldList(b.f_),
                              [](const auto& x, const auto& y) { return sameField(x, y); });
}

std::int32_t Resolve::hashCode() const {
  return platform::hashOfFields("Resolve", fieldList(f_),
                                [](const auto& field) { return fieldHash(field); });
}

std::string Resolve::toString() const {
  // Unpacks the field tuple so that each field's text becomes one argument of printRecord, in the
  // order of fieldList.
  return std::apply(
      [](const auto&... field) { return platform::printRecord("Resolve", printedField(field)...); },
      fieldList(f_));
}

std::ostream& operator<<(std::ostream& out, const Resolve& resolve) {
  return out << resolve.toString();
}

// Blocks until the resolve has ended. Only failures raised as ResolutionError come back as the
// error side; others, such as an unsatisfied rule from the final check or the exception for a
// cache without a policy, are thrown to the caller.
util::Either<error::ResolutionError::Ptr, core::Resolution> ResolveTaskOps::either(
    const Resolve& resolve, platform::Executor& executor) {
  // The calling thread takes part: a resolve whose files are all at hand runs there from
  // start to end, without a hand-off to the executor and back.
  return eitherRaised<error::ResolutionError>(resolve.io(), executor, true);
}

}  // namespace darezeva
