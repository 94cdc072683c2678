/*
 * Drives the retry loop, the search for a running daemon and the connect step against real lock
 * files, processes and loopback sockets in a temporary folder. The first tests hand lambdas to
 * retryWithTimeout and look at the error it ends with. FoundDaemon holds the daemon lock itself,
 * so the launcher goes on to read processId and then socketPort; StartedDaemon gives the lock up
 * after the same set-up, so the start hook runs instead. Expected failures pass through errorOf,
 * which splits an error into message and cause, and the collected log lines show which steps were
 * taken.
 */
#include "kelv/client/server_launcher.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "kelv/client/daemon_folder.h"
#include "kelv/client/lock/locks.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "tests/kelv/client/standin_daemon.h"

namespace kelv::client {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogLines;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// An exception_ptr has no accessor for its message, so the error is rethrown and caught again. The
// pointer must not be null, since rethrowing null is undefined; callers assert that the cause is
// set first.
std::string messageOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

// Returns an empty message and a null cause when f ends normally, so a test that expects a message
// also fails when nothing was thrown. A null cause alone does not tell the two outcomes apart,
// which is why the message is compared as well.
template <class F>
std::pair<std::string, std::exception_ptr> errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return {e.what(), causeOf(e)};
  }
  return {"", nullptr};
}

TEST(RetryWithTimeout, ReturnsTheFirstValue) {
  int calls = 0;
  int v = ServerLauncher::retryWithTimeout<int>(1000, "m", [&]() -> std::optional<int> {
    // The count goes up before the comparison: calls 1 and 2 yield nothing and call 3 gives 7. A
    // final count of 3 therefore shows that the loop neither stopped early nor asked again once it
    // had a value.
    if (++calls < 3) return std::nullopt;
    return 7;
  });
  EXPECT_EQ(v, 7);
  EXPECT_EQ(calls, 3);
}

TEST(RetryWithTimeout, TimeOutWithoutFailuresHasNoCause) {
  auto [message, cause] = errorOf([] {
    // An empty optional means "not yet" and is no failure, so there is nothing to attach as a
    // cause. The caller's text and the limit make up the message: "nothing came" and 30 give
    // "nothing came (timeout was 30ms)".
    ServerLauncher::retryWithTimeout<int>(30, "nothing came",
                                          []() -> std::optional<int> { return std::nullopt; });
  });
  EXPECT_EQ(message, "nothing came (timeout was 30ms)");
  EXPECT_EQ(cause, nullptr);
}

TEST(RetryWithTimeout, TimeOutKeepsTheLastFailureAsCause) {
  int calls = 0;
  auto [message, cause] = errorOf([&] {
    ServerLauncher::retryWithTimeout<int>(30, "failed", [&]() -> std::optional<int> {
      // Numbering the messages tells the attempts apart. If the loop made 20 calls, the cause has
      // to read "attempt 20"; a loop that kept the first failure would give "attempt 1".
      throw std::runtime_error("attempt " + std::to_string(++calls));
    });
  });
  EXPECT_EQ(message, "failed (timeout was 30ms)");
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(messageOf(cause), "attempt " + std::to_string(calls));
  // A failed attempt pauses 1 ms, so 30 ms cannot hold thousands of them.
  EXPECT_LE(calls, 31);
}

TEST(RetryWithTimeout, AttemptsThatYieldNothingArePausedWithinTheSameLimit) {
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  auto [message, cause] = errorOf([&] {
    ServerLauncher::retryWithTimeout<int>(40, "idle", [&]() -> std::optional<int> {
      ++calls;
      return std::nullopt;
    });
  });
  EXPECT_EQ(message, "idle (timeout was 40ms)");
  // The lower bound shows that the loop uses up its whole limit before it gives up. The steady
  // clock keeps changes of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  // At least 1 ms between attempts: not a busy loop of hundreds of thousands.
  EXPECT_LE(calls, 41);
  // One call would mean that the loop slept through the limit instead of trying again.
  EXPECT_GE(calls, 2);
}

