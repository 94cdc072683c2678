// The `kelv` executable end to end: run modes, the child and daemon processes it
// starts, what it relays, and its failure output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "darezeva/jvm/jvm_channel.h"
#include "kelv/client/daemon_folder.h"
#include "kelv/constants/util.h"
#include "kelv/launcher/jline_native_loader.h"
#include "kelv/launcher/launch_log.h"
#include "platform/file_lock.h"
#include "platform/os.h"
#include "platform/unique_fd.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/kelv/launcher/launcher_test_support.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"

namespace kelv::e2e {
namespace {

using Strings = std::vector<std::string>;
using launcher::testing::listFolder;
using test_support::eventually;
using test_support::modeOf;
using test_support::readFile;
using test_support::writeFile;

// Every path below `dir`, relative to it.
std::set<std::string> tree(const fs::path& dir) {
  // Folders are listed as well as files, and the sorted set makes two snapshots comparable with
  // ==. Only names count: a file rewritten in place leaves the result unchanged.
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    paths.insert(fs::relative(e.path(), dir).string());
  }
  return paths;
}

// The properties the terminal library's loader sets in the launcher, which its no-daemon
// children receive with the other user-set properties.
Strings jlineProperties(const KelvWorkspace& ws) {
  // The order matters: callers put element 0 (the name) before element 1 (the path) when they
  // compare whole command lines. The path stops at the version folder; the library file itself
  // lies one platform folder deeper.
  return {"-Dlibrary.jline.name=" +
              launcher::JLineNativeLoader::libraryFileName(platform::OsDescriptor::current()),
          "-Dlibrary.jline.path=" + (ws.cacheHome() / "kelv" / "jline" / "3.29.0").string()};
}

// Runs the header reader inside the test process, so that the expected text of an error comes from
// the reader itself and need not be copied into the test.
std::string headerErrorOf(const fs::path& file, const std::string& name) {
  try {
    (void)constants::Util::readBuildHeader(file, name);
  } catch (const constants::BuildHeaderError& e) {
    return e.what();
  }
  // Returned when the header was accepted. A caller must rule this value out, or it would look for
  // the words "no error" in the launcher's output.
  return "no error";
}

TEST(KelvBinary, BspCheckForTestsExitsBeforeAnythingElse) {
  KelvWorkspace ws;
  const auto rootBefore = tree(ws.root());
  KelvRun run = ws.run({"--bsp"}, {{"KELV_TEST_EXIT_AFTER_BSP_CHECK", ""}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree(ws.root()), rootBefore);
  EXPECT_TRUE(fs::is_empty(ws.home()));
  EXPECT_TRUE(fs::is_empty(ws.cacheHome()));
}

TEST(KelvBinary, BspRunNoticeAndChildCommandLine) {
  SKIP_WITHOUT_JAVA();
  // One BSP run: the environment it gets, and the output folder and notice that must follow from
  // it.
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string out;  // the output folder of the BSP mode
    std::string notice;
  };
  const Case cases[] = {
      {"separate",
       {},
       ".bsp/kelv-bsp-out",
       "Kelv is running in BSP mode, using a separate output directory '.bsp/kelv-bsp-out'. If "
       "you would like to reuse the regular `out/` directory, set the "
       "'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment variable. This will reduce the CPU usage "
       "of the BSP server but make it less responsive.\n"},
      {"merged",
       {{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}},
       "out",
       "Kelv is running in BSP mode and 'KELV_NO_SEPARATE_BSP_OUTPUT_DIR' environment variable "
       "is set, Kelv will use the regular 'out' as the output directory. Unset this environment "
       "variable if you want to use a separate output directory for BSP. This will increase "
       "the CPU usage of the BSP server but make it more responsive.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelvWorkspace ws;
    // The caches belong to one output folder, so they are seeded in the folder that this mode will
    // use. Seeded under "out" only, the "separate" case would find no class path and no Java home
    // there.
    ws.seedCaches(c.out);
    KelvRun run = ws.run({"--bsp"}, c.env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.notice);
    KelvWorkspace::Record record = ws.readRecord();
    // Guards the fixed index below: the Java executable, two options, the class path, two terminal
    // library properties and the main class fill places 0 to 6, so the run folder is argument 7 of
    // 10.
    ASSERT_EQ(record.argv.size(), 10u) << run.out << run.err;
    const std::string runFolder = record.argv[7];
    // The launcher passes the path with its "/./" left in, so this is compared as text. A
    // normalised path would not match.
    const std::string prefix = ws.root().string() + "/./" + c.out + "/kelv-no-daemon/";
    EXPECT_TRUE(runFolder.starts_with(prefix)) << runFolder;
    // The last part of the run folder is an id of eight characters. It differs between runs, so
    // only its length is checked.
    EXPECT_EQ(runFolder.size(), prefix.size() + 8);
    const Strings jline = jlineProperties(ws);
    EXPECT_EQ(record.argv, (Strings{KelvWorkspace::javaExe(), "-Dfile.encoding=UTF-8", "-cp",
                                    client::testing::kStandInJar, jline[0], jline[1],
                                    "kelv.daemon.KelvBspMain", runFolder, "bsp", "--bsp"}));
    EXPECT_EQ(run.out, "KelvBspMain\n" + runFolder + "\nbsp\n--bsp\n");
    // The run's own folder must be gone, but its parent stays: is_empty throws when the path does
    // not exist.
    EXPECT_TRUE(fs::is_empty(ws.root() / c.out / "kelv-no-daemon"));
  }
}

TEST(KelvBinary, NoDaemonChildArgvFolderAndEnvironment) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  // The two option files go to different places: .kelv-opts lands among the program arguments,
  // ahead of those typed by the user, and .kelv-jvm-opts among the JVM options before -cp.
  writeFile(ws.root() / ".kelv-opts", "--keep-going\n");
  writeFile(ws.root() / ".kelv-jvm-opts", "-Dfrom.jvm.opts=yes\n");
  // A space, a double quote and a backslash all have a special meaning in a Java argument file, so
  // the value only survives the trip through the file if the launcher quotes and escapes it.
  const std::string secret = "se cret\"\\x";
  KelvRun run = ws.run(
      {"-DKELV_X=1", "-Dhttp.proxyPassword=" + secret, "-Dhttp.proxyUser=me",
       "-DKELV_HTTP_proxyPassword=kelv secret", "-Dmy.flag=on", "-Xmx64m", "--no-daemon", "foo"},
      {{"JAVA_OPTS", "-Dvia.java.opts=1"},
       {"JDK_JAVA_OPTIONS", "-Dvia.jdk=2"},
       {"KELV_STANDIN_EXIT", "3"}});
  EXPECT_EQ(run.status, 3);
  // The Java runtime prints this note about the variable it received. It shows the launcher's
  // merge: JDK_JAVA_OPTIONS first, then JAVA_OPTS appended after a space.
  EXPECT_EQ(run.err, "NOTE: Picked up JDK_JAVA_OPTIONS: -Dvia.jdk=2 -Dvia.java.opts=1\n");

  KelvWorkspace::Record record = ws.readRecord();
  const Strings jline = jlineProperties(ws);
  // The run folder is argument 12, right after the main class, so at least 13 arguments must exist
  // before it is read.
  ASSERT_GE(record.argv.size(), 13u) << run.out << run.err;
  const std::string runFolder = record.argv[12];
  const std::string prefix = ws.root().string() + "/./out/kelv-no-daemon/";
  ASSERT_TRUE(runFolder.starts_with(prefix)) << runFolder;
  const std::string runId = runFolder.substr(prefix.size());
  EXPECT_EQ(runId.size(), 8u);
  // KELV_X stands twice, once with the JVM options and once with the user-set properties after the
  // class path. The -Xmx64m of the command line appears nowhere, and the proxy properties are
  // replaced by the one "@" argument that names their file.
  EXPECT_EQ(record.argv,
            (Strings{KelvWorkspace::javaExe(), "-DKELV_X=1", "-Dfile.encoding=UTF-8",
                     "-Dfrom.jvm.opts=yes", "-cp", client::testing::kStandInJar, "-DKELV_X=1",
                     jline[0], jline[1], "-Dmy.flag=on",
                     "@" + runFolder + "/proxy-credentials.args", "kelv.daemon.KelvNoDaemonMain",
                     runFolder, "regular", "--keep-going", "--no-daemon", "foo"}));
  EXPECT_EQ(run.out,
            "KelvNoDaemonMain\n" + runFolder + "\nregular\n--keep-going\n--no-daemon\nfoo\n");
  // The child reports its working folder with links resolved, while the run folder in its
  // arguments is not resolved. The expected folder is therefore rebuilt from the canonical root
  // and the run id.
  const fs::path workspace = fs::canonical(ws.root());
  EXPECT_EQ(record.cwd, (workspace / "out" / "kelv-no-daemon" / runId / "sandbox").string());

  EXPECT_EQ(record.env["KELV_WORKSPACE_ROOT"], workspace.string());
  EXPECT_EQ(record.env["KELV_ENABLE_STATIC_CHECKS"], "true");
  EXPECT_EQ(record.env["KELV_EXECUTABLE_PATH"], fs::canonical(kelvBinary()).string());
  EXPECT_EQ(record.env["JDK_JAVA_OPTIONS"], "-Dvia.jdk=2 -Dvia.java.opts=1");
  EXPECT_EQ(record.env["JAVA_OPTS"], "-Dvia.java.opts=1");
  EXPECT_EQ(record.env["HOME"], ws.home().string());

  // The proxy credentials reach the child, but not through its visible command line.
  EXPECT_EQ(record.props["http.proxyPassword"], secret);
  EXPECT_EQ(record.props["http.proxyUser"], "me");
  EXPECT_EQ(record.props["KELV_HTTP_proxyPassword"], "kelv secret");
  // Both searches are needed: "secret" would find the value "kelv secret" but not the first
  // password, which is split by a space and is caught by its property name. The user name is
  // covered by the exact comparison above.
  for (const std::string& arg : record.argv) {
    EXPECT_EQ(arg.find("proxyPassword"), std::string::npos) << arg;
    EXPECT_EQ(arg.find("secret"), std::string::npos) << arg;
  }
  EXPECT_EQ(record.props["my.flag"], "on");
  EXPECT_EQ(record.props["KELV_X"], "1");
  EXPECT_EQ(record.props["from.jvm.opts"], "yes");
  EXPECT_EQ(record.props["via.java.opts"], "1");
  EXPECT_EQ(record.props["via.jdk"], "2");

  EXPECT_TRUE(fs::is_empty(ws.root() / "out" / "kelv-no-daemon")) << "run folder left behind";
}

// A command line with an option that takes a value is read through the option parser's
// full definition, in the executable as it starts (not only in the unit tests, whose
// program sets up the standard streams for the test framework anyway).
TEST(KelvBinary, OptionsWithValuesChooseTheRunModeThroughTheFullDefinition) {
  SKIP_WITHOUT_JAVA();
  // Each line has an option whose value stands apart from it or is joined with "=". The last one
  // also has "--", after which --jobs is an ordinary argument and needs no value.
  const std::vector<Strings> lines = {
      {"--no-daemon", "--jobs", "4", "foo"},
      {"--no-daemon", "-j", "0.5C", "--meta-level=1", "foo"},
      {"--no-daemon", "--import", "org:lib:1.0", "--ticker", "false", "-Dkey=value", "foo"},
      {"-i", "--color=true", "foo", "--", "--jobs"},
  };
  for (const Strings& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    KelvWorkspace ws;
    ws.seedCaches();
    KelvRun run = ws.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    KelvWorkspace::Record record = ws.readRecord();
    // The iterator arithmetic below steps back args.size() places from the end, which is only
    // defined when the record has at least that many arguments.
    ASSERT_GE(record.argv.size(), args.size()) << run.out;
    const Strings tail(record.argv.end() - static_cast<std::ptrdiff_t>(args.size()),
                       record.argv.end());
    // -D properties are the launcher's own; every other argument reaches the child.
    Strings expected;
    for (const std::string& arg : args) {
      if (!arg.starts_with("-D")) expected.push_back(arg);
    }
    EXPECT_EQ(Strings(tail.end() - static_cast<std::ptrdiff_t>(expected.size()), tail.end()),
              expected);
    // The main class shows which mode was chosen. For the last line it is the short option -i that
    // must lead to it.
    EXPECT_NE(std::find(record.argv.begin(), record.argv.end(), "kelv.daemon.KelvNoDaemonMain"),
              record.argv.end());
  }
}

TEST(KelvBinary, SignalledNoDaemonLauncherEndsItsChildCleansUpAndPassesItsStatus) {
  SKIP_WITHOUT_JAVA();
  // With SIGHUP as 1, SIGINT as 2 and SIGTERM as 15, the expected statuses are 129, 130 and 143.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    KelvWorkspace ws;
    ws.seedCaches();
    // The child sleeps for a minute, far longer than the steps below should take, so it is still
    // running when the signal is sent and does not end by itself.
    auto launcher = ws.start({"-Dhttp.proxyPassword=secret", "--no-daemon", "foo"},
                             {{"KELV_STANDIN_SLEEP_MS", "60000"}});
    // The child has started (and read its argument file) once it has written its record.
    ASSERT_TRUE(eventually([&] { return fs::exists(ws.record()); }, std::chrono::seconds(20)));
    const long child = ws.readRecord().pid;
    ASSERT_GT(child, 0);
    const fs::path runs = ws.root() / "out" / "kelv-no-daemon";
    // Exactly one run folder is required before the next line dereferences the first entry of the
    // listing.
    ASSERT_EQ(listFolder(runs).size(), 1u);
    // The credentials file is there while the child runs. Without this check the emptiness test at
    // the end could pass although no file had ever been written.
    EXPECT_TRUE(fs::exists(runs / *listFolder(runs).begin() / "proxy-credentials.args"));

    ::kill(static_cast<pid_t>(launcher->pid()), signal);
    KelvRun run = ws.finish(*launcher);
    // The signal went to the launcher's process id alone, not to a group, so the child can only
    // have ended because the launcher saw to it. This is read after finish, when the launcher is
    // gone.
    const bool orphaned = platform::isProcessAlive(child);
    // Ends a surviving child before the expectation is reported, so that a failing test does not
    // leave a process sleeping for the rest of its minute.
    if (orphaned) ::kill(static_cast<pid_t>(child), SIGKILL);
    EXPECT_FALSE(orphaned) << "the child outlived the launcher";
    // The Java runtime ends with 128 + the signal's number, and so does the launcher.
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_TRUE(fs::is_empty(runs)) << "run folder and credentials left behind";
  }
}

