#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(Process, NoProcessForUnusedIds) {
  EXPECT_FALSE(isProcessAlive(0));
  EXPECT_FALSE(isProcessAlive(-5));
  EXPECT_TRUE(isProcessAlive(::getpid()));
}

}  // namespace
}  // namespace platform
