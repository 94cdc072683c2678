// Measuring the terminal the progress display draws on, and the cursor and erase
// sequences it redraws with.
//
// The measurement asks tput for the columns and lines when the system has a terminal
// device, the Windows console on Windows, and otherwise answers 80 by 25. Failures of the
// tput runs are silent: they only lead to the next source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace platform {
class OutputStream;
}  // namespace platform

namespace darezeva::cache::internal {

class Terminal {
 public:
  Terminal() = delete;

  // What a measurement consults. The process's own sources are decided once, at first
  // use; tests build their own.
  struct Sources {
    // Whether a file exists at `ttyPath` (only tested for existence, never read).
    bool ttyAvailable = false;
    // The tput program: "/usr/bin/tput" when that file exists, else "tput", looked up on
    // `searchPath`.
    std::string tput = "tput";
    // The terminal device tput's error output goes to, so that it measures the terminal.
    std::string ttyPath = "/dev/tty";
    // The folders a tput without "/" is looked up in; this process's "PATH" when absent.
    std::optional<std::string> searchPath;
    // Whether "os.name" starts with "Windows".
    bool windows = false;
    // The Windows console's size, asked only when `windows` is set; what it raises
    // reaches the caller of consoleDims.
    std::function<std::optional<platform::TerminalSize>()> windowsConsole;
  };

  // The sources of this process: the device "/dev/tty", "/usr/bin/tput" or "tput", the
  // system property "os.name", and on Windows the native bridge when the location
  // switches allow it (this build carries no other Windows console query, so without the
  // bridge the size is the fallback).
  [[nodiscard]] static const Sources& processSources();

  // The first answer of consoleDimsFromTty, the Windows console and the fallback 80 by 25.
  // Raises what the Windows console query raises.
  [[nodiscard]] static platform::TerminalSize consoleDims();
  [[nodiscard]] static platform::TerminalSize consoleDims(const Sources& sources);

  // The columns and lines tput reports, each asked by one run of tput with its error
  // output on the terminal device; nothing without a terminal device (no program is run
  // then), or when either run fails (the lines are not asked after the columns failed).
  [[nodiscard]] static std::optional<platform::TerminalSize> consoleDimsFromTty();
  [[nodiscard]] static std::optional<platform::TerminalSize> consoleDimsFromTty(
      const Sources& sources);

  // Control sequences: ESC "[" count final-character, written in one write, not flushed.
  // The callers serialise their writes.
  struct Ansi {
    Ansi() = delete;
    // ESC "[", `n` in decimal (a "-" when negative) and `c`; `n` is not checked.
    static void control(platform::OutputStream& out, std::int32_t n, char c);
    // Cursor up `n` lines; nothing for `n` below 1.
    static void up(platform::OutputStream& out, std::int32_t n);
    // Cursor down `n` lines; nothing for `n` below 1.
    static void down(platform::OutputStream& out, std::int32_t n);
    // Cursor left `n` columns (10000 brings it to the first column); nothing below 1.
    static void left(platform::OutputStream& out, std::int32_t n);
    // Erase in line (2: the whole line); nothing for `n` below 1.
    static void clearLine(platform::OutputStream& out, std::int32_t n);
  };

 private:
  // The number tput prints for `capability` ("cols" or "lines"), trimmed; nothing when it
  // cannot be run, ends with a status other than 0 or prints no 32-bit decimal.
  static std::optional<std::int32_t> valueOpt(const Sources& sources, std::string_view capability);
};

}  // namespace darezeva::cache::internal
