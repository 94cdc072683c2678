#include "kelv/launcher/term_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "tests/kelv/launcher/launcher_test_support.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kelv::launcher::testing;
using platform::TerminalSize;
using test_support::eventually;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeExecutable;
using test_support::writeFile;

// A few 100 ms checks: how long a test waits to see that nothing changed.
constexpr auto kPropagation = 300ms;
// How long a test waits for a change that must come. The checks run on a thread that a
// loaded machine (or a sanitizer) can hold back for far longer than a few checks; the
// wait ends as soon as the change shows.
constexpr auto kPatience = 20s;

// A terminal library whose answers the test sets; shared with the checking threads.
struct FakeTerminal {
  std::atomic<int> columns{120}, lines{40};
  std::atomic<bool> failing{false};
  std::atomic<int> calls{0};

  void set(int c, int l) {
    columns = c;
    lines = l;
  }
  static std::function<TerminalSize()> query(const std::shared_ptr<FakeTerminal>& t) {
    return [t] {
      ++t->calls;
      if (t->failing) throw std::runtime_error("cannot measure");
      return TerminalSize{t->columns.load(), t->lines.load()};
    };
  }
};

// The number of threads in this process that carry the propagator's system name.
int propagatorThreads() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const std::optional<std::string> comm = readFile(task.path() / "comm");
    if (comm == std::string(kTermInfoPropagatorThreadName.substr(0, 15)) + "\n") ++n;
  }
  return n;
}

class TermInfoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends this test's propagator threads the way the launcher's end: the folder goes,
    // then the next change of size fails to write.
    // Threads whose text can no longer change (no console, "78 24") run on, as in the
    // launcher; they never write, and their number stays constant.
    std::error_code ignored;
    fs::remove_all(runFolder(), ignored);
    terminal_->set(-1, -1);
    terminal_->failing = true;
    // Let the others end now, so that no later test sees their number change.
    std::this_thread::sleep_for(kPropagation);
  }

  // A "tput" that prints the given texts for "cols" and "lines", with those exit
  // statuses, and one line on standard error each time.
  void installTput(const std::string& cols, int colsStatus, const std::string& lines,
                   int linesStatus) {
    fs::create_directories(bin());
    const fs::path tput = bin() / "tput";
    writeExecutable(tput,
                    "#!/bin/sh\ncase \"$1\" in\n"
                    "  cols) echo \"tput says cols\" >&2; printf '%s' '" +
                        cols + "'; exit " + std::to_string(colsStatus) +
                        ";;\n"
                        "  lines) echo \"tput says lines\" >&2; printf '%s' '" +
                        lines + "'; exit " + std::to_string(linesStatus) +
                        ";;\n"
                        "esac\nexit 2\n");
  }

  TermInfoSettings settings(bool console) {
    TermInfoSettings s;
    s.hasConsole = console;
    s.sizeQuery = FakeTerminal::query(terminal_);
    s.searchPath = bin().string();
    s.errorFd = errors_[1].get();
    return s;
  }

  std::string drainErrors() { return test_support::readToEnd(errors_[0].get()); }

  fs::path runFolder() const { return dir_.path() / "out" / "kelv-daemon"; }
  fs::path terminfo() const { return runFolder() / "terminfo"; }
  fs::path bin() const { return dir_.path() / "bin"; }

  ScopedTempDir dir_;
  std::shared_ptr<FakeTerminal> terminal_ = std::make_shared<FakeTerminal>();
  std::array<platform::UniqueFd, 2> errors_ = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    return std::array<platform::UniqueFd, 2>{platform::UniqueFd(fds[0]),
                                             platform::UniqueFd(fds[1])};
  }();
};

TEST_F(TermInfoTest, WithoutAConsoleTheSizeIsZeroAndNeverChanges) {
  TermInfo info(settings(false));
  EXPECT_FALSE(info.canUseNativeTerminal());
  info.prepareKelvRunFolder(runFolder());
  EXPECT_EQ(readFile(terminfo()), "0 0");
  terminal_->set(100, 30);
  std::this_thread::sleep_for(kPropagation);
  EXPECT_EQ(readFile(terminfo()), "0 0");
  EXPECT_EQ(terminal_->calls.load(), 0);  // without a console the terminal is never asked
}

TEST_F(TermInfoTest, WithoutAConsoleNoThreadKeepsTheFolder) {
  TermInfo info(settings(false));
  const int before = propagatorThreads();
  info.prepareKelvRunFolder(runFolder());
  std::this_thread::sleep_for(kPropagation);  // a thread would have named itself by now
  EXPECT_EQ(propagatorThreads(), before);
  EXPECT_EQ(readFile(terminfo()), "0 0");
}

