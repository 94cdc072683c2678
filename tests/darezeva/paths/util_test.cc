/*
 * Checks three jobs of Util: creating chains of folders, deciding whether to write ANSI control
 * sequences, and deciding whether to use the Windows native bridge. The folder tests work on a
 * real temporary tree and also compare how many creations were asked for, read from a running
 * counter. The two decisions are mostly tested as tables, through functions that take the
 * environment, properties or probe as arguments, so the rows leave the process unchanged.
 * useAnsiOutput and useJni answer for the process itself and are checked only briefly.
 */
#include "darezeva/paths/util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::paths {
namespace {

namespace fs = std::filesystem;

TEST(CreateDirectories, CreatesMissingParentsAndAcceptsWhatIsAlreadyAFolder) {
  test_support::ScopedTempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  Util::createDirectories(deep);
  EXPECT_TRUE(fs::is_directory(deep));
  Util::createDirectories(deep);  // an existing folder
  // Once ".", ".." and the empty last part are resolved this is the same folder c, so it must be
  // accepted as existing.
  Util::createDirectories(dir.path() / "a" / "." / "b" / ".." / "b" / "c" / "");

  fs::create_symlink(deep, dir.path() / "link");
  Util::createDirectories(dir.path() / "link");  // a link to a folder: nothing created
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
  // Here the link is a parent, and the new folder has to appear in the link's target, which is why
  // the check goes through deep.
  Util::createDirectories(dir.path() / "link" / "below");
  EXPECT_TRUE(fs::is_directory(deep / "below"));
}

TEST(CreateDirectories, AnythingElseInTheWayIsFileExists) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.path() / "file", "x");
  fs::create_symlink(dir.path() / "file", dir.path() / "fileLink");
  // The target does not exist, but the link itself occupies the name, so no folder can be made
  // there and it must not pass for a missing one.
  fs::create_symlink(dir.path() / "nothing", dir.path() / "dangling");
  for (const fs::path& p :
       {dir.path() / "file", dir.path() / "fileLink", dir.path() / "dangling"}) {
    SCOPED_TRACE(p.string());
    EXPECT_THROW_MESSAGE(Util::createDirectories(p), platform::IoError,
                         p.string() + ": File exists");
  }
  // The message names the file that stands in the way, not the "sub" that was asked for.
  EXPECT_THROW_MESSAGE(Util::createDirectories(dir.path() / "file" / "sub"), platform::IoError,
                       (dir.path() / "file").string() + ": File exists");
}

