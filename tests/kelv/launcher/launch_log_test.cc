/*
 * Checks how the launch log stays short. Messages are added one at a time with a timestamp, and
 * lines() returns the text to show. Two reductions are covered: a line or short block that repeats
 * at once is replaced by a count, and a long log keeps only its beginning and end around a marker.
 * Both kinds of summary line carry the timestamp of the last message they stand for.
 */
#include "kelv/launcher/launch_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::launcher {
namespace {

using Strings = std::vector<std::string>;

// Adds one line per message, each with the timestamp "t" + its index.
LaunchLog logOf(const Strings& messages) {
  LaunchLog log;
  for (std::size_t i = 0; i < messages.size(); ++i) log.add("t" + std::to_string(i), messages[i]);
  return log;
}

TEST(LaunchLog, RepeatsCollapseIntoOneLineWithACount) {
  struct Case {
    const char* name;
    Strings messages;
    Strings lines;
  };
  // In the block row, messages 4 to 9 are two repeats of a, b, c, so one count line stamped t9
  // replaces them. A repeat that breaks off is written out in full: in the row cut short, the a at
  // t4 had only begun a third round. The last row shows that a block of nine is too long to be
  // recognised.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"distinct lines", {"a", "b", "c"}, {"t0 a", "t1 b", "t2 c"}},
      {"one line again", {"a", "a"}, {"t0 a", "t1 (the previous line repeated 1 more time)"}},
      {"one line many times",
       {"a", "a", "a", "a", "b"},
       {"t0 a", "t3 (the previous line repeated 3 more times)", "t4 b"}},
      {"a block",
       {"x", "a", "b", "c", "a", "b", "c", "a", "b", "c", "y"},
       {"t0 x", "t1 a", "t2 b", "t3 c", "t9 (the previous 3 lines repeated 2 more times)",
        "t10 y"}},
      {"a block cut short",
       {"a", "b", "a", "b", "a", "z"},
       {"t0 a", "t1 b", "t3 (the previous 2 lines repeated 1 more time)", "t4 a", "t5 z"}},
      {"a block still repeating at the end",
       {"a", "b", "a", "b", "a"},
       {"t0 a", "t1 b", "t3 (the previous 2 lines repeated 1 more time)", "t4 a"}},
      {"no block across a count: the lines above a count are not the block",
       {"a", "b", "b", "a", "b", "b"},
       {"t0 a", "t1 b", "t2 (the previous line repeated 1 more time)", "t3 a", "t4 b",
        "t5 (the previous line repeated 1 more time)"}},
      {"longer blocks are not collapsed",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "2"},
       {"t0 1", "t1 2", "t2 3", "t3 4", "t4 5", "t5 6", "t6 7", "t7 8", "t8 9", "t9 1", "t10 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logOf(c.messages).lines(), c.lines);
  }
}

TEST(LaunchLog, KeepsTheFirstAndTheLastLinesOfALongLog) {
  LaunchLog log;
  const std::size_t total = LaunchLog::kHeadLines + LaunchLog::kTailLines + 5000;
  // The messages all differ, so nothing collapses and only the length limit acts.
  for (std::size_t i = 0; i < total; ++i) log.add("t" + std::to_string(i), "m" + std::to_string(i));
  const Strings lines = log.lines();
  // Has to stop the test on failure, since the lines below index into the result. The literal
  // numbers there assume 1000 head lines: messages 1000 to 5999 are left out, which makes 5000,
  // and the marker takes the time of the last of them.
  ASSERT_EQ(lines.size(), LaunchLog::kHeadLines + 1 + LaunchLog::kTailLines);
  EXPECT_EQ(lines.front(), "t0 m0");
  EXPECT_EQ(lines[LaunchLog::kHeadLines - 1], "t999 m999");
  EXPECT_EQ(lines[LaunchLog::kHeadLines], "t5999 (5000 lines left out)");
  EXPECT_EQ(lines[LaunchLog::kHeadLines + 1], "t6000 m6000");
  EXPECT_EQ(lines.back(), "t" + std::to_string(total - 1) + " m" + std::to_string(total - 1));
}

TEST(LaunchLog, ASpinningLoopStaysSmall) {
  LaunchLog log;
  log.add("t", "start");
  // The first round is written out and the other 99,999 become one count, so 300,002 messages end
  // as six lines. The newline inside the third message does not split it.
  for (int i = 0; i < 100000; ++i) {
    log.add("t", "The daemon lock is not available, there is already a server running.");
    log.add("t", "Trying to read the process ID of a running daemon from /w/out/processId");
    log.add("t", "Read PID exception: kelv::client::NumberFormatError: For input string: \"1\n\"");
  }
  log.add("t", "end");
  EXPECT_EQ(
      log.lines(),
      (Strings{"t start", "t The daemon lock is not available, there is already a server running.",
               "t Trying to read the process ID of a running daemon from /w/out/processId",
               "t Read PID exception: kelv::client::NumberFormatError: For input string: "
               "\"1\n\"",
               "t (the previous 3 lines repeated 99999 more times)", "t end"}));
}

}  // namespace
}  // namespace kelv::launcher
