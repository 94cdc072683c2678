// Resolving org.apache.maven:maven-core:3.8.7 with the resolve request.
//
// Warm: over Debian's /usr/share/maven-repo as a "file:" repository (files used in place,
// so every run is warm; "modules" resolved, "resolved" 1 without error), against Maven's
// own offline resolution of the same root on the same repository, run once when `mvn` and
// its dependency plugin are there ("maven_s"; "maven" 0 when Maven could not run).
// The module versions of both are printed side by side on standard error: the conflict
// rules differ, so they are reported, never compared.
//
// Cold: the same graph over a loopback HTTP server that answers every request after an
// injected 20 ms, into a fresh cache each run ("requests" the server answered); the
// latency-bound critical path to compare it with is the depth of the fetch waves times
// 20 ms.
// Skipped (with a message) when /usr/share/maven-repo has no maven-core 3.8.7.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "darezeva/version/version_constraint.h"
#include "platform/command_runner.h"
#include "platform/thread_pool.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRepo = "/usr/share/maven-repo";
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

darezeva::util::Either<darezeva::error::ResolutionError::Ptr, darezeva::core::Resolution> resolve(
    const std::string& root, const fs::path& cache) {
  const darezeva::Resolve request =
      darezeva::Resolve::apply(darezeva::cache::FileCache::apply(cache))
          .withDependencies({mavenCore()})
          .withRepositories({darezeva::maven::MavenRepository::apply(root)});
  return darezeva::ResolveTaskOps::either(request, pool());
}

// "org:name" -> version of every module of the resolution.
std::map<std::string, std::string> versionsOf(const darezeva::core::Resolution& r) {
  std::map<std::string, std::string> out;
  for (const darezeva::core::Dependency& d : r.orderedDependencies0(false, true)) {
    out[d.module().repr()] = d.versionConstraint().asString();
  }
  return out;
}

// Maven's offline resolution of maven-core 3.8.7 on the repository: the modules and
// versions it lists and the time it took, or nothing when it cannot run here.
std::optional<std::pair<std::map<std::string, std::string>, double>> mavenOffline() {
  test_support::ScopedTempDir project;
  const fs::path pom = project.path() / "pom.xml";
  std::ofstream(pom) << "<project xmlns=\"http://maven.apache.org/POM/4.0.0\"><modelVersion>4.0.0"
                        "</modelVersion><groupId>bench</groupId><artifactId>bench</artifactId>"
                        "<version>1</version><dependencies><dependency><groupId>org.apache.maven"
                        "</groupId><artifactId>maven-core</artifactId><version>3.8.7</version>"
                        "</dependency></dependencies></project>\n";
  const fs::path list = project.path() / "list.txt";
  const auto start = std::chrono::steady_clock::now();
  platform::CommandResult result;
  try {
    platform::Command command;
    command.argv = {"mvn",
                    "-o",
                    "-q",
                    "-B",
                    "-Dmaven.repo.local=" + kRepo.string(),
                    "-f",
                    pom.string(),
                    "dependency:list",
                    "-DoutputFile=" + list.string(),
                    "-DincludeScope=runtime"};
    result = platform::runCommand(command);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.exitStatus != 0 || !fs::exists(list)) return std::nullopt;
  std::map<std::string, std::string> versions;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    // "   group:artifact:type:version:scope"
    const std::size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    std::vector<std::string> parts;
    std::size_t s = b;
    for (std::size_t c; (c = line.find(':', s)) != std::string::npos; s = c + 1) {
      parts.push_back(line.substr(s, c - s));
    }
    parts.push_back(line.substr(s));
    if (parts.size() >= 5) versions[parts[0] + ":" + parts[1]] = parts[3];
  }
  return std::pair(versions, seconds);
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
  for (auto _ : state) {
    const auto result = resolve(root, cache.path());
    if (!result) {
      failed = true;
      std::cerr << "resolve_bench: " << result.error()->toString() << "\n";
      benchmark::DoNotOptimize(result.error());
    } else {
      ours = versionsOf(*result);
    }
  }
  state.counters["modules"] = static_cast<double>(ours.size());
  state.counters["resolved"] = failed ? 0 : 1;
  const auto maven = mavenOffline();
  state.counters["maven"] = maven ? 1 : 0;
  if (!maven) return;
  state.counters["maven_s"] = maven->second;
  std::cerr << "module | ours | maven\n";
  std::map<std::string, std::pair<std::string, std::string>> both;
  for (const auto& [m, v] : ours) both[m].first = v;
  for (const auto& [m, v] : maven->first) both[m].second = v;
  for (const auto& [m, v] : both) std::cerr << m << " | " << v.first << " | " << v.second << "\n";
}
BENCHMARK(BM_WarmResolveOfMavenCoreFromTheDebianRepository)->Unit(benchmark::kMillisecond);

void BM_ColdResolveOverALoopbackServerWith20msLatency(benchmark::State& state) {
  if (!haveRepository()) {
    state.SkipWithError("no maven-core 3.8.7 in /usr/share/maven-repo");
    return;
  }
  test_support::HttpServer server(kRepo);
  server.setHandler([](const test_support::HttpServer::Exchange&)
                        -> std::optional<test_support::HttpServer::Reply> {
    std::this_thread::sleep_for(kLatency);
    return std::nullopt;
  });
  std::size_t requests = 0;
  for (auto _ : state) {
    test_support::ScopedTempDir cache;
    server.clearRequests();
    const auto result = resolve(server.url(), cache.path());
    benchmark::DoNotOptimize(result.has_value());
    requests = server.requests().size();
  }
  state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_ColdResolveOverALoopbackServerWith20msLatency)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
