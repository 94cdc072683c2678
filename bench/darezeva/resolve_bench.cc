// Resolving org.apache.maven:maven-core:3.8.7 with the resolve request.
//
// Warm: over Debian's /usr/share/maven-repo as a "file:" repository (files used in place,
// so every run is warm; "modules" resolved, "resolved" 1 without error, "ours_ms" the mean
// of one resolve, "ours_cpu_ms" the processor time of one, every thread counted,
// "allocs" the allocations of one), against Maven's own resolver library resolving the same root
// offline over the same repository (maven_baseline/MavenBaseline.java, compiled when the benchmark
// runs against the jars of the installed Maven): "maven_first_ms" its first run (which fills
// an empty local repository), "maven_warm_ms" the median of the later ones (each in a new
// session), "maven_warm_cpu_ms" the median processor time of those (of the resolving
// thread), "maven_jvm_start_ms" the JVM's launch until main, "maven_ratio" the warm
// median over ours. "maven" is 0, with "baseline unavailable" on standard error, when the
// jars, javac or java are missing or the program fails. The module versions of both are
// printed side by side on standard error: the conflict rules differ, so they are
// reported, never compared.
//
// Cold: the same graph over a loopback HTTP server that answers every request after an
// injected 20 ms, into a fresh cache each run ("requests" the server answered,
// "connections" those it accepted), once with a server that closes every connection after
// its answer and once with one that keeps connections open for the next request. The
// latency-bound critical path is the number of fetch waves of the run ("waves", the
// batches the engine asked for) times 20 ms ("critical_path_ms"); "cold_ms" the mean of a
// run and "cold_ratio" its quotient by the critical path; "in_flight_max" the most
// requests the server held at once, "chain" the longest chain of requests each begun only
// once the one before it was answered (the round trips waited for one after another; with
// six downloads at a time this graph needs 13), "turnaround_ms" what a run took beyond the
// server's latency per round trip of that chain (cold_ms - chain x 20 ms, over chain: the
// client's own time from an answer to the request that depends on it, and the server's
// besides its injected wait). With RESOLVE_BENCH_TIMELINE set, each run prints on
// standard error when every wave, transfer and request began and ended.
// Skipped (with a message) when /usr/share/maven-repo has no maven-core 3.8.7.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/darezeva/maven_baseline_runner.h"
#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/core/resolution_process.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version_constraint.h"
#include "platform/command_runner.h"
#include "platform/thread_pool.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bench_support::kRepo;
using bench_support::millisecondsSince;

constexpr std::chrono::milliseconds kLatency{20};

platform::ThreadPool& pool() {
  static platform::ThreadPool* const p =
      new platform::ThreadPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                               platform::ThreadFactory("resolve-bench"), std::chrono::minutes(1));
  return *p;
}

darezeva::core::Dependency mavenCore() {
  return darezeva::core::Dependency::apply(
      darezeva::core::Module::apply(darezeva::core::Organization("org.apache.maven"),
                                    darezeva::core::ModuleName("maven-core"), {}),
      darezeva::version::VersionConstraint::Lazy("3.8.7"));
}

bool haveRepository() { return fs::exists(kRepo / "org/apache/maven/maven-core/3.8.7"); }

// When each request of a cold run was begun and answered at the server, in milliseconds
// since the run's start: printed (with RESOLVE_BENCH_TIMELINE set) to show the rounds, the
// gaps between waves and how many requests the server held at once.
class Timeline {
 public:
  void restart() {
    const std::lock_guard hold(lock_);
    start_ = std::chrono::steady_clock::now();
    entries_.clear();
  }
  double now() const {
    const std::lock_guard hold(lock_);
    return millisecondsSince(start_);
  }
  void add(double begun, double answered, std::string target) {
    const std::lock_guard hold(lock_);
    entries_.push_back({begun, answered, std::move(target)});
  }
  // The most requests the server held at one time.
  int maxInFlight() const {
    const std::lock_guard hold(lock_);
    std::vector<std::pair<double, int>> events;
    for (const Entry& e : entries_) {
      if (!e.target.starts_with("/")) continue;  // a wave or a transfer's mark
      events.emplace_back(e.begun, 1);
      events.emplace_back(e.answered, -1);
    }
    std::sort(events.begin(), events.end());
    int now = 0, most = 0;
    for (const auto& [at, change] : events) most = std::max(most, now += change);
    return most;
  }
  // The most requests of the run that followed one another, each begun only after the one
  // before it was answered: the round trips the run waited for one after another.
  int longestChain() const {
    const std::lock_guard hold(lock_);
    std::vector<std::pair<double, double>> spans;  // answered, begun
    for (const Entry& e : entries_) {
      if (e.target.starts_with("/")) spans.emplace_back(e.answered, e.begun);
    }
    std::sort(spans.begin(), spans.end());
    int chain = 0;
    double free = -1;
    for (const auto& [answered, begun] : spans) {
      if (begun < free) continue;
      ++chain;
      free = answered;
    }
    return chain;
  }
  void print(std::ostream& out) const {
    const std::lock_guard hold(lock_);
    std::vector<Entry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return a.begun < b.begun; });
    for (const Entry& e : sorted) {
      out << std::fixed << std::setprecision(1) << std::setw(7) << e.begun << std::setw(7)
          << e.answered << "  " << e.target << "\n";
    }
    out << "--\n";
  }

 private:
  struct Entry {
    double begun;
    double answered;
    std::string target;
  };
  mutable std::mutex lock_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<Entry> entries_;
};

