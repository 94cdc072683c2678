// The warm resolve of every root of Debian's /usr/share/maven-repo: each POM whose
// packaging is not "pom", resolved alone with the resolve request over the repository as a
// "file:" repository (files used in place, so every run is warm).
//
// One benchmark iteration resolves the whole corpus once; the first iteration warms, and
// each root's time is the median of the later ones. Figures: "roots" the corpus size,
// "ours_median_ms" the median over the roots, "ours_cpu_median_ms" the same of the
// processor time (every thread), "ours_p90_ms" and "ours_max_ms" (the five slowest roots
// are named on standard error),
// "ours_failed" the roots whose resolution gave an error, "allocs_median" the median
// allocations of one resolve (every thread counted). Against Maven's own resolver
// library resolving the same roots offline in one JVM (maven_baseline/MavenBaseline.java,
// corpus mode): kMavenRuns passes over the whole corpus, the first kMavenWarmRuns only
// warming the JVM and filling its local repository; "maven_median_ms" the median over the
// roots of each root's median over the later passes, "maven_cpu_median_ms" the same of
// the processor time of its resolving thread, "maven_failed" the roots it failed
// on, "maven_ratio" its median over ours. "maven" is 0, with "baseline unavailable" on
// standard error, when the library cannot be run.
// Skipped (with a message) when the repository is absent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/darezeva/maven_baseline_runner.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "darezeva/version/version_constraint.h"
#include "platform/thread_pool.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bench_support::kRepo;
using bench_support::millisecondsSince;

constexpr int kMavenRuns = 15;
constexpr int kMavenWarmRuns = 5;

platform::ThreadPool& pool() {
  static platform::ThreadPool* const p =
      new platform::ThreadPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                               platform::ThreadFactory("corpus-bench"), std::chrono::minutes(1));
  return *p;
}

struct Root {
  std::string organization;
  std::string name;
  std::string version;
  std::string coordinates() const { return organization + ":" + name + ":" + version; }
};

// Every POM of the repository laid out as org/path/name/version/name-version.pom whose
// text does not declare the "pom" packaging, in path order.
std::vector<Root> corpus() {
  std::set<fs::path> poms;
  std::error_code error;
  for (fs::recursive_directory_iterator it(kRepo, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".pom" && it->is_regular_file()) poms.insert(it->path());
  }
  std::vector<Root> roots;
  for (const fs::path& pom : poms) {
    const fs::path relative = pom.lexically_relative(kRepo);
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    if (parts.size() < 4) continue;
    const std::string& version = parts[parts.size() - 2];
    const std::string& name = parts[parts.size() - 3];
    if (parts.back() != name + "-" + version + ".pom") continue;
    std::ifstream in(pom);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("<packaging>pom</packaging>") != std::string::npos) continue;
    std::string organization;
    for (std::size_t i = 0; i + 3 < parts.size(); ++i) {
      if (i > 0) organization += '.';
      organization += parts[i];
    }
    roots.push_back(Root{organization, name, version});
  }
  return roots;
}

bool resolvesWithoutError(const Root& root, const std::string& repository, const fs::path& cache) {
  const darezeva::Resolve request =
      darezeva::Resolve::apply(darezeva::cache::FileCache::apply(cache))
          .withDependencies({darezeva::core::Dependency::apply(
              darezeva::core::Module::apply(darezeva::core::Organization(root.organization),
                                            darezeva::core::ModuleName(root.name), {}),
              darezeva::version::VersionConstraint::Lazy(root.version))})
          .withRepositories({darezeva::maven::MavenRepository::apply(repository)});
  return darezeva::ResolveTaskOps::either(request, pool()).has_value();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

// Maven's per-root medians over its warm passes and the roots it failed on.
struct MavenCorpus {
  std::vector<double> medianMs;
  std::vector<double> cpuMedianMs;
  std::size_t failed = 0;
};

darezeva::util::Either<std::string, MavenCorpus> mavenCorpus(const std::vector<Root>& roots) {
  test_support::ScopedTempDir work;
  const fs::path list = work.path() / "roots";
  {
    std::ofstream out(list);
    for (const Root& root : roots) out << root.coordinates() << "\n";
  }
  const auto output = bench_support::runBaseline({"@" + list.string(), std::to_string(kMavenRuns)});
  if (!output) return std::unexpected(output.error());
  std::vector<std::vector<double>> times(roots.size());
  std::vector<std::vector<double>> cpuTimes(roots.size());
  std::set<std::size_t> failed;
  std::istringstream lines(output->text);
  for (std::string key; lines >> key;) {
    int run = 0;
    std::size_t index = 0;
    if (key == "root_us" || key == "root_cpu_us") {
      double us = 0;
      lines >> run >> index >> us;
      if (index >= roots.size() || run < kMavenWarmRuns) continue;
      (key == "root_us" ? times : cpuTimes)[index].push_back(us / 1000);
    } else if (key == "root_failed") {
      lines >> run >> index;
      failed.insert(index);
    }
  }
  MavenCorpus out;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (times[i].empty()) return std::unexpected<std::string>("a root has no warm time");
    out.medianMs.push_back(median(times[i]));
    out.cpuMedianMs.push_back(median(cpuTimes[i]));
  }
  out.failed = failed.size();
  return out;
}

