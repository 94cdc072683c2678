// A temporary workspace for running the built `kelv` executable as a user would: its
// own HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, value caches seeded with the stand-in
// daemon's jar as the daemon class path and the test JDK as the Java home, and the
// clean-up that ends every stand-in daemon the runs started.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelv/constants/build_info.h"
#include "kelv/launcher/escaping.h"
#include "platform/process.h"
#include "tests/kelv/client/standin_daemon.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/hex_digest.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {

namespace fs = std::filesystem;

// The kelv executable under test: the one built with the tests, or another build of it (the
// optimised one, with its resolver library beside it) named by KELV_TEST_KELV_BINARY.
inline const std::string& kelvBinary() {
#ifdef KELV_BINARY
  static const std::string binary = [] {
    const char* other = std::getenv("KELV_TEST_KELV_BINARY");
    return std::string(other != nullptr && *other != '\0' ? other : KELV_BINARY);
  }();
#else
  static const std::string binary;
#endif
  return binary;
}

// The example Maven repository with the stand-in daemon published in it, built with the tests.
#ifdef KELV_FIXTURE_REPO
inline constexpr const char* kFixtureRepo = KELV_FIXTURE_REPO;
#else
inline constexpr const char* kFixtureRepo = "";
#endif

// Skips the running test when there is no JDK or the fixture repository was not built.
#define SKIP_WITHOUT_FIXTURE_REPO()                                                  \
  do {                                                                               \
    SKIP_WITHOUT_JAVA();                                                             \
    if (!std::filesystem::exists(std::filesystem::path(::kelv::e2e::kFixtureRepo) / \
                                 "published")) {                                     \
      GTEST_SKIP() << "the fixture repository was not built (no JDK?)";              \
    }                                                                                \
  } while (false)

using test_support::hexDigest;

// What a run of `kelv` left: its exit status and its two output streams.
struct KelvRun {
  int status = -1;
  std::string out;
  std::string err;
};

// How a run starts: `shell` is shell text run before `kelv` is executed in its place
// ("$@" the arguments, e.g. "umask 002" or "exec 7>>file"), `redirections` shell
// redirections applied to `kelv` itself (e.g. ">&-"), and with `ownSession` it leads a
// session (and process group) of its own. Its output streams go to files named
// `outputPrefix` + "stdout" and + "stderr", so runs at once need prefixes of their own.
struct RunOptions {
  std::string shell = {};
  std::string redirections = {};
  bool ownSession = false;
  std::string outputPrefix = {};
  // The executable run instead of the built `kelv` (a copy of it elsewhere), when given.
  std::string binary = {};
};

