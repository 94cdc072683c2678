// Unpacking a Java-runtime-sized tar.gz (about 190 MB unpacked: one 130 MB file like a
// runtime's module image, the rest spread over 500 or 10,000 files in nested folders),
// against `tar xzf` of the same file in the same run. The reported time is the unpacker's;
// "tar_s" is tar's time for the same archive and "ratio" the unpacker's time over tar's.
// The archives are built once per run (with tar and gzip) under the temporary folder.
// The second benchmark takes the whole road of the archive cache: the integrity check that
// reads the download through, then the unpacking into a temporary folder and its rename.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/archive_integrity.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/unarchiver.h"
#include "platform/command_runner.h"
#include "platform/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using darezeva::cache::ArchiveCache;
using darezeva::cache::ArchiveType;
using darezeva::cache::UnArchiver;
using darezeva::cache::UnpackLimits;

constexpr std::size_t kModuleImageBytes = 130u << 20;
constexpr std::size_t kOtherBytes = 60u << 20;

void run(const std::vector<std::string>& argv) {
  platform::Command command;
  command.argv = argv;
  command.errors = platform::CommandErrors::kMerge;
  const auto result = platform::runCommand(command);
  if (result.exitStatus != 0) throw std::runtime_error(argv.front() + ": " + result.output);
}

std::string fmtName(std::string_view prefix, std::size_t n) {
  std::string name(prefix);
  name.append(std::to_string(n));
  return name;
}

// Bytes that compress about as well as a runtime's files: two blocks of word-like text for
// every block of random bytes.
class RuntimeLikeBytes {
 public:
  RuntimeLikeBytes() {
    std::uniform_int_distribution<int> length(2, 12), letter('a', 'z');
    for (int i = 0; i < 512; ++i) {
      std::string word(static_cast<std::size_t>(length(random_)), ' ');
      for (auto& c : word) c = static_cast<char>(letter(random_));
      words_.push_back(word + (i % 16 == 0 ? "\n" : " "));
    }
  }

  void write(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (std::size_t written = 0; written < size; written += block.size(), ++blocks_) {
      block.clear();
      const std::size_t want = std::min<std::size_t>(64 * 1024, size - written);
      if (blocks_ % 3 == 2) {
        while (block.size() < want) block.push_back(static_cast<char>(random_()));
      } else {
        while (block.size() < want) block += words_[random_() % words_.size()];
        block.resize(want);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  std::mt19937_64 random_{42};
  std::vector<std::string> words_;
  std::uint64_t blocks_ = 0;
};

// A synthetic runtime of `files` files and its tar.gz, removed when the run ends.
class SyntheticRuntime {
 public:
  explicit SyntheticRuntime(int files) {
    std::string pattern = (fs::temp_directory_path() / "kelv-unpack-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    const fs::path jdk = root_ / "src" / "jdk";
    RuntimeLikeBytes bytes;
    fs::create_directories(jdk / "lib");
    bytes.write(jdk / "lib" / "modules", kModuleImageBytes);
    const auto others = static_cast<std::size_t>(files - 1);
    for (std::size_t i = 0; i < others; ++i) {
      const fs::path dir = jdk / fmtName("d", i % 25) / fmtName("e", i % 7);
      fs::create_directories(dir);
      bytes.write(dir / fmtName("file", i), kOtherBytes / others);
    }
    archive_ = root_ / "jdk.tar.gz";
    run({"tar", "-C", (root_ / "src").string(), "-czf", archive_.string(), "jdk"});
  }
  SyntheticRuntime(const SyntheticRuntime&) = delete;
  SyntheticRuntime& operator=(const SyntheticRuntime&) = delete;
  ~SyntheticRuntime() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& archive() const { return archive_; }
  // A fresh folder name for one unpacking.
  fs::path output(std::string_view name) {
    return root_ / (std::string(name) + std::to_string(++outputs_));
  }

 private:
  fs::path root_;
  fs::path archive_;
  int outputs_ = 0;
};

SyntheticRuntime& runtime(int files) {
  static std::map<int, std::unique_ptr<SyntheticRuntime>> runtimes;
  auto& r = runtimes[files];
  if (!r) r = std::make_unique<SyntheticRuntime>(files);
  return *r;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_UnpackRuntimeTgzVersusTar(benchmark::State& state) {
  SyntheticRuntime& r = runtime(static_cast<int>(state.range(0)));
  const UnArchiver::DefaultUnArchiver unArchiver{UnpackLimits{}};
  double ours = 0;
  double tar = 0;
  for (auto _ : state) {
    const fs::path mine = r.output("ours");
    const fs::path theirs = r.output("tar");
    fs::create_directories(theirs);
    // Alternating keeps both under the same conditions (page cache, machine load).
    auto start = std::chrono::steady_clock::now();
    unArchiver.extract(ArchiveType::Tgz, r.archive(), mine, false);
    const double mineSeconds = seconds(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    run({"tar", "-xzf", r.archive().string(), "-C", theirs.string()});
    const double tarSeconds = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(mineSeconds);
    ours += mineSeconds;
    tar += tarSeconds;
    fs::remove_all(mine);
    fs::remove_all(theirs);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["tar_s"] = tar / n;
  state.counters["ratio"] = ours / tar;
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(r.archive())) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kModuleImageBytes + kOtherBytes));
}
BENCHMARK(BM_UnpackRuntimeTgzVersusTar)
    ->Arg(500)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ArchiveCacheGetRuntimeTgzVersusTar(benchmark::State& state) {
  SyntheticRuntime& r = runtime(static_cast<int>(state.range(0)));
  static auto* pool =
      new platform::ThreadPool(1, platform::ThreadFactory("bench"), std::chrono::minutes(1));
  const fs::path archive = r.archive();
  const ArchiveCache::FileSource source(archive.parent_path(),
                                        ArchiveCache::FileSource::File([archive](const auto&) {
                                          return ArchiveCache::FileTask::point(archive);
                                        }));
  const auto artifact = darezeva::util::Artifact::apply("https://bench.example/jdk.tar.gz");
  double ours = 0;
  double tar = 0;
  for (auto _ : state) {
    const fs::path location = r.output("cache");
    const fs::path theirs = r.output("tar");
    fs::create_directories(theirs);
    const ArchiveCache cache = ArchiveCache::apply().withCache(source);
    const ArchiveCache fresh(location, cache.cache(), cache.unArchiver(), cache.openStream());
    // Every round reads the archive through again, as a first use does.
    fs::remove(darezeva::cache::FileCache::auxiliaryFile(
        archive, darezeva::cache::ArchiveIntegrity::kMarkerKey));
    auto start = std::chrono::steady_clock::now();
    const auto result = fresh.get(artifact).run().unsafeRun(*pool);
    const double mineSeconds = seconds(std::chrono::steady_clock::now() - start);
    if (!result) throw std::runtime_error(result.error()->what());
    start = std::chrono::steady_clock::now();
    run({"tar", "-xzf", archive.string(), "-C", theirs.string()});
    const double tarSeconds = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(mineSeconds);
    ours += mineSeconds;
    tar += tarSeconds;
    fs::remove_all(location);
    fs::remove_all(theirs);
  }
  state.counters["tar_s"] = tar / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / tar;
}
BENCHMARK(BM_ArchiveCacheGetRuntimeTgzVersusTar)
    ->Arg(500)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
