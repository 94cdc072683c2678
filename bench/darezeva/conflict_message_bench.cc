// The conflicting-dependencies message on a layered diamond: a root depends on every
// module of the first layer, each module of a layer on every module of the next, and the
// modules of the last layer ask for two versions of one library. The drawing prints a
// module once per path that reaches it, so the text grows with width^layers while the
// graph has width * layers modules. Figures: time per message, the message's size
// (bytes, lines) and the graph's size. Baseline in the same run: the reverse module
// trees alone (the walk every message starts with).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/resolution_process.h"
#include "darezeva/error/resolution_error.h"
#include "darezeva/graph/reverse_module_tree.h"
#include "darezeva/util/print.h"
#include "platform/thread_pool.h"
#include "tests/support/in_memory_repository.h"
#include "tests/support/projects.h"

namespace {

using darezeva::core::Configuration;
using darezeva::core::Dependency;
using darezeva::core::Module;
using darezeva::core::Project;
using darezeva::core::Resolution;
using darezeva::core::ResolutionProcess;
using darezeva::core::Variant;
using darezeva::error::ResolutionError;
using darezeva::version::VersionConstraint;

Dependency dependencyOn(const std::string& org, const std::string& name, const std::string& v) {
  return Dependency::apply(test_support::module(org, name), VersionConstraint::Lazy(v));
}

Project projectOf(const std::string& org, const std::string& name, const std::string& version,
                  const std::vector<Dependency>& dependencies) {
  Project::DependencyEntries entries;
  for (const Dependency& d : dependencies) {
    entries.emplace_back(Variant::Configuration(Configuration("compile")), d);
  }
  return test_support::emptyProject(test_support::module(org, name), version)
      .withConfigurations({{Configuration("default"), {Configuration("runtime")}},
                           {Configuration("runtime"), {Configuration("compile")}},
                           {Configuration("compile"), {}}})
      .withDependencies0(std::move(entries));
}

std::string nodeName(int layer, int index) {
  std::string name = "n";
  name += std::to_string(layer);
  name += '_';
  name += std::to_string(index);
  return name;
}

// The resolved diamond of `width` modules per layer over `layers` layers, with grp:lib in
// its conflict set.
Resolution diamond(int width, int layers) {
  test_support::InMemoryRepository::Builder builder("diamond");
  std::vector<Dependency> first;
  for (int j = 0; j < width; ++j) first.push_back(dependencyOn("layer", nodeName(1, j), "1"));
  builder.project(projectOf("app", "top", "1", first));
  for (int i = 1; i <= layers; ++i) {
    for (int j = 0; j < width; ++j) {
      std::vector<Dependency> next;
      if (i == layers) {
        next.push_back(dependencyOn("grp", "lib", j % 2 == 0 ? "1.0" : "2.0"));
      } else {
        for (int k = 0; k < width; ++k)
          next.push_back(dependencyOn("layer", nodeName(i + 1, k), "1"));
      }
      builder.project(projectOf("layer", nodeName(i, j), "1", next));
    }
  }
  builder.project(projectOf("grp", "lib", "1.0", {})).project(projectOf("grp", "lib", "2.0", {}));
  const darezeva::core::Repository::Fetch fetch = [](const darezeva::util::Artifact& artifact) {
    return darezeva::util::EitherT<std::string, std::string>::FromEither::apply(
        darezeva::util::Either<std::string, std::string>(std::unexpect, artifact.url()));
  };
  static platform::ThreadPool pool(2, platform::ThreadFactory("bench-resolve"),
                                   std::chrono::minutes(1));
  const Resolution resolved = ResolutionProcess::apply(Resolution::apply().withRootDependencies(
                                                           {dependencyOn("app", "top", "1")}))
                                  .run0(ResolutionProcess::fetch0({builder.build()}, fetch, {}), -1)
                                  .unsafeRun(pool);
  return resolved.withConflicts({dependencyOn("grp", "lib", "1.0")});
}

void graphCounters(benchmark::State& state, int width, int layers) {
  state.counters["modules"] = width * layers + 2;
  state.counters["paths"] = static_cast<double>([&] {
    double p = 1;
    for (int i = 0; i < layers; ++i) p *= width;
    return p;
  }());
}

void BM_ConflictingDependenciesMessage(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int layers = static_cast<int>(state.range(1));
  const Resolution r = diamond(width, layers);
  std::string text;
  for (auto _ : state) {
    text = ResolutionError::conflictingDependenciesErrorMessage(
        r, ResolutionError::defaultRenderModuleVersion, darezeva::util::Print::Colors::plain());
    benchmark::DoNotOptimize(text);
  }
  graphCounters(state, width, layers);
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}

void BM_Baseline_ReverseModuleTrees(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int layers = static_cast<int>(state.range(1));
  const Resolution r = diamond(width, layers);
  const std::vector<Module> roots = {test_support::module("grp", "lib")};
  for (auto _ : state) {
    benchmark::DoNotOptimize(darezeva::graph::ReverseModuleTree::apply(r, roots, false));
  }
  graphCounters(state, width, layers);
}

void diamondSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "layers"});
  for (const auto& [w, l] :
       {std::pair{2, 2}, {2, 4}, {2, 8}, {2, 12}, {3, 4}, {3, 7}, {4, 5}, {8, 3}}) {
    b->Args({w, l});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ConflictingDependenciesMessage)->Apply(diamondSizes);
BENCHMARK(BM_Baseline_ReverseModuleTrees)->Apply(diamondSizes);

}  // namespace
