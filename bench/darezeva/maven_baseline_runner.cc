/*
 * Compiles a Java program against the jars of the installed Maven, runs it in a JVM of its own and
 * hands back its printed text with the wall time of that process. What the run needs is looked for
 * first, and a missing piece comes back as an error text. The compiled classes and the program's
 * local repository go to two folders of one temporary directory. The clock functions serve both
 * the runner and the benchmarks around it.
 */
#include "bench/darezeva/maven_baseline_runner.h"

#include <time.h>

#include <cstdlib>
#include <exception>
#include <expected>

#include "platform/command_runner.h"
#include "tests/support/temp_dir.h"

namespace bench_support {

namespace fs = std::filesystem;

namespace {

#ifdef KELV_MAVEN_BASELINE_SOURCE
const fs::path kBaselineSource = KELV_MAVEN_BASELINE_SOURCE;
#else
// Without the macro the path is empty, which makes runBaselineProgram return an error before it
// starts javac.
const fs::path kBaselineSource;
#endif
const fs::path kMavenLib = "/usr/share/maven/lib";

}  // namespace

double processCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  // 1 s and 500000000 ns give 1000 + 500 = 1500 ms.
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::int64_t epochMicroseconds() {
  // The system clock, because the value is handed to another process: a steady clock's starting
  // point has no fixed meaning there.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

darezeva::util::Either<std::string, BaselineOutput> runBaselineProgram(
    const BaselineProgram& program, const fs::path& repository,
    const std::vector<std::string>& arguments) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const auto javac = platform::findOnSearchPath("javac", path);
  const auto java = platform::findOnSearchPath("java", path);
  if (!javac || !java) return std::unexpected<std::string>("no javac or java on PATH");
  if (program.source.empty() || !fs::exists(program.source)) {
    return std::unexpected<std::string>("no baseline source");
  }
  for (const char* jar :
       {"maven-resolver-api.jar", "maven-resolver-impl.jar", "maven-resolver-spi.jar",
        "maven-resolver-util.jar", "maven-resolver-connector-basic.jar",
        "maven-resolver-transport-wagon.jar", "maven-resolver-provider-3.x.jar",
        "wagon-file.jar"}) {
    if (!fs::exists(kMavenLib / jar))
      return std::unexpected<std::string>("no " + (kMavenLib / jar).string());
  }
  test_support::ScopedTempDir work;
  const fs::path classes = work.path() / "classes";
  const fs::path local = work.path() / "local";
  fs::create_directories(classes);
  fs::create_directories(local);
  // A class path wildcard, which javac and java expand themselves to the jars of the folder.
  const std::string jars = (kMavenLib / "*").string();
  try {
    platform::Command compile;
    // The classes the program uses from its folder (the shared repository set-up) are
    // compiled with it from the source path.
    compile.argv = {
        *javac, "-nowarn",        "-cp",
        jars,   "-sourcepath",    program.source.parent_path().string(),
        "-d",   classes.string(), program.source.string(),
    };
    if (platform::runCommand(compile).exitStatus != 0)
      return std::unexpected<std::string>("javac failed");
    platform::Command run;
    run.argv = {*java};
    // The JVM takes its options before the main class; what follows the class name goes to the
    // program: repository, local repository, `arguments`, launch time.
    run.argv.insert(run.argv.end(), program.jvmOptions.begin(), program.jvmOptions.end());
    run.argv.insert(run.argv.end(), {"-Dorg.slf4j.simpleLogger.defaultLogLevel=error", "-cp",
                                     classes.string() + ":" + jars, program.mainClass,
                                     repository.string(), local.string()});
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    // Read after the compile and just before the launch, so that javac's time does not count as
    // JVM start.
    run.argv.push_back(std::to_string(epochMicroseconds()));
    const auto start = std::chrono::steady_clock::now();
    const platform::CommandResult result = platform::runCommand(run);
    // The time is taken before the exit status is looked at, and covers the java process without
    // the compile.
    BaselineOutput output{result.output, millisecondsSince(start)};
    if (result.exitStatus != 0) {
      return std::unexpected<std::string>("the baseline program failed (" +
                                          std::to_string(result.exitStatus) + ")");
    }
    return output;
  } catch (const std::exception& e) {
    return std::unexpected<std::string>(e.what());
  }
}

darezeva::util::Either<std::string, BaselineOutput> runBaseline(
    const std::vector<std::string>& arguments) {
  return runBaselineProgram({kBaselineSource, "MavenBaseline", {}}, kRepo, arguments);
}

}  // namespace bench_support
