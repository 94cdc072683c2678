#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/io_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;

TEST(Process, RunsAnArgvWithoutAShell) {
  ScopedTempDir dir;
  ProcessSpec request;
  // The "$HOME" and ";" reach the program as they are: no shell expands them.
  request.argv = {"printf", "%s|%s|%s", "$HOME", "a;b", "x y"};
  request.stdoutPath = dir.file("out");
  auto p = Process::start(request);
  EXPECT_EQ(p->waitFor(), 0);
  EXPECT_EQ(readFile(dir.file("out")), "$HOME|a;b|x y");
}

TEST(Process, EnvironmentWorkingFolderAndExitStatus) {
  ScopedTempDir dir;
  ProcessSpec request;
  request.argv = {"sh", "-c", "pwd; echo \"$ONLY\"; echo err >&2; exit 7"};
  request.env = std::vector<std::string>{"ONLY=yes", "PATH=/usr/bin:/bin"};
  request.workingDir = dir.path().string();
  request.stdoutPath = dir.file("out");
  request.stderrPath = dir.file("err");
  auto p = Process::start(request);
  EXPECT_EQ(p->waitFor(), 7);
  EXPECT_FALSE(p->isAlive());
  EXPECT_EQ(readFile(dir.file("out")), dir.path().string() + "\nyes\n");
  EXPECT_EQ(readFile(dir.file("err")), "err\n");
}

TEST(Process, OutputsToGivenDescriptors) {
  ScopedTempDir dir;
  int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  ProcessSpec request;
  request.argv = {"sh", "-c", "echo out; echo err >&2"};
  request.stdoutPath = dir.file("ignored");  // the descriptor wins
  request.stdoutFd = out;
  request.stderrFd = err;
  auto p = Process::start(request);
  ::close(out);
  ::close(err);
  EXPECT_EQ(p->waitFor(), 0);
  EXPECT_EQ(readFile(dir.file("out")), "out\n");
  EXPECT_EQ(readFile(dir.file("err")), "err\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ignored")));
}