void BM_WarmResolveOfEveryRootOfTheDebianRepository(benchmark::State& state) {
  if (!fs::exists(kRepo / "org/apache/maven/maven-core")) {
    state.SkipWithError("no Maven repository in /usr/share/maven-repo");
    return;
  }
  static const std::vector<Root> roots = corpus();
  test_support::ScopedTempDir cache;
  const std::string repository = "file://" + kRepo.string();
  std::vector<std::vector<double>> times(roots.size());
  std::vector<std::vector<double>> cpuTimes(roots.size());
  std::vector<std::vector<double>> allocations(roots.size());
  std::set<std::size_t> failed;
  bool warming = true;
  for (auto _ : state) {
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const long before = test_support::allocationCount();
      const double cpuBefore = bench_support::processCpuMilliseconds();
      const auto start = std::chrono::steady_clock::now();
      const bool resolved = resolvesWithoutError(roots[i], repository, cache.path());
      const double ms = millisecondsSince(start);
      const double cpuMs = bench_support::processCpuMilliseconds() - cpuBefore;
      const long allocated = test_support::allocationCount() - before;
      if (!resolved) failed.insert(i);
      if (warming) continue;
      times[i].push_back(ms);
      cpuTimes[i].push_back(cpuMs);
      allocations[i].push_back(static_cast<double>(allocated));
    }
    warming = false;
  }
  std::vector<double> perRoot;
  std::vector<double> cpuPerRoot;
  std::vector<double> allocationsPerRoot;
  std::vector<std::pair<double, std::size_t>> slowest;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (times[i].empty()) continue;
    perRoot.push_back(median(times[i]));
    cpuPerRoot.push_back(median(cpuTimes[i]));
    allocationsPerRoot.push_back(median(allocations[i]));
    slowest.emplace_back(perRoot.back(), i);
  }
  std::sort(slowest.rbegin(), slowest.rend());
  static bool listed = false;
  if (!std::exchange(listed, true)) {
    for (std::size_t k = 0; k < std::min<std::size_t>(5, slowest.size()); ++k) {
      std::cerr << "resolve_corpus_bench: slow root " << roots[slowest[k].second].coordinates()
                << " " << slowest[k].first << " ms\n";
    }
  }
  const double oursMs = median(perRoot);
  state.counters["roots"] = static_cast<double>(roots.size());
  state.counters["ours_median_ms"] = oursMs;
  state.counters["ours_cpu_median_ms"] = median(cpuPerRoot);
  state.counters["ours_p90_ms"] = quantile(perRoot, 0.9);
  state.counters["ours_max_ms"] = quantile(perRoot, 1.0);
  state.counters["ours_failed"] = static_cast<double>(failed.size());
  state.counters["allocs_median"] = median(allocationsPerRoot);
  static const auto maven = mavenCorpus(roots);
  state.counters["maven"] = maven ? 1 : 0;
  if (!maven) {
    static bool reported = false;
    if (!std::exchange(reported, true)) {
      std::cerr << "resolve_corpus_bench: baseline unavailable: " << maven.error() << "\n";
    }
    return;
  }
  const double mavenMs = median(maven->medianMs);
  state.counters["maven_median_ms"] = mavenMs;
  state.counters["maven_cpu_median_ms"] = median(maven->cpuMedianMs);
  state.counters["maven_failed"] = static_cast<double>(maven->failed);
  state.counters["maven_ratio"] = oursMs > 0 ? mavenMs / oursMs : 0;
}
// One warming pass and five measured ones.
BENCHMARK(BM_WarmResolveOfEveryRootOfTheDebianRepository)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// What a resolve costs whatever it resolves: one root whose POM has no parent and no
// dependency (aopalliance 1.0), resolved again and again. Figures: "ours_ms" and
// "ours_cpu_ms" per resolve (the processor time of every thread), "allocs" per resolve.
// Registered after the corpus: thousands of resolves in the process before it made the
// corpus median slower by about a fifth.
void BM_WarmResolveOfOnePomWithoutDependencies(benchmark::State& state) {
  const Root root{"aopalliance", "aopalliance", "1.0"};
  if (!fs::exists(kRepo / "aopalliance/aopalliance/1.0/aopalliance-1.0.pom")) {
    state.SkipWithError("no aopalliance 1.0 in /usr/share/maven-repo");
    return;
  }
  test_support::ScopedTempDir cache;
  const std::string repository = "file://" + kRepo.string();
  if (!resolvesWithoutError(root, repository, cache.path())) {
    state.SkipWithError("aopalliance 1.0 does not resolve");
    return;
  }
  double totalMs = 0;
  double cpuMs = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = test_support::allocationCount();
    const double cpuBefore = bench_support::processCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(resolvesWithoutError(root, repository, cache.path()));
    totalMs += millisecondsSince(start);
    cpuMs += bench_support::processCpuMilliseconds() - cpuBefore;
    allocations += test_support::allocationCount() - before;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = totalMs / n;
  state.counters["ours_cpu_ms"] = cpuMs / n;
  state.counters["allocs"] = static_cast<double>(allocations) / n;
}
BENCHMARK(BM_WarmResolveOfOnePomWithoutDependencies)->Unit(benchmark::kMicrosecond);

}  // namespace
