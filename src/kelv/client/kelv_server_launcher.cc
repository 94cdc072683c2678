/*
 * Carries one command to the build daemon and returns the daemon's exit code. run() prepares the
 * folder, picks the locks, obtains a connection, sends the init data in one callback and runs the
 * client logic in another, then closes the connection whether or not that succeeded. Arguments,
 * environment and input pumper stay in the object between calls, while the init data is built anew
 * each time.
 */
#include "kelv/client/kelv_server_launcher.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kelv/client/build_info.h"
#include "kelv/client/client_errors.h"
#include "kelv/client/client_init_data.h"
#include "kelv/client/client_util.h"
#include "kelv/client/daemon_folder.h"
#include "kelv/constants/util.h"
#include "platform/fd_io.h"

namespace kelv::client {

KelvServerLauncher::ClientValues KelvServerLauncher::ClientValues::ofProcess() {
  // The properties are read when the lambda is called, not when this object is made, and come out
  // sorted by name because they pass through a std::map.
  return ClientValues{constants::Util::hasConsole(), BuildInfo::kelvVersion().value_or(""), [] {
                        auto props = ClientUtil::getUserSetProperties();
                        return StringMap(props.begin(), props.end());
                      }};
}

KelvServerLauncher::KelvServerLauncher(Streams streams, StringMap env,
                                       std::vector<std::string> args,
                                       std::optional<lock::Locks> memoryLock,
                                       int testFailureDelayMs, ClientValues values)
    : streams_(std::move(streams)),
      env_(std::move(env)),
      args_(std::move(args)),
      memoryLock_(std::move(memoryLock)),
      testFailureDelayMs_(testFailureDelayMs),
      values_(std::move(values)) {}

KelvServerLauncher::~KelvServerLauncher() = default;

void KelvServerLauncher::onServerDied(const ServerLaunchResult::ServerDied& died) {
  std::string text = "Server died during startup:\n" + died.toString() + "\n";
  // std::_Exit need not flush stdio buffers, so pending output is pushed out here. Doing it before
  // the direct write to the descriptor also keeps earlier standard error text ahead of the report.
  std::fflush(stdout);
  std::fflush(stderr);
  (void)platform::writeAll(STDERR_FILENO, text);  // nothing is left to report a failure to
  // Other threads may still run; static destructors must not run under them.
  std::_Exit(1);
}

void KelvServerLauncher::forceTestFailure(const std::string& daemonFolder, const Log& log) const {
  if (testFailureDelayMs_ > 0) {
    log("Force failure for testing in " + std::to_string(testFailureDelayMs_) +
        "ms: " + daemonFolder);
    std::this_thread::sleep_for(std::chrono::milliseconds(testFailureDelayMs_));
    throw ClientError("Force failure for testing: " + daemonFolder);
  }
  log("No force failure for testing: " + daemonFolder);
}

int KelvServerLauncher::run(const std::string& daemonFolder,
                            const std::optional<std::string>& javaHome, const Log& log) {
  ensureDaemonFolder(daemonFolder);
  ClientInitData init(values_.interactive, values_.kelvVersion, javaHome, args_, env_,
                      values_.userSetProperties ? values_.userSetProperties() : StringMap{});
  // A lock given at construction takes precedence; otherwise the locks are made for the folder,
  // which the first call of this method has already created and checked.
  lock::Locks locks = memoryLock_ ? *memoryLock_ : lock::Locks::files(daemonFolder);
  log("launchOrConnectToServer: " + locks.toString());
  Launched launched = launchOrConnectToServer(
      locks, daemonFolder, kLaunchTimeoutMs, [&] { return initServer(daemonFolder, locks); },
      [&](const ServerLaunchResult::ServerDied& died) { onServerDied(died); }, log);
  int code = 0;
  try {
    log("runWithConnection: " + launched.toString());
    std::string name = connectionName(launched.socket());
    if (!relay_) relay_ = std::make_unique<constants::InputPumper>(streams_.in);
    code = runWithConnection(
        launched.socket(), streams_, name, *relay_,
        [&](platform::OutputStream& out) {
          log("Sending init data: " + init.toString());
          try {
            init.write(out);
          } catch (const std::exception& e) {
            // Throwing inside the handler lets ClientError capture the stream's error as its
            // cause, which causeOf can then return.
            throw ClientError(describe(e));
          }
          log("Init data sent.");
        },
        [&] {
          log("running client logic");
          forceTestFailure(daemonFolder, log);
        });
    log("runWithConnection exit code: " + std::to_string(code));
  } catch (...) {
    // Reached for a failure in either callback or in the relay itself; the connection is closed
    // and the same error goes on to the caller.
    launched.close();
    throw;
  }
  launched.close();
  return code;
}

}  // namespace kelv::client
