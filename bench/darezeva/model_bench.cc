// Interned values: construction through the factories on a hit (an equal value is
// alive) and on a miss (each value is made and dropped), equality and hashing. The
// baselines in the same run are a lookup of the equivalent "org:name" text in an
// unordered set (for a hit) and a make_shared of the two texts (for a miss).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/publication.h"
#include "tests/support/counted_allocation.h"

namespace {

// Reports the allocations made since `before`, per iteration: every allocation of this
// program is counted (tests/support/counted_allocation.cc), which gives "allocs/op".
void reportAllocations(benchmark::State& state, long before) {
  // The library divides the difference by the iterations: 2048 allocations over 1024 iterations
  // are reported as 2. `before` has to be read after the set-up and right before the loop, or the
  // set-up's allocations are counted too.
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(test_support::allocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}

using darezeva::core::Classifier;
using darezeva::core::Extension;
using darezeva::core::Module;
using darezeva::core::ModuleName;
using darezeva::core::Organization;
using darezeva::core::Publication;
using darezeva::core::Type;

// The size of the baseline's set and the number of names the miss benchmarks cycle through.
constexpr int kNames = 1024;

// Made before the timed loops, so that building the texts is not part of what they measure.
std::vector<ModuleName> names() {
  std::vector<ModuleName> out;
  for (int i = 0; i < kNames; ++i) out.emplace_back("artifact-name-" + std::to_string(i));
  return out;
}

void BM_Baseline_TextSetLookup(benchmark::State& state) {
  std::unordered_set<std::string> set;
  for (int i = 0; i < kNames; ++i)
    set.insert("org.example.group:artifact-name-" + std::to_string(i));
  // Number 17 lies within 0 to 1023, so every lookup finds its entry. The key is built once,
  // outside the loop.
  const std::string key = "org.example.group:artifact-name-17";
  for (auto _ : state) benchmark::DoNotOptimize(set.find(key));
}
BENCHMARK(BM_Baseline_TextSetLookup);

void BM_Baseline_MakeSharedTexts(benchmark::State& state) {
  const auto ns = names();
  const Organization org("org.example.group");
  int i = 0;
  for (auto _ : state) {
    // Copies both texts into one shared pair, which is dropped at the end of the iteration, as the
    // value is in the miss benchmarks.
    auto p = std::make_shared<std::pair<std::string, std::string>>(org.value(),
                                                                   ns[i++ % kNames].value());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Baseline_MakeSharedTexts);

void BM_ModuleApply_Hit(benchmark::State& state) {
  const Organization org("org.example.group");
  const ModuleName name("artifact-name-17");
  // Keeps an equal module alive for the whole loop; without it every call could have to make the
  // module anew, which is what BM_ModuleApply_Miss measures.
  const Module held = Module::apply(org, name);
  const long before = test_support::allocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(Module::apply(org, name));
  // The allocation count belongs to the whole program, so with several threads a difference would
  // include what the others allocated. It is reported for the run with one thread.
  if (state.thread_index() == 0 && state.threads() == 1) reportAllocations(state, before);
}
// Runs with 1, 2, 4 and 8 threads, all asking for the same module, so the difference to
// BM_ModuleApply_HitOwnKey shows what sharing one key costs.
BENCHMARK(BM_ModuleApply_Hit)->ThreadRange(1, 8);

// Each thread interns its own module: segments and counts are not shared.
void BM_ModuleApply_HitOwnKey(benchmark::State& state) {
  const Organization org("org.example.group");
  // Thread 3 asks for "artifact-name-3", and its own `held` keeps that module alive.
  const ModuleName name("artifact-name-" + std::to_string(state.thread_index()));
  const Module held = Module::apply(org, name);
  for (auto _ : state) benchmark::DoNotOptimize(Module::apply(org, name));
}
BENCHMARK(BM_ModuleApply_HitOwnKey)->ThreadRange(1, 8);

void BM_ModuleApply_Miss(benchmark::State& state) {
  const auto ns = names();
  const Organization org("org.example.group");
  int i = 0;
  const long before = test_support::allocationCount();
  // The module is a temporary that ends with its iteration, so no earlier result is still held
  // when a name comes round again: iteration 1024 uses index 0 once more. The organization and the
  // names stay alive throughout, which leaves the module itself as the thing to be made.
  for (auto _ : state) benchmark::DoNotOptimize(Module::apply(org, ns[i++ % kNames]));
  reportAllocations(state, before);
}
BENCHMARK(BM_ModuleApply_Miss);

void BM_PublicationApply_Hit(benchmark::State& state) {
  // Held for the same reason as the module in BM_ModuleApply_Hit.
  const Publication held =
      Publication::apply("artifact-name-17", Type::jar(), Extension::jar(), Classifier::sources());
  const long before = test_support::allocationCount();
  for (auto _ : state) {
    // Type, extension and classifier are asked for in every iteration, so their cost is part of
    // the time, unlike in BM_ModuleApply_Hit, where the arguments are made beforehand.
    benchmark::DoNotOptimize(Publication::apply("artifact-name-17", Type::jar(), Extension::jar(),
                                                Classifier::sources()));
  }
  if (state.thread_index() == 0 && state.threads() == 1) reportAllocations(state, before);
}
BENCHMARK(BM_PublicationApply_Hit)->ThreadRange(1, 8);

void BM_PublicationApply_Miss(benchmark::State& state) {
  const auto ns = names();
  int i = 0;
  const long before = test_support::allocationCount();
  for (auto _ : state) {
    // Nothing holds the result beyond its iteration, and the name changes from one call to the
    // next. The name is passed as text, taken from the ModuleName made beforehand.
    benchmark::DoNotOptimize(Publication::apply(ns[i++ % kNames].value(), Type::jar(),
                                                Extension::jar(), Classifier::sources()));
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_PublicationApply_Miss);

void BM_ModuleCopyHandle(benchmark::State& state) {
  const Module m = Module::apply(Organization("org.example.group"), ModuleName("a"));
  for (auto _ : state) {
    // The time covers making the copy and destroying it at the end of the iteration; `m` outlives
    // every copy.
    Module copy = m;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ModuleCopyHandle);

void BM_ModuleEquality_SameInstance(benchmark::State& state) {
  const Module a = Module::apply(Organization("org.example.group"), ModuleName("a"));
  // Made by a second call while `a` is alive, so the factory can answer with the instance it
  // already has; the comparison is then the one between two handles to equal values.
  const Module b = Module::apply(Organization("org.example.group"), ModuleName("a"));
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ModuleEquality_SameInstance);

void BM_ModuleEquality_Different(benchmark::State& state) {
  const Module a = Module::apply(Organization("org.example.group"), ModuleName("a"));
  // Differs from `a` in the name alone; the organization is equal.
  const Module b = Module::apply(Organization("org.example.group"), ModuleName("b"));
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_ModuleEquality_Different);

void BM_ModuleHashCode(benchmark::State& state) {
  const Module m = Module::apply(Organization("org.example.group"), ModuleName("a"));
  // The same module is hashed over and over, so a hash kept inside the value would be read here,
  // not computed. BM_Baseline_TextHash hashes the text of the same module.
  for (auto _ : state) benchmark::DoNotOptimize(m.hashCode());
}
BENCHMARK(BM_ModuleHashCode);

void BM_Baseline_TextHash(benchmark::State& state) {
  const std::string text = "org.example.group:a";
  // The text is built once, outside the loop; DoNotOptimize keeps the compiler from dropping the
  // unused hash.
  for (auto _ : state) benchmark::DoNotOptimize(std::hash<std::string>{}(text));
}
BENCHMARK(BM_Baseline_TextHash);

void BM_PublicationEquality_Different(benchmark::State& state) {
  const Publication a = Publication::apply("a", Type::jar(), Extension::jar(), Classifier());
  // Equal to `a` in name, type and extension, so the classifier alone decides the answer.
  const Publication b = Publication::apply("a", Type::jar(), Extension::jar(), Classifier::tests());
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_PublicationEquality_Different);

}  // namespace
