/*
 * Checks terminal detection and size queries on a pseudo-terminal whose size the test sets itself,
 * so no real terminal is needed. Descriptors that are not terminals must give no size rather than
 * an error.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// A pseudo-terminal pair owned by one test.
struct Pty {
  UniqueFd master, slave;
  Pty() {
    int m = -1, s = -1;
    // The descriptors are handed to their owners only after openpty succeeded; on failure there is
    // nothing to close.
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    master.reset(m);
    slave.reset(s);
  }
  void resize(unsigned short cols, unsigned short rows) const {
    struct winsize ws {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ");
  }
};

TEST(Terminal, ReportsThePseudoTerminalSizeAfterEachResize) {
  Pty pty;
  EXPECT_TRUE(isTerminal(pty.slave.get()));
  // A fresh terminal whose size nobody set reads as 0 by 0.
  EXPECT_EQ(terminalSize(pty.slave.get()), (TerminalSize{0, 0}));
  // The last entry, 65535, is the largest value the unsigned short fields of winsize hold, so the
  // casts below lose nothing.
  const TerminalSize sizes[] = {{120, 40}, {100, 30}, {1, 1}, {65535, 65535}};
  for (const TerminalSize& s : sizes) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.lines));
    pty.resize(static_cast<unsigned short>(s.columns), static_cast<unsigned short>(s.lines));
    EXPECT_EQ(terminalSize(pty.slave.get()), s);
    // Both ends share one size, so a resize through the master shows on either.
    EXPECT_EQ(terminalSize(pty.master.get()), s);
  }
}

TEST(Terminal, NonTerminalDescriptorsHaveNoSize) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The number is saved before the close and then names no open descriptor, as long as nothing is
  // opened before the loop ends.
  const int closedFd = closed.get();
  closed.reset();
  for (int fd : {r.get(), w.get(), devNull.get(), closedFd, -1}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(isTerminal(fd));
    EXPECT_EQ(terminalSize(fd), std::nullopt);
  }
}

}  // namespace
}  // namespace platform