// The NUL-separated command line of a running process; empty when there is none.
inline std::vector<std::string> commandLineOf(long pid) {
  const std::string text =
      test_support::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  std::vector<std::string> argv;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    argv.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

class KelvWorkspace {
 public:
  KelvWorkspace() {
    fs::create_directories(home());
    fs::create_directories(io_.path() / "cache");
    fs::create_directories(io_.path() / "config");
  }

  // The workspace root: the stand-in daemon folder is root/out/kelv-daemon.
  fs::path root() const { return fs::path(standIn_.folder()).parent_path().parent_path(); }
  fs::path daemonFolder() const { return standIn_.folder(); }
  fs::path home() const { return io_.path() / "home"; }
  fs::path cacheHome() const { return io_.path() / "cache"; }
  fs::path record() const { return io_.path() / "record"; }
  void script(const std::string& text) { standIn_.script(text); }
  std::string scriptPath() const { return standIn_.scriptPath(); }

  static std::string jdkHome() {
    return fs::canonical(client::testing::kJava).parent_path().parent_path().string();
  }
  static std::string javaExe() { return jdkHome() + "/bin/java"; }

  // Seeds the value caches of the output folder `out` (relative to the root): the
  // daemon's class path and the Java home of the default runtime id.
  void seedCaches(const std::string& out = "out", const std::string& javaHome = jdkHome()) {
    const fs::path folder = root() / out / "kelv-launcher";
    fs::create_directories(folder);
    test_support::writeFile(
        folder / "resolve-runner",
        launcher::Escaping::literalize(constants::BuildInfo::kelvVersion().value_or(""), true) +
            "\n" + launcher::Escaping::literalize(client::testing::kStandInJar, true));
    test_support::writeFile(folder / "java-home",
                            "\"zulu:21\"\n" + launcher::Escaping::literalize(javaHome, true));
  }

  // Starts `kelv` in the root with the workspace's environment plus `extra`, standard
  // input reading /dev/null.
  std::shared_ptr<platform::Process> start(const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& extra = {},
                                           const RunOptions& options = {}) {
    platform::ProcessSpec request;
    if (!options.shell.empty() || !options.redirections.empty()) {
      request.argv = {"/bin/sh", "-c",
                      options.shell + "\nexec \"$0\" \"$@\" " + options.redirections};
    }
    request.argv.push_back(options.binary.empty() ? kelvBinary() : options.binary);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = {
        {"HOME", home().string()},
        {"XDG_CACHE_HOME", cacheHome().string()},
        {"XDG_CONFIG_HOME", (io_.path() / "config").string()},
        {"PATH", "/usr/bin:/bin"},
        {"KELV_STANDIN_SCRIPT", scriptPath()},
        {"KELV_STANDIN_RECORD", record().string()},
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env[name] = v;
    }
    for (const auto& [name, value] : extra) env[name] = value;
    request.env.emplace();
    for (const auto& [name, value] : env) request.env->push_back(name + "=" + value);
    request.workingDir = root().string();
    request.stdoutPath = (io_.path() / (options.outputPrefix + "stdout")).string();
    request.stderrPath = (io_.path() / (options.outputPrefix + "stderr")).string();
    request.newSession = options.ownSession;
    return platform::Process::start(request);
  }

  // Waits for a run started with `options` to end (killing it after 90 s, so no run hangs
  // the suite) and returns what it left.
  KelvRun finish(platform::Process& process, const RunOptions& options = {}) {
    if (!test_support::eventually([&] { return !process.isAlive(); }, std::chrono::seconds(90))) {
      process.kill(SIGKILL);
      ADD_FAILURE() << "kelv did not end";
    }
    KelvRun result;
    result.status = process.waitFor();
    result.out =
        test_support::readFile(io_.path() / (options.outputPrefix + "stdout")).value_or("");
    result.err =
        test_support::readFile(io_.path() / (options.outputPrefix + "stderr")).value_or("");
    return result;
  }

  // Runs `kelv` to its end (see start). With `umask002` the process starts with the
  // umask 002.
  KelvRun run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra = {}, bool umask002 = false) {
    return run(args, extra, RunOptions{umask002 ? "umask 002" : ""});
  }
  KelvRun run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
              const RunOptions& options) {
    return finish(*start(args, extra, options), options);
  }

  // The command line of the running daemon that "processId" names; empty when there is
  // none.
  std::vector<std::string> daemonCommandLine() const {
    const long pid = std::stol(test_support::readFile(daemonFolder() / "processId").value_or("0"));
    return pid > 0 ? commandLineOf(pid) : std::vector<std::string>();
  }

  // The record of the stand-in process started last (the child, or the daemon): "argv",
  // "pid", "cwd", "env" and "prop" entries.
  struct Record {
    std::vector<std::string> argv;
    long pid = 0;
    std::string cwd;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> props;
  };
  Record readRecord() const {
    Record r;
    std::string text = test_support::readFile(record()).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      auto value = [&](std::size_t prefix) { return line.substr(prefix); };
      auto pair = [&](std::size_t prefix, std::map<std::string, std::string>& into) {
        std::string rest = value(prefix);
        std::size_t eq = rest.find('=');
        into[rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 1);
      };
      if (line.starts_with("argv="))
        r.argv.push_back(value(5));
      else if (line.starts_with("pid="))
        r.pid = std::stol(value(4));
      else if (line.starts_with("cwd="))
        r.cwd = value(4);
      else if (line.starts_with("env="))
        pair(4, r.env);
      else if (line.starts_with("prop="))
        pair(5, r.props);
    }
    return r;
  }

 private:
  client::testing::StandInWorkspace standIn_;  // ends the recorded daemon when destroyed
  test_support::ScopedTempDir io_;
};

}  // namespace kelv::e2e
