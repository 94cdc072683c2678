// The resolve request's task, in a program that counts allocations: the steps of a run
// share one copy of the request instead of each making its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;

// Configuration files whose paths each take allocations of their own when copied.
std::vector<fs::path> longConfFiles(int n) {
  std::vector<fs::path> files;
  for (int i = 0; i < n; ++i) {
    // Folder and file name are each longer than a typical inline string buffer, so copying a path
    // has to allocate. The index keeps the paths distinct: i = 0 ends in "-0.json", i = 7 in
    // "-7.json".
    files.push_back(
        fs::path("/a-folder-name-longer-than-a-short-string") /
        ("a-configuration-file-name-longer-than-a-short-string-" + std::to_string(i) + ".json"));
  }
  return files;
}

// Runs `work` once and returns how far the allocation counter moved meanwhile. Whatever `work`
// builds should be dropped inside it, and setup belongs outside, or it is counted too.
long allocationsOf(const auto& work) {
  const long before = test_support::allocationCount();
  work();
  return test_support::allocationCount() - before;
}

TEST(ResolveWithCountedAllocation, BuildingTheTaskCopiesTheRequestOnce) {
  test_support::ScopedTempDir cache;
  // `plain` and `withFiles` differ only in their configuration files, so subtracting their counts
  // cancels every allocation that does not depend on those files.
  const Resolve plain = Resolve::apply(cache::FileCache::apply(cache.path()));
  const std::vector<fs::path> files = longConfFiles(8);
  const Resolve withFiles = plain.withConfFiles(files);
  // What one more copy of the request costs: the copy of its configuration files.
  const long perCopy = allocationsOf([&] {
    const std::vector<fs::path> copy = files;
    // A fatal assertion returns from the enclosing function, which must return void. Here that is
    // the lambda, so a failure ends the measurement but not the test.
    ASSERT_EQ(copy.size(), files.size());
  });
  // Eight paths should cost at least one allocation each plus one for the vector's buffer, so more
  // than 8. If the paths were short enough to copy without allocating, the comparisons below would
  // prove little.
  ASSERT_GT(perCopy, static_cast<long>(files.size()));
  using Build = std::function<util::Task<core::Resolution>(const Resolve&)>;
  const std::vector<std::pair<std::string, Build>> builds = {
      {"io", [](const Resolve& r) { return r.io(); }},
      {"ioWithConflicts", [](const Resolve& r) {
         // Dropping the conflicts gives both builders the same result type. The extra `map` step
         // is present with and without files, so its own cost cancels out.
         return r.ioWithConflicts().map(
             [](const std::pair<core::Resolution, Resolve::Conflicts>& p) { return p.first; });
       }}};
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    (void)build(plain);
    (void)build(withFiles);
    // Both requests have been built once before this point, so allocations made only on first use
    // stay out of the counts. The tasks are built and dropped; nothing here starts them.
    const long without = allocationsOf([&] { (void)build(plain); });
    const long with = allocationsOf([&] { (void)build(withFiles); });
    // The difference must be exactly one copy of the files. If `perCopy` were 17, a step making
    // its own second copy would give 34, and a task holding no copy would give 0.
    EXPECT_EQ(with - without, perCopy) << "without " << without << ", with " << with;
  }
}

// A setter of the request, called the same way on a request that stays and on one about
// to go.
struct Setter {
  std::string name;
  std::function<Resolve(const Resolve&)> onKept;
  std::function<Resolve(Resolve&&)> onTemporary;
};

// `set` must accept both a const reference and an rvalue, hence the generic lambdas passed in.
// Each stored function keeps its own copy of `set`, but anything `set` captured by reference must
// outlive the Setter.
template <class F>
Setter setter(std::string name, F set) {
  return {std::move(name), [set](const Resolve& r) { return set(r); },
          [set](Resolve&& r) { return set(std::move(r)); }};
}

// The fewest allocations of a few runs of `work` on a fresh copy of `request` each time.
long fewestAllocationsOnACopy(const Resolve& request, const std::function<void(Resolve&&)>& work) {
  // -1 marks that no run has been measured yet, since a real count can be 0.
  long fewest = -1;
  for (int run = 0; run < 3; ++run) {
    // The copy is made before counting starts, so its cost is excluded. Each run needs a new one
    // because `work` may have emptied the last.
    Resolve copy = request;
    const long n = allocationsOf([&] { work(std::move(copy)); });
    // The minimum discards stray allocations: counts of 5, 3 and 3 give 3.
    if (fewest < 0 || n < fewest) fewest = n;
  }
  return fewest;
}