// Notes in a timeline when each transfer began and ended on its pool thread (URLs without
// the server's part), next to when the server began and answered its request.
class TimelineLogger final : public darezeva::cache::CacheLogger {
 public:
  TimelineLogger(std::shared_ptr<Timeline> timeline, std::string server)
      : timeline_(std::move(timeline)), server_(std::move(server)) {}
  void downloadingArtifact(std::string_view url, const darezeva::util::Artifact&) override {
    mark("  > ", url);
  }
  void downloadedArtifact(std::string_view url, bool) override { mark("  < ", url); }

 private:
  void mark(const char* what, std::string_view url) {
    if (url.starts_with(server_)) url.remove_prefix(server_.size() - 1);
    const double now = timeline_->now();
    timeline_->add(now, now, what + std::string(url));
  }
  std::shared_ptr<Timeline> timeline_;
  std::string server_;
};

// Resolves maven-core over `root` into `cache`, counting in `waves` (when given) the
// non-empty batches of modules the engine fetches, and noting in `timeline` (when given)
// when each batch was asked for and when it was all there, and when each transfer began
// and ended.
darezeva::util::Either<darezeva::error::ResolutionError::Ptr, darezeva::core::Resolution> resolve(
    const std::string& root, const fs::path& cache,
    const std::shared_ptr<std::atomic<int>>& waves = nullptr,
    const std::shared_ptr<Timeline>& timeline = nullptr) {
  darezeva::cache::FileCache files = darezeva::cache::FileCache::apply(cache);
  if (timeline && std::getenv("RESOLVE_BENCH_TIMELINE") != nullptr) {
    files = files.withLogger(std::make_shared<TimelineLogger>(timeline, root));
  }
  darezeva::Resolve request =
      darezeva::Resolve::apply(files)
          .withDependencies({mavenCore()})
          .withRepositories({darezeva::maven::MavenRepository::apply(root)});
  if (waves) {
    request = request.withTransformFetcherOpt(darezeva::Resolve::TransformFetcher(
        [waves, timeline](const darezeva::Resolve::Fetch& fetch) -> darezeva::Resolve::Fetch {
          return
              [waves, timeline, fetch](const std::vector<darezeva::core::ModuleVersion>& modules) {
                if (!modules.empty()) ++*waves;
                if (!timeline || modules.empty()) return fetch(modules);
                const double asked = timeline->now();
                const std::string what = "== wave of " + std::to_string(modules.size());
                return fetch(modules).map([timeline, asked, what](const auto& fetched) {
                  timeline->add(asked, timeline->now(), what);
                  return fetched;
                });
              };
        }));
  }
  return darezeva::ResolveTaskOps::either(request, pool());
}

// The resident set of this process in kilobytes (VmRSS of /proc/self/status), 0 when unreadable.
long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// "org:name" -> version of every module of the resolution.
std::map<std::string, std::string> versionsOf(const darezeva::core::Resolution& r) {
  std::map<std::string, std::string> out;
  for (const darezeva::core::Dependency& d : r.orderedDependencies0(false, true)) {
    out[d.module().repr()] = d.versionConstraint().asString();
  }
  return out;
}

constexpr int kMavenRuns = 11;

// What Maven's resolver library gave: the module versions of its last run, the time of
// each run and of the JVM's start, in milliseconds.
struct MavenBaseline {
  std::map<std::string, std::string> versions;
  std::vector<double> runsMs;
  std::vector<double> runsCpuMs;
  double jvmStartMs = 0;
  double processMs = 0;
};

