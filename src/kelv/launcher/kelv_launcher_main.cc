/*
 * Takes the launcher from process entry to an exit status. main sorts the command line into system
 * properties, dropped JVM options and remaining arguments, chooses a run mode, obtains the runner
 * class path through the value cache, and then either launches a process without the daemon or
 * enters runDaemon. Errors meet two layers: runGuarded reports a failed daemon run together with
 * its log, and runUncaught around the whole run takes what is left. Endings go through
 * exitProcess, which skips destructors, so the secret arguments file has to be removed explicitly
 * before that.
 */
#include "kelv/launcher/kelv_launcher_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "kelv/client/client_errors.h"
#include "kelv/client/daemon_folder.h"
#include "kelv/constants/build_info.h"
#include "kelv/constants/util.h"
#include "kelv/internal/kelv_cli_config.h"
#include "kelv/launcher/build_tool_process.h"
#include "kelv/launcher/launch_log.h"
#include "kelv/launcher/term_info.h"
#include "kelv/launcher/value_cache.h"
#include "platform/byte_stream.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/system_properties.h"
#include "platform/thread_name.h"

namespace kelv::launcher::KelvLauncherMain {

namespace fs = std::filesystem;
using constants::OutFolderMode;

namespace {

// Counts repeats after the first run, so a daemon launch makes at most eleven runs.
constexpr int kMaxRetries = 10;
// The run status that asks for another run; once the retries are used up it becomes the exit
// status itself.
constexpr int kRunAgain = 101;
constexpr std::string_view kRunModeOptions[] = {
    "--interactive", "--no-server", "--no-daemon", "--jshell", "--repl", "--bsp", "--help"};

// Matches by prefix, so "-Xmx2g" counts while "-Xlog" does not.
bool isJvmRuntimeOption(std::string_view arg) {
  for (std::string_view prefix : {"-XX:", "-Xms", "-Xmx", "-Xmn", "-Xss"}) {
    if (arg.starts_with(prefix)) return true;
  }
  return false;
}

// One line of the launcher's own on standard error.
void writeErrorLine(const std::string& text) {
  // Text and newline go out in one write, and standard output is flushed first so that earlier
  // output appears before the line.
  std::string line = text + "\n";
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Walks the chain of causes by recursion, one entry per error: the type name, then ": " and the
// message unless that is empty. An exception outside std::exception ends the chain as "unknown
// error", since neither a name nor a cause can be read from it.
void appendReport(std::string& out, const std::exception_ptr& error, bool cause) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::string what = e.what();
    out += cause ? "Caused by: " : "";
    out += client::typeName(e);
    if (!what.empty()) out += ": " + what;
    out += "\n";
    if (std::exception_ptr next = client::causeOf(e)) appendReport(out, next, true);
  } catch (...) {
    out += cause ? "Caused by: unknown error\n" : "unknown error\n";
  }
}

// Never returns: the steps end in exitProcess, a reported failure exits inside runGuarded, and
// std::bad_alloc travels on to the caller.
[[noreturn]] void runDaemon(const JavaLaunchContext& java, TermInfo& termInfo,
                            const std::vector<std::string>& args, OutFolderMode outMode,
                            const std::vector<std::string>& classPath) {
  LaunchLog log;
  // Declared outside the guarded steps so that the clean-up can reach the launcher; it is still
  // empty when a step before the emplace fails, for instance on a bad build header.
  std::optional<DaemonServerLauncher> started;
  runGuarded(
      [&] {
        std::vector<std::string> sendArgs = KelvProcessLauncher::loadKelvConfig(
            java.config, outMode, KelvProcessLauncher::kKelvOpts);
        // Configured options come first and the user's own arguments after them.
        sendArgs.insert(sendArgs.end(), args.begin(), args.end());
        // Lines are collected in the log that runGuarded reads back for its failure report.
        client::ServerLauncher::Log logLine = [&log](const std::string& message) {
          log.add(logTimestamp(std::chrono::system_clock::now()), message);
        };
        client::ServerLauncher::Streams streams{
            STDIN_FILENO, std::make_shared<platform::FdOutputStream>(STDOUT_FILENO),
            std::make_shared<platform::FdOutputStream>(STDERR_FILENO)};
        DaemonServerLauncher& launcher =
            started.emplace(std::move(streams), java.config.env.all(), std::move(sendArgs), outMode,
                            classPath, java);
        const std::string daemonFolder =
            (fs::path(java.config.outFiles.outFor(outMode)) / java.config.outFiles.kelvDaemon())
                .string();
        const std::optional<std::string> javaHome = KelvProcessLauncher::javaHome(java, outMode);
        // Created private before anything else makes it, so the client's checks accept it
        // whatever the umask.
        client::ensureDaemonFolder(daemonFolder);
        termInfo.prepareKelvRunFolder(daemonFolder);

        // Once a run is connected, a daemon it started has read its arguments.
        int code = launcher.run(daemonFolder, javaHome, logLine);
        launcher.removeSecretArgs();
        // If every run returns 101, this makes ten more after the first. The arguments file is
        // removed after each run because a repeat may start another daemon with a file of its own.
        for (int retries = 0; code == kRunAgain && retries < kMaxRetries; ++retries) {
          code = launcher.run(daemonFolder, javaHome, logLine);
          launcher.removeSecretArgs();
        }
        if (code == kRunAgain) {
          writeErrorLine("Max launcher retries exceeded (" + std::to_string(kMaxRetries) +
                         "), exiting");
        }
        exitProcess(code);
      },
      log,
      [&] {
        if (started) started->removeSecretArgs();
      });
}

}  // namespace

