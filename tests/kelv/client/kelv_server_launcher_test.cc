// End-to-end runs of the daemon client against the stand-in daemon on a real JVM.
#include "kelv/client/kelv_server_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "kelv/client/client_init_data.h"
#include "kelv/client/lock/file_lock.h"
#include "platform/byte_stream.h"
#include "platform/system_properties.h"
#include "tests/kelv/client/standin_daemon.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"

namespace kelv::client {
namespace {

using namespace std::chrono_literals;
using test_support::readFile;
using ::testing::HasSubstr;
using testing::InputPipe;
using testing::LogLines;
using ::testing::MatchesRegex;
using testing::StandInLauncher;
using testing::StandInWorkspace;
using ::testing::StartsWith;

// Collects what a launcher writes. The streams are shared pointers, so the test can still read the
// text after handing copies to the launcher.
struct Outputs {
  std::shared_ptr<platform::StringOutputStream> out =
      std::make_shared<platform::StringOutputStream>();
  std::shared_ptr<platform::StringOutputStream> err =
      std::make_shared<platform::StringOutputStream>();
};

// The prefixes of `lines`, in order, each found after the previous one.
void expectInOrder(const std::vector<std::string>& lines,
                   const std::vector<std::string>& prefixes) {
  // The position only moves forward. With lines a, b, c and prefixes a, c, it matches a at 0,
  // skips b and matches c at 2. Lines in between are allowed, but a prefix whose line came earlier
  // is reported as missing.
  std::size_t at = 0;
  for (const auto& p : prefixes) {
    while (at < lines.size() && !lines[at].starts_with(p)) ++at;
    // A fatal assertion leaves this helper only, so the calling test carries on with its later
    // checks.
    ASSERT_LT(at, lines.size()) << "missing, or out of order: " << p;
    // Stepping past the match means that two equal prefixes need two separate lines.
    ++at;
  }
}

// The cold start from end to end: no folder and no daemon exist, so a single `run` has to create
// the folder, start the JVM, connect, relay the output and return the exit code. The steps are
// then checked from the outside, through files, locks, received bytes and the log.
TEST(KelvServerLauncher, StartsTheDaemonAndRelaysEveryFrameKind) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  // The script mixes short output, a heartbeat and long runs on both streams. The heartbeat must
  // leave no trace in either text, and the runs of 300 and 129 must come back complete and on the
  // right stream.
  ws.script(
      "start lock-delay 300\n"
      "out hello\\n\n"
      "heartbeat\n"
      "err oops\n"
      "outn 300 x\n"
      "errn 129 y\n"
      "exit 42\n");
  InputPipe input;
  Outputs o;
  // The -1 is the delay of the forced test failure and turns it off. The last group holds the
  // interactive flag, the client version and a function that supplies the user's properties.
  StandInLauncher launcher(ws, {input.readFd(), o.out, o.err},
                           {{"SECRET_TOKEN", "abc"}, {"A", "1"}}, {"compile", "é"}, -1,
                           {true, "9.9", [] {
                              return StringMap{{"kelv.debug", "true"}};
                            }});
  LogLines log;
  EXPECT_EQ(launcher.run(ws.folder(), std::string("/opt/jdk"), log.callback()), 42);
  EXPECT_EQ(o.out->text(), "hello\n" + std::string(300, 'x'));
  EXPECT_EQ(o.err->text(), "oops" + std::string(129, 'y'));
  EXPECT_EQ(ws.starts(), 1);
  // The folder did not exist: run made it, private, with both lock files.
  struct stat st;
  // Only `run` was called, so this mode shows that it applies the private folder rule by itself.
  ASSERT_EQ(::stat(ws.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(ws.file("launcherLock")));
  EXPECT_TRUE(std::filesystem::exists(ws.file("daemonLock")));
  // The JVM's own lock on "daemonLock" is seen by the client's probe.
  EXPECT_FALSE(lock::FileLock(ws.file("daemonLock")).probe());
  // The lock is freed only when the JVM has really ended, which may be later than the return of
  // `stopAll`, so the probe is repeated for up to 20 seconds.
  ws.stopAll();
  EXPECT_TRUE(
      test_support::eventually([&] { return lock::FileLock(ws.file("daemonLock")).probe(); }, 20s));

  // The first message, byte for byte, as the daemon received it.
  platform::StringOutputStream expected;
  // Built from the same values the launcher was given, so any field that is lost, reordered or
  // altered on the way makes the bytes differ.
  ClientInitData(true, "9.9", std::string("/opt/jdk"), {"compile", "é"},
                 {{"SECRET_TOKEN", "abc"}, {"A", "1"}}, {{"kelv.debug", "true"}})
      .write(expected);
  // Nothing was typed into the input pipe, so the recorded bytes are the first message and nothing
  // more.
  EXPECT_EQ(readFile(ws.file("received-1")).value_or(""), expected.text());

  auto lines = log.snapshot();
  // Only prefixes are compared, as the rest of many lines holds object ids, process details or
  // ports that change from run to run.
  expectInOrder(
      lines,
      {"launchOrConnectToServer: kelv.client.lock.Locks@",
       "Acquiring the launcher lock: FileLock{@", "launchOrConnectToServer attempt",
       "Checking if the daemon lock is available: ",
       "The daemon lock is available, starting the server.",
       "The server has started: LaunchedServer.OsProcess{process=",
       "Waiting for the server to take the daemon lock: ",
       "The server LaunchedServer.OsProcess{process=", "Reading server port: ", "Read server port",
       "Connecting: ", "runWithConnection: kelv.client.ServerLauncher.Launched@",
       "Sending init data: ", "Init data sent.", "running client logic",
       "No force failure for testing: " + ws.folder(), "runWithConnection exit code: 42"});
  // `abc` is the value of SECRET_TOKEN. The daemon must receive it, but log lines may show only
  // the variable's name with a masked value.
  for (const auto& l : lines) {
    EXPECT_THAT(l, ::testing::Not(HasSubstr("abc"))) << "a secret value reached the log";
  }
  EXPECT_THAT(lines, ::testing::Contains(
                         "Sending init data: ClientInitData{interactive=true, "
                         "clientKelvVersion='9.9', clientJavaVersion='/opt/jdk', args=[compile, "
                         "é], env={SECRET_TOKEN=****, A=****}, "
                         "userSpecifiedProperties={kelv.debug=****}}"));

  // Input and output thread names follow the connection's addresses.
  std::string port = readFile(ws.file("socketPort")).value_or("");
  EXPECT_THAT(launcher.relay()->threadName(),
              MatchesRegex("inPump-KelvServerLauncher\\[/127\\.0\\.0\\.1:[0-9]+ -> "
                           "localhost/127\\.0\\.0\\.1:" +
                           port + "\\]"));
}

// Four clients run one after another against one workspace. The first starts the daemon, and the
// other three must find it through its lock and port file.
TEST(KelvServerLauncher, ExitCodesPassThroughAndARunningDaemonIsFound) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  // The daemon prints the client's argument and then exits the connection with that argument as
  // the code, so each pass can check both against its own number.
  ws.script("args-out\nexitarg 0\n");
  int connection = 0;
  // Test failure delays 0 and -1 raise nothing; a given memory lock is used as it is.
  for (int code : {0, 1, 7, 255}) {
    SCOPED_TRACE(code);
    InputPipe input;
    Outputs o;
    std::optional<lock::Locks> memoryLock;
    if (code == 7) {
      // Lock files cannot be created in a missing folder, so the folder is ensured first. Here it
      // already exists from the earlier passes, which the call accepts.
      ensureDaemonFolder(ws.folder());
      memoryLock = lock::Locks::files(ws.folder());
    }
    StandInLauncher launcher(ws, {input.readFd(), o.out, o.err}, {}, {std::to_string(code)},
                             code == 1 ? 0 : -1, {false, "1.0", [] { return StringMap{}; }},
                             memoryLock);
    LogLines log;
    EXPECT_EQ(launcher.run(ws.folder(), std::nullopt, log.callback()), code);
    EXPECT_EQ(o.out->text(), std::to_string(code) + "\n");
    if (memoryLock) {
      // The printed form carries an object id, so equality shows that the launcher used this very
      // set of locks and did not open its own.
      EXPECT_EQ(log.snapshot().at(0), "launchOrConnectToServer: " + memoryLock->toString());
    }
    ++connection;
    // From the second pass on the log must show the other path: the daemon lock is taken, so the
    // process id and port are read and nothing is launched.
    if (connection > 1) {
      expectInOrder(
          log.snapshot(),
          {"launchOrConnectToServer: ", "Acquiring the launcher lock: ",
           "launchOrConnectToServer attempt", "Checking if the daemon lock is available: ",
           "The daemon lock is not available, there is already a server running.",
           "Trying to read the process ID of a running daemon from ",
           "Read PID: ", "Reading server port: ", "Read server port", "Connecting: ",
           "runWithConnection: ", "Sending init data: ", "Init data sent.", "running client logic",
           "No force failure for testing: ", "runWithConnection exit code: "});
    }
  }
  EXPECT_EQ(ws.starts(), 1);  // the JVM's own lock on "daemonLock" was seen every time
}

// One launcher object serves both runs, because its input relay has to outlive a connection and
// carry unsent input over to the next.
TEST(KelvServerLauncher, RunAgainCodeMakesASecondConnectionAndNoInputIsLost) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  // Lines marked `@1` and `@2` apply to the first and second connection. The first takes 3 bytes,
  // the second 6, and both echo what they read.
  ws.script(
      "@1 stdin 3\n"
      "@1 exit 101\n"
      "@2 stdin 6\n"
      "@2 exit 0\n");
  InputPipe input;
  Outputs o;
  StandInLauncher launcher(ws, {input.readFd(), o.out, o.err}, {}, {"run"});
  LogLines log;
  // Written before any connection exists; the pipe keeps the bytes until the relay reads them.
  input.write("abc");
  EXPECT_EQ(launcher.run(ws.folder(), std::nullopt, log.callback()), 101);
  // Typed while no connection is open: must reach the next one, not the closed one.
  input.write("def");
  // The pause gives a relay that is still reading after the first run time to pick up `def`.
  // Without it the bytes might simply wait in the pipe, and the case of input read between
  // connections would go untested.
  std::this_thread::sleep_for(50ms);
  input.write("ghi");
  EXPECT_EQ(launcher.run(ws.folder(), std::nullopt, log.callback()), 0);
  EXPECT_EQ(o.out->text(), "abcdefghi");
  std::string first = readFile(ws.file("received-1")).value_or("");
  std::string second = readFile(ws.file("received-2")).value_or("");
  // Each recording begins with that connection's init data, so only the end is compared. The first
  // must stop at `abc`; the second must hold both later writes in order.
  EXPECT_TRUE(first.ends_with("abc")) << first;
  EXPECT_TRUE(second.ends_with("defghi")) << second;
  EXPECT_EQ(ws.starts(), 1);
}

