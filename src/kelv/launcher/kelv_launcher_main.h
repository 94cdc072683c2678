// The launcher's process entry: takes the "-D" properties and the Java runtime's own
// options out of the arguments, chooses between a daemon run (the command relayed to
// the workspace's build daemon, run again for every exit code 101, at most ten more
// times) and a no-daemon or BSP run (one child process, waited for), and ends the
// process with the resulting status. Every path ends with an explicit exit.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelv/client/kelv_server_launcher.h"
#include "kelv/constants/out_files.h"
#include "kelv/launcher/java_command.h"
#include "kelv/launcher/launch_log.h"

namespace platform {
class Environment;
}

namespace kelv::launcher::KelvLauncherMain {

// The process arguments split as the process start-up does: every argument "-D" +
// name + "=" + value (name not empty) becomes a property, the Java runtime's own
// options ("-XX:" and the heap and stack sizes "-Xms", "-Xmx", "-Xmn", "-Xss") are
// dropped, the rest stays in order.
struct StartupArguments {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> properties;
};
StartupArguments splitStartupArguments(std::span<const std::string> argv);

// Whether any argument may select a run mode: a short-option cluster holding "i"
// ("-" not followed by "-", with an "i" anywhere) or one of "--interactive",
// "--no-server", "--no-daemon", "--jshell", "--repl", "--bsp", "--help".
bool needsOptionParse(std::span<const std::string> args);

// The run mode of the arguments: `bsp` for "--bsp", `noDaemon` when any of the
// no-daemon options is set. Both false when nothing was sniffed or the parse failed.
struct RunMode {
  bool bsp = false;
  bool noDaemon = false;
};
RunMode chooseRunMode(std::span<const std::string> args);

// Ends the process with status 0 when "KELV_TEST_EXIT_AFTER_BSP_CHECK" is set (to any
// value); otherwise returns.
void exitInTestsAfterBspCheck(const platform::Environment& env);

// The line written on standard error in a BSP run (without its line feed).
std::string bspNotice(bool mergeBspOut, const std::string& outFolder);

// "yyyy-MM-dd'T'HH:mm:ss'Z'" of `time` in UTC.
std::string logTimestamp(std::chrono::system_clock::time_point time);

// The report of an error: "kind: message" (the kind alone without a message), then one
// "Caused by: kind: message" line for each error it was raised for; lines end with "\n".
std::string errorReport(const std::exception_ptr& error);

// The failure report of a daemon run: the fixed heading, the error's report and the
// in-memory log.
std::string failureReport(const std::exception_ptr& error, const std::vector<std::string>& log);

// The report of an error nothing caught: "Exception in thread \"" + thread + "\" " and
// the error's report.
std::string uncaughtReport(std::string_view threadName, const std::exception_ptr& error);

// Runs `steps`, the guarded steps of a daemon run, which end the process themselves (with
// status 0 should they return). An ordinary error they raise ends it with status 1 after
// `cleanUp` has run and the failure report with the lines of `log` has gone to standard
// error. Exhausted memory is a fatal condition of the process, not an ordinary error:
// after `cleanUp` it passes on to the caller, the uncaught path.
[[noreturn]] void runGuarded(const std::function<void()>& steps, const LaunchLog& log,
                             const std::function<void()>& cleanUp);

// Runs `entry`, which ends the process itself (with status 0 should it return). An error
// it raises ends the process with status 1 after the uncaught report for the current
// thread's name has gone to standard error.
[[noreturn]] void runUncaught(const std::function<void()>& entry);

// Flushes the standard streams and ends the process without running static
// destructors (relay and terminal-size threads may still run).
[[noreturn]] void exitProcess(int status);

// The daemon client of a daemon run: starts the daemon with launchKelvDaemon.
class DaemonServerLauncher final : public client::KelvServerLauncher {
 public:
  DaemonServerLauncher(Streams streams, client::StringMap env, std::vector<std::string> args,
                       constants::OutFolderMode outMode, std::vector<std::string> runnerClasspath,
                       const JavaLaunchContext& java);

  std::shared_ptr<client::LaunchedServer> initServer(const std::string& daemonFolder,
                                                     const client::lock::Locks& locks) override;
  // Removes the proxy credentials' argument file, then ends the process as the base does.
  void onServerDied(const client::ServerLaunchResult::ServerDied& died) override;

  // Removes the argument file holding the proxy credentials of the daemon this object
  // started last, if any; the daemon has read it once it took its lock.
  void removeSecretArgs();

  constants::OutFolderMode outMode() const { return outMode_; }
  const std::vector<std::string>& runnerClasspath() const { return runnerClasspath_; }

 private:
  constants::OutFolderMode outMode_;
  std::vector<std::string> runnerClasspath_;
  const JavaLaunchContext& java_;
  std::filesystem::path secretArgsFile_;
};

// The entry: the process arguments without the program name. Never returns.
[[noreturn]] void main(int argc, char** argv);

}  // namespace kelv::launcher::KelvLauncherMain