TEST(Process, StandardInputModes) {
  ScopedTempDir dir;
  // The shell's "-t 0" test and a read that reports whether input ended.
  const std::string probe =
      "if read -r line; then echo \"line:$line\"; else echo eof; fi; "
      "[ -p /dev/stdin ] && echo pipe || echo nopipe";
  {
    SCOPED_TRACE("null device: end of input at once, not a pipe");
    ProcessSpec request;
    request.argv = {"sh", "-c", probe};
    request.stdoutPath = dir.file("null");
    EXPECT_EQ(Process::start(request)->waitFor(), 0);
    EXPECT_EQ(readFile(dir.file("null")), "eof\nnopipe\n");
  }
  {
    SCOPED_TRACE("pipe: open while the handle lives, end of input once it is gone");
    ProcessSpec request;
    request.argv = {"sh", "-c", probe};
    request.stdoutPath = dir.file("pipe");
    request.stdinMode = StandardInput::kPipe;
    auto p = Process::start(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(p->isAlive()) << "the read must wait while the writer is open";
    long pid = p->pid();
    p.reset();
    for (int i = 0; i < 400 && isProcessAlive(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The process was not reaped by the gone handle; reap it here.
    int raw = 0;
    ::waitpid(static_cast<pid_t>(pid), &raw, 0);
    EXPECT_EQ(readFile(dir.file("pipe")), "eof\npipe\n");
  }
  {
    SCOPED_TRACE("inherited: the caller's standard input");
    test_support::writeFile(dir.file("input"), "hello\n");
    int saved = ::dup(0);
    int file = ::open(dir.file("input").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    ::dup2(file, 0);
    ::close(file);
    ProcessSpec request;
    request.argv = {"sh", "-c", probe};
    request.stdoutPath = dir.file("file");
    request.stdinMode = StandardInput::kInherit;
    int status = Process::start(request)->waitFor();
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(dir.file("file")), "line:hello\nnopipe\n");
  }
}

TEST(Process, MissingProgramIsAnIoError) {
  ProcessSpec request;
  request.argv = {"/nonexistent/program"};
  EXPECT_THROW(Process::start(request), IoError);
}

TEST(Process, AliveUntilKilledAndAZombieCountsAsEnded) {
  ProcessSpec request;
  request.argv = {"sleep", "30"};
  auto p = Process::start(request);
  EXPECT_TRUE(p->isAlive());
  EXPECT_TRUE(isProcessAlive(p->pid()));
  EXPECT_TRUE(Process::of(p->pid())->isAlive());
  ::kill(static_cast<pid_t>(p->pid()), SIGKILL);
  // Not reaped yet: the pid still exists, as a zombie.
  for (int i = 0; i < 200 && isProcessAlive(p->pid()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(isProcessAlive(p->pid()));
  EXPECT_FALSE(p->isAlive());
  EXPECT_EQ(p->waitFor(), 128 + SIGKILL);
}

// The descriptor numbers a live process holds.
std::set<int> descriptorsOf(long pid) {
  std::set<int> fds;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(e.path().filename().string()));
  }
  return fds;
}

TEST(Process, ChildGetsOnlyItsThreeStandardDescriptors) {
  ScopedTempDir dir;
  // A descriptor of the caller that is not close-on-exec, as a caller's redirection
  // ("7>file") or an inherited lock leaves it.
  int leaked = ::open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  struct Case {
    const char* name;
    StandardInput stdinMode;
  };
  const Case cases[] = {{"null input", StandardInput::kNullDevice},
                        {"pipe input", StandardInput::kPipe},
                        {"inherited input", StandardInput::kInherit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec request;
    request.argv = {"sleep", "30"};
    request.stdinMode = c.stdinMode;
    request.stdoutPath = dir.file("out");
    auto p = Process::start(request);
    // The program may hold a file open for a moment while it starts up.
    std::set<int> fds;
    for (int i = 0; i < 400; ++i) {
      fds = descriptorsOf(p->pid());
      if (fds == std::set<int>{0, 1, 2}) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2}));
    p->kill(SIGKILL);
    p->waitFor();
  }
  ::close(leaked);
}

// The process group and session ids of a live process, from /proc.
std::pair<long, long> groupAndSessionOf(long pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state;
  long parent, group, session;
  fields >> state >> parent >> group >> session;
  return {group, session};
}

TEST(Process, NewSessionOnRequest) {
  for (bool newSession : {false, true}) {
    SCOPED_TRACE(newSession ? "own session" : "the caller's session");
    ProcessSpec request;
    request.argv = {"sleep", "30"};
    request.newSession = newSession;
    auto p = Process::start(request);
    if (newSession) {
      EXPECT_EQ(groupAndSessionOf(p->pid()), std::make_pair(p->pid(), p->pid()));
    } else {
      const std::pair<long, long> callers{::getpgrp(), ::getsid(0)};
      EXPECT_EQ(groupAndSessionOf(p->pid()), callers);
    }
    p->kill(SIGKILL);
    p->waitFor();
  }
}

TEST(ProcessDeathTest, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"input", {0}}, {"output", {1}}, {"error", {2}}, {"all", {0, 1, 2}}, {"none", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          for (int fd : c.closed) ::close(fd);
          openMissingStandardDescriptors();
          bool ok = true;
          for (int fd : c.closed) {
            std::error_code error;
            auto target =
                std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
            int flags = ::fcntl(fd, F_GETFL);
            ok = ok && target == "/dev/null" &&
                 (flags & O_ACCMODE) == (fd == 0 ? O_RDONLY : O_WRONLY);
          }
          // The next file takes the first number above the standard ones.
          int next = ::open("/dev/null", O_RDONLY);
          _exit(ok && next >= 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The current disposition of a signal.
void (*dispositionOf(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(Process, CaughtSignalsArePassedOnToTheWaitedChild) {
  struct Case {
    const char* name;
    int signal;
    std::string script;  // the child's
    int status;
  };
  const Case cases[] = {
      {"a child that ends by the signal", SIGTERM, "exec sleep 30", 128 + SIGTERM},
      {"a child that handles it", SIGINT, "trap 'exit 7' INT; while :; do sleep 0.05; done", 7},
      {"a hang-up", SIGHUP, "exec sleep 30", 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CaughtSignals caught({SIGINT, SIGTERM, SIGHUP});
      ProcessSpec request;
      request.argv = {"sh", "-c", c.script};
      auto child = Process::start(request);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the trap is set
      std::thread sender([&] { ::kill(::getpid(), c.signal); });
      EXPECT_EQ(child->waitFor(caught), c.status);
      sender.join();
      EXPECT_TRUE(caught.take().empty()) << "every signal was passed on";
    }
    EXPECT_EQ(dispositionOf(c.signal), SIG_DFL) << "the disposition is given back";
  }
}

TEST(Process, SignalsCaughtBeforeTheChildStartsReachItAtOnce) {
  CaughtSignals caught({SIGTERM});
  ::kill(::getpid(), SIGTERM);
  ProcessSpec request;
  request.argv = {"sleep", "30"};
  auto child = Process::start(request);
  EXPECT_EQ(child->waitFor(caught), 128 + SIGTERM);
}

TEST(Process, SignalsAreOnlyRecordedWhileCaught) {
  CaughtSignals caught({SIGHUP, SIGTERM});
  EXPECT_TRUE(caught.take().empty());
  ::kill(::getpid(), SIGHUP);
  ::kill(::getpid(), SIGTERM);
  ::kill(::getpid(), SIGHUP);
  EXPECT_EQ(caught.take(), (std::vector<int>{SIGHUP, SIGTERM, SIGHUP}));
  EXPECT_TRUE(caught.take().empty());
  // A child that ends by itself ends the wait.
  ProcessSpec request;
  request.argv = {"sh", "-c", "exit 4"};
  EXPECT_EQ(Process::start(request)->waitFor(caught), 4);
}

TEST(Process, NoProcessForUnusedIds) {
  EXPECT_FALSE(isProcessAlive(0));
  EXPECT_FALSE(isProcessAlive(-5));
  EXPECT_TRUE(isProcessAlive(::getpid()));
}

}  // namespace
}  // namespace platform
