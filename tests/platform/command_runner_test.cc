/*
 * Runs programs described by a Command and checks what comes back in the CommandResult: the
 * output, and the exit status or 128 plus the signal number. Most tests write a shell script into
 * a temporary folder and build the Command with in(), which limits the lookup to that folder. The
 * fields of the Command then choose where standard input and standard error go and which
 * environment variables are overlaid. A Command that cannot be run is expected as an IoError
 * carrying an errno value.
 */
#include "platform/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/process_settings.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedTempDir;

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  test_support::writeExecutable(path, "#!/bin/sh\n" + body, mode);
}

// A command for `argv` looked up in `dir` only.
Command in(const ScopedTempDir& dir, std::vector<std::string> argv) {
  Command c;
  c.argv = std::move(argv);
  c.searchPath = dir.path().string();
  return c;
}

TEST(FindOnSearchPath, TakesTheFirstExecutableRegularFile) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  fs::create_directories(dir.path() / "c" / "tool");  // a folder, not a program
  writeScript(dir.file("a/tool"), "exit 0\n", 0644);  // not executable
  writeScript(dir.file("b/tool"), "exit 0\n");
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  // Beyond the plain order, these cases fix that a trailing slash on an entry is not doubled in
  // the result (b + "/" gives b + "/tool") and that empty entries around b are passed over.
  struct Case {
    std::string searchPath;
    std::optional<std::string> found;
  } cases[] = {
      {a + ":" + b, b + "/tool"},
      {c + ":" + b + ":" + a, b + "/tool"},
      {b + "/", b + "/tool"},
      {":" + b + ":", b + "/tool"},
      {a + ":" + c, std::nullopt},
      {"", std::nullopt},
      {dir.file("missing"), std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.searchPath);
    EXPECT_EQ(findOnSearchPath("tool", k.searchPath), k.found);
  }
  // A name with a slash is taken as it is, without searching.
  EXPECT_EQ(findOnSearchPath("./x/tool", b), "./x/tool");
  EXPECT_EQ(findOnSearchPath("", b), std::nullopt);
}

TEST(FindOnSearchPath, NeverSearchesTheWorkingFolderThroughEmptyOrRelativeEntries) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / "bin");
  writeScript(dir.file("tool"), "exit 0\n");
  writeScript(dir.file("bin/tool"), "exit 0\n");
  // The working folder holds both tool and bin/tool, so a lookup that resolved "", "." or "bin"
  // against it would find a program and fail the test.
  const test_support::ScopedWorkingFolder here(dir.path());
  for (const std::string searchPath : {"", ":", "::", ".", "./", "bin", "./bin", ":bin:.",
                                       "/nonexistent::/nonexistent", "/nonexistent:"}) {
    SCOPED_TRACE("\"" + searchPath + "\"");
    EXPECT_EQ(findOnSearchPath("tool", searchPath), std::nullopt);
    Command c;
    c.argv = {"tool"};
    c.searchPath = searchPath;
    // Running by the same path has to fail as well, so the rule also covers the lookup
    // runCommand() makes.
    EXPECT_THROW((void)runCommand(c), IoError);
  }
}

TEST(RunCommand, CapturesStandardOutputAndTheExitStatusWithoutAShell) {
  ScopedTempDir dir;
  // The third argument would print a line of its own if a shell read it. It comes back as plain
  // text instead.
  writeScript(dir.file("probe"), "printf '%s|%s|%s' \"$1\" \"$2\" \"$3\"\nexit 3\n");
  const CommandResult r = runCommand(in(dir, {"probe", "a b", "$HOME", "; echo x"}));
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.output, "a b|$HOME|; echo x");
}

