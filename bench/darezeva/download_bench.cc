// Downloading through the download engine from a loopback server, against curl on the
// same files from the same server in the same run: 500 files of 50 KB with 6 workers
// (against `curl --parallel --parallel-max 6`), and one file of 200 MB (against
// `curl -o`). Each is one run into a fresh cache root. The reported time is ours;
// "curl_s" is curl's, "ratio" ours over curl's, and "conns_ours" / "conns_curl" the TCP
// connections the server accepted for each (it closes every connection after one answer).
//
// The "WithSha1" variants go through the file cache's file operation instead, each file
// with its ".sha1" file and checked against it, against curl fetching the files and their
// ".sha1" files the same way: 200 files of 1 MB, 500 of 50 KB (in one folder, and each in
// a folder of its own), and one of 200 MB.
//
// "cpu_ours" is the CPU time of this process while ours runs, "cpu_curl" that of this
// process and of curl while curl runs: both hold the loopback server's share, and they
// vary less than wall times on a loaded machine.
//
// "DependentFiles" fetches a chain of files each of which is asked for only once the one
// before it arrived (as a resolution's waves are), from a server that answers every
// request after 20 ms: "round_trips_per_wave" is the time over waves × latency, 1.0 when
// a file and its checksum cost one round trip.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/internal/thread_util.h"
#include "platform/command_runner.h"
#include "platform/message_digest.h"
#include "tests/support/hex_digest.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using darezeva::cache::CachePolicy;
using darezeva::cache::Duration;
using darezeva::cache::internal::Downloader;
using darezeva::cache::internal::DownloadResult;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void writeRandom(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(8192);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const std::size_t n = std::min(bytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Downloader downloaderOf(const std::string& url, const fs::path& root,
                        const std::shared_ptr<platform::Executor>& pool) {
  return Downloader({.artifact = darezeva::util::Artifact::apply(url),
                     .allCredentials = darezeva::util::Task<Downloader::CredentialList>::point({}),
                     .transfer = {.location = root,
                                  .pool = pool,
                                  .ttl = Duration::finite(std::chrono::hours(24)),
                                  .maxRedirections = 20,
                                  .sslRetry = 5,
                                  .bufferSize = 1 << 20},
                     .clock = Downloader::Clock([] {
                       return std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                           .count();
                     })});
}

// The CPU time (user and system) of this process, or of its waited-for children, so far.
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto sum = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sum(usage.ru_utime) + sum(usage.ru_stime);
}

// CPU time of this process and its children since it was made.
class CpuClock {
 public:
  double elapsed() const {
    return cpuSeconds(RUSAGE_SELF) - self_ + cpuSeconds(RUSAGE_CHILDREN) - children_;
  }

 private:
  double self_ = cpuSeconds(RUSAGE_SELF);
  double children_ = cpuSeconds(RUSAGE_CHILDREN);
};

// Runs curl with `args` and returns its wall time.
double runCurl(std::vector<std::string> args) {
  platform::Command command;
  command.argv = {"curl", "--silent", "--show-error", "--fail"};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.errors = platform::CommandErrors::kMerge;
  const auto start = std::chrono::steady_clock::now();
  const auto result = platform::runCommand(command);
  const double took = seconds(std::chrono::steady_clock::now() - start);
  if (result.exitStatus != 0) throw std::runtime_error("curl: " + result.output);
  return took;
}

void BM_ManySmallFilesVersusCurlParallel(benchmark::State& state) {
  constexpr int kFiles = 500;
  constexpr std::size_t kBytes = 50 * 1024;
  test_support::ScopedTempDir served;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("lib" + std::to_string(i) + ".jar");
    writeRandom(served.path() / names.back(), kBytes, static_cast<std::uint64_t>(i));
  }
  test_support::HttpServer server(served.path());
  const auto pool = darezeva::cache::internal::ThreadUtil::fixedThreadPool(6);
  for (auto _ : state) {
    test_support::ScopedTempDir cache;
    const int before = server.acceptedConnections();
    const CpuClock oursCpu;
    const auto start = std::chrono::steady_clock::now();
    std::vector<darezeva::util::Task<std::vector<DownloadResult>>> tasks;
    for (const std::string& name : names) {
      tasks.push_back(downloaderOf(server.url() + name, cache.path(), pool).download());
    }
    const auto results =
        darezeva::util::PlatformTaskCompanion::TaskSyncInstance.gather(std::move(tasks))
            .unsafeRun(*pool);
    const double ours = seconds(std::chrono::steady_clock::now() - start);
    const double oursCpuSeconds = oursCpu.elapsed();
    for (const auto& result : results) {
      if (result.at(0).errorOpt) throw std::runtime_error((*result.at(0).errorOpt)->what());
    }
    const int oursConnections = server.acceptedConnections() - before;

    test_support::ScopedTempDir curlOut;
    const fs::path config = curlOut.path() / "urls.txt";
    {
      std::ofstream out(config);
      for (const std::string& name : names) {
        out << "url = \"" << server.url() << name << "\"\noutput = \""
            << (curlOut.path() / name).string() << "\"\n";
      }
    }
    const int curlBefore = server.acceptedConnections();
    const CpuClock curlCpu;
    const double curl = runCurl({"--parallel", "--parallel-max", "6", "--config", config.string()});
    state.counters["cpu_curl"] = curlCpu.elapsed();
    state.counters["cpu_ours"] = oursCpuSeconds;
    state.SetIterationTime(ours);
    state.counters["curl_s"] = curl;
    state.counters["ratio"] = ours / curl;
    state.counters["conns_ours"] = oursConnections;
    state.counters["conns_curl"] = server.acceptedConnections() - curlBefore;
  }
}
BENCHMARK(BM_ManySmallFilesVersusCurlParallel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_OneLargeFileVersusCurl(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{200} << 20;
  test_support::ScopedTempDir served;
  writeRandom(served.path() / "big.bin", kBytes, 42);
  test_support::HttpServer server(served.path());
  const auto pool = darezeva::cache::internal::ThreadUtil::fixedThreadPool(6);
  for (auto _ : state) {
    test_support::ScopedTempDir cache;
    const auto start = std::chrono::steady_clock::now();
    const auto results =
        downloaderOf(server.url() + "big.bin", cache.path(), pool).download().unsafeRun(*pool);
    const double ours = seconds(std::chrono::steady_clock::now() - start);
    if (results.at(0).errorOpt) throw std::runtime_error((*results.at(0).errorOpt)->what());
    if (fs::file_size(results.at(0).file) != kBytes) throw std::runtime_error("short download");
    test_support::ScopedTempDir curlOut;
    const double curl =
        runCurl({"-o", (curlOut.path() / "big.bin").string(), server.url() + "big.bin"});
    state.SetIterationTime(ours);
    state.counters["curl_s"] = curl;
    state.counters["ratio"] = ours / curl;
    state.SetBytesProcessed(static_cast<std::int64_t>(kBytes));
  }
}
BENCHMARK(BM_OneLargeFileVersusCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The SHA-1 of a file in lower-case hexadecimal, as repositories serve it.
std::string sha1HexOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  platform::MessageDigest digest("SHA-1");
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  return test_support::hexOf(digest.finish());
}

// `count` files of `bytes` each, with their ".sha1" files, checked by the file operation
// (6 transfers at a time), against curl fetching both with 6 transfers at a time. All in
// one folder, or with `ownFolders` each in a folder of its own as a Maven repository
// lays them out (a transfer lists its file's folder once, so one folder of thousands of
// entries costs every transfer a listing of them).
void checkedFilesVersusCurl(benchmark::State& state, int count, std::size_t bytes,
                            bool ownFolders = false) {
  test_support::ScopedTempDir served;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    names.push_back(ownFolders ? "org/lib" + n + "/1.0/lib" + n + "-1.0.jar" : "lib" + n + ".jar");
    fs::create_directories((served.path() / names.back()).parent_path());
    writeRandom(served.path() / names.back(), bytes, static_cast<std::uint64_t>(i));
    std::ofstream(served.path() / (names.back() + ".sha1"))
        << sha1HexOf(served.path() / names.back());
  }
  test_support::HttpServer server(served.path());
  const auto pool = darezeva::cache::internal::ThreadUtil::fixedThreadPool(6);
  for (auto _ : state) {
    test_support::ScopedTempDir cache;
    const darezeva::cache::FileCache files = darezeva::cache::FileCache::apply(cache.path())
                                                 .withPool(pool)
                                                 .withChecksums({"SHA-1"})
                                                 .withCachePolicies({CachePolicy::FetchMissing})
                                                 .withCredentials({});
    const int before = server.acceptedConnections();
    const CpuClock oursCpu;
    const auto start = std::chrono::steady_clock::now();
    std::vector<darezeva::util::Task<
        darezeva::util::Either<darezeva::cache::FileCache::ErrorPtr, fs::path>>>
        tasks;
    for (const std::string& name : names) {
      const std::string url = server.url() + name;
      tasks.push_back(files
                          .file(darezeva::util::Artifact::apply(url).withChecksumUrls(
                              {{"SHA-1", url + ".sha1"}}))
                          .run());
    }
    const auto results =
        darezeva::util::PlatformTaskCompanion::TaskSyncInstance.gather(std::move(tasks))
            .unsafeRun(*pool);
    const double ours = seconds(std::chrono::steady_clock::now() - start);
    const double oursCpuSeconds = oursCpu.elapsed();
    for (const auto& result : results) {
      if (!result) throw std::runtime_error(result.error()->what());
    }
    const int oursConnections = server.acceptedConnections() - before;

    test_support::ScopedTempDir curlOut;
    const fs::path config = curlOut.path() / "urls.txt";
    {
      std::ofstream out(config);
      for (const std::string& name : names) {
        for (const std::string& file : {name, name + ".sha1"}) {
          out << "url = \"" << server.url() << file << "\"\noutput = \""
              << (curlOut.path() / file).string() << "\"\n";
        }
      }
    }
    const int curlBefore = server.acceptedConnections();
    const CpuClock curlCpu;
    const double curl = runCurl(
        {"--parallel", "--parallel-max", "6", "--create-dirs", "--config", config.string()});
    state.counters["cpu_curl"] = curlCpu.elapsed();
    state.counters["cpu_ours"] = oursCpuSeconds;
    state.SetIterationTime(ours);
    state.counters["curl_s"] = curl;
    state.counters["ratio"] = ours / curl;
    state.counters["conns_ours"] = oursConnections;
    state.counters["conns_curl"] = server.acceptedConnections() - curlBefore;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * count);
  }
}