TEST(RetryWithTimeout, StatusLimitIsAThirdInIntegers) {
  // 10000 / 3 loses its fraction and gives 3333, while 300 / 3 is exactly 100. The latter is the
  // inner limit that shows up in TheLaunchTimeOutEndsWithTheLastStartError.
  EXPECT_EQ(ServerLauncher::statusTimeout(10000), 3333);
  EXPECT_EQ(ServerLauncher::statusTimeout(300), 100);
}

// A daemon folder whose daemon lock the test holds, as a running daemon would.
class FoundDaemon : public ::testing::Test {
 protected:
  // The folder comes first because the lock files lie in it. The daemon lock is taken through a
  // LockFile of its own and not through locks_, so the launcher meets it as a lock that someone
  // else holds.
  void SetUp() override {
    folder_ = dir_.file("kelv-daemon");
    ensureDaemonFolder(folder_);
    locks_.emplace(lock::Locks::files(folder_));
    daemonLock_.emplace(folder_ + "/daemonLock");
    held_ = daemonLock_->lock();
  }
  // Truncating makes each call replace the earlier content. The stream is a temporary that closes
  // at the end of its statement, so the text is on file before the mode is set. The mode is set
  // with chmod because the umask would strip bits such as the group write bit of 0664 at creation.
  void write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    std::ofstream(folder_ + "/" + name, std::ios::trunc) << text;
    ::chmod((folder_ + "/" + name).c_str(), mode);
  }
  // Throwing alone would not prove that the hook stayed unused, because the status check swallows
  // a failing start and tries again. The counter makes such a call visible after the launcher has
  // returned.
  ServerLauncher::InitServer noStart() {
    return [this]() -> std::shared_ptr<LaunchedServer> {
      ++starts_;
      throw std::runtime_error("must not start");
    };
  }

  // Members are destroyed in reverse order: the held lock goes before its LockFile, and the
  // temporary folder goes last. Keep this order when adding members that use files in the folder.
  platform::testing::ScopedTempDir dir_;
  std::string folder_;
  std::optional<lock::Locks> locks_;
  std::optional<platform::LockFile> daemonLock_;
  platform::HeldFileLock held_;
  LogLines log_;
  int starts_ = 0;
};

TEST_F(FoundDaemon, NegativeProcessIdGivesThePlaceholderWithoutLookup) {
  write("processId", "-1");
  ServerLaunchResult r =
      ServerLauncher::ensureServerIsRunning(*locks_, folder_, noStart(), 1000, log_.callback());
  ASSERT_TRUE(std::holds_alternative<ServerLaunchResult::AlreadyRunning>(r.value()));
  EXPECT_NE(dynamic_cast<LaunchedServer::Placeholder*>(r.server().get()), nullptr);
  EXPECT_EQ(starts_, 0);
  // ElementsAre compares the complete log, so these four lines also show that the first attempt
  // gave the answer and none was repeated. The lock's printed form varies after the "@", hence
  // only the start of that line is compared.
  EXPECT_THAT(log_.snapshot(),
              ElementsAre(StartsWith("Checking if the daemon lock is available: FileLock{@"),
                          "The daemon lock is not available, there is already a server running.",
                          "Trying to read the process ID of a running daemon from " + folder_ +
                              "/processId",
                          "Read PID: -1"));
}

TEST_F(FoundDaemon, LiveProcessIdGivesAnOsProcess) {
  // The test's own process is sure to be alive during the check. The plus sign is accepted when
  // the number is parsed and is gone from the printed form: "+4321" becomes "process=4321".
  write("processId", "+" + std::to_string(::getpid()));
  ServerLaunchResult r =
      ServerLauncher::ensureServerIsRunning(*locks_, folder_, noStart(), 1000, log_.callback());
  ASSERT_TRUE(std::holds_alternative<ServerLaunchResult::AlreadyRunning>(r.value()));
  EXPECT_EQ(r.server()->toString(),
            "LaunchedServer.OsProcess{process=" + std::to_string(::getpid()) + "}");
  EXPECT_TRUE(r.server()->isAlive());
}

