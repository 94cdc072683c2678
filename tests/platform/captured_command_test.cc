/*
 * Looks programs up on a colon-separated search path and runs them while collecting their standard
 * output. Most tests write a small shell script into a temporary folder and pass that folder as
 * the search path, so an installed program of the same name cannot be picked up. What comes back
 * is compared with what the script does, while a program that cannot be started is expected as an
 * IoError, not as a status.
 */
#include "platform/captured_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using test_support::ScopedTempDir;

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  test_support::writeExecutable(path, "#!/bin/sh\n" + body, mode);
}

TEST(FindOnSearchPath, TakesTheFirstExecutableRegularFile) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  std::filesystem::create_directories(dir.path() / "c" / "tool");  // a folder, not a program
  writeScript(dir.file("a/tool"), "exit 0\n", 0644);               // not executable
  writeScript(dir.file("b/tool"), "exit 0\n");
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  // The first path has "tool" in both folders, but the copy in a has mode 0644, so b/tool is the
  // answer. The second meets the folder c/tool first and has to go on to b.
  struct Case {
    std::string searchPath;
    std::optional<std::string> found;
  } cases[] = {
      {a + ":" + b, b + "/tool"}, {c + ":" + b + ":" + a, b + "/tool"}, {a + ":" + c, std::nullopt},
      {"", std::nullopt},         {dir.file("missing"), std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.searchPath);
    EXPECT_EQ(findOnSearchPath("tool", k.searchPath), k.found);
  }
  // A name with a slash is taken as it is, without searching.
  EXPECT_EQ(findOnSearchPath("./x/tool", b), "./x/tool");
  EXPECT_EQ(findOnSearchPath("", b), std::nullopt);
}

TEST(RunCapturingOutput, CapturesStandardOutputAndTheExitStatus) {
  ScopedTempDir dir;
  // "a b" arriving whole and "$HOME" unexpanded show that the arguments pass through no shell on
  // the way to the script.
  writeScript(dir.file("probe"), "printf '%s|%s' \"$1\" \"$2\"\necho oops >&2\nexit 3\n");
  const CapturedOutput r = runCapturingOutput({"probe", "a b", "$HOME"}, dir.path().string(), {});
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.output, "a b|$HOME");
}

TEST(RunCapturingOutput, SendsStandardErrorToTheGivenDescriptorOnly) {
  ScopedTempDir dir;
  writeScript(dir.file("probe"), "echo out\necho err >&2\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  const CapturedOutput passed = runCapturingOutput({"probe"}, dir.path().string(), w.get());
  const CapturedOutput discarded = runCapturingOutput({"probe"}, dir.path().string(), {});
  // readToEnd() reaches the end only once this write end is closed too.
  w.reset();
  EXPECT_EQ(passed.output, "out\n");
  EXPECT_EQ(discarded.output, "out\n");
  EXPECT_EQ(test_support::readToEnd(r.get()), "err\n");  // once: the discarded run wrote nowhere
}

TEST(RunCapturingOutput, ReadsOutputLargerThanAPipeHolds) {
  ScopedTempDir dir;
  // A Linux pipe holds 65536 bytes by default, so the script would block in its write unless the
  // output is read while it runs.
  writeScript(dir.file("probe"), "head -c 300000 /dev/zero\n");
  const CapturedOutput r = runCapturingOutput({"probe"}, dir.path().string(), {});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output.size(), 300000u);
}

TEST(RunCapturingOutput, ReportsASignalAs128PlusItsNumber) {
  ScopedTempDir dir;
  // $$ is the script's own process, so signal 9 ends it and the status is 137.
  writeScript(dir.file("probe"), "kill -9 $$\n");
  EXPECT_EQ(runCapturingOutput({"probe"}, dir.path().string(), {}).exitStatus, 128 + 9);
}

TEST(RunCapturingOutput, AMissingProgramIsAnIoError) {
  ScopedTempDir dir;
  EXPECT_THROW(runCapturingOutput({"absent"}, dir.path().string(), {}), IoError);
  EXPECT_THROW(runCapturingOutput({dir.file("absent")}, "", {}), IoError);
  EXPECT_THROW(runCapturingOutput({}, "", {}), IoError);
}

}  // namespace
}  // namespace platform
