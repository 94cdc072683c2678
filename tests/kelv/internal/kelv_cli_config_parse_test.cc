/*
 * Checks how an argument list becomes a configuration record or a refusal. Tables of command lines
 * are parsed and compared with a record built by editing the defaults, or with the exact error
 * report that stands before the usage text. Further tests cover the printed form of the record,
 * silence on both output streams, the home default, and parses that follow a failure or run at the
 * same time. The last two compare the quick reader for flag-only command lines with the full
 * definition, which must agree wherever the quick one gives an answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelv/api/build_ctx.h"
#include "kelv/internal/cli_definition.h"
#include "kelv/internal/kelv_cli_config.h"
#include "kelv/internal/option_table.h"
#include "platform/system_properties.h"
#include "tests/support/concurrency.h"

namespace kelv::internal {
namespace {

using Args = std::vector<std::string>;
using Fields = KelvCliConfig::Fields;

api::daemon::Result<KelvCliConfig> parseArgs(const Args& args) {
  return KelvCliConfig::parse(args);
}

// The record of an argument list without options.
Fields absentFields() {
  // The other fields keep the defaults of Fields. The home is read from the system property at the
  // time of the call, so this must run while the property has the value the compared parse saw.
  Fields f;
  f.home = platform::SystemProperties::global().getOr("user.home", "");
  return f;
}

// One command line and its outcome: expect changes a default record into the wanted one, so a case
// names just the fields that its arguments alter.
struct Accepted {
  Args args;
  std::function<void(Fields&)> expect;
  // How many of interactive, jshell, repl, noDaemon, noServer and bsp are set. Several of them
  // together are accepted by the parse and merely counted, so "--interactive --bsp --no-server"
  // gives 3.
  int noDaemonEnabled = 0;
};

TEST(KelvCliConfigParse, AcceptedCommandLinesGiveTheExactRecord) {
  // The home cases capture this by reference, so it has to outlive the table. A relative home is
  // resolved against the workspace root, not against the user's home.
  const std::filesystem::path root = api::BuildCtx::workspaceRoot();
  // Some cases expect less than they pass. "--notify-watch TRUE" names a value that is already the
  // default, so no field changes, and "--ticker maybe --ticker false" succeeds because the last
  // occurrence alone is converted. "010" is read as decimal 10, not as octal. The smallest integer
  // is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const std::vector<Accepted> cases = {
      {{}, [](Fields&) {}},
      {{"-i", "foo.repl"},
       [](Fields& f) {
         f.interactive = Flag(true);
         f.leftoverArgs = Leftover({"foo.repl"});
       },
       1},
      {{"-ik", "foo"},
       [](Fields& f) {
         f.interactive = Flag(true);
         f.keepGoing = Flag(true);
         f.leftoverArgs = Leftover({"foo"});
       },
       1},
      {{"--interactive", "--bsp", "--no-server"},
       [](Fields& f) {
         f.interactive = Flag(true);
         f.bsp = Flag(true);
         f.noServer = Flag(true);
       },
       3},
      {{"-i", "--jshell", "--repl", "--no-daemon", "--no-server", "--bsp"},
       [](Fields& f) {
         f.interactive = f.jshell = f.repl = f.noDaemon = f.noServer = f.bsp = Flag(true);
       },
       6},
      {{"--help"}, [](Fields& f) { f.help = Flag(true); }},
      {{"--help", "--help", "-i", "-i", "-ii"},
       [](Fields& f) { f.help = f.interactive = Flag(true); },
       1},
      // Option reading ends at the first task argument.
      {{"foo", "--no-daemon"},
       [](Fields& f) {
         f.leftoverArgs = Leftover({"foo", "--no-daemon"});
       }},
      {{"--frobnicate", "foo"},
       [](Fields& f) {
         // An unknown option is no error: it counts as the first task argument and goes on
         // unchanged with all that follows.
         f.leftoverArgs = Leftover({"--frobnicate", "foo"});
       }},
      {{"-i", "-x", "-k"},
       [](Fields& f) {
         // The "-i" before the unknown "-x" still counts, while the "-k" after it stays a plain
         // argument and leaves keepGoing unset.
         f.interactive = Flag(true);
         f.leftoverArgs = Leftover({"-x", "-k"});
       },
       1},
      // A group with an unknown letter is no option, and its earlier letters are not set.
      {{"-ix", "-k"},
       [](Fields& f) {
         f.leftoverArgs = Leftover({"-ix", "-k"});
       }},
      {{"-i=", "x"},
       [](Fields& f) {
         // A flag takes no value, so a flag with "=" attached is not recognised as an option and
         // ends option reading like a task.
         f.leftoverArgs = Leftover({"-i=", "x"});
       }},
      {{"--help=true"}, [](Fields& f) { f.leftoverArgs = Leftover({"--help=true"}); }},
      {{"--frob=1", "-i"},
       [](Fields& f) {
         f.leftoverArgs = Leftover({"--frob=1", "-i"});
       }},
      {{"+", "-", "--"},
       [](Fields& f) {
         f.leftoverArgs = Leftover({"+", "-", "--"});
       }},
      {{"-k", "--", "-i", "--", "a"},
       [](Fields& f) {
         // "--" ends option reading but is not swallowed: it stays as the first leftover argument,
         // and so does the second one.
         f.keepGoing = Flag(true);
         f.leftoverArgs = Leftover({"--", "-i", "--", "a"});
       }},
      {{"foo.test", "+", "bar.test"},
       [](Fields& f) {
         f.leftoverArgs = Leftover({"foo.test", "+", "bar.test"});
       }},
      // Values: the last occurrence wins, in every spelling.
      {{"--jobs", "2", "--jobs", "4"}, [](Fields& f) { f.threadCountRaw = "4"; }},
      {{"-j4"}, [](Fields& f) { f.threadCountRaw = "4"; }},
      {{"-j=4"}, [](Fields& f) { f.threadCountRaw = "4"; }},
      {{"-j==4"}, [](Fields& f) { f.threadCountRaw = "=4"; }},
      {{"--jobs=4"}, [](Fields& f) { f.threadCountRaw = "4"; }},
      {{"--jobs="}, [](Fields& f) { f.threadCountRaw = ""; }},
      {{"-j", ""}, [](Fields& f) { f.threadCountRaw = ""; }},
      {{"-ij", "4", "foo"},
       [](Fields& f) {
         // Flags may stand before a value letter in one group. The value letter comes last here
         // and takes the next argument, "4"; "foo" is then the first task.
         f.interactive = Flag(true);
         f.threadCountRaw = "4";
         f.leftoverArgs = Leftover({"foo"});
       },
       1},
      {{"-kj0.5C"},
       [](Fields& f) {
         // What follows a value letter inside the group is its value, so after "k" and "j" the
         // text "0.5C" is left. It is stored as text and not as a number.
         f.keepGoing = Flag(true);
         f.threadCountRaw = "0.5C";
       }},
      // A long option takes the next argument whatever it looks like.
      {{"--jobs", "--help"}, [](Fields& f) { f.threadCountRaw = "--help"; }},
      {{"-j", "--", "x"},
       [](Fields& f) {
         // Here "--" is the value of "-j" and does not end option reading; "x" does that.
         f.threadCountRaw = "--";
         f.leftoverArgs = Leftover({"x"});
       }},
      {{"--define", "a=1", "-D", "b=x=y", "--define", "a=2"},
       [](Fields& f) {
         // A pair is split at its first "=", so "b=x=y" gives the key "b" and the value "x=y". A
         // repeated key takes the later value.
         f.extraSystemProperties = TextMap{{"a", "2"}, {"b", "x=y"}};
       }},
      {{"--define=a=1", "-Dk=", "-D=c=d"},
       [](Fields& f) {
         // One "=" directly after a short option is dropped, so "-D=c=d" reads as "c=d". A key
         // with nothing after its "=" is kept with an empty value.
         f.extraSystemProperties = TextMap{{"a", "1"}, {"k", ""}, {"c", "d"}};
       }},
      {{"--import", "ivy:a:b:1", "--import=x"},
       [](Fields& f) {
         // Imports gather in the order given, unlike single values such as the thread count, where
         // a later one replaces the earlier.
         f.imports = {"ivy:a:b:1", "x"};
       }},
      // Each occurrence takes exactly one value.
      {{"--import", "a", "b"},
       [](Fields& f) {
         f.imports = {"a"};
         f.leftoverArgs = Leftover({"b"});
       }},
      {{"-D", "a=1", "b=2"},
       [](Fields& f) {
         f.extraSystemProperties = TextMap{{"a", "1"}};
         f.leftoverArgs = Leftover({"b=2"});
       }},
      {{"--notify-watch", "false"}, [](Fields& f) { f.watchViaFsNotify = false; }},
      {{"--notify-watch", "TRUE", "--bsp-watch", "False"}, [](Fields& f) { f.bspWatch = false; }},
      {{"--ticker", "TRUE"}, [](Fields& f) { f.ticker = true; }},
      {{"--ticker", "maybe", "--ticker", "false"}, [](Fields& f) { f.ticker = false; }},
      {{"--color=false", "--enable-ticker", "true"},
       [](Fields& f) {
         f.color = false;
         f.enableTicker = true;
       }},
      {{"--meta-level", "1"}, [](Fields& f) { f.metaLevel = 1; }},
      {{"--meta-level", "-3"}, [](Fields& f) { f.metaLevel = -3; }},
      {{"--meta-level", "010"}, [](Fields& f) { f.metaLevel = 10; }},
      {{"--meta-level", "2147483647"}, [](Fields& f) { f.metaLevel = 2147483647; }},
      {{"--metaLevel=-2147483648"}, [](Fields& f) { f.metaLevel = -2147483647 - 1; }},
      // Names: kebab case and the field name, unless the name is explicit.
      {{"--noDaemon"}, [](Fields& f) { f.noDaemon = Flag(true); }, 1},
      {{"--no-daemon"}, [](Fields& f) { f.noDaemon = Flag(true); }, 1},
      {{"--keepGoing", "--noWaitForBuildLock", "--no-build-lock"},
       [](Fields& f) { f.keepGoing = f.noWaitForBuildLock = f.noBuildLock = Flag(true); }},
      {{"--disableCallgraph"},
       [](Fields& f) { f.leftoverArgs = Leftover({"--disableCallgraph"}); }},
      {{"--disable-callgraph"}, [](Fields& f) { f.disableCallgraph = Flag(true); }},
      {{"--showVersion"}, [](Fields& f) { f.leftoverArgs = Leftover({"--showVersion"}); }},
      {{"--show-version"}, [](Fields& f) { f.leftoverArgs = Leftover({"--show-version"}); }},
      {{"--version", "--bell", "--debug"},
       [](Fields& f) { f.showVersion = f.ringBell = f.debugLog = Flag(true); }},
      {{"--task", "x"},
       [](Fields& f) {
         // The listing shows the positional arguments as "<task>...", but that makes no option
         // called "--task".
         f.leftoverArgs = Leftover({"--task", "x"});
       }},
      {{"-vbdkwis"},
       [](Fields& f) {
         // Seven letters in one group set seven flags; of these just interactive adds to
         // noDaemonEnabled.
         f.showVersion = f.ringBell = f.debugLog = f.keepGoing = f.watch = f.interactive =
             f.silent = Flag(true);
       },
       1},
      {{"--help-advanced", "--helpAdvanced", "--watch", "--allow-positional", "--bsp-install",
        "--offline", "--no-filesystem-checker", "--tab-complete", "--disable-prompt",
        "--disable-ticker", "--silent"},
       [](Fields& f) {
         // The kebab-case and the field spelling of one flag may both be given and set it once.
         // None of these flags adds to noDaemonEnabled, not even bspInstall, though bsp does.
         f.helpAdvanced = f.watch = f.allowPositional = f.bspInstall = f.offline =
             f.noFilesystemChecker = f.tabComplete = f.disablePrompt = f.disableTicker = f.silent =
                 Flag(true);
       }},
      {{"--home", "sub"}, [&](Fields& f) { f.home = root / "sub"; }},
      {{"-h", "/abs/dir"}, [](Fields& f) { f.home = "/abs/dir"; }},
      {{"--home=/abs//dir/./x/.."}, [](Fields& f) { f.home = "/abs/dir"; }},
      {{"--home", "/first", "--home", "second"}, [&](Fields& f) { f.home = root / "second"; }},
  };
  for (const auto& c : cases) {
    std::string label;
    // The brackets keep empty arguments visible in a failure message: "-j" followed by "" is shown
    // as "[-j][]".
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const auto r = parseArgs(c.args);
    ASSERT_TRUE(r.isSuccess()) << r.toString();
    Fields expected = absentFields();
    c.expect(expected);
    const KelvCliConfig want(expected);
    const KelvCliConfig& got = r.success().value();
    // The texts come first because a mismatch shows there which field differs. Equality and the
    // hash are checked as well, since each could leave out a field that the text prints.
    EXPECT_EQ(got.toString(), want.toString());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got.hashCode(), want.hashCode());
    EXPECT_EQ(got.noDaemonEnabled(), c.noDaemonEnabled);
  }
}

TEST(KelvCliConfigParse, NoArgumentsPrintEveryFieldAtItsAbsentValue) {
  const auto r = parseArgs({});
  ASSERT_TRUE(r.isSuccess());
  const std::string home = platform::SystemProperties::global().getOr("user.home", "");
  // The record prints by position and without field names, so a new or moved field changes this
  // text. Flag(false) is a flag not given and None an optional value not given; the two bare
  // "true" are the watch settings that are on by default.
  EXPECT_EQ(r.success().value().toString(),
            "KelvCliConfig(Flag(false),Flag(false),Flag(false),None,Flag(false),Flag(false),Map(),"
            "None,List(),Flag(false),Flag(false),Flag(false),Flag(false),true,Leftover(List()),"
            "None,None,Flag(false),Flag(false),Flag(false),true,Flag(false),Flag(false),"
            "Flag(false),Flag(false),Flag(false)," +
                home +
                ",Flag(false),Flag(false),Flag(false),Flag(false),Flag(false),None,Flag(false),"
                "Flag(false))");
  EXPECT_EQ(r.toString(), "Success(" + r.success().value().toString() + ")");
}

TEST(KelvCliConfigParse, ValuesPrintInTheirFieldPositions) {
  // The values differ from each other, so two fields printed in each other's place would show.
  const auto r = parseArgs({"-D", "a=1", "-D", "b=2", "--import", "x", "--import", "y", "--ticker",
                            "true", "-j", "4", "--meta-level", "2", "--home", "/h", "t1", "t2"});
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.success().value().toString(),
            "KelvCliConfig(Flag(false),Flag(false),Flag(false),Some(true),Flag(false),Flag(false),"
            "Map(a -> 1, b -> 2),Some(4),List(x, y),Flag(false),Flag(false),Flag(false),"
            "Flag(false),true,Leftover(List(t1, t2)),None,Some(2),Flag(false),Flag(false),"
            "Flag(false),true,Flag(false),Flag(false),Flag(false),Flag(false),Flag(false),/h,"
            "Flag(false),Flag(false),Flag(false),Flag(false),Flag(false),None,Flag(false),"
            "Flag(false))");
}

// An empty error marks the home path that climbs above the root, whose report is compared by its
// beginning alone.
struct Refused {
  Args args;
  std::string error;  // the parser's report, before the usage text
};

TEST(KelvCliConfigParse, RefusedCommandLinesGiveTheReportFollowedByTheUsage) {
  // One step up more than the workspace root is deep.
  std::string tooHigh;
  // The root component "/" is no folder to climb out of and is skipped. A workspace root of /a/b
  // gives "../../", and the line after the loop makes it "../../../x", one step more than there
  // are folders.
  for (const auto& seg : api::BuildCtx::workspaceRoot()) {
    if (seg != "/") tooHigh += "../";
  }
  tooHigh += "../x";
  // A report gives the long name even if the short one was used, also from inside a group like
  // "-ij". The path with a NUL character is built with its length, as a plain C string would end
  // at the NUL.
  const std::vector<Refused> cases = {
      {{"--jobs"}, "--jobs: 1 required str missing"},
      {{"-j"}, "--jobs: 1 required str missing"},
      {{"-ij"}, "--jobs: 1 required str missing"},
      {{"-i", "--meta-level"}, "--meta-level: 1 required int missing"},
      {{"--home"}, "--home: 1 required path missing"},
      {{"-h"}, "--home: 1 required path missing"},
      {{"--bsp-watch"}, "--bsp-watch: 1 required bool missing"},
      {{"-D"}, "--define: 1 required k=v missing"},
      {{"--meta-level", "one"}, "--meta-level: expected a 32-bit decimal integer, got: one"},
      {{"--meta-level", "2147483648"},
       "--meta-level: expected a 32-bit decimal integer, got: 2147483648"},
      {{"--meta-level", "0x10"}, "--meta-level: expected a 32-bit decimal integer, got: 0x10"},
      {{"--meta-level", "+-1"}, "--meta-level: expected a 32-bit decimal integer, got: +-1"},
      {{"--meta-level", ""}, "--meta-level: expected a 32-bit decimal integer, got: "},
      {{"--ticker", "yes"}, "--ticker: expected true or false, got: yes"},
      {{"--color=1"}, "--color: expected true or false, got: 1"},
      {{"--notify-watch", "foo.compile"},
       "--notify-watch: expected true or false, got: foo.compile"},
      {{"--bsp-watch", "on"}, "--bsp-watch: expected true or false, got: on"},
      {{"--define", "a"}, "--define: parameter must be in k=v format"},
      {{"-Da=1", "-Db"}, "--define: parameter must be in k=v format"},
      {{"--home", tooHigh}, ""},
      {{"--home", std::string("a\0b", 3)}, "--home: Invalid path: the text holds a NUL character"},
  };
  const std::string& usage = KelvCliConfig::parser().helpText();
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const auto r = parseArgs(c.args);
    ASSERT_FALSE(r.isSuccess());
    EXPECT_FALSE(r.toOption().has_value());
    const std::string& text = r.failure().error();
    // This has to stop the test on a mismatch: the subtraction below relies on the text being at
    // least one character longer than the usage, or the unsigned length would wrap.
    ASSERT_TRUE(text.ends_with("\n" + usage)) << text;
    const std::string report = text.substr(0, text.size() - usage.size() - 1);
    if (c.error.empty()) {
      EXPECT_TRUE(report.starts_with("--home: Path " + tooHigh + " goes ")) << report;
    } else {
      EXPECT_EQ(report, c.error);
    }
  }
}

TEST(KelvCliConfigParse, NothingIsPrintedForHelpOrAFailure) {
  // Both captures are ended before the first ASSERT, which returns from the test at once when it
  // fails and would otherwise leave the streams captured.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto help = parseArgs({"--help"});
  const auto failed = parseArgs({"--meta-level", "x"});
  const auto advanced = parseArgs({"--help-advanced", "-h", "/x"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(help.isSuccess());
  EXPECT_TRUE(help.success().value().help().value());
  EXPECT_EQ(help.success().value().noDaemonEnabled(), 0);
  EXPECT_FALSE(failed.isSuccess());
  ASSERT_TRUE(advanced.isSuccess());
  EXPECT_TRUE(advanced.success().value().helpAdvanced().value());
}

TEST(KelvCliConfigParse, TheHomeDefaultIsReadEachTimeItIsUsed) {
  auto& props = platform::SystemProperties::global();
  // The property belongs to the whole process, so an earlier value is put back before any
  // assertion can leave the test.
  const auto saved = props.get("user.home");
  props.set("user.home", "/tmp/kelv-home-a");
  const auto a = parseArgs({});
  props.set("user.home", "/tmp/kelv-home-b");
  const auto b = parseArgs({});
  if (saved) props.set("user.home", *saved);
  ASSERT_TRUE(a.isSuccess() && b.isSuccess());
  // The first record still has the first folder although the property changed afterwards: the
  // default is taken during the parse and stored in the record.
  EXPECT_EQ(a.success().value().home(), "/tmp/kelv-home-a");
  EXPECT_EQ(b.success().value().home(), "/tmp/kelv-home-b");
}

TEST(KelvCliConfigParse, AFailedParseLeavesNothingBehindForTheNext) {
  // "-i" and "-D a=1" come before the bad integer. If their values outlived the failure, the next
  // record would show interactive or the property "a" besides keepGoing.
  ASSERT_FALSE(parseArgs({"-i", "-D", "a=1", "--meta-level", "x"}).isSuccess());
  const auto r = parseArgs({"-k"});
  ASSERT_TRUE(r.isSuccess());
  Fields expected = absentFields();
  expected.keepGoing = Flag(true);
  EXPECT_EQ(r.success().value(), KelvCliConfig(expected));
}

TEST(KelvCliConfigParse, ConcurrentParsesShareOneDefinition) {
  // Each test runs in a process of its own: the threads race for the first parse too.
  const Args a = {"-i", "--jobs", "3", "-D", "k=v", "foo.compile"};
  const Args b = {"--meta-level", "2", "bar"};
  // One inner vector for each thread, all made before the threads start. Each thread appends to
  // its own vector alone, so no lock is needed.
  std::vector<std::vector<api::daemon::Result<KelvCliConfig>>> results(8);
  // Odd threads parse a and even ones b, 400 parses in all, so values leaking from one parse into
  // another would show as a wrong record.
  test_support::runConcurrently(static_cast<int>(results.size()), [&](int t) {
    for (int i = 0; i < 50; ++i) results[t].push_back(parseArgs(t % 2 ? a : b));
  });
  Fields wantA = absentFields();
  wantA.interactive = Flag(true);
  wantA.threadCountRaw = "3";
  wantA.extraSystemProperties = TextMap{{"k", "v"}};
  wantA.leftoverArgs = Leftover({"foo.compile"});
  Fields wantB = absentFields();
  wantB.metaLevel = 2;
  wantB.leftoverArgs = Leftover({"bar"});
  for (std::size_t t = 0; t < results.size(); ++t) {
    SCOPED_TRACE(t);
    // The same parity as in the threads picks the wanted record.
    const KelvCliConfig want(t % 2 ? wantA : wantB);
    for (const auto& r : results[t]) {
      ASSERT_TRUE(r.isSuccess());
      EXPECT_EQ(r.success().value(), want);
    }
  }
  // Equal addresses mean that parser() hands out one shared object and does not build a new one
  // for each call.
  EXPECT_EQ(&KelvCliConfig::parser(), &KelvCliConfig::parser());
}

// Command lines whose options are all flags are read without the definition; every one of
// them must give exactly the definition's record.
TEST(KelvCliConfigParse, FlagOnlyCommandLinesGiveTheDefinitionsRecordWithoutIt) {
  // Options after the first task do not matter: "-ikw --bsp foo -j 4" still counts as flags only,
  // since "-j" is a leftover there. Unknown options and empty arguments end option reading in the
  // same way.
  std::vector<Args> cases = {
      {},
      {"compile"},
      {"--no-daemon", "compile"},
      {"-i", "foo.repl"},
      {"-di", "x"},
      {"-ikw", "--bsp", "foo", "-j", "4"},
      {"--help", "--help", "-i", "-ii"},
      {"foo", "--no-daemon"},
      {"--", "foo"},
      {"foo", "--", "bar", "--"},
      {"--no-daemon", "--", "-i", "--bsp"},
      {"-", "x"},
      {"--no-daemon=true", "x"},
      {"--frobnicate", "--bsp"},
      {"-ix", "y"},
      {"-i", "-", "-k"},
      {"--bsp-install", "--no-build-lock", "+", "x.test"},
      {"-i", "", "x"},
      {"", "-i"},
      {"-iii", "a=b", "--x=y"},
  };
  Args everyFlag;
  // The cases come from the option table itself, so a flag added there is covered without a change
  // here.
  for (const OptionEntry& entry : kOptions) {
    if (entry.reader != Reader::kFlag) continue;
    Args names = {"--" + longNameOf(entry)};
    // An explicit name replaces the field spelling, as with "--disable-callgraph"; the field name
    // would then be read as a task.
    if (entry.explicitName.empty()) names.push_back("--" + std::string(entry.field));
    // A NUL stands for no short name. Appended to the string it would become a real character of
    // the argument.
    if (entry.shortName != '\0') names.push_back(std::string("-") + entry.shortName);
    for (const std::string& name : names) cases.push_back({name, "task", "--x"});
    // The long name comes first in names, so the extra case built here sets each flag of the table
    // once on a single command line.
    everyFlag.push_back(names.front());
  }
  cases.push_back(everyFlag);
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::optional<KelvCliConfig> quick = CliDefinition::readFlagsOnly(args);
    // The parser is called directly, because KelvCliConfig::parse might not go through the
    // definition for these lines and the comparison would then prove nothing.
    const std::optional<KelvCliConfig> full = KelvCliConfig::parser().parse(args).toOption();
    ASSERT_TRUE(quick.has_value());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(quick->toString(), full->toString());
    EXPECT_EQ(quick->noDaemonEnabled(), full->noDaemonEnabled());
  }
}

TEST(KelvCliConfigParse, AnOptionThatTakesAValueIsLeftToTheDefinition) {
  // The value option may stand behind flags, inside a group or have no value at all: "h" in "-ih"
  // is the home option, and "--notify-watch" lacks its value.
  const std::vector<Args> cases = {
      {"-j", "4", "x"},     {"-ij4", "x"},      {"-i", "--ticker", "false"}, {"--color=true"},
      {"-D", "a=b", "-i"},  {"--home", "/h"},   {"--meta-level", "x"},       {"-ih"},
      {"--import=x", "-i"}, {"--notify-watch"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Flags read before the value option give no partial record, and a missing or bad value is not
    // reported here; the answer is empty in each case.
    EXPECT_FALSE(CliDefinition::readFlagsOnly(args).has_value());
    // And the parse is the definition's, failures included.
    EXPECT_EQ(KelvCliConfig::parse(args), KelvCliConfig::parser().parse(args));
  }
}

}  // namespace
}  // namespace kelv::internal