// Folders are made from the deepest one that exists down, never asked for level by level
// from the root: a folder beside an existing one is one creation, a chain of new ones two
// per level below the first (each missing parent is tried once before it is made).
TEST(CreateDirectories, OnlyTheMissingLevelsAreAskedFor) {
  test_support::ScopedTempDir dir;
  Util::createDirectories(dir.path() / "a" / "b" / "c" / "d");
  struct Case {
    fs::path path;
    // Creations asked for, including those that fail because the parent is missing.
    std::size_t creations;
  };
  // The rows share one tree and depend on their order: the fourth needs x and y from the third.
  // For x/y/z the requests are z and y, which fail for want of a parent, then x, y and z, which
  // succeed: five in all.
  const std::vector<Case> cases = {
      {dir.path() / "a" / "b" / "c" / "d", 0},
      {dir.path() / "a" / "b" / "c" / "e", 1},
      {dir.path() / "a" / "b" / "x" / "y" / "z", 5},
      {dir.path() / "a" / "b" / "x" / "y" / "w" / "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The counter keeps running across calls, so only the difference belongs to this one.
    const std::size_t before = Util::folderCreations();
    Util::createDirectories(c.path);
    EXPECT_TRUE(fs::is_directory(c.path));
    EXPECT_EQ(Util::folderCreations() - before, c.creations);
  }
}

TEST(CreateDirectories, ConcurrentCreatorsAllSucceed) {
  test_support::ScopedTempDir dir;
  const fs::path deep = dir.path() / "x" / "y" / "z" / "w";
  // All eight threads race for the same four levels. One may find that a folder it was about to
  // make has just appeared, and that has to count as success.
  test_support::runConcurrently(8, [&](int) { Util::createDirectories(deep); });
  EXPECT_TRUE(fs::is_directory(deep));
}

TEST(AnsiOutput, DecisionTable) {
  struct Case {
    bool console;
    platform::MapEnvironment env;
    bool expected;
  };
  // The rows give an order of precedence. Without a console the answer is false; then INSIDE_EMACS
  // or CI, even when empty, turns output off; then a recognised DAREZEVA_PROGRESS word decides in
  // any letter case; then DAREZEVA_NO_TERM, even when empty, turns it off; otherwise it is on.
  const std::vector<Case> cases = {
      {true, {}, true},
      {false, {}, false},
      {false, {{"DAREZEVA_PROGRESS", "true"}}, false},
      {true, {{"INSIDE_EMACS", ""}}, false},
      {true, {{"INSIDE_EMACS", "29.1,comint"}, {"DAREZEVA_PROGRESS", "true"}}, false},
      {true, {{"CI", ""}}, false},
      {true, {{"CI", "true"}, {"DAREZEVA_PROGRESS", "enable"}}, false},
      {true, {{"DAREZEVA_PROGRESS", "TRUE"}, {"DAREZEVA_NO_TERM", "1"}}, true},
      {true, {{"DAREZEVA_PROGRESS", "Enable"}, {"DAREZEVA_NO_TERM", ""}}, true},
      {true, {{"DAREZEVA_PROGRESS", "1"}, {"DAREZEVA_NO_TERM", ""}}, true},
      {true, {{"DAREZEVA_PROGRESS", "0"}}, false},
      {true, {{"DAREZEVA_PROGRESS", "DISABLE"}}, false},
      {true, {{"DAREZEVA_PROGRESS", "False"}}, false},
      // Words outside the six, or with blanks, count as unset.
      {true, {{"DAREZEVA_PROGRESS", " true"}}, true},
      {true, {{"DAREZEVA_PROGRESS", " true"}, {"DAREZEVA_NO_TERM", ""}}, false},
      {true, {{"DAREZEVA_PROGRESS", "yes"}, {"DAREZEVA_NO_TERM", "x"}}, false},
      {true, {{"DAREZEVA_NO_TERM", ""}}, false},
  };
  for (const Case& c : cases) {
    std::string trace = c.console ? "console" : "no console";
    for (const auto& [k, v] : c.env.all()) trace += " " + k + "='" + v + "'";
    SCOPED_TRACE(trace);
    EXPECT_EQ(Util::computeUseAnsiOutput(c.console, c.env), c.expected);
  }
}

// Points this process's standard error at `fd` while it lives.
class StandardErrorAt {
 public:
  // The duplicate is taken in the initialiser, before dup2 replaces descriptor 2; the other way
  // round the old target would be lost. The caller keeps ownership of fd and closes it.
  explicit StandardErrorAt(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StandardErrorAt() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  // An owned descriptor for the former standard error, put back and then closed by the destructor.
  int saved_;
};

TEST(AnsiOutput, TheConsoleTestLooksAtStandardError) {
  // These variables can override the console test, so with one of them set the result would say
  // nothing about standard error.
  for (const char* name : {"INSIDE_EMACS", "CI", "DAREZEVA_PROGRESS", "DAREZEVA_NO_TERM"}) {
    if (::getenv(name) != nullptr) GTEST_SKIP() << name << " is set";
  }
  // A pseudo-terminal provides a real terminal even when the tests run without one, and O_NOCTTY
  // keeps it from becoming the controlling terminal. grantpt and unlockpt have to come before the
  // other end is opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  test_support::ScopedTempDir dir;
  const int file = ::open(dir.file("log").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  {
    // The block ends this redirection before the next begins, so each object saves and restores
    // the real standard error.
    const StandardErrorAt onTerminal(terminal);
    EXPECT_TRUE(Util::computeUseAnsiOutput());
  }
  {
    // `kelv ... 2>log` on a terminal: standard input and output may be terminals, the
    // log gets no control sequences.
    const StandardErrorAt toFile(file);
    EXPECT_FALSE(Util::computeUseAnsiOutput());
  }
  ::close(file);
  ::close(terminal);
  ::close(master);
}

TEST(AnsiOutput, KeptForTheProcess) {
  // The value depends on where the tests run, so only its repetition can be checked.
  const bool first = Util::useAnsiOutput();
  EXPECT_EQ(Util::useAnsiOutput(), first);
}

// One row of the table: probeWorks says whether the probe returns or throws, and probed whether it
// may be called at all.
struct JniCase {
  std::string osName;
  platform::MapEnvironment env;
  std::vector<std::pair<std::string, std::string>> props;
  bool probeWorks;
  bool expected;
  bool probed;
};

TEST(NativeBridgeDecision, DecisionTable) {
  // Outside Windows the answer is false whatever the settings say. On Windows the variable goes
  // before the property: "False" beats a property of "force", and an empty value leaves the choice
  // to the property. "auto" leads to the probe even though the property says false, and so does "
  // force", whose blank keeps it from being recognised.
  const std::vector<JniCase> cases = {
      {"Linux", {{"DAREZEVA_JNI", "force"}}, {{"darezeva.jni", "force"}}, true, false, false},
      {"Mac OS X", {}, {{"darezeva.jni", "force"}}, true, false, false},
      {"Windows 11", {{"DAREZEVA_JNI", ""}}, {{"darezeva.jni", "FORCE"}}, false, true, false},
      {"Windows 11", {{"DAREZEVA_JNI", "False"}}, {{"darezeva.jni", "force"}}, true, false, false},
      {"WINDOWS 10", {{"DAREZEVA_JNI", "force"}}, {}, false, true, false},
      {"Windows 10", {}, {}, true, true, true},
      {"Windows 10", {}, {}, false, false, true},
      {"Windows 10", {{"DAREZEVA_JNI", "auto"}}, {{"darezeva.jni", "false"}}, true, true, true},
      {"Windows 10", {}, {{"darezeva.jni", " force"}}, false, false, true},
  };
  for (const JniCase& c : cases) {
    SCOPED_TRACE(c.osName + " " + (c.env.get("DAREZEVA_JNI").value_or("<unset>")));
    platform::SystemProperties props;
    props.set("os.name", c.osName);
    for (const auto& [k, v] : c.props) props.set(k, v);
    bool probed = false;
    // The probe says no by throwing. With darezeva.jni.check.throw unset, that becomes a plain
    // false and does not reach the caller.
    const bool decided = Util::computeUseJni(c.env, props, [&] {
      probed = true;
      if (!c.probeWorks) throw std::runtime_error("no vezodoruva-0.3.3 in the library search path");
    });
    EXPECT_EQ(decided, c.expected);
    EXPECT_EQ(probed, c.probed);
  }
}

TEST(NativeBridgeDecision, AFailedProbeRaisesWhenAskedToWithItsCause) {
  platform::SystemProperties props;
  props.set("os.name", "Windows 11");
  props.set("darezeva.jni.check.throw", "TRUE");
  const platform::MapEnvironment env;
  const auto probe = [] {
    throw platform::IoError("Error getting user environment variable PATH: x");
  };
  try {
    (void)Util::computeUseJni(env, props, probe);
    FAIL() << "raised nothing";
  } catch (const std::runtime_error& e) {
    // The text is a fixed beginning followed by the message of the cause, so the reason can be
    // read without unpacking the nested exception.
    EXPECT_STREQ(e.what(),
                 "The Windows native bridge cannot be used: Error getting user environment "
                 "variable PATH: x");
    try {
      // Does nothing when no exception is nested, so reaching the next line means that the cause
      // was dropped.
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const platform::IoError& cause) {
      EXPECT_STREQ(cause.what(), "Error getting user environment variable PATH: x");
    }
  }
}

TEST(NativeBridgeDecision, OnThisSystemItIsFalse) {
  // The global properties name this system, which is not Windows: no probe is made.
  EXPECT_FALSE(Util::useJni());
  EXPECT_FALSE(Util::useJni());
}

}  // namespace
}  // namespace darezeva::paths