TEST_F(TermInfoTest, FollowsTheTerminalLibrarysSizeWithinAFewChecks) {
  TermInfo info(settings(true));
  EXPECT_TRUE(info.canUseNativeTerminal());
  EXPECT_EQ(info.memoizedTerminalDims(), std::nullopt);
  info.prepareKelvRunFolder(runFolder());
  EXPECT_EQ(readFile(terminfo()), "120 40");  // written before the preparation returns
  const std::pair<int, int> sizes[] = {{100, 30}, {120, 40}, {100, 30}, {7, 3}};
  for (auto [c, l] : sizes) {
    const std::string text = std::to_string(c) + " " + std::to_string(l);
    SCOPED_TRACE(text);
    terminal_->set(c, l);
    EXPECT_EQ(waitForContent(terminfo(), text, kPatience), text);
  }
  EXPECT_EQ(info.memoizedTerminalDims(), "7 3");
  EXPECT_EQ(listFolder(runFolder()), (std::set<std::string>{"sandbox", "terminfo"}));
}

TEST_F(TermInfoTest, AMeasurementThatFailsAfterTheSetUpWritesZero) {
  TermInfo info(settings(true));
  info.prepareKelvRunFolder(runFolder());
  terminal_->failing = true;
  EXPECT_EQ(waitForContent(terminfo(), "0 0", kPatience), "0 0");
  terminal_->failing = false;
  EXPECT_EQ(waitForContent(terminfo(), "120 40", kPatience), "120 40");
}

TEST_F(TermInfoTest, ACheckWithTheSameTextWritesNothing) {
  TermInfo info(settings(true));
  fs::create_directories(runFolder());
  info.writeTerminalDims(false, runFolder());
  ASSERT_EQ(readFile(terminfo()), "120 40");
  fs::remove(terminfo());
  info.writeTerminalDims(false, runFolder());
  EXPECT_FALSE(fs::exists(terminfo()));
  terminal_->set(80, 24);
  info.writeTerminalDims(false, runFolder());
  EXPECT_EQ(readFile(terminfo()), "80 24");
}

TEST_F(TermInfoTest, AConsoleNothingCanMeasureIs78By24) {
  terminal_->failing = true;  // the terminal library is unusable from the set-up on
  TermInfo info(settings(true));
  EXPECT_FALSE(info.canUseNativeTerminal());
  terminal_->failing = false;              // it stays unused even when it could answer later
  info.prepareKelvRunFolder(runFolder());  // no "tput" on the search path
  EXPECT_EQ(readFile(terminfo()), "78 24");
  std::this_thread::sleep_for(kPropagation);
  EXPECT_EQ(readFile(terminfo()), "78 24");
}