TEST(KelvBinary, ARelativeJavaHomeStartsAnAbsoluteExecutable) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  // The cached Java home is the relative path "jdk", a link in the workspace root. The child runs
  // in its sandbox folder, from where a relative executable path would name something else.
  fs::create_directory_symlink(KelvWorkspace::jdkHome(), ws.root() / "jdk");
  ws.seedCaches("out", "jdk");
  KelvRun run = ws.run({"--no-daemon", "foo"});
  ASSERT_EQ(run.status, 0) << run.err;
  KelvWorkspace::Record record = ws.readRecord();
  ASSERT_FALSE(record.argv.empty());
  // Only the root is made canonical. The "jdk" link must stay in the path: the launcher makes it
  // absolute and does not replace it with the link's target.
  EXPECT_EQ(record.argv.front(), (fs::canonical(ws.root()) / "jdk" / "bin" / "java").string());
}

TEST(KelvBinary, WithoutAConsoleTheTerminalLibraryIsInstalledForTheChildButNotLoaded) {
  KelvWorkspace ws;
  // A Java home whose "java" reports whether its parent, the launcher, has the terminal
  // library mapped, and its own arguments.
  const fs::path javaHome = ws.home() / "jdk";
  fs::create_directories(javaHome / "bin");
  test_support::writeExecutable(javaHome / "bin" / "java",
                                "#!/bin/sh\n"
                                "grep -c jlinenative /proc/$PPID/maps >\"$PROBE_OUT/maps\"\n"
                                "printf '%s\\n' \"$@\" >\"$PROBE_OUT/args\"\n",
                                0700);
  ws.seedCaches("out", javaHome.string());

  KelvRun run = ws.run({"--no-daemon", "foo"}, {{"PROBE_OUT", ws.home().string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  // grep -c prints 0 when no line matches. The fallback "none" keeps a script that never ran apart
  // from a launcher that has not mapped the library.
  EXPECT_EQ(readFile(ws.home() / "maps").value_or("none"), "0\n");
  const std::string childArgs = readFile(ws.home() / "args").value_or("");
  // The script prints one argument per line, so the line feed in the search ties the match to the
  // end of an argument: a longer path that merely begins with the expected one does not pass.
  for (const std::string& property : jlineProperties(ws)) {
    EXPECT_NE(childArgs.find(property + "\n"), std::string::npos) << childArgs;
  }
  const platform::OsDescriptor os = platform::OsDescriptor::current();
  const fs::path library = ws.cacheHome() / "kelv" / "jline" / "3.29.0" /
                           *launcher::JLineNativeLoader::platformFolder(os) /
                           launcher::JLineNativeLoader::libraryFileName(os);
  EXPECT_TRUE(fs::is_regular_file(library)) << library;
}

TEST(KelvBinary, MissingJavaIsAStartErrorNotAnExitCode) {
  KelvWorkspace ws;
  const fs::path emptyHome = ws.home() / "no-jdk";
  // The folder exists but has no bin/java, so the Java home itself is found and the failure comes
  // from starting the executable.
  fs::create_directories(emptyHome);
  ws.seedCaches("out", emptyHome.string());
  KelvRun run = ws.run({"--no-daemon", "foo"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Exception in thread \"main\" platform::IoError: cannot start " +
                                  (emptyHome / "bin" / "java").string()))
      << run.err;
  EXPECT_EQ(run.out, "");
  // The run folder is removed on this path too, although no child ever ran in it.
  EXPECT_TRUE(fs::is_empty(ws.root() / "out" / "kelv-no-daemon"));
}

TEST(KelvBinary, DaemonRunRelaysOutputAndExitCode) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  // Each line of the file is one argument, so an option and its value take two lines. The daemon
  // receives them as separate entries, ahead of the arguments typed by the user.
  writeFile(ws.root() / ".kelv-opts", "--ticker\nfalse\n");
  // $2 counts the relayed arguments from zero: with --ticker, false, foo and bar it is "foo", and
  // in the second run, with x and y, it is "x". The out and err commands add no line feed, as the
  // expected texts show.
  ws.script("out hello $2\nerr oops\nexit 7\n");
  // The umask leaves the daemon's own files group-writable: still accepted in its
  // private folder.
  KelvRun run = ws.run({"foo", "bar"}, {}, /*umask002=*/true);
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(run.out, "hello foo");
  EXPECT_EQ(run.err, "oops");
  // The folder is 0700 even under umask 002, while the next check finds the group write bit (020)
  // on a file inside it. Together they show that the umask took effect and that the run accepted
  // such a file.
  EXPECT_EQ(modeOf(ws.daemonFolder()), 0700u);
  EXPECT_EQ(modeOf(ws.daemonFolder() / "socketPort") & 020, 020u);

  const std::string init = readFile(ws.daemonFolder() / "init-1.txt").value_or("");
  EXPECT_NE(init.find("javaHome=" + KelvWorkspace::jdkHome() +
                      "\n"
                      "arg=--ticker\narg=false\narg=foo\narg=bar\n"),
            std::string::npos)
      << init;

  // The fallback "0" keeps std::stol from throwing when the file is missing, so that the assertion
  // below reports the failure instead.
  const long pid = std::stol(readFile(ws.daemonFolder() / "processId").value_or("0"));
  ASSERT_GT(pid, 0);
  const Strings argv = commandLineOf(pid);
  ASSERT_GE(argv.size(), 3u);
  // Only the last three arguments are compared, which leaves the JVM options before them free.
  // Unlike the run folder of a no-daemon child, the daemon folder is passed in canonical form.
  EXPECT_EQ(Strings(argv.end() - 3, argv.end()),
            (Strings{"kelv.daemon.KelvDaemonMain", fs::canonical(ws.daemonFolder()).string(),
                     "regular"}));
  EXPECT_EQ(argv.front(), KelvWorkspace::javaExe());
  const std::string procDir = "/proc/" + std::to_string(pid);
  EXPECT_EQ(fs::read_symlink(procDir + "/cwd"), fs::canonical(ws.daemonFolder() / "sandbox"));
  // The daemon's standard input is a pipe, not the /dev/null that the launcher was given. Its own
  // standard output goes to a file in the daemon folder and is not mixed with what a run relays.
  EXPECT_TRUE(fs::read_symlink(procDir + "/fd/0").string().starts_with("pipe:"));
  EXPECT_TRUE(readFile(ws.daemonFolder() / "stdout").value_or("").starts_with("stand-in daemon"));

  // A second run finds the same daemon.
  KelvRun again = ws.run({"x", "y"});
  EXPECT_EQ(again.status, 7);
  EXPECT_EQ(again.out, "hello x");
  EXPECT_EQ(std::stol(readFile(ws.daemonFolder() / "processId").value_or("0")), pid);
  EXPECT_TRUE(fs::exists(ws.daemonFolder() / "init-2.txt"));
}

TEST(KelvBinary, ProxyCredentialsAreOnNoDaemonCommandLine) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  ws.script("exit 0\n");
  KelvRun run = ws.run({"-DKELV_HTTP_proxyPassword=s3cret", "-DKELV_HTTP_proxyUser=me",
                        "-Dhttps.proxyPassword=other", "-DKELV_Y=2", "foo"});
  ASSERT_EQ(run.status, 0) << run.err;
  const long pid = std::stol(readFile(ws.daemonFolder() / "processId").value_or("0"));
  ASSERT_GT(pid, 0);
  const Strings argv = commandLineOf(pid);
  // An ordinary property must still be on the command line. Otherwise the loop below would also
  // pass if no property had been put there at all.
  EXPECT_NE(std::find(argv.begin(), argv.end(), "-DKELV_Y=2"), argv.end());
  for (const std::string& arg : argv) {
    EXPECT_EQ(arg.find("proxyPassword"), std::string::npos) << arg;
    EXPECT_EQ(arg.find("proxyUser"), std::string::npos) << arg;
  }
  // The daemon has them all the same: its launch properties from the argument file, and
  // every user-set property in the first message.
  KelvWorkspace::Record record = ws.readRecord();
  // Makes sure that the record was written by the daemon under test before its properties are
  // judged.
  EXPECT_EQ(record.pid, pid);
  EXPECT_EQ(record.props["KELV_HTTP_proxyPassword"], "s3cret");
  EXPECT_EQ(record.props["KELV_HTTP_proxyUser"], "me");
  const std::string init = readFile(ws.daemonFolder() / "init-1.txt").value_or("");
  EXPECT_NE(init.find("prop=KELV_HTTP_proxyPassword=s3cret\n"), std::string::npos) << init;
  EXPECT_NE(init.find("prop=https.proxyPassword=other\n"), std::string::npos) << init;
  // The argument file is gone once the daemon has started.
  for (const std::string& name : listFolder(ws.daemonFolder())) {
    EXPECT_FALSE(name.starts_with("proxy-credentials")) << name;
  }
}

TEST(KelvBinary, StartedDaemonHoldsNoDescriptorOfTheCaller) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  ws.script("exit 0\n");
  const fs::path leak = ws.home() / "leak.txt";
  // The caller leaves a descriptor open for kelv and holds a lock through it, as
  // `flock 7; kelv foo 7>>leak.txt` does.
  KelvRun run =
      ws.run({"foo"}, {{"LEAK", leak.string()}}, {.shell = "exec 7>>\"$LEAK\"; flock -x 7"});
  // The shell took the lock through descriptor 7 and then executed kelv in its place, so the
  // launcher inherited both. A lock of this kind lasts until the last copy of the descriptor is
  // closed.
  ASSERT_EQ(run.status, 0) << run.err;

  const long pid = std::stol(readFile(ws.daemonFolder() / "processId").value_or("0"));
  ASSERT_GT(pid, 0);
  // The daemon must still be running: a dead one has no descriptors to list, and the lock would be
  // free whatever it had inherited.
  ASSERT_TRUE(platform::isProcessAlive(pid));
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    // A descriptor can be closed between the listing and the reading of its link. The error code
    // turns that into an empty path instead of an exception.
    std::error_code ignored;
    EXPECT_NE(fs::read_symlink(e.path(), ignored), leak) << e.path();
  }
  // The caller is gone and the daemon runs on: nobody holds the caller's lock any more.
  platform::UniqueFd again(::open(leak.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(again.valid());
  // The new open has a lock of its own, so it conflicts with any copy of the caller's descriptor.
  // LOCK_NB makes it fail at once instead of waiting.
  EXPECT_EQ(::flock(again.get(), LOCK_EX | LOCK_NB), 0) << "the caller's lock is still held";
}

TEST(KelvBinary, StartedDaemonOutlivesAnInterruptOfTheLaunchersGroup) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  ws.script("exit 0\n");
  // The launcher leads its own process group, as a shell's foreground job does.
  auto launcher = ws.start({"foo"}, {}, {.ownSession = true});
  // As leader of its own session the launcher has a process id that is also its group id. It is
  // read before the launcher ends, because the signal is sent afterwards.
  const long group = launcher->pid();
  KelvRun run = ws.finish(*launcher);
  ASSERT_EQ(run.status, 0) << run.err;
  const long pid = std::stol(readFile(ws.daemonFolder() / "processId").value_or("0"));
  ASSERT_GT(pid, 0);

  // Ctrl-C in the terminal: SIGINT to every process of the launcher's group.
  ::kill(static_cast<pid_t>(-group), SIGINT);
  // Success here means that the wait runs out, so a passing test always spends the full 1.5
  // seconds.
  EXPECT_FALSE(
      eventually([&] { return !platform::isProcessAlive(pid); }, std::chrono::milliseconds(1500)))
      << "the daemon died with the launcher's group";
  // The daemon leads a session of its own.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The process name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the fields are read from after the last one. Adding 2 skips it and the space that follows.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state;
  long parent, daemonGroup, session;
  fields >> state >> parent >> daemonGroup >> session;
  EXPECT_EQ(session, pid);
  EXPECT_EQ(daemonGroup, pid);
}

