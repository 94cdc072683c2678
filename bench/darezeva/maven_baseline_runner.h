// Running Maven's own resolver library (maven_baseline/MavenBaseline.java) as the baseline
// of the resolve benchmarks: compiled against the jars of the installed Maven and run in one
// JVM over Debian's repository.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/util/either.h"

namespace bench_support {

// Debian's Maven repository, the corpus of both sides.
inline const std::filesystem::path kRepo = "/usr/share/maven-repo";

// The output of one run of the baseline program and its process's wall time.
struct BaselineOutput {
  std::string text;
  double processMs = 0;
};

// A baseline program: one Java source compiled against the installed Maven's jars (with
// the sources of its folder on the source path), its main class and the options of its JVM.
struct BaselineProgram {
  std::filesystem::path source;
  std::string mainClass;
  std::vector<std::string> jvmOptions;
};

// Compiles and runs `program` with the repository, a fresh local repository, `arguments`
// and the launch time; why it cannot run here otherwise (no javac or java, no Maven jars,
// a failed compile or run).
[[nodiscard]] darezeva::util::Either<std::string, BaselineOutput> runBaselineProgram(
    const BaselineProgram& program, const std::filesystem::path& repository,
    const std::vector<std::string>& arguments);

// runBaselineProgram of maven_baseline/MavenBaseline.java over kRepo.
[[nodiscard]] darezeva::util::Either<std::string, BaselineOutput> runBaseline(
    const std::vector<std::string>& arguments);

// Microseconds since the epoch; milliseconds since `start`.
[[nodiscard]] std::int64_t epochMicroseconds();
[[nodiscard]] double millisecondsSince(std::chrono::steady_clock::time_point start);
// The processor time of the whole process (every thread) in milliseconds: on a loaded
// machine the wall time of a short resolve is mostly waiting for a processor.
[[nodiscard]] double processCpuMilliseconds();

}  // namespace bench_support
