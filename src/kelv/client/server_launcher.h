// Starting or finding the daemon of a daemon folder, and running one connection to it.
//
// Finding: a launcher takes the folder's "launcherLock" (so no two launchers of the
// folder start daemons at once), probes "daemonLock" (held by a live daemon), starts a
// daemon through the caller's hook when the lock is free (after removing the number
// files a dead daemon left) and waits until the daemon takes it (or dies), else reads
// the running daemon's process id; then reads the daemon's port from "socketPort",
// connects over the loopback and releases the launcher lock. The time limits are tested
// only between attempts, so a running attempt is never cut short; the wait for a started
// daemon to take its lock is bounded only by the daemon's life.
//
// Running: the first message goes out, then one thread reads the daemon's frames
// ("outPump-" + connection name) while the process-wide input relay ("inPump-" +
// connection name) sends standard input, until the exit-code frame.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kelv/client/client_errors.h"
#include "kelv/client/launched_server.h"
#include "kelv/client/lock/locks.h"
#include "kelv/client/server_launch_result.h"
#include "kelv/constants/input_pumper.h"
#include "kelv/constants/proxy_stream.h"
#include "platform/byte_stream.h"
#include "platform/tcp_socket.h"

namespace kelv::client {

class ServerLauncher {
 public:
  using Log = std::function<void(const std::string&)>;
  using InitServer = std::function<std::shared_ptr<LaunchedServer>()>;
  // Called with a daemon that died at start-up; the launcher's callback ends the process.
  using FailureCallback = std::function<void(const ServerLaunchResult::ServerDied&)>;

  // The three standard streams of a connection: the input relayed to the daemon (a
  // descriptor, not owned) and the destinations of the daemon's output and error.
  struct Streams {
    int in = 0;
    std::shared_ptr<platform::OutputStream> out;
    std::shared_ptr<platform::OutputStream> err;
  };

  // A connection to a daemon with the daemon's handle. Move-only; close() (or the
  // destructor) closes the socket.
  class Launched {
   public:
    Launched(platform::TcpConnection socket, std::shared_ptr<LaunchedServer> server)
        : socket_(std::move(socket)),
          server_(std::move(server)),
          identity_(std::make_unique<char>()) {}
    platform::TcpConnection& socket() { return socket_; }
    const std::shared_ptr<LaunchedServer>& server() const { return server_; }
    void close() noexcept { socket_.close(); }
    std::string toString() const;

   private:
    platform::TcpConnection socket_;
    std::shared_ptr<LaunchedServer> server_;
    std::unique_ptr<char> identity_;
  };

  // The thread that reads one connection's frames; joined (after its pumper ended) before
  // the exit code is taken.
  class PumperThread {
   public:
    PumperThread(std::unique_ptr<constants::ProxyStream::Pumper> pumper,
                 std::unique_ptr<std::mutex> lock, std::string name)
        : lock_(std::move(lock)), pumper_(std::move(pumper)), name_(std::move(name)) {}
    ~PumperThread() { join(); }
    void start();
    void join();
    bool joined() const { return !thread_.joinable(); }
    const std::string& name() const { return name_; }
    // The exit code read by the pumper. Raises ClientError "Exit code not set on server
    // exit" when the connection ended without one.
    int exitCode() const;

   private:
    std::unique_ptr<std::mutex> lock_;
    std::unique_ptr<constants::ProxyStream::Pumper> pumper_;
    std::string name_;
    std::thread thread_;
  };

  ServerLauncher() = default;
  virtual ~ServerLauncher() = default;

  // The status time limit of a launch time limit (integer division by 3).
  static long statusTimeout(long launchTimeoutMs) { return launchTimeoutMs / 3; }

  // Makes sure a daemon serves `daemonFolder` and connects to it, under the launcher
  // lock; raises ClientError "server launch failed (timeout was N ms)" (with the last
  // attempt's failure as cause, and through it the last error of the start hook) when
  // `launchTimeoutMs` runs out. Blocks without limit for the launcher lock.
  static Launched launchOrConnectToServer(const lock::Locks& locks, const std::string& daemonFolder,
                                          long launchTimeoutMs, const InitServer& initServer,
                                          const FailureCallback& onServerDied, const Log& log);