// Maven's own resolution of maven-core 3.8.7 on the repository, or why it cannot run here.
darezeva::util::Either<std::string, MavenBaseline> mavenBaseline() {
  const auto output =
      bench_support::runBaseline({"org.apache.maven:maven-core:3.8.7", std::to_string(kMavenRuns)});
  if (!output) return std::unexpected(output.error());
  MavenBaseline baseline;
  baseline.processMs = output->processMs;
  std::istringstream lines(output->text);
  for (std::string key; lines >> key;) {
    if (key == "jvm_start_us" || key == "run_us" || key == "run_cpu_us") {
      double us = 0;
      lines >> us;
      if (key == "run_us") baseline.runsMs.push_back(us / 1000);
      if (key == "run_cpu_us") baseline.runsCpuMs.push_back(us / 1000);
      if (key == "jvm_start_us") baseline.jvmStartMs = us / 1000;
    } else if (key == "module") {
      std::string module, version;
      lines >> module >> version;
      baseline.versions[module] = version;
    }
  }
  if (baseline.runsMs.empty())
    return std::unexpected<std::string>("the baseline program printed no run");
  return baseline;
}

void BM_WarmResolveOfMavenCoreFromTheDebianRepository(benchmark::State& state) {
  if (!haveRepository()) {
    state.SkipWithError("no maven-core 3.8.7 in /usr/share/maven-repo");
    return;
  }
  test_support::ScopedTempDir cache;
  const std::string root = "file://" + kRepo.string();
  std::map<std::string, std::string> ours;
  bool failed = false;
  double totalMs = 0;
  long allocations = 0;
  double cpuMs = 0;
  for (auto _ : state) {
    const long before = test_support::allocationCount();
    const double cpuBefore = bench_support::processCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const auto result = resolve(root, cache.path());
    totalMs += millisecondsSince(start);
    cpuMs += bench_support::processCpuMilliseconds() - cpuBefore;
    allocations += test_support::allocationCount() - before;
    if (!result) {
      failed = true;
      std::cerr << "resolve_bench: " << result.error()->toString() << "\n";
      benchmark::DoNotOptimize(result.error());
    } else {
      ours = versionsOf(*result);
    }
  }
  const double oursMs = totalMs / static_cast<double>(state.iterations());
  state.counters["modules"] = static_cast<double>(ours.size());
  state.counters["resolved"] = failed ? 0 : 1;
  state.counters["ours_ms"] = oursMs;
  state.counters["ours_cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
  state.counters["allocs"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  // After the timed loop, once per process (the library calls this function once per
  // trial run): the baseline's own clocks time it.
  static const auto maven = mavenBaseline();
  // The messages, once per process too.
  static bool reported = false;
  const bool report = !std::exchange(reported, true);
  state.counters["maven"] = maven ? 1 : 0;
  if (!maven) {
    if (report) std::cerr << "resolve_bench: baseline unavailable: " << maven.error() << "\n";
    return;
  }
  std::vector<double> warm(maven->runsMs.begin() + 1, maven->runsMs.end());
  std::sort(warm.begin(), warm.end());
  const double warmMs = warm.empty() ? maven->runsMs.front() : warm[warm.size() / 2];
  std::vector<double> warmCpu(maven->runsCpuMs.begin() + (maven->runsCpuMs.empty() ? 0 : 1),
                              maven->runsCpuMs.end());
  std::sort(warmCpu.begin(), warmCpu.end());
  state.counters["maven_warm_cpu_ms"] = warmCpu.empty() ? 0 : warmCpu[warmCpu.size() / 2];
  state.counters["maven_first_ms"] = maven->runsMs.front();
  state.counters["maven_warm_ms"] = warmMs;
  state.counters["maven_jvm_start_ms"] = maven->jvmStartMs;
  state.counters["maven_process_ms"] = maven->processMs;
  state.counters["maven_ratio"] = warmMs / oursMs;
  if (!report) return;
  std::cerr << "module | ours | maven\n";
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [m, v] : ours) both[m].first = v;
  for (const auto& [m, v] : maven->versions) both[m].second = v;
  for (const auto& [m, v] : both) {
    std::cerr << m << " | " << (v.first.empty() ? "-" : v.first) << " | "
              << (v.second.empty() ? "-" : v.second) << "\n";
  }
}
BENCHMARK(BM_WarmResolveOfMavenCoreFromTheDebianRepository)->Unit(benchmark::kMillisecond);

// Memory kept across warm resolves in one process: "rss_first_kb" the resident set after the
// first resolve, "rss_kb" after the last, "rss_growth_kb" their difference per later resolve,
// and "heap_first_kb" / "heap_kb" the bytes the allocator had handed out and not taken back
// at the same two points (mallinfo2), so that growth held by live objects is told apart
// from growth the allocator keeps in its arenas; "first_tenth_ms" and "last_tenth_ms" the
// mean resolve over the first and the last tenth of the run.
void BM_RepeatedWarmResolveOfMavenCore(benchmark::State& state) {
  if (!haveRepository()) {
    state.SkipWithError("no maven-core 3.8.7 in /usr/share/maven-repo");
    return;
  }
  test_support::ScopedTempDir cache;
  const std::string root = "file://" + kRepo.string();
  long rssFirst = 0;
  std::size_t heapFirst = 0;
  long done = 0;
  const long window = std::max<long>(1, static_cast<long>(state.max_iterations) / 10);
  double firstMs = 0;
  double lastMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = resolve(root, cache.path());
    const double ms = millisecondsSince(start);
    benchmark::DoNotOptimize(result.has_value());
    if (done < window) firstMs += ms;
    if (done >= static_cast<long>(state.max_iterations) - window) lastMs += ms;
    if (++done == 1) {
      rssFirst = residentKilobytes();
      heapFirst = ::mallinfo2().uordblks;
    }
  }
  const long rss = residentKilobytes();
  const std::size_t heap = ::mallinfo2().uordblks;
  state.counters["rss_first_kb"] = static_cast<double>(rssFirst);
  state.counters["rss_kb"] = static_cast<double>(rss);
  state.counters["rss_growth_kb"] =
      done > 1 ? static_cast<double>(rss - rssFirst) / static_cast<double>(done - 1) : 0;
  state.counters["heap_first_kb"] = static_cast<double>(heapFirst) / 1024;
  state.counters["heap_kb"] = static_cast<double>(heap) / 1024;
  state.counters["first_tenth_ms"] = firstMs / static_cast<double>(window);
  state.counters["last_tenth_ms"] = lastMs / static_cast<double>(window);
}
BENCHMARK(BM_RepeatedWarmResolveOfMavenCore)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_RepeatedWarmResolveOfMavenCore)->Unit(benchmark::kMillisecond)->Iterations(5000);