TEST(RunCommand, StandardErrorIsDiscardedInheritedOrMerged) {
  ScopedTempDir dir;
  // The error line is written between two output lines, so the merged case also checks that the
  // order of writing is kept.
  writeScript(dir.file("probe"), "echo out\necho err >&2\necho more\n");
  struct Case {
    CommandErrors errors;
    std::string output;
    std::string inherited;
  } cases[] = {
      {CommandErrors::kDiscard, "out\nmore\n", ""},
      {CommandErrors::kInherit, "out\nmore\n", "err\n"},
      {CommandErrors::kMerge, "out\nerr\nmore\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.errors));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd r(fds[0]), w(fds[1]);
    Command c = in(dir, {"probe"});
    c.errors = k.errors;
    // Set in each case, though only kInherit may write to it; the other two must leave the pipe
    // empty.
    c.inheritedErrorFd = w.get();
    EXPECT_EQ(runCommand(c).output, k.output);
    // The test's own write end has to go before the read below, which otherwise would wait for an
    // end that never comes.
    w.reset();
    EXPECT_EQ(test_support::readToEnd(r.get()), k.inherited);
  }
}

TEST(RunCommand, StandardInputIsTheNullDeviceOrInherited) {
  ScopedTempDir dir;
  writeScript(dir.file("probe"), "cat\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  // Five bytes fit into the pipe, so this write does not wait for a reader. Closing the write end
  // afterwards lets "cat" see the end of its input after "typed".
  ASSERT_EQ(::write(w.get(), "typed", 5), 5);
  w.reset();
  // This process's standard input becomes the pipe for the inherited case.
  UniqueFd savedInput(::dup(STDIN_FILENO));
  ASSERT_TRUE(savedInput);
  ASSERT_EQ(::dup2(r.get(), STDIN_FILENO), STDIN_FILENO);
  Command c = in(dir, {"probe"});
  // Runs with the default input while the pipe is already descriptor 0. Had the program read the
  // pipe, "typed" would show up here and be gone for the second run.
  const std::string nullDevice = runCommand(c).output;
  c.input = CommandInput::kInherit;
  const std::string inherited = runCommand(c).output;
  // Put back before the expectations, so that the rest of the process has its own standard input
  // again.
  ASSERT_EQ(::dup2(savedInput.get(), STDIN_FILENO), STDIN_FILENO);
  EXPECT_EQ(nullDevice, "");
  EXPECT_EQ(inherited, "typed");
}

TEST(RunCommand, TheEnvironmentOverlayReplacesOrAddsVariables) {
  ScopedTempDir dir;
  writeScript(dir.file("probe"), "env\n");
  // PATH has to exist beforehand, or the overlay below would add it and not replace it.
  ASSERT_NE(::getenv("PATH"), nullptr);
  Command c = in(dir, {"probe"});
  // The repeated name checks that the last value wins, and "x=y" that a value may hold an equals
  // sign. The new PATH must still lead the script to "env".
  c.environment = {{"KELV_RUNNER_A", "first"}, {"PATH", "/bin:/usr/bin"}, {"KELV_RUNNER_A", "x=y"}};
  // The leading newline lets the first line match a "\nNAME=" pattern like the others, so a name
  // is matched only at the start of a line.
  const std::string env = "\n" + runCommand(c).output;
  struct Case {
    std::string entry;
    std::size_t count;
  } cases[] = {
      {"\nKELV_RUNNER_A=x=y\n", 1},
      {"\nKELV_RUNNER_A=", 1},
      {"\nPATH=/bin:/usr/bin\n", 1},
      {"\nPATH=", 1},
      {"\nHOME=", ::getenv("HOME") != nullptr ? 1u : 0u},  // the rest is inherited
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    std::size_t count = 0;
    // The search goes on one character after the last match, not after its end, because two
    // neighbouring lines share the newline between them.
    for (std::size_t at = env.find(k.entry); at != std::string::npos;
         at = env.find(k.entry, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, k.count);
  }
}

TEST(RunCommand, TheProgramGetsOnlyItsThreeStandardDescriptors) {
  ScopedTempDir dir;
  // A descriptor of this process without close-on-exec, as a caller may leave one.
  UniqueFd leaky(::open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_TRUE(leaky);
  // dup2() leaves close-on-exec off on the copy, so descriptor 50 would reach the program unless
  // the runner keeps it back.
  ASSERT_EQ(::dup2(leaky.get(), 50), 50);
  UniqueFd fifty(50);
  Command c;
  // /proc/self is resolved by "ls" itself, so the listing shows the descriptors of the started
  // program and not of this test.
  c.argv = {"ls", "/proc/self/fd"};
  c.searchPath = "/bin:/usr/bin";
  for (CommandErrors errors :
       {CommandErrors::kDiscard, CommandErrors::kInherit, CommandErrors::kMerge}) {
    SCOPED_TRACE(static_cast<int>(errors));
    c.errors = errors;
    // 0, 1 and 2, and the folder listing "ls" itself has open.
    EXPECT_EQ(runCommand(c).output, "0\n1\n2\n3\n");
  }
}

TEST(RunCommand, WithoutASearchPathTheProcessPathIsUsed) {
  Command c;
  c.argv = {"sh", "-c", "printf ok"};
  const CommandResult r = runCommand(c);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "ok");
}

TEST(RunCommand, ReadsOutputLargerThanAPipeHolds) {
  ScopedTempDir dir;
  // More than a Linux pipe holds by default (65536 bytes), so the runner has to read while the
  // program is still writing.
  writeScript(dir.file("probe"), "head -c 300000 /dev/zero\n");
  const CommandResult r = runCommand(in(dir, {"probe"}));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output.size(), 300000u);
}

TEST(RunCommand, ReportsASignalAs128PlusItsNumber) {
  ScopedTempDir dir;
  writeScript(dir.file("probe"), "kill -9 $$\n");
  EXPECT_EQ(runCommand(in(dir, {"probe"})).exitStatus, 128 + 9);
}

TEST(RunCommand, RefusesWhatCannotRun) {
  ScopedTempDir dir;
  writeScript(dir.file("probe"), "exit 0\n");
  // The last three rows get their environment below by index, 5 to 7. A row inserted before them
  // shifts those numbers.
  struct Case {
    std::string name;
    Command command;
    int error;
  } cases[] = {
      {"missing program", in(dir, {"absent"}), ENOENT},
      {"missing path", in(dir, {dir.file("absent")}), ENOENT},
      {"empty argument vector", in(dir, {}), EINVAL},
      {"empty program name", in(dir, {""}), EINVAL},
      {"NUL in an argument", in(dir, {"probe", std::string("a\0b", 3)}), EINVAL},
      {"NUL in a value", in(dir, {"probe"}), EINVAL},
      {"empty name", in(dir, {"probe"}), EINVAL},
      {"= in a name", in(dir, {"probe"}), EINVAL},
  };
  // The literal is split because "\02" would be read as one octal escape. As written it is '1',
  // NUL and '2', hence the length of 3.
  cases[5].command.environment = {{"A", std::string("1\0"
                                                    "2",
                                                    3)}};
  cases[6].command.environment = {{"", "1"}};
  cases[7].command.environment = {{"A=B", "1"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A try block in place of EXPECT_THROW, since the error number is compared too.
    try {
      (void)runCommand(k.command);
      ADD_FAILURE() << "expected an error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.error(), k.error) << e.what();
    }
  }
}

}  // namespace
}  // namespace platform