// "-Da=b=c" becomes property "a" with value "b=c", as the first equals sign splits. "-Dfoo" and
// "-D=x" have no usable name and value, so they stay ordinary arguments. JVM runtime options are
// dropped, and the rest keeps its order, including the program name when argv holds it.
StartupArguments splitStartupArguments(std::span<const std::string> argv) {
  StartupArguments out;
  for (const std::string& arg : argv) {
    if (arg.starts_with("-D")) {
      std::size_t equals = arg.find('=', 2);
      if (equals != std::string::npos && equals > 2) {
        out.properties.emplace_back(arg.substr(2, equals - 2), arg.substr(equals + 1));
        continue;
      }
    }
    if (isJvmRuntimeOption(arg)) continue;
    out.args.push_back(arg);
  }
  return out;
}

// A cheap filter ahead of the full option parse. It may answer true needlessly, which costs just a
// parse, but an option that affects the run mode and is missed here would be ignored by
// chooseRunMode.
bool needsOptionParse(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    // Short options can be bundled, so the letter is looked for anywhere in a single-dash
    // argument: "-i" and "-ki" both match.
    if (arg.starts_with("-") && !arg.starts_with("--") && arg.find('i') != std::string::npos) {
      return true;
    }
    for (std::string_view option : kRunModeOptions) {
      if (arg == option) return true;
    }
  }
  return false;
}

// Arguments that do not parse yield the default mode rather than an error here; they are still
// passed on unchanged by the caller.
RunMode chooseRunMode(std::span<const std::string> args) {
  if (!needsOptionParse(args)) return {};
  std::optional<internal::KelvCliConfig> options = internal::KelvCliConfig::parse(args).toOption();
  if (!options) return {};
  return {options->bsp().value(), options->noDaemonEnabled() >= 1};
}

void exitInTestsAfterBspCheck(const platform::Environment& env) {
  if (env.get("KELV_TEST_EXIT_AFTER_BSP_CHECK")) exitProcess(0);
}