TEST(ResolveWithCountedAllocation, ASetterOnATemporaryMovesTheRequestInsteadOfCopyingIt) {
  test_support::ScopedTempDir cache;
  test_support::ScopedTempDir otherCache;
  const std::vector<fs::path> files = longConfFiles(8);
  // Module support starts as false so that the setter passing true, in the list below, makes a
  // visible change.
  const Resolve request = Resolve::apply(cache::FileCache::apply(cache.path()))
                              .withConfFiles(files)
                              .withGradleModuleSupport(false);
  const long perCopy = allocationsOf([&] {
    const std::vector<fs::path> copy = files;
    ASSERT_EQ(copy.size(), files.size());
  });
  ASSERT_GT(perCopy, static_cast<long>(files.size()));
  const core::Dependency root = core::Dependency::apply(
      core::Module::apply(core::Organization("org.example"), core::ModuleName("app"), {}),
      version::VersionConstraint::Lazy("1.0"));
  // Each value made once: some compare by identity.
  const cache::FileCache otherFileCache = cache::FileCache::apply(otherCache.path());
  const Resolve::Repositories repositories = {maven::MavenRepository::apply("https://r.example/")};
  const Resolve::Mirrors mirrors = {
      *params::Mirror::parse("https://own.example/maven=https://repo.example/maven")};
  const Resolve::Through through([](const Resolve::ResolutionTask& task) { return task; });
  const Resolve::TransformFetcher transform([](const Resolve::Fetch& fetch) { return fetch; });
  const core::Resolution initial = core::Resolution::apply();
  const core::Resolution::DependencyMapping mapping([](const core::Dependency& d) { return d; });
  // Forwarding keeps the value category of `r`, so one lambda reaches the copying overload through
  // `onKept` and the moving one through `onTemporary`.
  const std::vector<Setter> setters = {
      setter("cache",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withCache(otherFileCache); }),
      setter("dependencies",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withDependencies({root}); }),
      setter("repositories",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withRepositories(repositories); }),
      setter("mirrorConfFiles",
             [](auto&& r) {
               return std::forward<decltype(r)>(r).withMirrorConfFiles(
                   {params::MirrorConfFile("/m.properties", true)});
             }),
      setter("mirrors",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withMirrors(mirrors); }),
      setter("resolutionParams",
             [](auto&& r) {
               return std::forward<decltype(r)>(r).withResolutionParams(
                   params::ResolutionParams().withMaxIterations(7));
             }),
      setter("throughOpt",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withThroughOpt(through); }),
      setter("transformFetcherOpt",
             [&](auto&& r) {
               return std::forward<decltype(r)>(r).withTransformFetcherOpt(transform);
             }),
      setter("initialResolution",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withInitialResolution(initial); }),
      setter(
          "mapDependenciesOpt",
          [&](auto&& r) { return std::forward<decltype(r)>(r).withMapDependenciesOpt(mapping); }),
      setter("bomDependencies",
             [&](auto&& r) { return std::forward<decltype(r)>(r).withBomDependencies({root}); }),
      setter("bomModuleVersions",
             [&](auto&& r) {
               return std::forward<decltype(r)>(r).withBomModuleVersions({{root.module(), "2"}});
             }),
      setter("boms",
             [&](auto&& r) {
               return std::forward<decltype(r)>(r).withBoms({root.asBomDependency()});
             }),
      setter("gradleModuleSupport",
             [](auto&& r) { return std::forward<decltype(r)>(r).withGradleModuleSupport(true); }),
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.name);
    const Resolve expected = s.onKept(request);
    // A setter given the value already present would let the equality checks below pass without
    // showing that the new value was stored.
    EXPECT_NE(expected.toString(), request.toString()) << "a setter that changes nothing";
    // The move consumes this copy, leaving `request` intact for the measurements and the next
    // setter.
    Resolve temporary = request;
    const Resolve moved = s.onTemporary(std::move(temporary));
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(moved.toString(), expected.toString());
    EXPECT_EQ(moved.hashCode(), expected.hashCode());
    // The files must arrive whole in the moved result, since a setter that lost them would also
    // allocate little.
    EXPECT_EQ(moved.confFiles(), files);
    EXPECT_EQ(request.confFiles(), files) << "the request kept is left as it was";
    // The callback ignores its argument and calls the setter on `request`, so both counts come
    // from the same harness.
    const long kept =
        fewestAllocationsOnACopy(request, [&](Resolve&&) { (void)s.onKept(request); });
    const long onTemporary =
        fewestAllocationsOnACopy(request, [&](Resolve&& r) { (void)s.onTemporary(std::move(r)); });
    EXPECT_LT(onTemporary, perCopy) << "kept " << kept << ", temporary " << onTemporary;
    // With a `perCopy` of 17, counts of 20 kept and 3 temporary pass: 3 is below 17 and the gap is
    // 17. The first check shows the files were not copied, the second that moving saved at least
    // that copy.
    EXPECT_GE(kept - onTemporary, perCopy) << "kept " << kept << ", temporary " << onTemporary;
  }
  // The files themselves move too.
  const long setFiles =
      fewestAllocationsOnACopy(request, [&](Resolve&& r) { (void)std::move(r).withConfFiles({}); });
  // Replacing the files with an empty list on a temporary must cost less than copying the eight
  // old ones.
  EXPECT_LT(setFiles, perCopy);
}

}  // namespace
}  // namespace darezeva
