// Cost of reading the launcher's command line.
//
// A fresh process cannot be had inside one benchmark program, so the first parse of a process
// is measured as its two parts: building the option definition (BM_BuildDefinition, what the
// first parse pays once) and parsing with a built one (the BM_Parse figures, what every parse
// pays). BM_BuildAndParse is the two together, the whole first parse. A command line whose
// options are all flags is read without a definition (BM_Parse/FlagsOnly, the same for a
// first parse), against BM_BuildAndParse/FlagsOnly, the same line through a definition.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kelv/internal/cli_definition.h"
#include "kelv/internal/kelv_cli_config.h"

namespace {

using kelv::internal::CliDefinition;
using kelv::internal::KelvCliConfig;

const std::vector<std::string> kTypical = {"-i", "--jobs", "4", "foo.compile"};
// What the launcher's entry reads at a no-daemon start.
const std::vector<std::string> kFlagsOnly = {"--no-daemon", "-k", "foo.compile", "--arg", "1"};

std::vector<std::string> longCommandLine() {
  std::vector<std::string> args = {"--no-daemon",    "-k",           "--ticker", "false",
                                   "--color=true",   "--meta-level", "1",        "-j0.5C",
                                   "--notify-watch", "false"};
  for (int i = 0; i < 10; ++i) {
    args.push_back("-D");
    args.push_back("prop" + std::to_string(i) + "=value" + std::to_string(i));
    args.push_back("--import=ivy:org.example::plugin" + std::to_string(i) + ":1.0." +
                   std::to_string(i));
  }
  for (int i = 0; i < 10; ++i) {
    args.push_back("module" + std::to_string(i) + ".test");
    args.push_back("--arg");
    args.push_back(std::to_string(i));
    args.push_back("+");
  }
  return args;
}

// Baseline: copying the argument list, which every parse does at least once.
void BM_CopyArguments(benchmark::State& state) {
  const auto args = longCommandLine();
  for (auto _ : state) {
    std::vector<std::string> copy(args);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyArguments);

// Parsing `args` with the process's definition, built before the timing.
void BM_Parse(benchmark::State& state, const std::vector<std::string>& args) {
  state.counters["args"] = static_cast<double>(args.size());
  KelvCliConfig::parser();
  for (auto _ : state) {
    auto r = KelvCliConfig::parse(args);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_Parse, Typical, kTypical);
BENCHMARK_CAPTURE(BM_Parse, Long, longCommandLine());
BENCHMARK_CAPTURE(BM_Parse, Failure, std::vector<std::string>{"--meta-level", "one"});
BENCHMARK_CAPTURE(BM_Parse, FlagsOnly, kFlagsOnly);

void BM_BuildDefinition(benchmark::State& state) {
  for (auto _ : state) {
    auto d = CliDefinition::build(CliDefinition::Listing::kOrdinary);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_BuildDefinition);

// A first parse of `args` through a definition of its own: building it, then parsing.
void BM_BuildAndParse(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    auto d = CliDefinition::build(CliDefinition::Listing::kOrdinary);
    auto r = d->parse(args);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_BuildAndParse, Typical, kTypical);
BENCHMARK_CAPTURE(BM_BuildAndParse, FlagsOnly, kFlagsOnly);

}  // namespace