// The cold resolve over a server that closes every connection after its answer, or (with
// `keepAlive`) keeps it open for the client's next request. Each run has a server of its
// own (at a port of its own), so that no run finds a connection that an earlier one left
// open.
void coldResolve(benchmark::State& state, bool keepAlive) {
  if (!haveRepository()) {
    state.SkipWithError("no maven-core 3.8.7 in /usr/share/maven-repo");
    return;
  }
  const auto timeline = std::make_shared<Timeline>();
  std::size_t requests = 0;
  int connections = 0;
  int waves = 0;
  int maxInFlight = 0;
  int chain = 0;
  double totalMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<test_support::ScopedTempDir> cache(std::in_place);
    std::optional<test_support::HttpServer> server(std::in_place, kRepo);
    server->setKeepAlive(keepAlive);
    server->setHandler([timeline](const test_support::HttpServer::Exchange& exchange)
                           -> std::optional<test_support::HttpServer::Reply> {
      const double begun = timeline->now();
      std::this_thread::sleep_for(kLatency);
      timeline->add(begun, timeline->now(), exchange.target);
      return std::nullopt;
    });
    const auto counted = std::make_shared<std::atomic<int>>(0);
    timeline->restart();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const auto result = resolve(server->url(), cache->path(), counted, timeline);
    totalMs += millisecondsSince(start);
    benchmark::DoNotOptimize(result.has_value());
    state.PauseTiming();
    if (!result) std::cerr << "resolve_bench: " << result.error()->toString() << "\n";
    requests = server->requests().size();
    connections = server->acceptedConnections();
    waves = counted->load();
    maxInFlight = timeline->maxInFlight();
    chain = timeline->longestChain();
    if (std::getenv("RESOLVE_BENCH_TIMELINE") != nullptr) timeline->print(std::cerr);
    server.reset();
    cache.reset();
    state.ResumeTiming();
  }
  const double coldMs = totalMs / static_cast<double>(state.iterations());
  const double criticalPathMs = static_cast<double>(waves) * static_cast<double>(kLatency.count());
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["connections"] = connections;
  state.counters["in_flight_max"] = maxInFlight;
  state.counters["chain"] = chain;
  state.counters["waves"] = waves;
  state.counters["cold_ms"] = coldMs;
  state.counters["critical_path_ms"] = criticalPathMs;
  state.counters["cold_ratio"] = criticalPathMs > 0 ? coldMs / criticalPathMs : 0;
  state.counters["turnaround_ms"] =
      chain > 0 ? (coldMs - chain * static_cast<double>(kLatency.count())) / chain : 0;
}
void BM_ColdResolveOverALoopbackServerWith20msLatency(benchmark::State& state) {
  coldResolve(state, false);
}
BENCHMARK(BM_ColdResolveOverALoopbackServerWith20msLatency)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_ColdResolveOverAKeepAliveLoopbackServerWith20msLatency(benchmark::State& state) {
  coldResolve(state, true);
}
BENCHMARK(BM_ColdResolveOverAKeepAliveLoopbackServerWith20msLatency)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