TEST(KelvServerLauncher, ConnectionClosedWithoutExitCode) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  ws.script("out partial\nclose\n");
  InputPipe input;
  Outputs o;
  StandInLauncher launcher(ws, {input.readFd(), o.out, o.err}, {}, {});
  LogLines log;
  // A clean close is still an error when no exit code came first, as there is nothing to return.
  // Output received before the close is kept.
  EXPECT_THROW_MESSAGE(launcher.run(ws.folder(), std::nullopt, log.callback()), ClientError,
                       "Exit code not set on server exit");
  EXPECT_EQ(o.out->text(), "partial");
}

TEST(KelvServerLauncher, ClosedStandardOutputIsAQuietErrorNotASignal) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  ws.script("out to nowhere\nexit 0\n");
  int fds[2];
  // With its read end closed, a write to this pipe fails with EPIPE. By default it also raises
  // SIGPIPE, which would kill the whole test process, so getting past the check below shows that
  // the signal did not.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  InputPipe input;
  auto out = std::make_shared<platform::FdOutputStream>(fds[1]);
  auto err = std::make_shared<platform::StringOutputStream>();
  StandInLauncher launcher(ws, {input.readFd(), out, err}, {}, {});
  LogLines log;
  EXPECT_THROW(launcher.run(ws.folder(), std::nullopt, log.callback()), ClientError);
  ::close(fds[1]);
}

