// Downloading through the download engine from a loopback server, against curl on the
// same files from the same server in the same run: 500 files of 50 KB with 6 workers
// (against `curl --parallel --parallel-max 6`), and one file of 200 MB (against
// `curl -o`). Each is one run into a fresh cache root. The reported time is ours;
// "curl_s" is curl's, "ratio" ours over curl's, and "conns_ours" / "conns_curl" the TCP
// connections the server accepted for each (it closes every connection after one answer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/cache/internal/downloader.h"
#include "darezeva/cache/internal/thread_util.h"
#include "platform/command_runner.h"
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
  return Downloader::apply(darezeva::util::Artifact::apply(url), CachePolicy::FetchMissing, root,
                           {}, darezeva::util::Task<Downloader::CredentialList>::point({}),
                           darezeva::cache::CacheLogger::nop(), pool,
                           Duration::finite(std::chrono::hours(24)), false, true, false, 20, 5,
                           std::nullopt, std::nullopt, 1 << 20, {}, [] {
                             return std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                 .count();
                           });
}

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
    const auto start = std::chrono::steady_clock::now();
    std::vector<darezeva::util::Task<std::vector<DownloadResult>>> tasks;
    for (const std::string& name : names) {
      tasks.push_back(downloaderOf(server.url() + name, cache.path(), pool).download());
    }
    const auto results =
        darezeva::util::PlatformTaskCompanion::TaskSyncInstance.gather(std::move(tasks))
            .unsafeRun(*pool);
    const double ours = seconds(std::chrono::steady_clock::now() - start);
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
    const double curl = runCurl({"--parallel", "--parallel-max", "6", "--config", config.string()});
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

}  // namespace
