// Hashing a 200 MB file the way the cache validates a download (computeDigest: 16384-byte
// chunks through the named digest), against `sha1sum` / `sha256sum` of the same file in
// the same run. The reported time and rate are ours; "tool_MBps" is the tool's rate on
// the same file and "ratio" our time over the tool's. The file is written once per run
// under the temporary folder (random bytes, so nothing is special about its content).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/internal/retry.h"
#include "platform/command_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 200u << 20;

// The file to hash, removed when the run ends.
class BigFile {
 public:
  BigFile() {
    std::string pattern = (fs::temp_directory_path() / "kelv-digest-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    path_ = root_ / "artifact.bin";
    std::ofstream out(path_, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(8192);
    for (std::size_t written = 0; written < kFileBytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
    if (!out) throw std::runtime_error("cannot write " + path_.string());
  }
  BigFile(const BigFile&) = delete;
  BigFile& operator=(const BigFile&) = delete;
  ~BigFile() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path root_;
  fs::path path_;
};

const BigFile& bigFile() {
  static const BigFile file;
  return file;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_DigestVersusTool(benchmark::State& state, const char* sumType, const char* tool) {
  const BigFile& file = bigFile();
  const darezeva::cache::internal::Retry retry(1, std::chrono::milliseconds(0), 1.0);
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    // Alternating keeps both under the same conditions (page cache, machine load).
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        darezeva::cache::FileDigest::computeDigest(sumType, file.path(), retry));
    const double mine = seconds(std::chrono::steady_clock::now() - start);
    platform::Command command;
    command.argv = {tool, file.path().string()};
    command.errors = platform::CommandErrors::kMerge;
    start = std::chrono::steady_clock::now();
    const auto result = platform::runCommand(command);
    const double tools = seconds(std::chrono::steady_clock::now() - start);
    if (result.exitStatus != 0) throw std::runtime_error(std::string(tool) + ": " + result.output);
    state.SetIterationTime(mine);
    ours += mine;
    theirs += tools;
  }
  const auto n = static_cast<double>(state.iterations());
  constexpr double kMB = 1 << 20;
  state.counters["ours_MBps"] = static_cast<double>(kFileBytes) / kMB / (ours / n);
  state.counters["tool_MBps"] = static_cast<double>(kFileBytes) / kMB / (theirs / n);
  state.counters["ratio"] = ours / theirs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK_CAPTURE(BM_DigestVersusTool, SHA1_vs_sha1sum, "SHA-1", "sha1sum")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_DigestVersusTool, SHA256_vs_sha256sum, "SHA-256", "sha256sum")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