TEST(KelvBinary, ClosedStandardStreamsAreNeverTakenByTheLauncherFiles) {
  SKIP_WITHOUT_JAVA();
  // An open takes the lowest free descriptor number. With standard output closed, a lock file
  // could become descriptor 1 and receive the relayed "hello", and in the same way "oops" with
  // descriptor 2.
  for (const char* redirection : {">&-", "2>&-", "<&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(redirection);
    KelvWorkspace ws;
    ws.seedCaches();
    ws.script("out hello\nerr oops\nexit 5\n");
    KelvRun run = ws.run({"foo"}, {}, {.redirections = redirection});
    EXPECT_EQ(run.status, 5) << run.err;
    // A lock file's content is never written.
    EXPECT_EQ(readFile(ws.daemonFolder() / "launcherLock"), "");
    EXPECT_EQ(readFile(ws.daemonFolder() / "daemonLock"), "");
  }
}

TEST(KelvBinary, ExitCode101RunsTheCommandAgainAtMostTenMoreTimes) {
  SKIP_WITHOUT_JAVA();
  struct Case {
    std::string name;
    std::string script;
    int status;
    int connections;
    std::string err;
  };
  // "@1" limits its command to the first connection, so the first case needs 2 connections. In the
  // second case every connection answers 101: the first run and 10 more make 11, and the launcher
  // then passes on 101 itself.
  const Case cases[] = {
      {"101 then 0", "@1 exit 101\nexit 0\n", 0, 2, ""},
      {"always 101", "exit 101\n", 101, 11, "Max launcher retries exceeded (10), exiting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelvWorkspace ws;
    ws.seedCaches();
    ws.script(c.script);
    KelvRun run = ws.run({"foo"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // The two checks bracket the count: the file of the last expected connection exists, and
    // nothing was received on a next one.
    EXPECT_TRUE(fs::exists(ws.daemonFolder() / ("init-" + std::to_string(c.connections) + ".txt")));
    EXPECT_FALSE(fs::exists(ws.daemonFolder() / ("received-" + std::to_string(c.connections + 1))));
  }
}

TEST(KelvBinary, HeaderErrorReports) {
  KelvWorkspace ws;
  ws.seedCaches();
  writeFile(ws.root() / "build.kelv", "//|kelv-jvm-version: 21\npackage build\n");
  const std::string error = "kelv::constants::BuildHeaderError: " +
                            headerErrorOf(ws.root() / "build.kelv", "build.kelv") + "\n";
  // Rejects the "no error" fallback and shows that the message quotes the offending line, so the
  // comparisons below test a real header error.
  ASSERT_NE(error.find("//|kelv-jvm-version"), std::string::npos) << error;

  KelvRun daemon = ws.run({"foo"});
  EXPECT_EQ(daemon.status, 1);
  EXPECT_EQ(daemon.out, "");
  // The same error has two forms. A daemon run wraps it in the failure report, whose log part is
  // empty here, and a no-daemon run prints it like an uncaught exception.
  EXPECT_EQ(daemon.err,
            "Kelv launcher failed with unknown exception.\n\nException:\n" + error + "\nLogs:\n");

  KelvRun noDaemon = ws.run({"--no-daemon", "foo"});
  EXPECT_EQ(noDaemon.status, 1);
  EXPECT_EQ(noDaemon.out, "");
  EXPECT_EQ(noDaemon.err, "Exception in thread \"main\" " + error);
}

TEST(KelvBinary, ValuesThisBuildCannotComputeAreClearErrors) {
  {
    SCOPED_TRACE("a cached class path naming a deleted file is stale");
    KelvWorkspace ws;
    const fs::path gone = ws.home() / "gone.jar";
    ws.seedCaches();
    // The first line is the cache key and is correct, so the value below it is rejected only
    // because the jar it names does not exist.
    writeFile(
        ws.root() / "out" / "kelv-launcher" / "resolve-runner",
        launcher::Escaping::literalize(constants::BuildInfo::kelvVersion().value_or(""), true) +
            "\n" + launcher::Escaping::literalize(gone.string(), true));
    // The class path is resolved again, over repositories that do not have the daemon.
    const fs::path empty = ws.home() / "empty-repo";
    fs::create_directories(empty);
    KelvRun run = ws.run({"--no-daemon", "foo"}, {{"KELV_LOCAL_TEST_REPO", empty.string()},
                                                  {"DAREZEVA_REPOSITORIES", "ivy2Local"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.err.starts_with("Exception in thread \"main\" std::runtime_error: "
                            "darezeva.error.ResolutionError.CantDownloadModule: Error "
                            "downloading com.quenfol:kelv-runner-daemon_3:"))
        << run.err;
  }
  {
    SCOPED_TRACE("no cached Java home: the daemon run's failure report");
    KelvWorkspace ws;
    ws.seedCaches();
    fs::remove(ws.root() / "out" / "kelv-launcher" / "java-home");
    writeFile(ws.root() / ".kelv-jvm-version", "temurin:17\n");
    // Pins the index version, which appears again at the end of the module name expected in the
    // error.
    writeFile(ws.root() / ".kelv-jvm-index-version", "0.0.4\n");
    // The runtime index is looked for in an empty repository, so nothing leaves the machine.
    const fs::path empty = ws.home() / "empty-repo";
    fs::create_directories(empty);
    KelvRun run = ws.run({"foo"}, {{"DAREZEVA_REPOSITORIES", "file:" + empty.string()}});
    EXPECT_EQ(run.status, 1);
    const std::string index = "com.quenfol.jvm:index-" + darezeva::jvm::JvmChannel::defaultOs() +
                              "-" + darezeva::jvm::JvmChannel::defaultArchitecture() + ":0.0.4";
    EXPECT_TRUE(run.err.starts_with("Kelv launcher failed with unknown exception.\n\nException:\n"))
        << run.err;
    EXPECT_NE(run.err.find("Error downloading " + index), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n\nLogs:\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(ws.daemonFolder())) << "nothing prepared before the Java home";
  }
}

// Checks the shape only: "d" stands for any digit and other characters for themselves, so a month
// of 99 passes. The length is compared first, which keeps the index inside both texts.
bool isLogTimestamp(std::string_view t) {
  const std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != shape.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
  }
  return true;
}

TEST(KelvBinary, AStatusCheckThatNeverSucceedsEndsInTimeWithABoundedReport) {
  KelvWorkspace ws;
  ws.seedCaches();
  // A daemon holds its lock, but its process id cannot be read.
  client::ensureDaemonFolder(ws.daemonFolder().string());
  writeFile(ws.daemonFolder() / "processId", "123\n");
  platform::LockFile daemonLock((ws.daemonFolder() / "daemonLock").string());
  // The lock is held by the test process for as long as this object lives, so it must stay in
  // scope until the run has ended.
  platform::HeldFileLock held = daemonLock.lock();

  const auto start = std::chrono::steady_clock::now();
  KelvRun run = ws.run({"foo"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 1);
  // The launcher gives up after 10 seconds. The wider limit leaves room for slow machines and
  // still fails a run that waits without end.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  const std::string head =
      "Kelv launcher failed with unknown exception.\n\nException:\n"
      "kelv::client::ClientError: server launch failed (timeout was 10000ms)\n";
  ASSERT_TRUE(run.err.starts_with(head)) << run.err.substr(0, 2000);
  EXPECT_LT(run.err.size(), 1u << 20);
  const std::size_t lines = std::count(run.err.begin(), run.err.end(), '\n');
  // The log keeps a limited head and tail, and the extra 20 lines leave room for the report's own
  // text and the lines about repeats.
  EXPECT_LE(lines, launcher::LaunchLog::kHeadLines + launcher::LaunchLog::kTailLines + 20);
  // Each repeated status attempt is counted, and paused: at most one a millisecond.
  std::size_t repeats = 0;
  const std::string marker = "(the previous 3 lines repeated ";
  for (std::size_t at = run.err.find(marker); at != std::string::npos;
       at = run.err.find(marker, at + 1)) {
    // std::stoul stops at the first character that is not a digit, so only the count after the
    // marker is read. The log may hold several such lines, and their counts are added up.
    repeats += std::stoul(run.err.substr(at + marker.size()));
  }
  EXPECT_GT(repeats, 0u) << run.err.substr(0, 4000);
  // One attempt a millisecond over a timeout of 10000 ms gives at most 10000 repeats, and 10 more
  // are allowed for rounding at the edges.
  EXPECT_LE(repeats, 10000u + 10u);
}

TEST(KelvBinary, AnErrorOfTheDaemonStartIsTheCauseOfTheLaunchTimeOut) {
  KelvWorkspace ws;
  ws.seedCaches();
  // A link planted where the daemon's output goes.
  client::ensureDaemonFolder(ws.daemonFolder().string());
  const fs::path target = ws.home() / ".profile";
  writeFile(target, "precious");
  fs::create_symlink(target, ws.daemonFolder() / "stdout");
  KelvRun run = ws.run({"foo"});
  EXPECT_EQ(run.status, 1);
  const std::string head =
      "Kelv launcher failed with unknown exception.\n\nException:\n"
      "kelv::client::ClientError: server launch failed (timeout was 10000ms)\n";
  ASSERT_TRUE(run.err.starts_with(head)) << run.err.substr(0, 2000);
  // The cut comes before the log part, so the cause must be the last thing in the exception text.
  const std::string report = run.err.substr(0, run.err.find("\nLogs:\n"));
  EXPECT_TRUE(report.ends_with(
      "\nCaused by: kelv::client::UnsafeDaemonFolderError: Refusing to use the daemon file "
      "out/kelv-daemon/stdout: it is a symbolic link\n"))
      << report;
  // Nothing was written through the link, and the next check shows that the launcher did not
  // replace the link with a file either.
  EXPECT_EQ(readFile(target), "precious");
  EXPECT_TRUE(fs::is_symlink(ws.daemonFolder() / "stdout"));
}

TEST(KelvBinary, UnsafeDaemonFolderEndsInTheFailureReport) {
  KelvWorkspace ws;
  ws.seedCaches();
  // The mode is set in a separate step because the umask applies when the folder is created and
  // would normally remove write bits from it.
  fs::create_directories(ws.daemonFolder());
  ::chmod(ws.daemonFolder().c_str(), 0777);
  KelvRun run = ws.run({"foo"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Kelv launcher failed with unknown exception.\n\nException:\n"
            "kelv::client::UnsafeDaemonFolderError: Refusing to use the daemon folder "
            "out/kelv-daemon: it is writable by group or others (mode 777)\n\nLogs:\n");
}

TEST(KelvBinary, FailureReportCarriesTheClientLog) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  ws.script("out partial\nclose\n");  // the connection ends without an exit code
  KelvRun run = ws.run({"foo"});
  EXPECT_EQ(run.status, 1);
  // What arrived before the connection broke has already been relayed. It stays on standard
  // output, and the report goes to standard error only.
  EXPECT_EQ(run.out, "partial");
  const std::string head =
      "Kelv launcher failed with unknown exception.\n\nException:\n"
      "kelv::client::ClientError: Exit code not set on server exit\n\nLogs:\n";
  ASSERT_TRUE(run.err.starts_with(head)) << run.err;
  Strings lines;
  std::string logs = run.err.substr(head.size());
  // Splits by hand so that a last line without its line feed fails the test. A stream reader such
  // as std::getline would accept it silently.
  for (std::size_t start = 0; start < logs.size();) {
    std::size_t end = logs.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every log line ends with a line feed";
    lines.push_back(logs.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 2u) << logs;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // A line is 20 characters of time stamp (0 to 19), a space at 20, and the message from 21 on.
    EXPECT_TRUE(isLogTimestamp(line.substr(0, 20)));
    EXPECT_EQ(line[20], ' ');
  }
  EXPECT_TRUE(lines.front().substr(21).starts_with("launchOrConnectToServer: ")) << lines.front();
}

}  // namespace
}  // namespace kelv::e2e