TEST(KelvServerLauncher, ForcedTestFailureClosesTheConnection) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  // The daemon stays silent for 30 seconds, far longer than the 200 ms failure delay, so an exit
  // code cannot arrive first.
  ws.script("sleep 30000\nexit 0\n");
  InputPipe input;
  Outputs o;
  StandInLauncher launcher(ws, {input.readFd(), o.out, o.err}, {}, {}, 200);
  LogLines log;
  EXPECT_THROW_MESSAGE(launcher.run(ws.folder(), std::nullopt, log.callback()), ClientError,
                       "Force failure for testing: " + ws.folder());
  EXPECT_THAT(log.snapshot(),
              ::testing::Contains("Force failure for testing in 200ms: " + ws.folder()));
}

TEST(KelvServerLauncher, PortNeverWrittenTimesOutWithTheReadFailureAsCause) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  ws.script("start no-port\n");
  // This test calls `launchOrConnectToServer` directly, so it prepares the folder and the locks
  // itself, in that order.
  ensureDaemonFolder(ws.folder());
  lock::Locks locks = lock::Locks::files(ws.folder());
  LogLines log;
  try {
    // The 1500 is the time limit in milliseconds that reappears in the error message. The daemon
    // starts but never writes its port, so the attempts go on until that limit.
    ServerLauncher::launchOrConnectToServer(
        locks, ws.folder(), 1500, [&] { return ws.startDaemon(); }, [](const auto&) {},
        log.callback());
    FAIL() << "connected";
  } catch (const ClientError& e) {
    EXPECT_EQ(std::string(e.what()), "server launch failed (timeout was 1500ms)");
    // The timeout alone would not say what went wrong, so the last failure travels along as its
    // cause: a ClientError that in turn wraps the failed read of `socketPort`.
    auto cause = causeOf(e);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(describe(cause), "kelv::client::ClientError: platform::IoError: cannot read " +
                                   ws.folder() + "/socketPort: No such file or directory");
  }
  EXPECT_EQ(ws.starts(), 1);  // later attempts found the started daemon running
}