TEST_F(TermInfoTest, TputIsStartedOnlyWhereItsAnswerIsRead) {
  // A "tput" that leaves a mark each time it runs.
  fs::create_directories(bin());
  const fs::path mark = dir_.path() / "tput-ran";
  writeFile(bin() / "tput", "#!/bin/sh\ntouch '" + mark.string() + "'\necho 50\n");
  fs::permissions(bin() / "tput", fs::perms(0755));
  struct Case {
    const char* name;
    bool console, libraryWorks, tputRuns;
  };
  const Case cases[] = {
      {"no console", false, true, false},
      {"console measured by the library", true, true, false},
      {"console without the library", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(mark);
    terminal_->failing = !c.libraryWorks;
    TermInfo info(settings(c.console));
    terminal_->failing = false;
    info.prepareKelvRunFolder(runFolder() / c.name);
    std::this_thread::sleep_for(kPropagation);
    EXPECT_EQ(fs::exists(mark), c.tputRuns);
  }
  // Without "tput" the last case's checks fail, and its thread ends with the folder.
  fs::remove(bin() / "tput");
}

TEST_F(TermInfoTest, TputMeasuresWhenTheTerminalLibraryCannot) {
  terminal_->failing = true;
  installTput(" 132\n", 0, "43", 0);
  TermInfo info(settings(true));
  fs::create_directories(runFolder());
  // The probe keeps "tput"'s error output to itself; the checks pass it on.
  EXPECT_TRUE(info.checkTputExists());
  EXPECT_EQ(drainErrors(), "");
  info.writeTerminalDims(true, runFolder());
  EXPECT_EQ(readFile(terminfo()), "132 43");
  EXPECT_EQ(drainErrors(), "tput says cols\ntput says lines\n");
}

TEST_F(TermInfoTest, ATputThatFailsDuringTheChecksWritesZero) {
  terminal_->failing = true;
  installTput("80", 0, "oops", 0);
  TermInfo info(settings(true));
  fs::create_directories(runFolder());
  info.writeTerminalDims(true, runFolder());
  EXPECT_EQ(readFile(terminfo()), "0 0");
}

TEST_F(TermInfoTest, GetTerminalDimParsesTputsNumber) {
  TermInfo info(settings(true));
  struct Case {
    std::string output;
    int status;
    std::optional<int> value;  // nothing: invalid_argument
    bool tputFailed = false;
  } cases[] = {
      {"80\n", 0, 80},
      {" \t+7\r\n", 0, 7},
      {"-3", 0, -3},
      {"2147483647", 0, 2147483647},
      {"2147483648", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"12 13", 0, std::nullopt},
      {"abc", 0, std::nullopt},
      {"+-1", 0, std::nullopt},
      {"0x10", 0, std::nullopt},
      {"80", 1, std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("\"" + k.output + "\" status " + std::to_string(k.status));
    installTput(k.output, k.status, k.output, k.status);
    if (k.tputFailed) {
      EXPECT_THROW_MESSAGE(info.getTerminalDim("cols", false), std::runtime_error, "tput failed");
    } else if (k.value) {
      EXPECT_EQ(info.getTerminalDim("cols", false), *k.value);
      EXPECT_EQ(info.getTerminalDim("lines", false), *k.value);
    } else {
      EXPECT_THROW(info.getTerminalDim("cols", false), std::invalid_argument);
    }
  }
  fs::remove(bin() / "tput");
  EXPECT_THROW(info.getTerminalDim("cols", false), platform::IoError);
}

TEST_F(TermInfoTest, TheTputProbeNeedsBothDimensions) {
  TermInfo info(settings(true));
  struct Case {
    std::string cols;
    int colsStatus;
    std::string lines;
    int linesStatus;
    bool works;
  } cases[] = {
      {"80", 0, "24", 0, true},
      {"80", 0, "24", 1, false},
      {"80", 1, "24", 0, false},
      {"80", 0, "x", 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cols + "/" + k.lines);
    installTput(k.cols, k.colsStatus, k.lines, k.linesStatus);
    EXPECT_EQ(info.checkTputExists(), k.works);
  }
  fs::remove(bin() / "tput");
  EXPECT_FALSE(info.checkTputExists());
}

TEST_F(TermInfoTest, PreparationReplacesAStaleSizeAndKeepsTheSandbox) {
  fs::create_directories(runFolder() / "sandbox" / "work");
  writeFile(runFolder() / "sandbox" / "work" / "kept", "content");
  writeFile(terminfo(), "999 999");
  TermInfo info(settings(true));
  info.prepareKelvRunFolder(runFolder());
  EXPECT_EQ(readFile(terminfo()), "120 40");
  EXPECT_EQ(readFile(runFolder() / "sandbox" / "work" / "kept"), "content");
}

TEST_F(TermInfoTest, PreparationRefusesASandboxThatIsNotARealFolder) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(runFolder());
  fs::create_directory_symlink(elsewhere, runFolder() / "sandbox");
  TermInfo info(settings(true));
  EXPECT_THROW_MESSAGE(info.prepareKelvRunFolder(runFolder()), platform::IoError,
                       "Refusing to use the sandbox folder " + (runFolder() / "sandbox").string() +
                           ": it is a symbolic link");
  fs::remove(runFolder() / "sandbox");
  writeFile(runFolder() / "sandbox", "a file");
  EXPECT_THROW(info.prepareKelvRunFolder(runFolder()), platform::IoError);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TermInfoTest, PreparationCreatesTheWholeFolderChain) {
  TermInfo info(settings(true));
  const fs::path deep = dir_.path() / "a" / "b" / "kelv-no-daemon" / "0000002a";
  info.prepareKelvRunFolder(deep);
  EXPECT_TRUE(fs::is_directory(deep / "sandbox"));
  EXPECT_EQ(readFile(deep / "terminfo"), "120 40");
  fs::remove_all(dir_.path() / "a");
}

TEST_F(TermInfoTest, PreparationRaisesWhenTheFolderCannotBeMade) {
  writeFile(dir_.path() / "out", "a file where the output folder should be");
  TermInfo info(settings(true));
  const int before = propagatorThreads();
  EXPECT_THROW(info.prepareKelvRunFolder(runFolder()), std::exception);
  EXPECT_EQ(propagatorThreads(), before);  // no thread for a folder that was not prepared
}

TEST_F(TermInfoTest, TheThreadEndsQuietlyOnceItsFolderIsGoneAndTheSizeChanges) {
  TermInfo info(settings(true));
  const int before = propagatorThreads();
  info.prepareKelvRunFolder(runFolder());
  // The thread names itself once it runs.
  EXPECT_TRUE(eventually([&] { return propagatorThreads() == before + 1; }, kPatience));
  fs::remove_all(runFolder());
  std::this_thread::sleep_for(kPropagation);
  EXPECT_EQ(propagatorThreads(), before + 1);  // an unchanged size writes nothing, so no error
  terminal_->set(90, 20);
  EXPECT_TRUE(eventually([&] { return propagatorThreads() == before; }, kPatience));
  EXPECT_FALSE(fs::exists(runFolder()));  // the failed write created nothing
}

}  // namespace
}  // namespace kelv::launcher
