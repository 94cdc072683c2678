/*
 * Measures the terminal and writes the escape sequences that move its cursor or erase in a line.
 * consoleDims tries tput first, then the Windows console, then a fixed size. The lookup's
 * surroundings come in as a Sources value; the overloads without one use the set worked out once
 * per process.
 */
#include "darezeva/cache/internal/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "darezeva/jniutils/windows_queries.h"
#include "darezeva/paths/util.h"
#include "platform/byte_stream.h"
#include "platform/command_runner.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace darezeva::cache::internal {
namespace {

constexpr platform::TerminalSize kFallback{80, 25};

bool fileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

std::optional<platform::TerminalSize> windowsConsole() {
  if (!paths::Util::useJni()) return std::nullopt;
  const jniutils::TerminalSize size = jniutils::WindowsAnsiTerminal::terminalSize();
  return platform::TerminalSize{size.width, size.height};
}

}  // namespace

const Terminal::Sources& Terminal::processSources() {
  // Initialised once, even with several threads calling. Later changes to os.name or /dev/tty go
  // unnoticed, but the size itself is measured anew on each call.
  static const Sources sources = [] {
    Sources s;
    s.ttyAvailable = fileExists("/dev/tty");
    s.tput = fileExists("/usr/bin/tput") ? "/usr/bin/tput" : "tput";
    s.windows = platform::SystemProperties::global().getOr("os.name", "").starts_with("Windows");
    s.windowsConsole = windowsConsole;
    return s;
  }();
  return sources;
}

platform::TerminalSize Terminal::consoleDims() { return consoleDims(processSources()); }

platform::TerminalSize Terminal::consoleDims(const Sources& sources) {
  if (std::optional<platform::TerminalSize> dims = consoleDimsFromTty(sources)) return *dims;
  if (sources.windows && sources.windowsConsole) {
    if (std::optional<platform::TerminalSize> dims = sources.windowsConsole()) return *dims;
  }
  return kFallback;
}

std::optional<platform::TerminalSize> Terminal::consoleDimsFromTty() {
  return consoleDimsFromTty(processSources());
}

std::optional<platform::TerminalSize> Terminal::consoleDimsFromTty(const Sources& sources) {
  if (!sources.ttyAvailable) return std::nullopt;
  // Each value costs one run of tput, so a failure here spares the second. Half a size is never
  // returned.
  const std::optional<std::int32_t> columns = valueOpt(sources, "cols");
  if (!columns) return std::nullopt;
  const std::optional<std::int32_t> lines = valueOpt(sources, "lines");
  if (!lines) return std::nullopt;
  return platform::TerminalSize{*columns, *lines};
}

std::optional<std::int32_t> Terminal::valueOpt(const Sources& sources,
                                               std::string_view capability) {
  // tput is run directly rather than through a shell: its error output is the terminal
  // device, as a redirection would make it, so that it measures that terminal.
  const platform::UniqueFd tty(::open(sources.ttyPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) return std::nullopt;
  platform::Command command;
  command.argv = {sources.tput, std::string(capability)};
  command.searchPath = sources.searchPath;
  // Output is captured for the answer and input is the null device, which leaves the error stream
  // as tput's way to the terminal.
  command.errors = platform::CommandErrors::kInherit;
  command.inheritedErrorFd = tty.get();
  command.input = platform::CommandInput::kNullDevice;
  platform::CommandResult result;
  try {
    result = platform::runCommand(command);
  } catch (const platform::IoError&) {
    return std::nullopt;
  }
  if (result.exitStatus != 0) return std::nullopt;
  // Trimming drops the newline tput prints: "120\n" gives 120.
  return platform::parseDecimal<std::int32_t>(platform::trim(result.output));
}

// Builds the whole sequence before one write: n = 3 with 'A' sends ESC, "[3A". The callers check
// n.
void Terminal::Ansi::control(platform::OutputStream& out, std::int32_t n, char c) {
  std::string sequence = "\x1b[";
  sequence += std::to_string(n);
  sequence += c;
  out.write(sequence);
}

void Terminal::Ansi::up(platform::OutputStream& out, std::int32_t n) {
  // Terminals commonly read a count of 0 as 1, so sending it would move the cursor a line.
  if (n > 0) control(out, n, 'A');
}

void Terminal::Ansi::down(platform::OutputStream& out, std::int32_t n) {
  if (n > 0) control(out, n, 'B');
}

void Terminal::Ansi::left(platform::OutputStream& out, std::int32_t n) {
  if (n > 0) control(out, n, 'D');
}

void Terminal::Ansi::clearLine(platform::OutputStream& out, std::int32_t n) {
  // For 'K' the number is a mode, not a distance: 1 erases from the line's start to the cursor, 2
  // the whole line.
  if (n > 0) control(out, n, 'K');
}

}  // namespace darezeva::cache::internal
