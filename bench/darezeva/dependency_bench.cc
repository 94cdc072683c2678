// Dependencies and dependency sets: the canonical factory and the copy setters on the
// hit path (an equal dependency is alive), cached cleared copies, a dependency set grown
// one dependency at a time (the engine's pattern when it lists final dependencies) and
// the minimized set of a large set. Baselines in the same run: BM_Baseline_TextSetLookup
// (model_bench.cc) for one interning lookup, and a mutable std::unordered_set grown one
// element at a time for the set.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/dependency_set.h"

namespace {

using darezeva::core::Dependency;
using darezeva::core::DependencySet;
using darezeva::core::ExclusionSet;
using darezeva::core::MinimizedExclusions;
using darezeva::core::Module;
using darezeva::core::ModuleName;
using darezeva::core::Organization;
using darezeva::core::Publication;
using darezeva::core::VariantSelector;
using darezeva::version::VersionConstraint;

Dependency sample() {
  return Dependency::apply(Module::apply(Organization("org.example.group"), ModuleName("core")),
                           VersionConstraint::Lazy("1.2.3"));
}

void BM_DependencyApply_Hit(benchmark::State& state) {
  const Dependency held = sample();
  const Module module = held.module();
  const VersionConstraint constraint = held.versionConstraint();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Dependency::apply(module, constraint, VariantSelector::emptyConfiguration(),
                          MinimizedExclusions::empty(), Publication::empty(), false, true));
  }
}
BENCHMARK(BM_DependencyApply_Hit)->ThreadRange(1, 8);

// Re-building: each setter call finds the other, held, dependency.
void BM_DependencySetters_Hit(benchmark::State& state) {
  const Dependency a = sample();
  const Dependency b = a.withVersionConstraint(VersionConstraint::Lazy("2.0")).withOptional(true);
  const VersionConstraint va = a.versionConstraint();
  const VersionConstraint vb = b.versionConstraint();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.withVersionConstraint(vb).withOptional(true));
    benchmark::DoNotOptimize(b.withVersionConstraint(va).withOptional(false));
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DependencySetters_Hit);

// A setter that changes nothing still looks the dependency up once.
void BM_DependencySetter_Unchanged(benchmark::State& state) {
  const Dependency a = sample();
  for (auto _ : state) benchmark::DoNotOptimize(a.withOptional(false));
}
BENCHMARK(BM_DependencySetter_Unchanged);

void BM_DependencyClearVersion_Cached(benchmark::State& state) {
  const Dependency a = sample();
  (void)a.clearVersion();
  for (auto _ : state) benchmark::DoNotOptimize(a.clearVersion());
}
BENCHMARK(BM_DependencyClearVersion_Cached);

// n dependencies on distinct modules; every fourth module comes a second time with an
// exclusion (covered by the first).
std::vector<Dependency> dependencies(int n) {
  std::vector<Dependency> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; out.size() < static_cast<std::size_t>(n); ++i) {
    const Dependency d =
        Dependency::apply(Module::apply(Organization("org.example.group"),
                                        ModuleName("artifact-" + std::to_string(i))),
                          VersionConstraint::Lazy("1.0"));
    out.push_back(d);
    if (i % 4 == 0 && out.size() < static_cast<std::size_t>(n)) {
      out.push_back(d.withMinimizedExclusions(MinimizedExclusions::apply(
          ExclusionSet{{Organization("org.excluded"), ModuleName("x")}})));
    }
  }
  return out;
}

// Time per add, read from the "per_add" counter.
void reportPerAdd(benchmark::State& state, int n) {
  state.counters["per_add"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_DependencySetAddOneAtATime(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Dependency> all = dependencies(n);
  for (auto _ : state) {
    DependencySet set = DependencySet::empty();
    for (const Dependency& d : all) set = set.add(std::span(&d, 1));
    benchmark::DoNotOptimize(set);
  }
  reportPerAdd(state, n);
}
BENCHMARK(BM_DependencySetAddOneAtATime)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_Baseline_UnorderedSetInsertOneAtATime(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Dependency> all = dependencies(n);
  for (auto _ : state) {
    std::unordered_set<Dependency> set;
    for (const Dependency& d : all) set.insert(d);
    benchmark::DoNotOptimize(set);
  }
  reportPerAdd(state, n);
}
BENCHMARK(BM_Baseline_UnorderedSetInsertOneAtATime)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_DependencySetAddAllAtOnce(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Dependency> all = dependencies(n);
  for (auto _ : state) benchmark::DoNotOptimize(DependencySet::empty().add(all));
  reportPerAdd(state, n);
}
BENCHMARK(BM_DependencySetAddAllAtOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// minimizedSet is kept per value, so each iteration asks a fresh value.
void BM_DependencySetMinimizedSet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Dependency> all = dependencies(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<DependencySet>(DependencySet::empty().addNoCheck(all));
    state.ResumeTiming();
    benchmark::DoNotOptimize(set->minimizedSet().size());
    state.PauseTiming();
    set.reset();  // released outside the timed region
    state.ResumeTiming();
  }
  reportPerAdd(state, n);
}
BENCHMARK(BM_DependencySetMinimizedSet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