// Returns the text without a final newline, which writeErrorLine adds.
std::string bspNotice(bool mergeBspOut, const std::string& outFolder) {
  if (mergeBspOut) {
    return "Kelv is running in BSP mode and 'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment "
           "variable is set, Kelv will use the regular '" +
           outFolder +
           "' as the output directory. Unset this environment variable if you want to use a "
           "separate output directory for BSP. This will increase the CPU usage of the BSP "
           "server but make it more responsive.";
  }
  return "Kelv is running in BSP mode, using a separate output directory '" + outFolder +
         "'. If you would like to reuse the regular `out/` directory, set the "
         "'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment variable. This will reduce the CPU "
         "usage of the BSP server but make it less responsive.";
}

std::string logTimestamp(std::chrono::system_clock::time_point time) {
  // Civil-calendar arithmetic rather than gmtime_r, which loads the local time zone file
  // on its first call although UTC needs none.
  using namespace std::chrono;
  // Rounds down rather than towards zero, so times before 1970 keep a clock between 00:00:00 and
  // 23:59:59: half a second before the epoch gives 1969-12-31T23:59:59Z. Likewise 90061 seconds
  // after it is day 1 plus 3661 seconds, giving 1970-01-02T01:01:01Z.
  const sys_seconds seconds = floor<std::chrono::seconds>(time);
  const sys_days day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{seconds - day};
  char text[80];  // room for any field values, so the format never truncates
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string errorReport(const std::exception_ptr& error) {
  std::string out;
  appendReport(out, error, false);
  return out;
}

std::string failureReport(const std::exception_ptr& error, const std::vector<std::string>& log) {
  std::string out = "Kelv launcher failed with unknown exception.\n\nException:\n";
  out += errorReport(error);
  out += "\nLogs:\n";
  for (const std::string& line : log) out += line + "\n";
  return out;
}

std::string uncaughtReport(std::string_view threadName, const std::exception_ptr& error) {
  return "Exception in thread \"" + std::string(threadName) + "\" " + errorReport(error);
}

// Does not return normally: steps that finish without exiting end the process with status 0. The
// clean-up runs on the failure paths handled here, so steps that succeed must do their own before
// exiting.
void runGuarded(const std::function<void()>& steps, const LaunchLog& log,
                const std::function<void()>& cleanUp) {
  // Sibling handlers: what the first one rethrows leaves the block, which a handler of a
  // nested block would not.
  try {
    steps();
    exitProcess(0);
  } catch (const std::bad_alloc&) {
    if (cleanUp) cleanUp();
    throw;  // fatal: not for the failure report
  } catch (const std::exception&) {
    // Cleaning up has to precede the report, because exitProcess below unwinds nothing.
    if (cleanUp) cleanUp();
    std::string report = failureReport(std::current_exception(), log.lines());
    std::fflush(stdout);
    std::fwrite(report.data(), 1, report.size(), stderr);
    exitProcess(1);
  }
}

// The outermost handler, so it catches everything, including the std::bad_alloc that runGuarded
// rethrows and exceptions outside std::exception.
void runUncaught(const std::function<void()>& entry) {
  try {
    entry();
    exitProcess(0);
  } catch (...) {
    std::string report = uncaughtReport(platform::currentThreadName(), std::current_exception());
    std::fflush(stdout);
    std::fwrite(report.data(), 1, report.size(), stderr);
    exitProcess(1);
  }
}

void exitProcess(int status) {
  // std::_Exit does not flush C streams, so buffered output would be lost without this.
  // Destructors and atexit handlers are skipped too.
  std::fflush(nullptr);
  std::_Exit(status);
}

DaemonServerLauncher::DaemonServerLauncher(Streams streams, client::StringMap env,
                                           std::vector<std::string> args, OutFolderMode outMode,
                                           std::vector<std::string> runnerClasspath,
                                           const JavaLaunchContext& java)
    : KelvServerLauncher(std::move(streams), std::move(env), std::move(args), std::nullopt, -1,
                         ClientValues::ofProcess()),
      outMode_(outMode),
      runnerClasspath_(std::move(runnerClasspath)),
      java_(java) {}

// Passes the address of secretArgsFile_ so that the launch can record the file it leaves for the
// daemon, which removeSecretArgs later deletes.
std::shared_ptr<client::LaunchedServer> DaemonServerLauncher::initServer(
    const std::string& daemonFolder, const client::lock::Locks& /*locks*/) {
  return std::make_shared<client::LaunchedServer::OsProcess>(KelvProcessLauncher::launchKelvDaemon(
      java_, daemonFolder, outMode_, runnerClasspath_, &secretArgsFile_));
}

void DaemonServerLauncher::onServerDied(const client::ServerLaunchResult::ServerDied& died) {
  // Done before the base class handles the death, so the file is gone even if that handling
  // throws.
  removeSecretArgs();
  KelvServerLauncher::onServerDied(died);
}

// May be called repeatedly: clearing the path turns the next call into a no-op until a launch
// records a new one. The result of unlink is ignored, so a file already gone does no harm.
void DaemonServerLauncher::removeSecretArgs() {
  if (secretArgsFile_.empty()) return;
  ::unlink(secretArgsFile_.c_str());
  secretArgsFile_.clear();
}

void main(int argc, char** argv) {
  try {
    // Before any file is opened: a closed standard stream (`kelv foo >&-`) would make the
    // next file, a lock file, receive what is written to that stream.
    platform::openMissingStandardDescriptors();
  } catch (...) {
    exitProcess(1);  // no standard error to report on
  }
  // Named before runUncaught starts, whose report quotes the thread name.
  platform::setCurrentThreadName("main");
  const std::vector<std::string> raw(argv, argv + argc);
  const StartupArguments startup = splitStartupArguments(raw);
  platform::SystemProperties& props = platform::SystemProperties::global();
  // Applied before the contexts below are built, since java carries these properties.
  for (const auto& [name, value] : startup.properties) props.set(name, value);
  const std::vector<std::string>& args = startup.args;

  runUncaught([&] {
    const RunMode runMode = chooseRunMode(args);
    const OutFolderMode outMode = runMode.bsp ? OutFolderMode::BSP : OutFolderMode::REGULAR;
    const platform::Environment& env = platform::Environment::process();
    exitInTestsAfterBspCheck(env);

    const constants::OutFiles::OutFiles1& outFiles = constants::OutFiles::OutFiles();
    if (outMode == OutFolderMode::BSP) {
      writeErrorLine(bspNotice(outFiles.mergeBspOut(), outFiles.outFor(outMode)));
    }
    const DarezevaClient& resolver = DarezevaClient::process();
    resolver.proxySetup();

    // Static, so both contexts last until the process ends; config merely borrows the output
    // layout and environment it refers to.
    static const LauncherContext config = LauncherContext::process();
    static const JavaLaunchContext java{config, props, resolver};
    TermInfo& termInfo = TermInfo::process(constants::Util::hasConsole());
    // Cached under the launcher version, so another version resolves afresh; everyPathExists keeps
    // a cached list with deleted files from being reused.
    const std::vector<std::string> classPath = KelvProcessLauncher::cachedComputedValue0(
        KelvProcessLauncher::valueCacheFolder(config.workDir, outFiles, outMode), "resolve-runner",
        constants::BuildInfo::kelvVersion().value_or(""),
        [&] { return resolver.resolveKelvDaemon(); }, KelvProcessLauncher::everyPathExists);

    if (runMode.bsp || runMode.noDaemon) {
      // BSP takes precedence when both modes are requested.
      const std::string_view mainClass =
          runMode.bsp ? "kelv.daemon.KelvBspMain" : "kelv.daemon.KelvNoDaemonMain";
      exitProcess(KelvProcessLauncher::launchKelvNoDaemon(java, termInfo, args, outMode, classPath,
                                                          mainClass));
    }
    runDaemon(java, termInfo, args, outMode, classPath);
  });
}

}  // namespace kelv::launcher::KelvLauncherMain
