#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/io_error.h"
#include "tests/platform/scoped_temp_dir.h"

namespace platform {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Process, RunsAnArgvWithoutAShell) {
  testing::ScopedTempDir dir;
  ProcessSpec spec;
  // The "$HOME" and ";" reach the program as they are: no shell expands them.
  spec.argv = {"printf", "%s|%s|%s", "$HOME", "a;b", "x y"};
  spec.stdoutPath = dir.file("out");
  auto p = Process::start(spec);
  EXPECT_EQ(p->waitFor(), 0);
  EXPECT_EQ(slurp(dir.file("out")), "$HOME|a;b|x y");
}

TEST(Process, EnvironmentWorkingFolderAndExitStatus) {
  testing::ScopedTempDir dir;
  ProcessSpec spec;
  spec.argv = {"sh", "-c", "pwd; echo \"$ONLY\"; echo err >&2; exit 7"};
  spec.env = std::vector<std::string>{"ONLY=yes", "PATH=/usr/bin:/bin"};
  spec.workingDir = dir.path().string();
  spec.stdoutPath = dir.file("out");
  spec.stderrPath = dir.file("err");
  auto p = Process::start(spec);
  EXPECT_EQ(p->waitFor(), 7);
  EXPECT_FALSE(p->isAlive());
  EXPECT_EQ(slurp(dir.file("out")), dir.path().string() + "\nyes\n");
  EXPECT_EQ(slurp(dir.file("err")), "err\n");
}

TEST(Process, MissingProgramIsAnIoError) {
  ProcessSpec spec;
  spec.argv = {"/nonexistent/program"};
  EXPECT_THROW(Process::start(spec), IoError);
}

TEST(Process, AliveUntilKilledAndAZombieCountsAsEnded) {
  ProcessSpec spec;
  spec.argv = {"sleep", "30"};
  auto p = Process::start(spec);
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
