// The resolution engine end to end over synthetic graphs served from memory: layered
// graphs of 1k, 5k and 20k modules (fan-out, conflicting versions, parent chains with
// property versions, BOM imports, exclusions), a chain of depth 500, a 1000-way fan-in
// over 10 versions and parent chains of depth 50 and 2000; each without latency and with a
// simulated per-fetch latency.
//
// Every run checks that the resolution is done within the budget units a step-by-step
// drive of the same graph used. Counters: edges, resolved dependencies, steps, waves, memo misses
// (final dependencies computed), budget units, ns per edge (how time grows with the graph), peak
// RSS of the process so far, and with latency the ratio of wall time to waves x latency (near 1
// when the waves' fetches overlap and the engine costs little).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "platform/thread_pool.h"
#include "tests/support/delayed_executor.h"
#include "tests/support/in_memory_repository.h"
#include "tests/support/synthetic_graph.h"

namespace {

using darezeva::core::Resolution;
using darezeva::core::ResolutionProcess;
using test_support::DelayedExecutor;
using test_support::InMemoryRepository;
using test_support::SyntheticGraph;

constexpr auto kLatency = std::chrono::milliseconds(2);

platform::ThreadPool& pool() {
  static platform::ThreadPool* const value = new platform::ThreadPool(
      8, platform::ThreadFactory("resolution-bench"), std::chrono::minutes(1));
  return *value;
}

DelayedExecutor& latency() {
  static DelayedExecutor* const value = new DelayedExecutor(DelayedExecutor::fixed(kLatency));
  return *value;
}

double peakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The batch fetch function over the repository, counting the waves handed to it.
ResolutionProcess::BatchFetch countingFetch(std::shared_ptr<const InMemoryRepository> repository,
                                            std::shared_ptr<std::atomic<std::int64_t>> waves) {
  const darezeva::core::Repository::Fetch unused = [](const darezeva::util::Artifact& artifact) {
    return darezeva::util::EitherT<std::string, std::string>::FromEither::apply(
        darezeva::util::Either<std::string, std::string>(std::unexpect, artifact.url()));
  };
  const auto batch = ResolutionProcess::fetch0({std::move(repository)}, unused, {});
  return [batch, waves](const std::vector<darezeva::core::ModuleVersion>& wave) {
    waves->fetch_add(1, std::memory_order_relaxed);
    return batch(wave);
  };
}

// The budget units the loop spends from `state`: one per state examined, as run0 counts.
std::int32_t unitsUsed(ResolutionProcess state, const ResolutionProcess::BatchFetch& fetch) {
  std::int32_t units = 0;
  for (;;) {
    ++units;
    if (state.getIf<ResolutionProcess::Done>() != nullptr) return units;
    if (const auto* missing = state.getIf<ResolutionProcess::Missing>()) {
      const auto results =
          ResolutionProcess::fetchAll(missing->missing0(), fetch).unsafeRun(pool());
      state = missing->next0_(results);
      continue;
    }
    const auto* step = state.getIf<ResolutionProcess::Continue>();
    ResolutionProcess next = step->cont()(step->current());
    while (const auto* more = next.getIf<ResolutionProcess::Continue>()) {
      ResolutionProcess after = more->cont()(more->current());
      next = std::move(after);
    }
    state = std::move(next);
  }
}

void resolve(benchmark::State& state, const SyntheticGraph& graph, bool withLatency) {
  InMemoryRepository::Builder builder("bench");
  for (const auto& project : graph.projects) builder.project(project);
  if (withLatency) {
    builder.executor(std::shared_ptr<platform::Executor>(&latency(), [](platform::Executor*) {}));
  }
  const auto repository = builder.build();
  const Resolution initial = Resolution::apply().withRootDependencies(graph.roots);
  auto waves = std::make_shared<std::atomic<std::int64_t>>(0);
  const auto fetch = countingFetch(repository, waves);

  const std::int32_t budget = unitsUsed(ResolutionProcess::apply(initial), fetch);
  waves->store(0);
  const std::size_t steps0 = Resolution::stepComputations();
  const std::size_t misses0 = Resolution::finalDependenciesComputations();
  std::size_t resolved = 0;
  for (auto _ : state) {
    const Resolution done = ResolutionProcess::apply(initial).run0(fetch, budget).unsafeRun(pool());
    if (!done.isDone()) throw std::logic_error("the resolution is not done within its budget");
    resolved = done.dependencies().size();
    benchmark::DoNotOptimize(done);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["edges"] = static_cast<double>(graph.edges);
  state.counters["modules"] = static_cast<double>(graph.projects.size());
  // Distinct dependencies (a module under distinct inherited overrides or exclusions
  // counts once for each) in the final state: a lower bound of the memo misses.
  state.counters["dependencies"] = static_cast<double>(resolved);
  state.counters["budget"] = budget;
  state.counters["waves"] = static_cast<double>(waves->load()) / runs;
  state.counters["steps"] = static_cast<double>(Resolution::stepComputations() - steps0) / runs;
  state.counters["memoMisses"] =
      static_cast<double>(Resolution::finalDependenciesComputations() - misses0) / runs;
  state.counters["nsPerEdge"] = benchmark::Counter(
      static_cast<double>(graph.edges),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peakRssMB"] = peakRssMegabytes();
  if (withLatency) {
    // Filled in by the reporter as wall seconds per run over waves x latency.
    state.counters["wavesXLatencyMs"] = static_cast<double>(waves->load()) / runs *
                                        std::chrono::duration<double, std::milli>(kLatency).count();
  }
}

// The layered graph of `modules` modules, with BOM imports and exclusions or without.
const SyntheticGraph& layered(int modules, bool plain) {
  static auto* const graphs = new std::map<std::pair<int, bool>, SyntheticGraph>();
  auto found = graphs->find({modules, plain});
  if (found == graphs->end()) {
    test_support::LayeredShape shape{.modules = modules};
    if (plain) shape.bomShare = shape.exclusionShare = 0;
    found = graphs->emplace(std::pair(modules, plain), test_support::layeredGraph(shape)).first;
  }
  return found->second;
}

void BM_Layered(benchmark::State& state) {
  resolve(state, layered(static_cast<int>(state.range(0)), false), state.range(1) != 0);
}

// Without BOM imports and exclusions, whose overrides and exclusions are handed down and
// make one module reachable as many distinct dependencies.
void BM_LayeredPlain(benchmark::State& state) {
  resolve(state, layered(static_cast<int>(state.range(0)), true), false);
}
BENCHMARK(BM_LayeredPlain)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->ArgName("modules")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Layered)
    ->ArgsProduct({{1000, 5000, 20000}, {0}})
    ->ArgsProduct({{1000, 5000}, {1}})
    ->ArgNames({"modules", "latency"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Chain500(benchmark::State& state) {
  static const SyntheticGraph graph = test_support::chainGraph(500);
  resolve(state, graph, state.range(0) != 0);
}
BENCHMARK(BM_Chain500)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("latency")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FanIn1000Over10Versions(benchmark::State& state) {
  static const SyntheticGraph graph = test_support::fanInGraph(1000, 10);
  resolve(state, graph, state.range(0) != 0);
}
BENCHMARK(BM_FanIn1000Over10Versions)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("latency")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParentChain50(benchmark::State& state) {
  static const SyntheticGraph graph = test_support::parentChainGraph(50);
  resolve(state, graph, state.range(0) != 0);
}
BENCHMARK(BM_ParentChain50)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("latency")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A chain deep enough that work growing faster than its depth shows.
void BM_ParentChain2000(benchmark::State& state) {
  static const SyntheticGraph graph = test_support::parentChainGraph(2000);
  resolve(state, graph, false);
}
BENCHMARK(BM_ParentChain2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
