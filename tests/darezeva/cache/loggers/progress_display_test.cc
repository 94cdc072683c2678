// The console logger as a user meets it: on a terminal window that changes its size, and
// with standard error sent to a file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/unique_fd.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/pty_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_screen.h"

namespace darezeva::cache::loggers {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

const std::string kWide =
    "https://repo.example/maven2/org/example/first-library/1.0.0/first-library-1.0.0.jar";
const std::string kWaiting = "https://repo.example/maven2/org/example/waiting/1.0/waiting-1.0.jar";
const std::string kNarrow =
    "https://repo.example/maven2/org/example/second-library/2.0.0/second-library-2.0.0.jar";
const std::string kMetadata = "https://repo.example/maven2/org/example/maven-metadata.xml";

bool hasTput() { return platform::findOnSearchPath("tput", "/usr/bin:/bin").has_value(); }

TEST(ProgressDisplayOnATerminal, LeavesOnlyTheFinishedEntriesAndFollowsAResize) {
  if (!hasTput()) GTEST_SKIP() << "no tput to measure the terminal with";
  test_support::ScopedTempDir home;
  test_support::PtyProcess demo(
      {PROGRESS_DEMO, "terminal"},
      {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + home.path().string()}, 100, 40);
  // Resize once the download that waits for it is drawn.
  ASSERT_TRUE(test_support::eventually(
      [&] { return demo.output().find("waiting-1.0.jar") != std::string::npos; }, 20s))
      << demo.output();
  const std::size_t beforeResize = demo.output().size();
  demo.resize(60, 40);
  const std::optional<int> status = demo.waitFor(30s);
  ASSERT_EQ(status, 0) << demo.output();

  const std::string output = demo.output();
  test_support::TerminalScreen screen(100);
  screen.feed(output.substr(0, beforeResize));
  screen.resize(60);
  screen.feed(output.substr(beforeResize));

  // The entries in progress were erased; the ended ones stay, in the order they ended.
  // The entry drawn after the resize is cut to the new width; the failed one is gone.
  const std::string narrowCut = kNarrow.substr(0, 59) + "\u2026";
  EXPECT_THAT(screen.lines(),
              ElementsAre(kWide, MatchesRegex("  100\\.0% \\[##########\\] 4\\.0 KiB.*"), kMetadata,
                          "", narrowCut, MatchesRegex("  100\\.0% \\[##########\\] 2\\.0 KiB.*")))
      << output;
  EXPECT_EQ(screen.row(), 6) << "the cursor is below the finished entries";
  EXPECT_EQ(screen.column(), 0);
}

TEST(ProgressDisplayInAFile, WritesPlainLinesAndTheStillDownloadingBlock) {
  test_support::ScopedTempDir dir;
  const std::string log = dir.file("progress.log");
  const platform::UniqueFd file(
      ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.valid());
  platform::Command command;
  command.argv = {PROGRESS_DEMO, "file"};
  command.errors = platform::CommandErrors::kInherit;
  command.inheritedErrorFd = file.get();
  // Without a console even a request for progress bars gives plain lines.
  command.environment = {{"DAREZEVA_PROGRESS", "true"}, {"TERM", "xterm"}};
  const platform::CommandResult result = platform::runCommand(command);
  ASSERT_EQ(result.exitStatus, 0);

  const std::string url = "https://repo.example/maven2/org/example/slow/1.0/slow-1.0.jar";
  const std::string text = test_support::readFile(log).value_or("");
  EXPECT_EQ(text, "Downloading " + url + "\n" + "Still downloading:\n" + url +
                      " (45.25 %, 1234 / 2727)\n" + "\n" + "Downloaded " + url + "\n");
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no ANSI sequence in the file";
}

}  // namespace
}  // namespace darezeva::cache::loggers
