// Version parsing, comparison and sorting throughput on a realistic mixed listing.
// Each figure has a baseline in the same run: the same work on plain strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "darezeva/version/version.h"
#include "darezeva/version/version_order.h"
#include "darezeva/version/version_parse.h"

namespace {

using darezeva::version::greatestVersion;
using darezeva::version::sortVersions;
using darezeva::version::Version;
using darezeva::version::VersionParse;

// Releases, milestones, release candidates, snapshots, date-stamped big numbers and
// build metadata, in the proportions of a typical repository listing.
std::vector<std::string> mixedTexts(std::size_t n) {
  std::mt19937 rng(42);
  auto r = [&rng](int hi) {
    return std::to_string(std::uniform_int_distribution<int>(0, hi)(rng));
  };
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string base = r(5) + "." + r(20) + "." + r(12);
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0:
        out.push_back(base + "-M" + r(5));
        break;
      case 1:
        out.push_back(base + "-RC" + r(3));
        break;
      case 2:
        out.push_back(base + "-SNAPSHOT");
        break;
      case 3:
        out.push_back(r(3) + "." + r(9) + "-20" + r(9) + "1015123045");
        break;
      case 4:
        out.push_back(base + "+build." + r(999));
        break;
      case 5:
        out.push_back(base + "-alpha-" + r(4));
        break;
      default:
        out.push_back(base);
        break;
    }
  }
  return out;
}

const std::vector<std::string>& texts1k() {
  static const std::vector<std::string> kTexts = mixedTexts(1000);
  return kTexts;
}

const std::vector<std::string>& texts100k() {
  static const std::vector<std::string> kTexts = mixedTexts(100000);
  return kTexts;
}

void BM_VersionParseAndCompare(benchmark::State& state) {
  const auto& texts = texts1k();
  for (auto _ : state) {
    std::optional<Version> previous;
    int sum = 0;
    for (const auto& t : texts) {
      auto v = VersionParse::version(t);
      if (previous && v) sum += v->compare(*previous);
      previous = std::move(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_VersionParseAndCompare);

// Baseline: copy and compare the same texts as strings.
void BM_BaselineStringCopyAndCompare(benchmark::State& state) {
  const auto& texts = texts1k();
  for (auto _ : state) {
    std::string previous;
    int sum = 0;
    for (const auto& t : texts) {
      std::string s = t;
      sum += s.compare(previous) < 0 ? -1 : 1;
      previous = std::move(s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_BaselineStringCopyAndCompare);

void BM_ConstraintParse(benchmark::State& state) {
  const std::vector<std::string> texts = {
      "1.2.3", "[1.0,2.0)", "latest.release", "1.2+", "[1.0,2.0),[3.0,4.0)", "2.13.0-M1", "(,1.0]"};
  for (auto _ : state) {
    for (const auto& t : texts) {
      benchmark::DoNotOptimize(VersionParse::eagerVersionConstraint(t));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_ConstraintParse);

// Fresh versions each iteration: the sort tokenizes every version on first use.
void BM_SortFresh100k(benchmark::State& state) {
  const auto& texts = texts100k();
  std::vector<Version> versions;
  versions.reserve(texts.size());
  for (auto _ : state) {
    // Building and freeing the versions is not timed.
    state.PauseTiming();
    versions.clear();
    for (const auto& t : texts) versions.emplace_back(t);
    state.ResumeTiming();
    sortVersions(versions);
    benchmark::DoNotOptimize(versions.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_SortFresh100k)->Unit(benchmark::kMillisecond);

// Items already computed: the sort only compares.
void BM_SortWarm100k(benchmark::State& state) {
  const auto& texts = texts100k();
  std::vector<Version> warm;
  warm.reserve(texts.size());
  for (const auto& t : texts) {
    warm.emplace_back(t);
    (void)warm.back().items();
  }
  std::vector<Version> versions;
  for (auto _ : state) {
    state.PauseTiming();
    versions = warm;
    state.ResumeTiming();
    sortVersions(versions);
    benchmark::DoNotOptimize(versions.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_SortWarm100k)->Unit(benchmark::kMillisecond);

// Baseline: sorting the same texts as strings, with the same merge sort.
void BM_BaselineSortStrings100k(benchmark::State& state) {
  const auto& texts = texts100k();
  std::vector<std::string> copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = texts;
    state.ResumeTiming();
    std::stable_sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_BaselineSortStrings100k)->Unit(benchmark::kMillisecond);

// The greatest of a listing (items already computed); its baseline is the greatest of
// the same texts as strings.
void BM_GreatestOf100k(benchmark::State& state) {
  const auto& texts = texts100k();
  std::vector<Version> warm(texts.begin(), texts.end());
  for (const Version& v : warm) (void)v.items();
  for (auto _ : state) benchmark::DoNotOptimize(greatestVersion(warm));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_GreatestOf100k)->Unit(benchmark::kMillisecond);

void BM_BaselineGreatestString100k(benchmark::State& state) {
  const auto& texts = texts100k();
  for (auto _ : state) benchmark::DoNotOptimize(std::max_element(texts.begin(), texts.end()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_BaselineGreatestString100k)->Unit(benchmark::kMillisecond);

}  // namespace