// Each case keeps the status check from naming a live process although the daemon lock is held, so
// the check repeats until its 60 ms are over.
TEST_F(FoundDaemon, UnusableProcessIdTimesOutTheStatusCheck) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    std::string logged;  // expected "Read PID exception: " text, "" for a silent retry
    mode_t folderMode = 0700;
  };
  std::vector<Case> cases = {
      {"line feed", "123\n", 0644,
       "Read PID exception: kelv::client::NumberFormatError: For input string: \"123\n\""},
      // Group-writable files are refused only where the group can reach them.
      {"group writable", "123", 0664,
       "Read PID exception: kelv::client::UnsafeDaemonFolderError: Refusing to use the daemon "
       "file " +
           folder_ + "/processId: it is writable by group or others (mode 664)",
       0750},
      {"dead process", "999999999", 0644, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(folder_.c_str(), c.folderMode);
    write("processId", c.content, c.mode);
    // A log of its own per case keeps the lines of earlier cases out of the count below.
    LogLines log;
    auto [message, cause] = errorOf([&] {
      ServerLauncher::ensureServerIsRunning(*locks_, folder_, noStart(), 60, log.callback());
    });
    EXPECT_EQ(message, "Failed to determine server status (timeout was 60ms)");
    // The read failures are logged inside the attempt and count there as "no answer yet". They do
    // not reach the retry loop, so the time-out has no cause even when exception lines were
    // written.
    EXPECT_EQ(cause, nullptr);
    auto lines = log.snapshot();
    int exceptions = 0;
    for (const auto& l : lines) {
      if (l.starts_with("Read PID exception: ")) {
        ++exceptions;
        EXPECT_EQ(l, c.logged);
      }
    }
    if (c.logged.empty()) {
      EXPECT_EQ(exceptions, 0);
      // The number parses and is logged, but it lies above the pids Linux hands out, so no process
      // is found. The attempt then yields nothing and leaves no exception line.
      EXPECT_THAT(lines, ::testing::Contains("Read PID: 999999999"));
    } else {
      EXPECT_GT(exceptions, 1);  // repeated at once until the limit
    }
    ::chmod(folder_.c_str(), 0700);
  }
  EXPECT_EQ(starts_, 0);
}

TEST_F(FoundDaemon, MissingOrBadPortFailsTheLaunchWithTheLastFailureAsCause) {
  // A live process lets the status check succeed, so every failure below comes from the port file
  // or from the connection.
  write("processId", std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::optional<std::string> port;
    std::string cause;
    mode_t mode = 0644;
  };
  // Binding with port 0, left by the zeroed address, makes the kernel pick an unused port, which
  // getsockname then reports in network byte order. The socket never listens and closes at the end
  // of the block, so a later connect to that number is refused.
  int freePort;
  {
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
    freePort = ntohs(a.sin_port);
  }
  std::vector<Case> cases = {
      {"not written", std::nullopt,
       "platform::IoError: cannot read " + folder_ + "/socketPort: No such file or directory"},
      {"line feed", "1234\n", "kelv::client::NumberFormatError: For input string: \"1234\n\""},
      {"nothing listens", std::to_string(freePort),
       "platform::IoError: connect to 127.0.0.1:" + std::to_string(freePort) +
           ": Connection refused"},
      {"writable by others", std::to_string(freePort),
       "kelv::client::UnsafeDaemonFolderError: Refusing to use the daemon file " + folder_ +
           "/socketPort: it is writable by group or others (mode 646)",
       0646},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder. Without the removal "not written" could find an old file, and a
    // case could inherit the content or mode of the one before it. Removing an absent file is no
    // error.
    std::filesystem::remove(folder_ + "/socketPort");
    if (c.port) write("socketPort", *c.port, c.mode);
    LogLines log;
    auto [message, cause] = errorOf([&] {
      ServerLauncher::launchOrConnectToServer(
          *locks_, folder_, 150, noStart(), [](const auto&) {}, log.callback());
    });
    EXPECT_EQ(message, "server launch failed (timeout was 150ms)");
    ASSERT_NE(cause, nullptr);
    // The text of this cause already carries the type name in front of the failure's message, so
    // messageOf is enough here.
    EXPECT_EQ(messageOf(cause), c.cause);
    // The launcher lock was released.
    EXPECT_TRUE(locks_->launcherLock().probe());
  }
}

