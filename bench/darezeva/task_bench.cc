// Task overhead per step: a chain of 1000 map or flatMap steps over a point task, and a
// gather of 10000 point tasks, each built and run to its end on a two-thread pool
// ("ns_per_step"). The baselines in the same run are the same shapes as plain
// std::function values: a chain of 1000 nested functions, each calling the previous
// one, and a vector of 10000 functions evaluated into a vector.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/thread_pool.h"

namespace {

using darezeva::util::PlatformTaskCompanion;
using darezeva::util::Task;

platform::ThreadPool& pool() {
  // Never destroyed, like the resolver's pools.
  static auto* p =
      new platform::ThreadPool(2, platform::ThreadFactory("bench"), std::chrono::minutes(1));
  return *p;
}

void reportSteps(benchmark::State& state, std::int64_t steps) {
  state.counters["ns_per_step"] =
      benchmark::Counter(static_cast<double>(steps) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StdFunctionChain(benchmark::State& state) {
  const auto steps = state.range(0);
  for (auto _ : state) {
    std::function<int()> chain = [] { return 0; };
    for (std::int64_t i = 0; i < steps; ++i) {
      chain = [previous = std::move(chain)] { return previous() + 1; };
    }
    benchmark::DoNotOptimize(chain());
  }
  reportSteps(state, steps);
}
BENCHMARK(BM_StdFunctionChain)->Arg(1000);

void BM_TaskMapChain(benchmark::State& state) {
  const auto steps = state.range(0);
  for (auto _ : state) {
    auto task = Task<int>::point(0);
    for (std::int64_t i = 0; i < steps; ++i) task = task.map([](int v) { return v + 1; });
    benchmark::DoNotOptimize(task.unsafeRun(pool()));
  }
  reportSteps(state, steps);
}
BENCHMARK(BM_TaskMapChain)->Arg(1000)->UseRealTime();

void BM_TaskMapChainRunOnly(benchmark::State& state) {
  const auto steps = state.range(0);
  auto task = Task<int>::point(0);
  for (std::int64_t i = 0; i < steps; ++i) task = task.map([](int v) { return v + 1; });
  for (auto _ : state) benchmark::DoNotOptimize(task.unsafeRun(pool()));
  reportSteps(state, steps);
}
BENCHMARK(BM_TaskMapChainRunOnly)->Arg(1000)->UseRealTime();

// The same chain started from a continuation on the pool, as the resolver's steps are:
// every step then runs on the pool thread that started it.
void BM_TaskMapChainStartedOnPool(benchmark::State& state) {
  const auto steps = state.range(0);
  auto chain = Task<int>::point(0);
  for (std::int64_t i = 0; i < steps; ++i) chain = chain.map([](int v) { return v + 1; });
  const auto task = Task<int>::point(0).flatMap([chain](int) { return chain; });
  for (auto _ : state) benchmark::DoNotOptimize(task.unsafeRun(pool()));
  reportSteps(state, steps);
}
BENCHMARK(BM_TaskMapChainStartedOnPool)->Arg(1000)->UseRealTime();

void BM_TaskFlatMapChain(benchmark::State& state) {
  const auto steps = state.range(0);
  for (auto _ : state) {
    auto task = Task<int>::point(0);
    for (std::int64_t i = 0; i < steps; ++i) {
      task = task.flatMap([](int v) { return Task<int>::point(v + 1); });
    }
    benchmark::DoNotOptimize(task.unsafeRun(pool()));
  }
  reportSteps(state, steps);
}
BENCHMARK(BM_TaskFlatMapChain)->Arg(1000)->UseRealTime();

void BM_StdFunctionGather(benchmark::State& state) {
  const auto width = state.range(0);
  for (auto _ : state) {
    std::vector<std::function<int()>> parts;
    parts.reserve(static_cast<std::size_t>(width));
    for (std::int64_t i = 0; i < width; ++i)
      parts.emplace_back([i] { return static_cast<int>(i); });
    std::vector<int> values;
    values.reserve(parts.size());
    for (const auto& part : parts) values.push_back(part());
    benchmark::DoNotOptimize(values.data());
  }
  reportSteps(state, width);
}
BENCHMARK(BM_StdFunctionGather)->Arg(10000);

void BM_TaskGatherPoints(benchmark::State& state) {
  const auto width = state.range(0);
  const auto& sync = PlatformTaskCompanion::TaskSyncInstance;
  for (auto _ : state) {
    std::vector<Task<int>> parts;
    parts.reserve(static_cast<std::size_t>(width));
    for (std::int64_t i = 0; i < width; ++i) parts.push_back(sync.point(static_cast<int>(i)));
    benchmark::DoNotOptimize(sync.gather(std::move(parts)).unsafeRun(pool()).data());
  }
  reportSteps(state, width);
}
BENCHMARK(BM_TaskGatherPoints)->Arg(10000)->UseRealTime();

}  // namespace