void BM_ManyMegabyteFilesWithSha1VersusCurlParallel(benchmark::State& state) {
  checkedFilesVersusCurl(state, 200, std::size_t{1} << 20);
}
BENCHMARK(BM_ManyMegabyteFilesWithSha1VersusCurlParallel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ManySmallFilesWithSha1VersusCurlParallel(benchmark::State& state) {
  checkedFilesVersusCurl(state, 500, 50 * 1024);
}
BENCHMARK(BM_ManySmallFilesWithSha1VersusCurlParallel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ManySmallFilesWithSha1InOwnFoldersVersusCurlParallel(benchmark::State& state) {
  checkedFilesVersusCurl(state, 500, 50 * 1024, true);
}
BENCHMARK(BM_ManySmallFilesWithSha1InOwnFoldersVersusCurlParallel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_OneLargeFileWithSha1VersusCurl(benchmark::State& state) {
  checkedFilesVersusCurl(state, 1, std::size_t{200} << 20);
}
BENCHMARK(BM_OneLargeFileWithSha1VersusCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DependentFilesWithSha1RoundTrips(benchmark::State& state) {
  constexpr int kWaves = 10;
  constexpr auto kLatency = std::chrono::milliseconds(20);
  test_support::ScopedTempDir served;
  std::vector<std::string> names;
  for (int i = 0; i < kWaves; ++i) {
    names.push_back("lib" + std::to_string(i) + ".pom");
    writeRandom(served.path() / names.back(), 4096, static_cast<std::uint64_t>(i));
    std::ofstream(served.path() / (names.back() + ".sha1"))
        << sha1HexOf(served.path() / names.back());
  }
  test_support::HttpServer server(served.path());
  server.setHandler([kLatency](const test_support::HttpServer::Exchange&)
                        -> std::optional<test_support::HttpServer::Reply> {
    std::this_thread::sleep_for(kLatency);
    return std::nullopt;
  });
  const auto pool = darezeva::cache::internal::ThreadUtil::fixedThreadPool(6);
  for (auto _ : state) {
    test_support::ScopedTempDir cache;
    const darezeva::cache::FileCache files = darezeva::cache::FileCache::apply(cache.path())
                                                 .withPool(pool)
                                                 .withChecksums({"SHA-1"})
                                                 .withCachePolicies({CachePolicy::FetchMissing})
                                                 .withCredentials({});
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
      const std::string url = server.url() + name;
      const auto result = files
                              .file(darezeva::util::Artifact::apply(url).withChecksumUrls(
                                  {{"SHA-1", url + ".sha1"}}))
                              .run()
                              .unsafeRun(*pool);
      if (!result) throw std::runtime_error(result.error()->what());
    }
    const double ours = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(ours);
    state.counters["waves"] = kWaves;
    state.counters["round_trips_per_wave"] =
        ours / (kWaves * std::chrono::duration<double>(kLatency).count());
  }
}
BENCHMARK(BM_DependentFilesWithSha1RoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
