/*
 * Gets a client connected to a folder's daemon, then runs that connection to its end.
 * launchOrConnectToServer repeats connectAttempt under the launcher lock; each try calls
 * ensureServerIsRunning, which repeats statusAttempt until the daemon lock and the recorded
 * process id give an answer. A failed connectAttempt throws and an undecided statusAttempt returns
 * nothing; both lead to another try while time remains. runWithConnection then takes the open
 * socket through a fixed order: first message, output thread, input relay, the caller's logic,
 * join, exit code.
 */
#include "kelv/client/server_launcher.h"

#include <filesystem>
#include <thread>

#include "kelv/client/daemon_folder.h"
#include "kelv/client/identity.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "platform/thread_name.h"

namespace kelv::client {

namespace {

using namespace std::chrono_literals;

// Puts the current directory in front of a relative path: "run/d" under "/home" becomes
// "/home/run/d". The path need not exist and links are not resolved. If the current directory
// cannot be found, the path comes back as given.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::optional<ServerLauncher::Launched> connectAttempt(
    const lock::Locks& locks, const std::string& daemonFolder, long launchTimeoutMs,
    const ServerLauncher::InitServer& initServer, const ServerLauncher::FailureCallback& onDied,
    const ServerLauncher::Log& log) {
  try {
    log("launchOrConnectToServer attempt");
    // A launch limit of 10000 ms gives the status check 3333 ms, so a check that times out still
    // leaves room for further tries.
    ServerLaunchResult result = ServerLauncher::ensureServerIsRunning(
        locks, daemonFolder, initServer, ServerLauncher::statusTimeout(launchTimeoutMs), log);
    // A dead daemon arrives as a value, which ends the status loop at once. If the callback
    // returns, the throw below sends the outer loop into another try, which may start another
    // daemon.
    if (const auto* died = std::get_if<ServerLaunchResult::ServerDied>(&result.value())) {
      onDied(*died);
      throw IllegalStateError(died->toString());
    }
    log("Reading server port: " + absolutePath(daemonFolder));
    // When the port cannot be read or parsed yet, the exception leads to a new try. If the daemon
    // started here holds its lock by then, that try reports it as AlreadyRunning and starts no
    // second one.
    int port = parseInt(readDaemonFile(daemonFolder + "/socketPort"));
    log("Read server port");
    log("Connecting: " + std::to_string(port));
    platform::TcpConnection socket = platform::TcpConnection::connectLoopback(port);
    return ServerLauncher::Launched(std::move(socket), result.server());
  } catch (const std::exception& e) {
    throw ClientError(describe(e));  // keeps `e` as its cause
  }
}

// Returns nothing when the state is still undecided, so that the caller's loop asks again.
// `lastStartError` belongs to the caller because a hook failure is swallowed here and would
// otherwise be lost with the attempt.
std::optional<ServerLaunchResult> statusAttempt(const lock::Locks& locks,
                                                const std::string& daemonFolder,
                                                const ServerLauncher::InitServer& initServer,
                                                const ServerLauncher::Log& log,
                                                std::exception_ptr& lastStartError) {
  try {
    lock::Lock& daemonLock = locks.daemonLock();
    if (daemonLock.probe()) {
      log("The daemon lock is available, starting the server.");
      std::shared_ptr<LaunchedServer> server;
      try {
        // Under the launcher lock and with no daemon holding its lock, these can only be
        // a dead daemon's.
        removeDaemonNumberFiles(daemonFolder);
        server = initServer();
      } catch (const std::exception& e) {
        lastStartError = std::current_exception();
        log("The server failed to start: " + describe(e));
        // With a 3333 ms limit, a hook that fails at once runs at most 33 times: each round lasts
        // at least these 100 ms plus the loop's 1 ms idle pause.
        std::this_thread::sleep_for(ServerLauncher::kStartFailurePause);
        return std::nullopt;
      }
      if (!server) throw IllegalStateError("the start hook returned no daemon handle");
      log("The server has started: " + server->toString());
      log("Waiting for the server to take the daemon lock: " + daemonLock.toString());
      auto outputs = ServerLauncher::waitUntilDaemonTakesTheLock(daemonLock, daemonFolder, *server);
      if (outputs) {
        log("The server " + server->toString() + " failed to start: " + outputs->toString());
        return ServerLaunchResult(ServerLaunchResult::ServerDied{server, *outputs});
      }
      log("The server " + server->toString() +
          " has taken the daemon lock: " + daemonLock.toString());
      return ServerLaunchResult(ServerLaunchResult::Success{server});
    }
    log("The daemon lock is not available, there is already a server running.");
    std::string pidPath = absolutePath(daemonFolder + "/processId");
    log("Trying to read the process ID of a running daemon from " + pidPath);
    std::int64_t pid = 0;
    try {
      // A held lock does not prove that a usable number is on disk, so a failure here means "ask
      // again", not "no daemon".
      pid = parseLong(readDaemonFile(pidPath));
    } catch (const std::exception& e) {
      log("Read PID exception: " + describe(e));
      return std::nullopt;
    }
    log("Read PID: " + std::to_string(pid));
    std::shared_ptr<LaunchedServer> handle;
    // A recorded -1 yields a Placeholder without any liveness check; 0 and above must name a live
    // process, or this attempt settles nothing.
    if (pid < 0) {
      handle = std::make_shared<LaunchedServer::Placeholder>();
    } else {
      if (!platform::isProcessAlive(pid)) {
        throw IllegalStateError("No process found for PID " + std::to_string(pid));
      }
      handle = std::make_shared<LaunchedServer::OsProcess>(platform::Process::of(pid));
    }
    return ServerLaunchResult(ServerLaunchResult::AlreadyRunning{handle});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> readOutput(const std::string& path) {
  std::string content;
  try {
    content = platform::readFileBytes(path);
  } catch (const std::exception&) {
    return std::nullopt;  // a missing or unreadable file has no text
  }
  // An empty file counts as no text, so the report says "No daemon stdout" instead of printing a
  // bare label.
  if (content.empty()) return std::nullopt;
  return content;
}

}  // namespace

std::string ServerLauncher::Launched::toString() const {
  return identityForm("kelv.client.ServerLauncher.Launched", identity_.get());
}

ServerLauncher::Launched ServerLauncher::launchOrConnectToServer(
    const lock::Locks& locks, const std::string& daemonFolder, long launchTimeoutMs,
    const InitServer& initServer, const FailureCallback& onServerDied, const Log& log) {
  log("Acquiring the launcher lock: " + locks.launcherLock().toString());
  std::unique_ptr<lock::Locked> held = locks.launcherLock().lock();
  try {
    // The time limit starts only here, after the launcher lock is held; waiting for another
    // launcher does not use it up.
    Launched launched = retryWithTimeout<Launched>(launchTimeoutMs, "server launch failed", [&] {
      return connectAttempt(locks, daemonFolder, launchTimeoutMs, initServer, onServerDied, log);
    });
    // Released only once connected, so the next launcher finds this daemon's state settled. If the
    // release throws, the new connection is dropped and the error goes to the caller.
    held->close();
    return launched;
  } catch (...) {
    try {
      held->close();
    } catch (...) {
      // The first error goes on; a failed release cannot add to it here.
    }
    throw;
  }
}

ServerLaunchResult ServerLauncher::ensureServerIsRunning(const lock::Locks& locks,
                                                         const std::string& daemonFolder,
                                                         const InitServer& initServer,
                                                         long statusTimeoutMs, const Log& log) {
  // Outside the retry loop: a folder that fails this check is reported at once, not after the time
  // limit.
  ensureDaemonFolder(daemonFolder);
  log("Checking if the daemon lock is available: " + locks.daemonLock().toString());
  std::exception_ptr lastStartError;
  try {
    return retryWithTimeout<ServerLaunchResult>(
        statusTimeoutMs, "Failed to determine server status",
        [&] { return statusAttempt(locks, daemonFolder, initServer, log, lastStartError); });
  } catch (const ClientError& timeout) {
    // A time-out that already has a cause goes on unchanged, as does one without any recorded hook
    // failure.
    if (!lastStartError || causeOf(timeout)) throw;
    // The attempts swallow a failed start; without it as the cause the reason of the
    // time-out would be found only in the log.
    const std::string message = timeout.what();
    // Rethrown only to make the start error the one being handled while the new ClientError is
    // built.
    try {
      std::rethrow_exception(lastStartError);
    } catch (...) {
      throw ClientError(message);  // keeps the start error as its cause
    }
  }
}

std::optional<ServerLaunchOutputs> ServerLauncher::waitUntilDaemonTakesTheLock(
    lock::Lock& daemonLock, const std::string& daemonFolder, LaunchedServer& server) {
  // A successful probe means the daemon has not taken the lock yet. Each probe briefly takes the
  // lock itself, and the pause leaves the daemon time to get it. A daemon that locks just after a
  // probe is noticed by the next one, provided it is still alive at the check between.
  while (daemonLock.probe()) {
    if (auto outputs = checkIfLaunchFailed(daemonFolder, server)) return outputs;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

std::optional<ServerLaunchOutputs> ServerLauncher::checkIfLaunchFailed(
    const std::string& daemonFolder, LaunchedServer& server) {
  if (server.isAlive()) return std::nullopt;
  return readOutputs(daemonFolder);
}

ServerLaunchOutputs ServerLauncher::readOutputs(const std::string& daemonFolder) {
  std::string folder = absolutePath(daemonFolder);
  return ServerLaunchOutputs(readOutput(folder + "/stdout"), readOutput(folder + "/stderr"));
}

std::string ServerLauncher::connectionName(const platform::TcpConnection& socket) {
  return "KelvServerLauncher[" + socket.localAddress().toString() + " -> " +
         socket.remoteAddress().toString() + "]";
}

// Call once per object: assigning over a thread that is still joinable ends the program. The
// thread uses `this`, so the object must stay in place until join().
void ServerLauncher::PumperThread::start() {
  thread_ = std::thread([this] {
    platform::setCurrentThreadName(name_);
    pumper_->run();
  });
}

void ServerLauncher::PumperThread::join() {
  // After the first join the thread is no longer joinable, so the destructor may call this again
  // without effect.
  if (thread_.joinable()) thread_.join();
}

int ServerLauncher::PumperThread::exitCode() const {
  // Read after join(), which makes the pumper thread's writes visible here.
  if (pumper_->exitCodeSet()) return pumper_->exitCode();
  throw ClientError("Exit code not set on server exit");
}

std::unique_ptr<ServerLauncher::PumperThread> ServerLauncher::startStreamPumpers(
    platform::InputStream& in, int socketFd, const Streams& streams,
    const std::string& connectionName, constants::InputPumper& relay) {
  // On the heap because the pumper keeps using this mutex by reference: moving the unique_ptr into
  // PumperThread leaves its address unchanged. Both output streams are dereferenced below and must
  // be set.
  auto lock = std::make_unique<std::mutex>();
  auto pumper =
      std::make_unique<constants::ProxyStream::Pumper>(in, *streams.out, *streams.err, *lock);
  auto thread = std::make_unique<PumperThread>(std::move(pumper), std::move(lock),
                                               "outPump-" + connectionName);
  thread->start();
  relay.attach(socketFd, connectionName);
  return thread;
}

int ServerLauncher::runWithConnection(
    platform::TcpConnection& socket, const Streams& streams, const std::string& connectionName,
    constants::InputPumper& relay, const std::function<void(platform::OutputStream&)>& firstMessage,
    const std::function<void()>& clientLogic) {
  platform::FdInputStream rawIn(socket.fd());
  platform::BufferedInputStream in(rawIn, 8192);
  platform::SocketOutputStream rawOut(socket.fd());
  platform::BufferedOutputStream out(rawOut);
  firstMessage(out);
  // Flushed before the relay is attached; otherwise relayed input could reach the daemon ahead of
  // the buffered first message.
  out.flush();
  std::unique_ptr<PumperThread> outThread =
      startStreamPumpers(in, socket.fd(), streams, connectionName, relay);
  // Whatever way this ends, the relay lets go of the connection and the output thread
  // ends before the streams it reads go away.
  struct Finish {
    platform::TcpConnection& socket;
    constants::InputPumper& relay;
    PumperThread& thread;
    // Being declared last, `finish` is destroyed first, while the thread and its input stream
    // still exist. If clientLogic() throws, the output thread may be blocked in a read; shutting
    // the socket down ends that read, so the join can return. On the normal path the thread is
    // already joined and the shutdown is skipped.
    ~Finish() {
      relay.detach(socket.fd());
      if (!thread.joined()) {
        socket.shutdownBoth();
        thread.join();
      }
    }
  } finish{socket, relay, *outThread};
  clientLogic();
  // Waits for the daemon's output to end, since the exit code comes from the same frames.
  outThread->join();
  return outThread->exitCode();
}

}  // namespace kelv::client