TEST(KelvServerLauncherDeathTest, DaemonDyingAtStartEndsTheProcess) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  ws.script("start die 3 Error: could not start\n");
  InputPipe input;
  Outputs o;
  StandInLauncher launcher(ws, {input.readFd(), o.out, o.err}, {}, {});
  // The launcher ends the whole process here, so the statement runs in a child. The parent then
  // checks the child's exit code of 1 and its stderr, where the report names the dead process and
  // quotes the daemon's own error text.
  EXPECT_EXIT(
      {
        LogLines log;
        launcher.run(ws.folder(), std::nullopt, log.callback());
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(
          StartsWith("Server died during startup:\nProcessDied{server=LaunchedServer.OsProcess{"
                     "process="),
          HasSubstr("}, outputs=ServerLaunchOutputs{No daemon stdout\n\nDaemon stderr:\n\n"
                    "Error: could not start\n\n}}\n")));
}

// Sixteen threads race on a folder with no daemon. Exactly one of them may start it, and the
// others must end up connected to the same one.
TEST(KelvServerLauncher, SixteenClientsOnAColdFolderShareOneDaemon) {
  SKIP_WITHOUT_JAVA();
  StandInWorkspace ws;
  // Each client gets its argument back on stdout, ten 100-byte frames of its own on the
  // shared stderr, and its argument as exit code.
  ws.script(
      "args-out\n"
      "repeat 10 err [$0:" +
      std::string(95, '=') +
      "]\n"
      "exitarg 0\n");
  constexpr int kClients = 16;
  auto sharedErr = std::make_shared<platform::StringOutputStream>();
  std::vector<std::shared_ptr<platform::StringOutputStream>> outs;
  std::vector<std::unique_ptr<InputPipe>> inputs;
  // Results are sized before the threads start, and each thread writes only its own slot, so they
  // need no lock. The -1 remains if a client never returned a code.
  std::vector<int> codes(kClients, -1);
  std::vector<std::string> errors(kClients);
  for (int i = 0; i < kClients; ++i) {
    outs.push_back(std::make_shared<platform::StringOutputStream>());
    inputs.push_back(std::make_unique<InputPipe>());
  }
  test_support::runConcurrently(kClients, [&](int i) {
    // The width matters for the frame size: `[`, two digits, `:`, 95 equals signs and `]` make 1 +
    // 2 + 1 + 95 + 1 = 100 bytes. Tags run from 10 to 25.
    std::string tag = std::to_string(i + 10);  // two digits
    StandInLauncher launcher(ws, {inputs[i]->readFd(), outs[i], sharedErr}, {}, {tag});
    LogLines log;
    try {
      codes[i] = launcher.run(ws.folder(), std::nullopt, log.callback());
    } catch (const std::exception& e) {
      errors[i] = e.what();  // each client's own failure, reported with its number below
    }
  });
  EXPECT_EQ(ws.starts(), 1);
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(codes[i], i + 10);
    EXPECT_EQ(outs[i]->text(), std::to_string(i + 10) + "\n");
  }
  // Every 100-byte frame arrived whole: the shared stream is a sequence of intact frames.
  std::string all = sharedErr->text();
  // 100 bytes times 10 frames times 16 clients is 16000. This check is fatal because the loop
  // below steps through the text in blocks of 100.
  ASSERT_EQ(all.size(), 100u * 10 * kClients);
  std::map<std::string, int> perClient;
  for (std::size_t at = 0; at < all.size(); at += 100) {
    std::string frame = all.substr(at, 100);
    // A frame cut by another client's output would put a bracket or digit among the equals signs,
    // or shift the block, and fail the pattern.
    ASSERT_THAT(frame, MatchesRegex("\\[[0-9][0-9]:=+\\]")) << "at " << at;
    // Characters 1 and 2 are the tag, so `[10:=...` counts for client 10.
    ++perClient[frame.substr(1, 2)];
  }
  // The total size alone could hide one client's frames being doubled and another's lost, so the
  // frames are also counted per tag.
  EXPECT_EQ(perClient.size(), static_cast<std::size_t>(kClients));
  for (const auto& [tag, n] : perClient) EXPECT_EQ(n, 10) << tag;
}

}  // namespace
}  // namespace kelv::client

