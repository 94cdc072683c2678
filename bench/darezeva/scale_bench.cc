// The engine on large graphs with inherited dependency management: a generated Maven
// repository of 500, 2,000 and 8,000 modules (ten parents managing their siblings,
// inherited by a third of the modules; a spine so every module is reachable from the
// root; random later dependencies; tests/support/synthetic_maven.h) written as POMs to a
// temporary folder and resolved from it as a "file:" repository with the resolve request.
//
// Counters: "ours_ms" the mean of one resolve, "ours_cpu_ms" the processor time it took
// (all threads), "peak_rss_mb" the peak resident size of
// the process so far (the sizes run in ascending order, so each is the peak of its own
// size or a smaller one), "peak_heap_mb" the most heap in use during one more resolve
// after the timed ones, "dependencies" the distinct dependencies of the final state
// (a module under distinct inherited overrides counts once for each), "modules" the
// modules of the ordered result; and Maven's resolver library collecting the same graph
// offline over the same folder (maven_baseline/MavenCollectBaseline.java, compiled when
// the benchmark runs against the jars of the installed Maven): "maven_first_ms" its first
// collection (which fills an empty local repository), "maven_ms" its last one (in the
// same JVM), "maven_modules" the nodes of its graph, "maven_ratio" maven_ms over ours_ms.
// "maven" is 0, with the reason on standard error, when the baseline cannot run; the
// environment variable KELV_SCALE_BENCH_NO_BASELINE skips it. "steps", "expansions" (final
// dependencies computed) and "restarts" (runs of the driver's loop taken again because
// their pruning of overrides could not stand) are per resolve.
//
// BM_ScalePlainHandDown resolves the smallest size with every override entry handed
// down as written (Resolution::OverridesPruning::Never): the cost the pruning removes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/darezeva/maven_baseline_runner.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version_constraint.h"
#include "platform/thread_pool.h"
#include "tests/support/synthetic_maven.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using darezeva::core::Resolution;

#ifdef KELV_MAVEN_COLLECT_BASELINE_SOURCE
const fs::path kBaselineSource = KELV_MAVEN_COLLECT_BASELINE_SOURCE;
#else
const fs::path kBaselineSource;
#endif

platform::ThreadPool& pool() {
  static platform::ThreadPool* const p =
      new platform::ThreadPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                               platform::ThreadFactory("scale-bench"), std::chrono::minutes(1));
  return *p;
}

double peakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The most heap in use while it lives, sampled on a thread of its own.
class HeapPeak {
 public:
  HeapPeak() : sampler_([this] { run(); }) {}
  ~HeapPeak() {
    {
      const std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    sampler_.join();
  }
  double megabytes() const {
    return static_cast<double>(peak_.load(std::memory_order_relaxed)) / (1024.0 * 1024.0);
  }

 private:
  void run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
      const std::size_t used = mallinfo2().uordblks;
      if (used > peak_.load(std::memory_order_relaxed)) {
        peak_.store(used, std::memory_order_relaxed);
      }
      wake_.wait_for(guard, std::chrono::milliseconds(10));
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<std::size_t> peak_{0};
  std::thread sampler_;
};

darezeva::core::Dependency rootOf(const std::string& coordinates) {
  const std::size_t first = coordinates.find(':');
  const std::size_t second = coordinates.find(':', first + 1);
  return darezeva::core::Dependency::apply(
      darezeva::core::Module::apply(
          darezeva::core::Organization(coordinates.substr(0, first)),
          darezeva::core::ModuleName(coordinates.substr(first + 1, second - first - 1)), {}),
      darezeva::version::VersionConstraint::Lazy(coordinates.substr(second + 1)));
}

// A generated repository written to a temporary folder, for one size.
struct Repository {
  explicit Repository(int modules)
      : files(test_support::inheritedManagementRepository(modules, 42)) {
    test_support::writeMavenFiles(files, folder.path() / "repo");
  }
  fs::path root() const { return folder.path() / "repo"; }

