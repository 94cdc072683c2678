/*
 * Checks how the terminal size is found and how cursor sequences are written. A generated shell
 * script plays tput: it answers with set texts and statuses, logs each capability asked for, and
 * writes to its error output, so a test can compare the size, the calls made and where the error
 * text went. Each test starts from a copy of the script's sources and changes single fields to
 * close off one route. The size tests go from tput alone to the order of tput, Windows console and
 * the 80 by 25 default. The last test needs no script and compares bytes in a string stream.
 */
#include "darezeva/cache/internal/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/byte_stream.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache::internal {
namespace {

using platform::TerminalSize;

// A tput stand-in in a temporary folder: prints the given texts for "cols" and "lines",
// exits with the given statuses, and notes each capability it is asked for.
class FakeTput {
 public:
  // The script logs its argument before it answers, so failing calls are recorded too. The texts
  // become printf formats inside single quotes: a "\\n" in a test is a backslash and an n there,
  // which printf turns into a newline, and a text must hold no single quote or percent sign. The
  // "--" lets "-3" be printed instead of read as an option. Any capability but the two known ones
  // ends with status 3.
  FakeTput(const std::string& cols, int colsStatus, const std::string& lines, int linesStatus) {
    test_support::writeExecutable(dir_.file("tput"),
                                  "#!/bin/sh\n"
                                  "echo \"$1\" >> '" +
                                      log() +
                                      "'\n"
                                      "echo 'tput error output' >&2\n"
                                      "case \"$1\" in\n"
                                      "  cols) printf -- '" +
                                      cols + "'; exit " + std::to_string(colsStatus) +
                                      ";;\n"
                                      "  lines) printf -- '" +
                                      lines + "'; exit " + std::to_string(linesStatus) +
                                      ";;\n"
                                      "esac\n"
                                      "exit 3\n");
    // An ordinary empty file takes the place of the terminal device, so that a test can read back
    // what was written to it.
    test_support::writeFile(errors(), "");
  }

  // Sources that run this tput with its error output going to `errors`.
  Terminal::Sources sources() const {
    // Fields not set here keep their defaults. Tests rely on `windows` being off unless they turn
    // it on.
    Terminal::Sources s;
    s.ttyAvailable = true;
    s.tput = dir_.file("tput");
    s.ttyPath = errors();
    return s;
  }
  std::string errors() const { return dir_.file("tty"); }
  std::string log() const { return dir_.file("calls"); }
  // The log does not exist until the script has run once; that reads as no calls.
  std::string calls() const { return test_support::readFile(log()).value_or(""); }
  const test_support::ScopedTempDir& dir() const { return dir_; }

