#include "platform/captured_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "tests/platform/scoped_temp_dir.h"

namespace platform {
namespace {

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string drain(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(FindOnSearchPath, TakesTheFirstExecutableRegularFile) {
  testing::ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  std::filesystem::create_directories(dir.path() / "c" / "tool");  // a folder, not a program
  writeScript(dir.file("a/tool"), "exit 0\n", 0644);               // not executable
  writeScript(dir.file("b/tool"), "exit 0\n");
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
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
  testing::ScopedTempDir dir;
  writeScript(dir.file("probe"), "printf '%s|%s' \"$1\" \"$2\"\necho oops >&2\nexit 3\n");
  const CapturedOutput r = runCapturingOutput({"probe", "a b", "$HOME"}, dir.path().string(), {});
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.output, "a b|$HOME");
}

TEST(RunCapturingOutput, SendsStandardErrorToTheGivenDescriptorOnly) {
  testing::ScopedTempDir dir;
  writeScript(dir.file("probe"), "echo out\necho err >&2\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  const CapturedOutput passed = runCapturingOutput({"probe"}, dir.path().string(), w.get());
  const CapturedOutput discarded = runCapturingOutput({"probe"}, dir.path().string(), {});
  w.reset();
  EXPECT_EQ(passed.output, "out\n");
  EXPECT_EQ(discarded.output, "out\n");
  EXPECT_EQ(drain(r.get()), "err\n");  // once: the discarded run wrote nowhere
}

TEST(RunCapturingOutput, ReadsOutputLargerThanAPipeHolds) {
  testing::ScopedTempDir dir;
  writeScript(dir.file("probe"), "head -c 300000 /dev/zero\n");
  const CapturedOutput r = runCapturingOutput({"probe"}, dir.path().string(), {});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output.size(), 300000u);
}

TEST(RunCapturingOutput, ReportsASignalAs128PlusItsNumber) {
  testing::ScopedTempDir dir;
  writeScript(dir.file("probe"), "kill -9 $$\n");
  EXPECT_EQ(runCapturingOutput({"probe"}, dir.path().string(), {}).exitStatus, 128 + 9);
}

TEST(RunCapturingOutput, AMissingProgramIsAnIoError) {
  testing::ScopedTempDir dir;
  EXPECT_THROW(runCapturingOutput({"absent"}, dir.path().string(), {}), IoError);
  EXPECT_THROW(runCapturingOutput({dir.file("absent")}, "", {}), IoError);
  EXPECT_THROW(runCapturingOutput({}, "", {}), IoError);
}

}  // namespace
}  // namespace platform
