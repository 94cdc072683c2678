/*
 * Checks the launcher's start-up helpers: splitting the command line, choosing the run mode, and
 * wording log times, notices and error reports. Most are tested as plain functions through tables
 * of input and expected result. The steps that end the process run in child processes, where the
 * exit code and the exact text on standard error are compared. There two layers work together: an
 * inner guard cleans up and reports ordinary errors with the log, and an outer one reports what
 * the inner lets through.
 */
#include "kelv/launcher/kelv_launcher_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

#include "kelv/client/client_errors.h"
#include "kelv/constants/util.h"
#include "platform/thread_name.h"

namespace kelv::launcher::KelvLauncherMain {
namespace {

using Strings = std::vector<std::string>;

TEST(KelvLauncherMain, StartupTakesPropertiesAndRuntimeOptions) {
  struct Case {
    Strings argv;
    Strings args;
    std::vector<std::pair<std::string, std::string>> properties;
  };
  // A property needs a name and an equals sign and is split at the first one, so -Db=x=y gives b
  // and x=y, while -D=v and -Dnovalue stay ordinary arguments. Memory and -XX: options vanish from
  // both results; the match is case-sensitive, and an unlisted -Xfoo is kept. A double dash does
  // not stop the split: the -Da=1 behind it is still taken.
  const Case cases[] = {
      {{"-Da=1", "foo", "-Db=x=y", "bar"}, {"foo", "bar"}, {{"a", "1"}, {"b", "x=y"}}},
      {{"-Dempty=", "-D=v", "-Dnovalue", "-D"}, {"-D=v", "-Dnovalue", "-D"}, {{"empty", ""}}},
      {{"-Xmx2g", "-Xss4m", "-Xms1m", "-Xmn1m", "-XX:+UseG1GC", "-X", "-Xfoo", "-xmx1g"},
       {"-X", "-Xfoo", "-xmx1g"},
       {}},
      {{"foo", "--", "-Da=1", "-i"}, {"foo", "--", "-i"}, {{"a", "1"}}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    StartupArguments split = splitStartupArguments(c.argv);
    EXPECT_EQ(split.args, c.args);
    EXPECT_EQ(split.properties, c.properties);
  }
}

TEST(KelvLauncherMain, OptionSniffingAndRunModes) {
  struct Case {
    Strings args;
    bool parsed;
    bool bsp;
    bool noDaemon;
  };
  // The first flag is only a quick guess whether a full option parse is worthwhile, so it may be
  // true without changing the mode, as for -wi behind a task name. Long options must match
  // exactly: --bsp-install and --bsp=true do not count as --bsp. In a cluster such as -di the i is
  // still found. BSP mode also implies running without the daemon.
  const Case cases[] = {
      {{"-i", "foo"}, true, false, true},
      {{"-di", "foo"}, true, false, true},
      {{"foo", "-wi"}, true, false, false},  // after the task name: task arguments
      {{"foo", "--x-i"}, false, false, false},
      {{"--bsp-install"}, false, false, false},
      {{"--bsp=true"}, false, false, false},
      {{"--help"}, true, false, false},
      {{"--bsp"}, true, true, true},
      {{"--no-daemon", "foo"}, true, false, true},
      {{"--no-server"}, true, false, true},
      {{"--interactive"}, true, false, true},
      {{"--jshell"}, true, false, true},
      {{"--repl"}, true, false, true},
      {{"--no-daemon", "-j"}, true, false, false},  // the parse fails: a daemon run
      {{"foo", "bar"}, false, false, false},
      {{"-w", "foo"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(needsOptionParse(c.args), c.parsed);
    RunMode mode = chooseRunMode(c.args);
    EXPECT_EQ(mode.bsp, c.bsp);
    EXPECT_EQ(mode.noDaemon, c.noDaemon);
  }
}

TEST(KelvLauncherMain, LogTimestampsAreUtc) {
  using namespace std::chrono;
  struct Case {
    sys_seconds time;
    std::string text;
  };
  const Case cases[] = {
      {sys_days{2025y / January / 31} + 23h + 59min + 59s, "2025-01-31T23:59:59Z"},
      {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / February / 29} + 7h + 5min + 3s, "2024-02-29T07:05:03Z"},
      {sys_days{1970y / January / 1} - 1s, "1969-12-31T23:59:59Z"},  // floored, not truncated
      {sys_days{1900y / March / 1} + 12h, "1900-03-01T12:00:00Z"},   // 1900 is no leap year
      {sys_days{2000y / February / 29}, "2000-02-29T00:00:00Z"},
      {sys_days{2199y / December / 31} + 23h + 59min + 59s, "2199-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(logTimestamp(c.time), c.text);
    // For the row one second before the epoch the sum is 1 ms before it: cutting toward zero would
    // give 1970-01-01T00:00:00Z, while flooring stays at 23:59:59.
    EXPECT_EQ(logTimestamp(c.time + 999ms), c.text);  // no fractions, never rounded up
  }
}

TEST(KelvLauncherMain, ErrorReports) {
  std::exception_ptr plain = std::make_exception_ptr(std::runtime_error("boom"));
  EXPECT_EQ(errorReport(plain), "std::runtime_error: boom\n");
  // An empty message drops the colon as well, leaving the bare type name.
  EXPECT_EQ(errorReport(std::make_exception_ptr(std::runtime_error(""))), "std::runtime_error\n");
  EXPECT_EQ(errorReport(std::make_exception_ptr(constants::BuildHeaderError("bad header"))),
            "kelv::constants::BuildHeaderError: bad header\n");
  EXPECT_EQ(errorReport(std::make_exception_ptr(42)), "unknown error\n");

  // Builds a chain of three, which the report lists from the outermost inwards. The middle error
  // is thrown with a plain throw, yet innermost is expected as its cause, so ClientError itself
  // has to capture the exception being handled; std::runtime_error does not and needs
  // std::throw_with_nested.
  std::exception_ptr chained;
  try {
    try {
      try {
        throw std::invalid_argument("innermost");
      } catch (...) {
        throw client::ClientError("middle");
      }
    } catch (...) {
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (...) {
    chained = std::current_exception();
  }
  EXPECT_EQ(errorReport(chained),
            "std::runtime_error: outer\n"
            "Caused by: kelv::client::ClientError: middle\n"
            "Caused by: std::invalid_argument: innermost\n");

  // The Logs heading is printed even when there are no lines to follow it.
  EXPECT_EQ(failureReport(plain, {}),
            "Kelv launcher failed with unknown exception.\n\nException:\n"
            "std::runtime_error: boom\n\nLogs:\n");
  EXPECT_EQ(failureReport(plain, {"2025-01-31T23:59:59Z a", "2025-01-31T23:59:59Z b"}),
            "Kelv launcher failed with unknown exception.\n\nException:\n"
            "std::runtime_error: boom\n\nLogs:\n"
            "2025-01-31T23:59:59Z a\n2025-01-31T23:59:59Z b\n");
  EXPECT_EQ(uncaughtReport("main", plain),
            "Exception in thread \"main\" std::runtime_error: boom\n");
}

TEST(KelvLauncherMainDeathTest, GuardedStepsReportOrdinaryErrorsButNotExhaustedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LaunchLog log;
  log.add("2025-01-31T23:59:59Z", "a line");
  // Nests the guards as in a real run. The thread name is set inside because the outer report
  // quotes it, and the clean-up writes to standard error so that the patterns below can prove it
  // ran before the report. Exhausted memory passes through the inner guard, so its report comes
  // without the log.
  auto daemonRun = [&](std::function<void()> steps) {
    runUncaught([&] {
      platform::setCurrentThreadName("main");
      runGuarded(steps, log, [] { std::fputs("cleaned up\n", stderr); });
    });
  };
  EXPECT_EXIT(daemonRun([] { throw std::runtime_error("boom"); }), ::testing::ExitedWithCode(1),
              "^cleaned up\nKelv launcher failed with unknown exception.\n\nException:\n"
              "std::runtime_error: boom\n\nLogs:\n2025-01-31T23:59:59Z a line\n$");
  EXPECT_EXIT(daemonRun([] { throw std::bad_alloc(); }), ::testing::ExitedWithCode(1),
              "^cleaned up\nException in thread \"main\" std::bad_alloc: std::bad_alloc\n$");
  // However deep it was raised, wrapped or not.
  EXPECT_EXIT(daemonRun([] {
                try {
                  throw std::runtime_error("while reading");
                } catch (...) {
                  // Throws an object of a type derived from both std::bad_alloc and
                  // std::nested_exception, so it must still be treated as exhausted memory, with
                  // the earlier error listed as its cause.
                  std::throw_with_nested(std::bad_alloc());
                }
              }),
              ::testing::ExitedWithCode(1),
              "^cleaned up\nException in thread \"main\" std::bad_alloc: std::bad_alloc\n"
              "Caused by: std::runtime_error: while reading\n$");
  // A requested exit is not a failure: the empty pattern shows that neither the clean-up nor a
  // report wrote anything.
  EXPECT_EXIT(daemonRun([] { exitProcess(7); }), ::testing::ExitedWithCode(7), "^$");
}

TEST(KelvLauncherMain, BspNotices) {
  EXPECT_EQ(bspNotice(false, ".bsp/kelv-bsp-out"),
            "Kelv is running in BSP mode, using a separate output directory "
            "'.bsp/kelv-bsp-out'. If you would like to reuse the regular `out/` directory, set "
            "the 'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment variable. This will reduce the "
            "CPU usage of the BSP server but make it less responsive.");
  EXPECT_EQ(bspNotice(true, "out"),
            "Kelv is running in BSP mode and 'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment "
            "variable is set, Kelv will use the regular 'out' as the output directory. Unset "
            "this environment variable if you want to use a separate output directory for BSP. "
            "This will increase the CPU usage of the BSP server but make it more responsive.");
}

}  // namespace
}  // namespace kelv::launcher::KelvLauncherMain