TEST_F(FoundDaemon, ConnectsToTheRecordedPort) {
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening is enough. The kernel completes the handshake for connections in the backlog, so the
  // launcher's connect succeeds although the test never accepts.
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  write("processId", std::to_string(::getpid()));
  write("socketPort", std::to_string(port));
  ServerLauncher::Launched launched = ServerLauncher::launchOrConnectToServer(
      *locks_, folder_, 1000, noStart(), [](const auto&) {}, log_.callback());
  EXPECT_TRUE(launched.socket().isOpen());
  EXPECT_EQ(launched.socket().remoteAddress().port, port);
  // The first address is the launcher's own end, whose port is chosen at connect time, so a
  // pattern stands for it. The second has to carry the recorded port.
  EXPECT_THAT(
      ServerLauncher::connectionName(launched.socket()),
      MatchesRegex("KelvServerLauncher\\[/127\\.0\\.0\\.1:[0-9]+ -> localhost/127\\.0\\.0\\.1:" +
                   std::to_string(port) + "\\]"));
  EXPECT_THAT(launched.toString(),
              MatchesRegex("kelv\\.client\\.ServerLauncher\\.Launched@[0-9a-f]{1,8}"));
  auto lines = log_.snapshot();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_THAT(lines[0], StartsWith("Acquiring the launcher lock: FileLock{@"));
  EXPECT_EQ(lines[1], "launchOrConnectToServer attempt");
  EXPECT_THAT(lines[2], StartsWith("Checking if the daemon lock is available: "));
  EXPECT_EQ(lines[5], "Read PID: " + std::to_string(::getpid()));
  EXPECT_EQ(lines[6], "Reading server port: " + folder_);
  EXPECT_EQ(lines[7], "Read server port");
  EXPECT_EQ(lines[8], "Connecting: " + std::to_string(port));
  EXPECT_TRUE(locks_->launcherLock().probe());
}

// A daemon folder where no daemon holds the lock.
class StartedDaemon : public FoundDaemon {
 protected:
  // The base set-up has to run first, as it creates the folder and takes the lock. Releasing it
  // afterwards leaves a folder that is complete but whose daemon lock is free.
  void SetUp() override {
    FoundDaemon::SetUp();
    held_.release();
  }
  // Starts a shell that writes to the folder's output files and exits.
  std::shared_ptr<LaunchedServer> startDying(const std::string& script) {
    platform::ProcessSpec request;
    request.argv = {"sh", "-c", script};
    // These are the two names under which readOutputs looks for a daemon's texts, so whatever the
    // script prints ends up in the reported outputs.
    request.stdoutPath = folder_ + "/stdout";
    request.stderrPath = folder_ + "/stderr";
    ++starts_;
    return std::make_shared<LaunchedServer::OsProcess>(platform::Process::start(request));
  }
};

// A loopback listener that never accepts by itself: what connected shows in accepted().
class Listener {
 public:
  // The socket is non-blocking so that accepted() gets an error on an empty queue instead of
  // waiting. The checks below are EXPECT and not ASSERT, because a fatal assertion returns from
  // its function in a way a constructor does not allow.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_.get(), 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  int port() const { return port_; }
  // The number of connections waiting to be accepted (taken here).
  int accepted() {
    // Each accepted descriptor is a temporary that closes within the loop condition, and the first
    // invalid one ends the count. A second call therefore counts only connections that came in
    // later.
    int n = 0;
    while (platform::UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)).valid()) ++n;
    return n;
  }

 private:
  platform::UniqueFd fd_;
  int port_ = 0;
};

