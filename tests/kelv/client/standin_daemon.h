// The test stand-in of the build daemon (a Java program under tests/fixtures/daemon) and a
// daemon client that starts it: a temporary daemon folder, a script for the stand-in, and
// the clean-up that ends every stand-in a test started or found.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelv/client/daemon_folder.h"
#include "kelv/client/kelv_server_launcher.h"
#include "platform/process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::client::testing {

#ifdef KELV_STANDIN_JAR
inline constexpr const char* kStandInJar = KELV_STANDIN_JAR;
inline constexpr const char* kJava = KELV_STANDIN_JAVA;
#else
inline constexpr const char* kStandInJar = "";
inline constexpr const char* kJava = "";
#endif

inline bool javaAvailable() {
  return kStandInJar[0] != '\0' && std::filesystem::exists(kStandInJar) &&
         ::access(kJava, X_OK) == 0;
}

#define SKIP_WITHOUT_JAVA()                      \
  if (!::kelv::client::testing::javaAvailable()) \
  GTEST_SKIP() << "no JDK to run the stand-in "  \
                  "daemon"

// A daemon folder with a stand-in script; starts stand-ins on request and ends all of
// them (and any daemon recorded in the folder) when destroyed.
class StandInWorkspace {
 public:
  StandInWorkspace() : folder_((dir_.path() / "out" / "kelv-daemon").string()) {}
  ~StandInWorkspace() { stopAll(); }

  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  std::string scriptPath() const { return dir_.file("script"); }
  void script(const std::string& text) { test_support::writeFile(scriptPath(), text); }

  // Starts a stand-in daemon for the folder as the launcher would: standard output and
  // error into the folder's "stdout" and "stderr", the script in the environment.
  std::shared_ptr<LaunchedServer> startDaemon() {
    ensureDaemonFolder(folder_);
    platform::ProcessSpec request;
    request.argv = {kJava,   "-Xshare:auto", "-XX:TieredStopAtLevel=1",
                    "-cp",   kStandInJar,    "kelv.daemon.KelvDaemonMain",
                    folder_, "regular"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).starts_with("KELV_STANDIN_SCRIPT=")) continue;
      if (std::string_view(*e).starts_with("LD_PRELOAD=")) continue;
      env.emplace_back(*e);
    }
    env.push_back("KELV_STANDIN_SCRIPT=" + scriptPath());
    request.env = env;
    request.stdoutPath = folder_ + "/stdout";
    request.stderrPath = folder_ + "/stderr";
    auto process = platform::Process::start(request);
    {
      std::lock_guard lock(mutex_);
      started_.push_back(process);
    }
    ++starts_;
    return std::make_shared<LaunchedServer::OsProcess>(process);
  }

  int starts() const { return starts_.load(); }

  void stopAll() {
    std::lock_guard lock(mutex_);
    for (auto& p : started_) {
      p->kill(SIGKILL);
      p->waitFor();
    }
    started_.clear();
    // A daemon found through the folder that this test did not start itself.
    std::ifstream pidFile(folder_ + "/processId");
    long pid = 0;
    if (pidFile >> pid && pid > 0 && pid != ::getpid() && platform::isProcessAlive(pid)) {
      const std::string cmdline =
          test_support::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      if (cmdline.find("kelv.daemon.KelvDaemonMain") != std::string::npos) ::kill(pid, SIGKILL);
    }
  }

 private:
  test_support::ScopedTempDir dir_;
  std::string folder_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<platform::Process>> started_;
  std::atomic<int> starts_{0};
};

// A pipe standing in for the launcher's standard input.
class InputPipe {
 public:
  InputPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
  }
  ~InputPipe() {
    if (write_ >= 0) ::close(write_);
    ::close(read_);
  }
  int readFd() const { return read_; }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    ::close(write_);
    write_ = -1;
  }

 private:
  int read_;
  int write_;
};

// A daemon client whose start hook starts the stand-in of a workspace.
class StandInLauncher final : public KelvServerLauncher {
 public:
  StandInLauncher(StandInWorkspace& workspace, Streams streams, StringMap env,
                  std::vector<std::string> args, int testFailureDelayMs = -1,
                  ClientValues values = {false, "1.0", [] { return StringMap{}; }},
                  std::optional<lock::Locks> memoryLock = std::nullopt)
      : KelvServerLauncher(std::move(streams), std::move(env), std::move(args),
                           std::move(memoryLock), testFailureDelayMs, std::move(values)),
        workspace_(workspace) {}

  std::shared_ptr<LaunchedServer> initServer(const std::string&, const lock::Locks&) override {
    return workspace_.startDaemon();
  }

 private:
  StandInWorkspace& workspace_;
};

// Collects log lines.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  ServerLauncher::Log callback() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

}  // namespace kelv::client::testing
