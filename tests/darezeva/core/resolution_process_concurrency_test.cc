/*
 * Runs ResolutionProcess on generated graphs to check that its result does not depend on thread
 * count or completion order, and that long chains finish with bounded stack and work.
 * TrackingRepository wraps an in-memory repository and counts the project lookups in flight, while
 * resolveWith turns a run into a comparable Outcome. resolveSynchronously serves the long chains
 * without delays and under a step budget. The last test reads work counters kept by Resolution
 * before and after a run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "platform/printing.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/darezeva/core/resolution_graphs.h"
#include "tests/support/delayed_executor.h"
#include "tests/support/in_memory_repository.h"
#include "tests/support/synthetic_graph.h"

namespace darezeva::core {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test_support::DelayedExecutor;
using test_support::InMemoryRepository;

// Passes every lookup to another repository and records which project versions are
// being looked up at any moment.
class TrackingRepository final : public Repository {
 public:
  explicit TrackingRepository(std::shared_ptr<const Repository> inner) : inner_(std::move(inner)) {}

  ProjectLookup find0(const Module& module, const version::Version& version,
                      const Fetch& fetch) const override {
    using Result = ProjectLookup::Result;
    // The task holds a shared pointer, so the repository lives as long as a lookup is pending.
    // shared_from_this() requires the object to be owned by a shared_ptr, as it is in resolveWith.
    auto self = std::dynamic_pointer_cast<const TrackingRepository>(shared_from_this());
    // Starting from an already finished task moves the bookkeeping into flatMap, so a lookup
    // counts as started when the task runs and not when find0 is called.
    return ProjectLookup(util::Task<int>::point(0).flatMap([self, module, version, fetch](int) {
      self->started(module, version.repr());
      return self->inner_->find0(module, version, fetch)
          .run()
          .map([self, module, version](const Result& result) {
            self->ended(module, version.repr());
            return result;
          });
    }));
  }
  // Listings and artifacts pass through uncounted, so the figures below concern project lookups
  // alone.
  ListingLookup versions(const Module& module, const Fetch& fetch) const override {
    return inner_->versions(module, fetch);
  }
  Artifacts artifacts(const Dependency& dependency, const Project& project,
                      const std::optional<std::vector<Classifier>>& classifiers) const override {
    return inner_->artifacts(dependency, project, classifiers);
  }
  bool equals(const ArtifactSource& other) const override { return this == &other; }
  std::string toString() const override { return "TrackingRepository"; }

  int maxInFlight() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return maxInFlight_;
  }
  // Modules of which two versions were looked up at once.
  std::set<std::string> overlaps() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return overlaps_;
  }

 private:
  void started(const Module& module, const std::string& version) const {
    const std::lock_guard<std::mutex> hold(lock_);
    // A multiset, because the same version may be looked up twice at the same time and each lookup
    // has to be ended separately.
    std::multiset<std::string>& versions = inFlight_[module.repr()];
    for (const std::string& other : versions) {
      // A repeat of the same version is allowed; two different versions of one module at the same
      // time are recorded as an overlap.
      if (other != version) overlaps_.insert(module.repr());
    }
    versions.insert(version);
    maxInFlight_ = std::max(maxInFlight_, ++count_);
  }
  void ended(const Module& module, const std::string& version) const {
    const std::lock_guard<std::mutex> hold(lock_);
    auto& versions = inFlight_[module.repr()];
    // Erasing through an iterator removes one occurrence, whereas erasing by value would drop
    // every equal lookup still in flight. The entry exists because started() inserted it.
    versions.erase(versions.find(version));
    --count_;
  }

  std::shared_ptr<const Repository> inner_;
  // Lookups start and end on different threads, and find0 is const, so the lock and the counters
  // it guards are mutable.
  mutable std::mutex lock_;
  mutable std::map<std::string, std::multiset<std::string>> inFlight_;
  mutable std::set<std::string> overlaps_;
  mutable int count_ = 0;
  mutable int maxInFlight_ = 0;
};

// Holds plain values and texts, so that two runs can be compared field by field after their pools
// and repositories are gone.
struct Outcome {
  bool done = false;
  std::vector<std::string> ordered;
  std::string reconciled;
  std::string errors;
  int maxInFlight = 0;
  std::set<std::string> overlaps;
};

Outcome resolveWith(const test_support::SyntheticGraph& graph, int threads, std::uint64_t seed) {
  platform::ThreadPool pool(threads, platform::ThreadFactory("determinism"), 1min);
  auto latency = std::make_shared<DelayedExecutor>(DelayedExecutor::uniform(0us, 400us, seed));
  InMemoryRepository::Builder builder("synthetic");
  builder.executor(latency);
  // Every 40th project is left out, so some fetches fail.
  for (std::size_t i = 0; i < graph.projects.size(); ++i) {
    // Projects 39, 79, 119 and so on are missing in each run of the same graph, which makes the
    // error texts comparable.
    if (i % 40 != 39) builder.project(graph.projects[i]);
  }
  // Kept in a variable of its own so the counters can be read once the run is over.
  const auto tracking = std::make_shared<const TrackingRepository>(builder.build());
  const Resolution result =
      ResolutionProcess::apply(Resolution::apply().withRootDependencies(graph.roots))
          .run0(batchOf(ResolutionProcess::Repositories{tracking}), -1)
          .unsafeRun(pool);
  Outcome out;
  out.done = result.isDone();
  out.ordered = names(result.orderedDependencies0(false, true));
  out.reconciled = platform::printedMap(result.reconciledVersions());
  // Errors are appended in the order the container yields them, so comparing the texts also
  // compares that order.
  for (const auto& [pair, messages] : result.errors0()) {
    out.errors += platform::printed(pair) + " " + platform::printed(messages) + "\n";
  }
  out.maxInFlight = tracking->maxInFlight();
  out.overlaps = tracking->overlaps();
  return out;
}

TEST(DriverConcurrency, OneAndEightThreadsWithRandomCompletionAgree) {
  const test_support::SyntheticGraph graph = test_support::layeredGraph({.modules = 300,
                                                                         .layers = 6,
                                                                         .fanOut = 3,
                                                                         .conflictShare = 0.2,
                                                                         .parentShare = 0.3,
                                                                         .parentDepth = 2,
                                                                         .bomShare = 0.1,
                                                                         .exclusionShare = 0.1,
                                                                         .seed = 7});
  // The seeds differ as well as the thread counts, so lookups finish in another order. Even the
  // run with one pool thread is expected to have several lookups in flight, since the latency
  // comes from a separate executor.
  const Outcome one = resolveWith(graph, 1, 11);
  const Outcome eight = resolveWith(graph, 8, 12);
  ASSERT_TRUE(one.done);
  ASSERT_TRUE(eight.done);
  // Two empty results would agree as well, so the run has to be large and has to contain failures
  // before the comparison means anything.
  EXPECT_GT(one.ordered.size(), 100u);
  EXPECT_FALSE(one.errors.empty());
  EXPECT_EQ(one.ordered, eight.ordered);
  EXPECT_EQ(one.reconciled, eight.reconciled);
  EXPECT_EQ(one.errors, eight.errors);
  // Fetches of one wave overlap, but never for two versions of one module.
  EXPECT_GT(one.maxInFlight, 1);
  EXPECT_GT(eight.maxInFlight, 1);
  EXPECT_TRUE(one.overlaps.empty());
  EXPECT_TRUE(eight.overlaps.empty());
}

Resolution resolveSynchronously(const test_support::SyntheticGraph& graph, std::int32_t budget) {
  InMemoryRepository::Builder builder("synchronous");
  // Without delayed completion there is no change of thread to unwind the stack, so a driver that
  // called itself once per fetch would go deeper with each link of the chain.
  builder.synchronous();
  for (const Project& p : graph.projects) builder.project(p);
  platform::ThreadPool pool(2, platform::ThreadFactory("stack"), 1min);
  return ResolutionProcess::apply(Resolution::apply().withRootDependencies(graph.roots))
      .run0(batchOf(builder.build()), budget)
      .unsafeRun(pool);
}

TEST(DriverConcurrency, SynchronousRepositoryRunsLongLoopsInBoundedStack) {
  SCOPED_TRACE("an import chain: one nested fetch per import, about one budget unit each");
  constexpr int kImports = 3000;
  const Resolution imports = resolveSynchronously(test_support::importChainGraph(kImports), 10000);
  EXPECT_TRUE(imports.isDone());
  // The cache holds the 3000 imports and two projects more, in line with the two dependencies
  // listed next.
  EXPECT_EQ(imports.projectCache0().size(), static_cast<std::size_t>(kImports + 2));
  EXPECT_EQ(names(imports.orderedDependencies0(false, true)),
            (std::vector<std::string>{"app:1", "lib:3"}));

  SCOPED_TRACE("a dependency chain: one fetch and one step per level, two units each");
  constexpr int kDepth = 600;
  // 600 levels at two units each take about 1200 of the 10000 units, so the budget does not cut
  // the run short.
  const Resolution chain = resolveSynchronously(test_support::chainGraph(kDepth), 10000);
  EXPECT_TRUE(chain.isDone());
  EXPECT_EQ(chain.orderedDependencies0(false, true).size(), static_cast<std::size_t>(kDepth));
}

TEST(DriverConcurrency, DeepParentChainCostsWorkLinearInItsDepth) {
  // The farthest of the parents defines the version of the root's one dependency; each
  // parent is fetched once the previous one is, and the projects enter the state from the
  // farthest down. Neither the steps nor the final dependencies computed grow with the
  // depth, and the parents looked up grow with it linearly, not with its square.
  constexpr std::size_t kParents = 3000;
  // The counters are totals over Resolution as a whole and include the work of earlier tests, so
  // the checks use the difference from these starting values.
  const std::size_t steps0 = Resolution::stepComputations();
  const std::size_t misses0 = Resolution::finalDependenciesComputations();
  const std::size_t lookups0 = Resolution::projectCacheLookups();
  // The budget is 6010 units for 3000 parents, about two for each, so a driver that needed more
  // per parent would not be done at the end.
  const Resolution done = resolveSynchronously(test_support::parentChainGraph(kParents),
                                               static_cast<std::int32_t>(2 * kParents + 10));
  EXPECT_LE(Resolution::stepComputations() - steps0, 3u);
  EXPECT_EQ(Resolution::finalDependenciesComputations() - misses0, 2u);
  // The bound is 12000 lookups. Walking the whole chain again for each parent would take millions.
  EXPECT_LE(Resolution::projectCacheLookups() - lookups0, 4 * kParents);
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(done.projectCache0().size(), kParents + 2);
  EXPECT_EQ(names(done.orderedDependencies0(false, true)),
            (std::vector<std::string>{"app:1", "lib:3"}));
}

}  // namespace
}  // namespace darezeva::core