 private:
  test_support::ScopedTempDir dir_;
};

TEST(TerminalTty, ReadsTheColumnsAndThenTheLinesFromTput) {
  struct Case {
    const char* name;
    std::string cols;
    int colsStatus;
    std::string lines;
    int linesStatus;
    std::optional<TerminalSize> dims;
    std::string calls;
  };
  // The call log shows how far the reading went: unusable columns end it before the lines are
  // asked for. A number is refused when its status is not 0, even if the text is good ("132" with
  // status 1). 2147483648 is one more than a 32-bit int holds, while 0 and -3 fit and pass through
  // unchanged.
  const Case cases[] = {
      {"trimmed answers", "  132\\n", 0, "40\\n", 0, TerminalSize{132, 40}, "cols\nlines\n"},
      {"no range check", "0", 0, "-3", 0, TerminalSize{0, -3}, "cols\nlines\n"},
      {"a leading plus", "+90\\r\\n", 0, "\\t30", 0, TerminalSize{90, 30}, "cols\nlines\n"},
      {"non-numeric columns skip the lines", "abc\\n", 0, "40", 0, std::nullopt, "cols\n"},
      {"empty columns", "", 0, "40", 0, std::nullopt, "cols\n"},
      {"columns out of range", "2147483648", 0, "40", 0, std::nullopt, "cols\n"},
      {"failing columns", "132", 1, "40", 0, std::nullopt, "cols\n"},
      {"failing lines", "132", 0, "40", 2, std::nullopt, "cols\nlines\n"},
      {"two numbers", "132 7", 0, "40", 0, std::nullopt, "cols\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTput tput(c.cols, c.colsStatus, c.lines, c.linesStatus);
    EXPECT_EQ(Terminal::consoleDimsFromTty(tput.sources()), c.dims);
    EXPECT_EQ(tput.calls(), c.calls);
    // tput's own error output went to the terminal device, nowhere else.
    EXPECT_NE(test_support::readFile(tput.errors()).value_or("").find("tput error output"),
              std::string::npos);
  }
}

TEST(TerminalTty, StartsNothingWithoutATerminalDevice) {
  FakeTput tput("132", 0, "40", 0);
  Terminal::Sources sources = tput.sources();
  sources.ttyAvailable = false;
  EXPECT_EQ(Terminal::consoleDimsFromTty(sources), std::nullopt);
  // The script creates its log on its first run, so a missing log proves that it was never
  // started.
  EXPECT_FALSE(std::filesystem::exists(tput.log()));
}

TEST(TerminalTty, FailsSilentlyWhenTheDeviceOrTheProgramIsMissing) {
  FakeTput tput("132", 0, "40", 0);
  Terminal::Sources noDevice = tput.sources();
  // The folder "missing" does not exist either, so the device can be neither opened nor created at
  // this path.
  noDevice.ttyPath = tput.dir().file("missing/tty");
  EXPECT_EQ(Terminal::consoleDimsFromTty(noDevice), std::nullopt);

  Terminal::Sources noProgram = tput.sources();
  noProgram.tput = tput.dir().file("no-tput");
  EXPECT_EQ(Terminal::consoleDimsFromTty(noProgram), std::nullopt);

  // A bare name is looked up in `searchPath`. The folder named there was never made, so the
  // working script next to it must not be found.
  Terminal::Sources notOnPath = tput.sources();
  notOnPath.tput = "tput";
  notOnPath.searchPath = tput.dir().file("empty");
  EXPECT_EQ(Terminal::consoleDimsFromTty(notOnPath), std::nullopt);
  // All three attempts share one log, so this covers the missing device as well: tput is not
  // started when its error output has nowhere to go.
  EXPECT_EQ(tput.calls(), "");
}

TEST(TerminalTty, LooksABareTputUpOnTheSearchPath) {
  FakeTput tput("100\\n", 0, "30\\n", 0);
  Terminal::Sources sources = tput.sources();
  sources.tput = "tput";
  // The relative entry comes first, so the lookup has to get past it to reach the folder that
  // holds the script.
  sources.searchPath = "relative:" + tput.dir().path().string();
  EXPECT_EQ(Terminal::consoleDimsFromTty(sources), (TerminalSize{100, 30}));
}

TEST(TerminalDims, TakesTheFirstSourceThatAnswers) {
  FakeTput working("132", 0, "40", 0);
  // This script exits with 0 but prints no number, so it fails in the parsing and not in the
  // status.
  FakeTput failing("x", 0, "40", 0);
  int windowsCalls = 0;
  const auto windowsConsole = [&]() -> std::optional<TerminalSize> {
    ++windowsCalls;
    return TerminalSize{120, 30};
  };

  // Both sources could answer here. The counter staying at 0 shows that the Windows console is not
  // even asked once tput has given a size.
  Terminal::Sources tty = working.sources();
  tty.windows = true;
  tty.windowsConsole = windowsConsole;
  EXPECT_EQ(Terminal::consoleDims(tty), (TerminalSize{132, 40}));
  EXPECT_EQ(windowsCalls, 0);

  Terminal::Sources windows = failing.sources();
  windows.windows = true;
  windows.windowsConsole = windowsConsole;
  EXPECT_EQ(Terminal::consoleDims(windows), (TerminalSize{120, 30}));
  EXPECT_EQ(windowsCalls, 1);

  // The query is set but `windows` is off, so it is skipped and the default size is returned; the
  // counter stays at 1.
  Terminal::Sources linux = failing.sources();
  linux.windowsConsole = windowsConsole;
  EXPECT_EQ(Terminal::consoleDims(linux), (TerminalSize{80, 25}));
  EXPECT_EQ(windowsCalls, 1);

  // An empty answer is no error: it leads on to the default size, unlike the exception in the next
  // test.
  Terminal::Sources silentWindows = windows;
  silentWindows.windowsConsole = [] { return std::optional<TerminalSize>(); };
  EXPECT_EQ(Terminal::consoleDims(silentWindows), (TerminalSize{80, 25}));
}

TEST(TerminalDims, LetsAFailingWindowsConsoleQueryRaise) {
  Terminal::Sources windows;
  windows.windows = true;
  windows.windowsConsole = []() -> std::optional<TerminalSize> {
    throw std::runtime_error("Error getting terminal size: no console");
  };
  // The exception reaches the caller instead of being replaced by the 80 by 25 default.
  EXPECT_THROW((void)Terminal::consoleDims(windows), std::runtime_error);
}

TEST(TerminalDims, ProcessSourcesNameTheTputOfThisMachine) {
  const Terminal::Sources& sources = Terminal::processSources();
  // The expected values are worked out on the running machine, so the test holds with or without
  // tput and a terminal device.
  EXPECT_EQ(sources.tput,
            std::filesystem::exists("/usr/bin/tput") ? "/usr/bin/tput" : std::string("tput"));
  EXPECT_EQ(sources.ttyAvailable, std::filesystem::exists("/dev/tty"));
  EXPECT_FALSE(sources.windows);
  // Comparing addresses shows that both calls refer to one object, not to equal copies.
  EXPECT_EQ(&sources, &Terminal::processSources());
}

TEST(TerminalAnsi, WritesOneSequencePerCallWithoutFlushing) {
  struct Case {
    const char* name;
    void (*write)(platform::OutputStream&);
    const char* bytes;
  };
  using Ansi = Terminal::Ansi;
  // `control` writes whatever number it is given, even 0 or -2. The named helpers write nothing
  // for the zero and negative counts tried here, since a sequence with 0 would not mean "do
  // nothing" to a terminal. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  const Case cases[] = {
      {"control 3 A", [](platform::OutputStream& o) { Ansi::control(o, 3, 'A'); }, "\x1b[3A"},
      {"control -2 B", [](platform::OutputStream& o) { Ansi::control(o, -2, 'B'); }, "\x1b[-2B"},
      {"control 0 K", [](platform::OutputStream& o) { Ansi::control(o, 0, 'K'); }, "\x1b[0K"},
      {"up 2", [](platform::OutputStream& o) { Ansi::up(o, 2); }, "\x1b[2A"},
      {"up 0", [](platform::OutputStream& o) { Ansi::up(o, 0); }, ""},
      {"down 1", [](platform::OutputStream& o) { Ansi::down(o, 1); }, "\x1b[1B"},
      {"down -1", [](platform::OutputStream& o) { Ansi::down(o, -1); }, ""},
      {"left 10000", [](platform::OutputStream& o) { Ansi::left(o, 10000); }, "\x1b[10000D"},
      {"left 0", [](platform::OutputStream& o) { Ansi::left(o, 0); }, ""},
      {"clearLine 2", [](platform::OutputStream& o) { Ansi::clearLine(o, 2); }, "\x1b[2K"},
      {"clearLine 0", [](platform::OutputStream& o) { Ansi::clearLine(o, 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StringOutputStream out;
    c.write(out);
    EXPECT_EQ(out.text(), c.bytes);
    // Flushing is left to the caller, who can then join several sequences into one write.
    EXPECT_EQ(out.flushCount(), 0);
  }
}

}  // namespace
}  // namespace darezeva::cache::internal
