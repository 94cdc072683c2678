/*
 * Checks the screen model by feeding it raw bytes and comparing all its lines, and in one test the
 * cursor, with what a terminal would show.
 */
#include "tests/support/terminal_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_support {
namespace {

using ::testing::ElementsAre;

TEST(TerminalScreen, MovesTheCursorAndErasesAsATerminalDoes) {
  TerminalScreen screen(20);
  screen.feed("first\r\nsecond\r\nthird\r\n");
  // From row 3 the cursor goes up to row 1, whose text is replaced, then down to row 2. The
  // oversized left move stops at column 0, so x overwrites the t.
  screen.feed("\x1b[2A\x1b[2Kagain\x1b[1B\x1b[10000Dx");
  EXPECT_THAT(screen.lines(), ElementsAre("first", "again", "xhird"));
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 1);
  // The erase leaves only x, and the move leaves columns 1 to 3 blank. The style and title
  // sequences print nothing.
  screen.feed("\x1b[K\x1b[3C\xe2\x80\xa6\x1b[1mz\x1b]0;title\x07");
  EXPECT_THAT(screen.lines(), ElementsAre("first", "again", "x   \u2026z"));
}

TEST(TerminalScreen, WrapsAtTheRightEdgeAndKeepsOldLinesOnResize) {
  TerminalScreen screen(4);
  screen.feed("abcdef\r\n");
  EXPECT_THAT(screen.lines(), ElementsAre("abcd", "ef"));
  screen.resize(8);
  screen.feed("abcdefghij");
  EXPECT_THAT(screen.lines(), ElementsAre("abcd", "ef", "abcdefgh", "ij"));
  TerminalScreen exact(3);
  exact.feed("abc\r\n");
  EXPECT_THAT(exact.lines(), ElementsAre("abc")) << "a full line does not wrap before its end";
}

}  // namespace
}  // namespace test_support