  test_support::ScopedTempDir folder;
  test_support::MavenFiles files;
};

struct MavenRun {
  std::vector<double> runsMs;
  std::size_t modules = 0;
};

// The library's collection of `root` over `repository`, `runs` times in one JVM.
darezeva::util::Either<std::string, MavenRun> mavenCollect(const fs::path& repository,
                                                           const std::string& root, int runs) {
  const auto output =
      bench_support::runBaselineProgram({kBaselineSource, "MavenCollectBaseline", {"-Xss16m"}},
                                        repository, {root, std::to_string(runs)});
  if (!output) return std::unexpected(output.error());
  MavenRun out;
  std::istringstream lines(output->text);
  for (std::string key; lines >> key;) {
    if (key == "run_us" || key == "jvm_start_us") {
      double us = 0;
      lines >> us;
      if (key == "run_us") out.runsMs.push_back(us / 1000);
    } else if (key == "module") {
      std::string module, version;
      lines >> module >> version;
      ++out.modules;
    }
  }
  if (out.runsMs.empty()) return std::unexpected<std::string>("the baseline printed no run");
  return out;
}

void resolveScale(benchmark::State& state, Resolution::OverridesPruning mode, bool baseline) {
  const int modules = static_cast<int>(state.range(0));
  const Repository repository(modules);
  test_support::ScopedTempDir cache;
  const auto saved = Resolution::overridesPruning();
  Resolution::setOverridesPruning(mode);
  const darezeva::Resolve request =
      darezeva::Resolve::apply(darezeva::cache::FileCache::apply(cache.path()))
          .withDependencies({rootOf(repository.files.roots.front())})
          .withRepositories(
              {darezeva::maven::MavenRepository::apply("file://" + repository.root().string())});
  const std::size_t steps0 = Resolution::stepComputations();
  const std::size_t expansions0 = Resolution::finalDependenciesComputations();
  const std::size_t restarts0 = Resolution::pruningRestarts();
  double totalMs = 0;
  double cpuMs = 0;
  std::size_t dependencies = 0;
  std::size_t ordered = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench_support::processCpuMilliseconds();
    const auto result = darezeva::ResolveTaskOps::either(request, pool());
    totalMs += bench_support::millisecondsSince(start);
    cpuMs += bench_support::processCpuMilliseconds() - cpuStart;
    if (!result) {
      std::cerr << "scale_bench: " << result.error()->toString().substr(0, 2000) << "\n";
      state.SkipWithError("the resolution failed");
      break;
    }
    dependencies = result->dependencies().size();
    ordered = result->orderedDependencies0(false, true).size();
  }
  const std::size_t steps = Resolution::stepComputations() - steps0;
  const std::size_t expansions = Resolution::finalDependenciesComputations() - expansions0;
  const std::size_t restarts = Resolution::pruningRestarts() - restarts0;
  const double rssMb = peakRssMegabytes();
  // The heap is sampled over one more resolve, outside the timed ones: each sample walks
  // every arena under its lock, which slows the resolve it watches.
  double heapMb = 0;
  {
    const HeapPeak heap;
    static_cast<void>(darezeva::ResolveTaskOps::either(request, pool()));
    heapMb = heap.megabytes();
  }
  Resolution::setOverridesPruning(saved);
  const double runs =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["steps"] = static_cast<double>(steps) / runs;
  state.counters["expansions"] =
      static_cast<double>(expansions) / runs;
  state.counters["restarts"] =
      static_cast<double>(restarts) / runs;
  const double oursMs =
      totalMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["ours_ms"] = oursMs;
  state.counters["ours_cpu_ms"] = cpuMs / runs;
  state.counters["peak_rss_mb"] = rssMb;
  state.counters["peak_heap_mb"] = heapMb;
  state.counters["dependencies"] = static_cast<double>(dependencies);
  state.counters["modules"] = static_cast<double>(ordered);
  if (!baseline || std::getenv("KELV_SCALE_BENCH_NO_BASELINE") != nullptr) return;
  const auto maven = mavenCollect(repository.root(), repository.files.roots.front(), 2);
  state.counters["maven"] = maven ? 1 : 0;
  if (!maven) {
    std::cerr << "scale_bench: baseline unavailable: " << maven.error() << "\n";
    return;
  }
  state.counters["maven_first_ms"] = maven->runsMs.front();
  state.counters["maven_ms"] = maven->runsMs.back();
  state.counters["maven_modules"] = static_cast<double>(maven->modules);
  state.counters["maven_ratio"] = maven->runsMs.back() / oursMs;
}

void BM_ScaleInheritedManagement(benchmark::State& state) {
  resolveScale(state, Resolution::OverridesPruning::Automatic, true);
}
BENCHMARK(BM_ScaleInheritedManagement)
    ->Unit(benchmark::kMillisecond)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(2);
BENCHMARK(BM_ScaleInheritedManagement)->Unit(benchmark::kMillisecond)->Arg(8000)->Iterations(1);

void BM_ScalePlainHandDown(benchmark::State& state) {
  resolveScale(state, Resolution::OverridesPruning::Never, false);
}
BENCHMARK(BM_ScalePlainHandDown)->Unit(benchmark::kMillisecond)->Arg(150)->Iterations(1);

}  // namespace