TEST_F(StartedDaemon, StaleNumberFilesAreRemovedBeforeADaemonStarts) {
  // A dead daemon's files; another program listens on its port now.
  Listener stranger;
  // Both files look usable: the pid belongs to a live process and something listens on the port.
  // If they survived until the new daemon held the lock, the launcher would take them for its
  // files and connect to the stranger.
  write("processId", std::to_string(::getpid()));
  write("socketPort", std::to_string(stranger.port()));
  // The new daemon takes the daemon lock but has not written its files yet.
  platform::LockFile daemonsLock(folder_ + "/daemonLock");
  // Declared outside the hook so that the lock stays held after the hook returns. Later attempts
  // then find a running daemon whose files never appear, which is why there is exactly one start
  // and the launch times out.
  platform::HeldFileLock taken;
  auto startsSlowly = [&]() -> std::shared_ptr<LaunchedServer> {
    ++starts_;
    // The check sits in the hook because removal has to come before the start. A removal after it
    // could delete the files the new daemon has just written.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/processId"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/socketPort"));
    taken = daemonsLock.lock();
    return std::make_shared<LaunchedServer::OsProcess>(platform::Process::of(::getpid()));
  };
  auto [message, cause] = errorOf([&] {
    ServerLauncher::launchOrConnectToServer(
        *locks_, folder_, 150, startsSlowly, [](const auto&) {}, log_.callback());
  });
  EXPECT_EQ(message, "server launch failed (timeout was 150ms)");
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(stranger.accepted(), 0) << "the first message went to whoever holds the old port";
}

TEST_F(StartedDaemon, DaemonDyingAtStartGivesServerDiedWithItsOutputs) {
  ServerLaunchResult r = ServerLauncher::ensureServerIsRunning(
      *locks_, folder_, [&] { return startDying("printf 'no JVM here' >&2; exit 3"); }, 1000,
      log_.callback());
  // The pointer refers into the variant held by r, so r has to outlive its use. It is null when
  // the result is of another kind.
  const auto* died = std::get_if<ServerLaunchResult::ServerDied>(&r.value());
  ASSERT_NE(died, nullptr);
  // The script prints nothing to standard output, and an empty text is reported in the same words
  // as a missing file.
  EXPECT_EQ(died->outputs.debugString(), "No daemon stdout\n\nDaemon stderr:\n\nno JVM here\n\n");
  std::string handle = died->server->toString();
  EXPECT_EQ(r.toString(), "ProcessDied{server=" + handle +
                              ", outputs=ServerLaunchOutputs{No daemon stdout\n\nDaemon "
                              "stderr:\n\nno JVM here\n\n}}");
  auto lines = log_.snapshot();
  // Five lines cover one lock check, one start and one failure: a daemon that dies is reported at
  // once and not started again within this call. The exact size also guards the indexes below.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "The daemon lock is available, starting the server.");
  EXPECT_EQ(lines[2], "The server has started: " + handle);
  EXPECT_THAT(lines[3], StartsWith("Waiting for the server to take the daemon lock: FileLock{@"));
  EXPECT_EQ(lines[4], "The server " + handle + " failed to start: " + died->outputs.toString());
}

TEST_F(StartedDaemon, BothOutputsAreReported) {
  auto server = startDying("printf out; printf err >&2");
  // The shell writes its texts while it runs, so the outputs are complete only after it has
  // exited. The cast is needed to reach the process behind the general server handle.
  std::dynamic_pointer_cast<LaunchedServer::OsProcess>(server)->process()->waitFor();
  EXPECT_EQ(ServerLauncher::readOutputs(folder_).debugString(),
            "Daemon stdout:\n\nout\n\nDaemon stderr:\n\nerr\n\n");
  std::filesystem::remove(folder_ + "/stdout");
  std::filesystem::remove(folder_ + "/stderr");
  EXPECT_EQ(ServerLauncher::readOutputs(folder_).debugString(),
            "No daemon stdout\n\nNo daemon stderr\n\n");
}

