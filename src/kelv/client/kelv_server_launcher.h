// One command of the launcher run in the build daemon: run() makes sure a daemon serves
// the daemon folder, connects, sends the first message, relays standard input, output
// and error until the daemon's exit code, and returns it. The launcher calls run() again
// on the same object for every exit code 101; all its connections share one input
// relay, so no input is lost between them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelv/client/client_wire.h"
#include "kelv/client/launched_server.h"
#include "kelv/client/lock/locks.h"
#include "kelv/client/server_launcher.h"
#include "kelv/constants/input_pumper.h"

namespace kelv::client {

class KelvServerLauncher : public ServerLauncher {
 public:
  static constexpr long kLaunchTimeoutMs = 10000;

  // What the first message says about the launcher itself, supplied by the caller:
  // whether it has a console, its version, and the user-set system properties (read
  // anew for every connection).
  struct ClientValues {
    bool interactive = false;
    std::string kelvVersion;
    std::function<StringMap()> userSetProperties;

    // The launcher's own values: its console, its build version (empty when the build
    // carries none) and the process's user-set system properties.
    static ClientValues ofProcess();
  };

  KelvServerLauncher(Streams streams, StringMap env, std::vector<std::string> args,
                     std::optional<lock::Locks> memoryLock, int testFailureDelayMs,
                     ClientValues values);
  ~KelvServerLauncher() override;

  // Runs the command through the daemon of `daemonFolder` and returns its exit code.
  // Blocks until the daemon sends the exit code. Raises ClientError (a launch time-out,
  // "Exit code not set on server exit", the test failure), UnsafeDaemonFolderError or
  // platform::IoError. A daemon that died at start-up ends the process (onServerDied).
  int run(const std::string& daemonFolder, const std::optional<std::string>& javaHome,
          const Log& log);

  // Starts a daemon for the folder and returns its handle (the launcher starts the
  // daemon process). Called under the folder's launcher lock.
  virtual std::shared_ptr<LaunchedServer> initServer(const std::string& daemonFolder,
                                                     const lock::Locks& locks) = 0;

  // Called with a daemon that died at start-up: writes "Server died during startup:"
  // and the result on the process's standard error and ends the process with status 1.
  virtual void onServerDied(const ServerLaunchResult::ServerDied& died);

  // The client-logic test hook: with a delay d > 0, waits d ms and raises ClientError
  // "Force failure for testing: " + folder; otherwise only logs.
  void forceTestFailure(const std::string& daemonFolder, const Log& log) const;

  // The input relay shared by this launcher's connections (made on the first one).
  constants::InputPumper* relay() const { return relay_.get(); }

 private:
  Streams streams_;
  StringMap env_;
  std::vector<std::string> args_;
  std::optional<lock::Locks> memoryLock_;
  int testFailureDelayMs_;
  ClientValues values_;
  std::unique_ptr<constants::InputPumper> relay_;
};

}  // namespace kelv::client