  // Runs `attempt` until it yields a value or `limitMs` has passed (tested before each
  // attempt only); an attempt that raised is remembered and followed by a 1 ms pause, and
  // one that yielded nothing is followed by kIdlePause.
  // Raises ClientError `message` + " (timeout was " + limit + "ms)", whose cause is the
  // last remembered failure.
  template <class T>
  static T retryWithTimeout(long limitMs, const std::string& message,
                            const std::function<std::optional<T>()>& attempt);

  // One status check: starts a daemon when none holds the daemon lock (removing the
  // stale "processId" and "socketPort" first), else finds the recorded one. Raises
  // ClientError "Failed to determine server status (timeout was N ms)" when
  // `statusTimeoutMs` runs out, whose cause is the last error of the start hook, if any.
  static ServerLaunchResult ensureServerIsRunning(const lock::Locks& locks,
                                                  const std::string& daemonFolder,
                                                  const InitServer& initServer,
                                                  long statusTimeoutMs, const Log& log);

  // Waits (probing every 1 ms) until the started daemon takes `daemonLock`; returns its
  // outputs instead if it is no longer alive.
  static std::optional<ServerLaunchOutputs> waitUntilDaemonTakesTheLock(
      lock::Lock& daemonLock, const std::string& daemonFolder, LaunchedServer& server);
  // Nothing while the daemon lives, else what it left in its output files.
  static std::optional<ServerLaunchOutputs> checkIfLaunchFailed(const std::string& daemonFolder,
                                                                LaunchedServer& server);
  static ServerLaunchOutputs readOutputs(const std::string& daemonFolder);

  // "KelvServerLauncher[" + local address + " -> " + remote address + "]".
  static std::string connectionName(const platform::TcpConnection& socket);

  // Sends the first message through `firstMessage`, starts the relays, runs
  // `clientLogic`, waits for the output thread and returns the exit code. Whatever way
  // it ends, the relay has let go of the connection and the output thread has ended.
  static int runWithConnection(platform::TcpConnection& socket, const Streams& streams,
                               const std::string& connectionName, constants::InputPumper& relay,
                               const std::function<void(platform::OutputStream&)>& firstMessage,
                               const std::function<void()>& clientLogic);

  // Starts the output thread over `in` and attaches the relay to the socket; returns the
  // started output thread.
  static std::unique_ptr<PumperThread> startStreamPumpers(platform::InputStream& in, int socketFd,
                                                          const Streams& streams,
                                                          const std::string& connectionName,
                                                          constants::InputPumper& relay);

  // Pause after a start hook that failed, so a failing hook is not called in a tight loop.
  static constexpr std::chrono::milliseconds kStartFailurePause{100};
  // Pause after an attempt that yielded nothing: a status check that keeps finding an
  // unusable "processId" would otherwise spin on a processor for its whole time limit.
  static constexpr std::chrono::milliseconds kIdlePause{1};
};

template <class T>
T ServerLauncher::retryWithTimeout(long limitMs, const std::string& message,
                                   const std::function<std::optional<T>()>& attempt) {
  auto start = std::chrono::steady_clock::now();
  auto limit = std::chrono::milliseconds(limitMs);
  std::optional<T> result;
  std::exception_ptr lastFailure;
  while (!result && std::chrono::steady_clock::now() - start < limit) {
    try {
      result = attempt();
      if (!result) std::this_thread::sleep_for(kIdlePause);
    } catch (...) {
      lastFailure = std::current_exception();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (result) return std::move(*result);
  std::string text = message + " (timeout was " + std::to_string(limitMs) + "ms)";
  if (!lastFailure) throw ClientError(text);
  try {
    std::rethrow_exception(lastFailure);
  } catch (...) {
    throw ClientError(text);  // keeps the failure being handled as its cause
  }
}

}  // namespace kelv::client