TEST_F(StartedDaemon, FailingStartHookIsLoggedWithItsCauseAndPaused) {
  int calls = 0;
  auto [message, cause] = errorOf([&] {
    ServerLauncher::ensureServerIsRunning(
        *locks_, folder_,
        [&]() -> std::shared_ptr<LaunchedServer> {
          ++calls;
          throw platform::IoError("cannot start java: No such file or directory", ENOENT);
        },
        250, log_.callback());
  });
  EXPECT_EQ(message, "Failed to determine server status (timeout was 250ms)");
  // The status attempts swallow the failed start; the time-out names it as its cause.
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(describe(cause), "platform::IoError: cannot start java: No such file or directory");
  EXPECT_GE(calls, 1);
  // Each failed start is followed by a pause, so the limit holds 250 / pause further starts, plus
  // the first one at time zero. With a pause of 100 ms, for example, that would be 2 + 1 = 3.
  EXPECT_LE(calls, 250 / ServerLauncher::kStartFailurePause.count() + 1);
  EXPECT_THAT(log_.snapshot(),
              ::testing::Contains("The server failed to start: platform::IoError: cannot start "
                                  "java: No such file or directory"));
}

TEST_F(StartedDaemon, TheLaunchTimeOutEndsWithTheLastStartError) {
  int calls = 0;
  auto [message, cause] = errorOf([&] {
    ServerLauncher::launchOrConnectToServer(
        *locks_, folder_, 300,
        [&]() -> std::shared_ptr<LaunchedServer> {
          throw platform::IoError("cannot start java: start " + std::to_string(++calls), E2BIG);
        },
        [](const auto&) {}, log_.callback());
  });
  EXPECT_EQ(message, "server launch failed (timeout was 300ms)");
  std::vector<std::string> causes;
  // Walks the chain of causes from the outermost inwards and stores each description. Every link
  // has to be rethrown, since causeOf needs the exception object; the walk ends when a link has no
  // cause.
  for (std::exception_ptr at = cause; at;) {
    causes.push_back(describe(at));
    try {
      std::rethrow_exception(at);
    } catch (const std::exception& e) {
      at = causeOf(e);
    }
  }
  ASSERT_FALSE(causes.empty());
  // The innermost cause has to be the most recent start error, which the number in its text
  // proves. The time-out of the status check lies between it and the launch time-out, with a third
  // of 300 ms as its limit.
  EXPECT_EQ(causes.back(), "platform::IoError: cannot start java: start " + std::to_string(calls));
  EXPECT_THAT(causes, ::testing::Contains(
                          "kelv::client::ClientError: Failed to determine server status (timeout "
                          "was 100ms)"));
}

TEST_F(StartedDaemon, ServerDiedGoesToTheFailureCallback) {
  // Gets one entry per daemon that died. The callback returns normally, so the launch goes on
  // trying until its limit, and the last entry has to match the cause of the time-out.
  std::vector<std::string> died;
  auto [message, cause] = errorOf([&] {
    ServerLauncher::launchOrConnectToServer(
        *locks_, folder_, 200, [&] { return startDying("exit 1"); },
        [&](const ServerLaunchResult::ServerDied& d) { died.push_back(d.toString()); },
        log_.callback());
  });
  EXPECT_EQ(message, "server launch failed (timeout was 200ms)");
  ASSERT_FALSE(died.empty());
  ASSERT_NE(cause, nullptr);
  // A callback that returns makes the attempt fail with the result's printed form.
  EXPECT_EQ(messageOf(cause), "kelv::client::IllegalStateError: " + died.back());
}

}  // namespace
}  // namespace kelv::client