namespace kelv::client {
namespace {

// Needs no Java: the launcher must give up on the folder's mode before it tries to start anything.
TEST(KelvServerLauncherValues, UnsafeDaemonFolderIsRefusedAtOnce) {
  testing::StandInWorkspace ws;
  std::filesystem::create_directories(ws.folder());
  ::chmod(ws.folder().c_str(), 0777);
  testing::InputPipe input;
  auto out = std::make_shared<platform::StringOutputStream>();
  testing::StandInLauncher launcher(ws, {input.readFd(), out, out}, {}, {});
  testing::LogLines log;
  EXPECT_THROW(launcher.run(ws.folder(), std::nullopt, log.callback()), UnsafeDaemonFolderError);
  EXPECT_EQ(ws.starts(), 0);
  // An empty log shows that the check comes even before the first line about launching or
  // connecting.
  EXPECT_TRUE(log.snapshot().empty());
}

TEST(KelvServerLauncherValues, OfProcessReadsTheBuildVersionAndTheUserSetPropertiesNow) {
  auto values = KelvServerLauncher::ClientValues::ofProcess();
  EXPECT_EQ(values.kelvVersion, "1.1.0-RC3-122-0af08c");
  auto& props = platform::SystemProperties::global();
  props.set("kelv.client.test.marker", "on");
  // The marker was set after `values` was made, so finding it shows that the function reads the
  // table when called.
  StringMap now = values.userSetProperties();
  // The global table is shared by the whole process, so the marker must not stay behind. `now` is
  // a separate map and keeps its entry.
  props.remove("kelv.client.test.marker");
  EXPECT_THAT(now, ::testing::Contains(
                       std::pair<std::string, std::string>("kelv.client.test.marker", "on")));
  for (const auto& [name, value] : now) EXPECT_FALSE(name.starts_with("java.")) << name;
  // A second call no longer finds the marker, so the first result was not cached.
  EXPECT_THAT(values.userSetProperties(),
              ::testing::Not(::testing::Contains(::testing::Key("kelv.client.test.marker"))));
}

}  // namespace
}  // namespace kelv::client
