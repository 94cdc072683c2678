// The terminal: whether a descriptor is one, and its size in character cells.
#pragma once

#include <optional>

namespace platform {

// A terminal's size in character cells.
struct TerminalSize {
  int columns = 0;
  int lines = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Whether `fd` refers to a terminal.
bool isTerminal(int fd);

// The size of the terminal behind `fd`, or nothing when `fd` is not a terminal or the
// system cannot tell. A terminal whose size was never set reports 0 by 0.
std::optional<TerminalSize> terminalSize(int fd);

}  // namespace platform
