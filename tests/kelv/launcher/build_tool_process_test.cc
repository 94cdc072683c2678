/*
 * Exercises the code that starts the build tool's Java process, from its inputs to the cleanup
 * afterwards. The first tests cover the parts on their own: run ids, the child's environment, the
 * argument file for secrets, and removal of a run folder, which must not reach through symbolic
 * links. The FakeJavaTest cases then launch for real, with a shell script standing in for Java
 * that records what it was given. A daemon start returns a live process and works in a lasting
 * folder; a no-daemon run waits for the exit code and deletes its own folder. Both put proxy
 * credentials in a private file instead of on the command line.
 */
#include "kelv/launcher/build_tool_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "kelv/launcher/term_info.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/tree_removal.h"
#include "tests/kelv/launcher/launcher_test_support.h"
#include "tests/support/child_tests.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/swapped_folders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace kelv::launcher::KelvProcessLauncher {
namespace {

namespace fs = std::filesystem;
using constants::OutFolderMode;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

// Accepts exactly eight lower-case hex digits; the no-daemon test uses it to check a folder name.
bool isRunId(const std::string& id) {
  return id.size() == 8 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(BuildToolProcess, RunIds) {
  struct Case {
    std::uint64_t high, low;
    std::string id;
  };
  // The expected ids are the xor of the four 32-bit halves of the two numbers, padded to eight
  // digits. For the fifth case, 12345678 xor 87654321 gives 95511559. Equal halves cancel out,
  // which explains the ids of zeros from non-zero input.
  const Case cases[] = {
      {0, 0, "00000000"},
      {0x0000000000ab12cdULL, 0, "00ab12cd"},
      {0, 0x00ab12cd00000000ULL, "00ab12cd"},
      {0xffffffff00000000ULL, 0x00000000ffffffffULL, "00000000"},
      {0x1234567800000000ULL, 0x0000000087654321ULL, "95511559"},
      {0x8000000000000000ULL, 0x0000000000000001ULL, "80000001"},
      {0xffffffffffffffffULL, 0, "00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(runIdOf(c.high, c.low), c.id);
  }
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = randomRunId();
    EXPECT_TRUE(isRunId(id)) << id;
    seen.insert(id);
  }
  // Ids are random, so a repeat is possible though very unlikely; the bound leaves room for a few
  // instead of demanding 50 different ones.
  EXPECT_GT(seen.size(), 45u);
  // These words reach the Java main class as the argument right after the folder, as the records
  // in the launch tests show.
  EXPECT_EQ(outputModeArgument(OutFolderMode::REGULAR), "regular");
  EXPECT_EQ(outputModeArgument(OutFolderMode::BSP), "bsp");
}

// Cuts at the first "=", so a value may contain more of them. A name that appears twice is
// reported as a failure, since a map alone would hide the duplicate.
std::map<std::string, std::string> asMap(const Strings& entries) {
  std::map<std::string, std::string> out;
  for (const std::string& e : entries) {
    auto eq = e.find('=');
    EXPECT_TRUE(out.emplace(e.substr(0, eq), e.substr(eq + 1)).second) << "twice: " << e;
  }
  return out;
}

TEST(BuildToolProcess, ChildEnvironment) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const constants::OutFiles::OutFiles1 outFiles{platform::MapEnvironment{}};
  struct Case {
    std::string name;
    std::optional<std::string> jdkOptions, javaOpts;
    std::optional<std::string> expected;  // JDK_JAVA_OPTIONS of the child
  };
  // The two variables are joined with a space and trimmed at the ends. When nothing but blanks
  // remains, no new value is set and the inherited one passes through as it was: " \t" joined with
  // "\n" trims to nothing, so the child still sees " \t" untrimmed.
  const Case cases[] = {
      {"both", "-Xmx1g", "-Xss4m", "-Xmx1g -Xss4m"},
      {"only JAVA_OPTS", std::nullopt, "-Xss4m", "-Xss4m"},
      {"only JDK_JAVA_OPTIONS", " -Xmx1g\t", std::nullopt, "-Xmx1g"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"both empty: the inherited empty value stays", "", "", ""},
      {"blanks only", " \t", "\n", " \t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The inherited workspace root is deliberately a wrong one; the launcher must replace it with
    // the real folder.
    platform::MapEnvironment env{{"HOME", "/home/u"}, {"KELV_WORKSPACE_ROOT", "/elsewhere"}};
    if (c.jdkOptions) env.set("JDK_JAVA_OPTIONS", *c.jdkOptions);
    if (c.javaOpts) env.set("JAVA_OPTS", *c.javaOpts);
    auto vars = asMap(childEnvironment(LauncherContext{dir.path() / "link", outFiles, env}));
    EXPECT_EQ(vars["HOME"], "/home/u");
    // The context was given the link, yet the child must see the resolved folder.
    EXPECT_EQ(vars["KELV_WORKSPACE_ROOT"], fs::canonical(dir.path() / "real").string());
    EXPECT_EQ(vars["KELV_ENABLE_STATIC_CHECKS"], "true");
    EXPECT_EQ(vars["KELV_EXECUTABLE_PATH"], getExecutablePath());
    if (c.expected) {
      EXPECT_EQ(vars["JDK_JAVA_OPTIONS"], *c.expected);
    } else {
      // Asks with contains, because indexing the map would insert an empty entry and make a
      // missing variable look like an empty one.
      EXPECT_FALSE(vars.contains("JDK_JAVA_OPTIONS"));
    }
    if (c.javaOpts) {
      // Merging JAVA_OPTS into the other variable does not consume it; the child still gets it
      // unchanged.
      EXPECT_EQ(vars["JAVA_OPTS"], *c.javaOpts);
    }
  }
  // A path already given in the environment wins over the one the launcher would find itself.
  platform::MapEnvironment env{{"KELV_EXECUTABLE_PATH", "/given/kelv"}};
  EXPECT_EQ(
      asMap(childEnvironment(LauncherContext{dir.path(), outFiles, env}))["KELV_EXECUTABLE_PATH"],
      "/given/kelv");
}

// The entries as the child gets them: the environment's own in its order, with a value the
// launcher sets replaced in place and the others after them; values holding "=", empty
// values and long ones whole.
TEST(BuildToolProcess, ChildEnvironmentEntriesInOrder) {
  ScopedTempDir dir;
  const constants::OutFiles::OutFiles1 outFiles{platform::MapEnvironment{}};
  const std::string longValue(300, 'v');
  const std::string longName = "A_VARIABLE_WITH_A_NAME_LONGER_THAN_A_SHORT_TEXT";
  platform::MapEnvironment env{{"EMPTY", ""},
                               {"EQUALS", "a=b=c"},
                               {"KELV_ENABLE_STATIC_CHECKS", "false"},
                               {"KELV_EXECUTABLE_PATH", "/given/kelv"},
                               {longName, longValue},
                               {"Z", "1"}};
  const std::string root = fs::canonical(dir.path()).string();
  // The environment lists its entries by name, so the long name comes first although it was given
  // fifth. The static checks entry is replaced where it stands, and the workspace root, which the
  // environment lacks, goes to the end.
  const std::vector<std::string> expected = {
      longName + "=" + longValue,   "EMPTY=",
      "EQUALS=a=b=c",               "KELV_ENABLE_STATIC_CHECKS=true",
      "KELV_EXECUTABLE_PATH=/given/kelv", "Z=1",
      "KELV_WORKSPACE_ROOT=" + root,
  };
  EXPECT_EQ(childEnvironment(LauncherContext{dir.path(), outFiles, env}), expected);
}

TEST(BuildToolProcess, SecretPropertiesAndArgumentFiles) {
  struct Case {
    std::string name;
    bool secret;
  };
  // A property is secret when its name ends in "proxyUser" or "proxyPassword" with exactly that
  // case. So "socksProxyPassword" is not, because of its capital P, and "my.proxyUserName" is not,
  // because more text follows.
  const Case cases[] = {
      {"http.proxyUser", true},    {"https.proxyPassword", true}, {"proxyPassword", true},
      {"http.proxyHost", false},   {"http.proxyuser", false},     {"proxyPassword.x", false},
      {"my.proxyUserName", false}, {"socksProxyPassword", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSecretProperty(c.name), c.secret);
  }
  // Each argument becomes one quoted line. Quotes and backslashes get a backslash, and a line
  // break or tab is written as an escape, so an argument can never spill onto a second line of the
  // file.
  EXPECT_EQ(javaArgumentFile({"-Da=b", "-Dp=x y\"z\\w\nv\tu"}),
            "\"-Da=b\"\n\"-Dp=x y\\\"z\\\\w\\nv\\tu\"\n");
  EXPECT_EQ(javaArgumentFile({}), "");
}

TEST(BuildToolProcess, RunFolderRemovalDeepestFirstWithoutFollowingLinks) {
  ScopedTempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  writeFile(outside / "keep", "kept");
  const fs::path run = dir.path() / "run";
  fs::create_directories(run / "sandbox" / "a" / "b");
  writeFile(run / "sandbox" / "a" / "b" / "f", "x");
  writeFile(run / "terminfo", "0 0");
  fs::create_directory_symlink(outside, run / "sandbox" / "link");
  removeRunFolder(run);
  // symlink_status looks at the path itself. A plain exists would follow a link left there and
  // report a dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
  EXPECT_EQ(readFile(outside / "keep"), "kept");
  removeRunFolder(run);  // a missing folder is fine
}

TEST(BuildToolProcess, RunFolderRemovalTakesWhatIsThereAsItIs) {
  // What may stand at the run folder's place: each kind is removed itself, and a link is
  // never followed (the folder it names keeps its content).
  ScopedTempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "sub");
  writeFile(outside / "keep", "kept");
  // A folder of a run folder's usual shape, which no removal through a link may touch.
  const fs::path shaped = dir.path() / "shaped";
  fs::create_directories(shaped / "sandbox");
  writeFile(shaped / "terminfo", "0 0");
  const fs::path run = dir.path() / "run";
  // Each entry builds a different thing at the same path, so it relies on the previous round
  // having removed what was there.
  const std::function<void()> kinds[] = {
      [&] { fs::create_directory_symlink(outside, run); },
      [&] { fs::create_directory_symlink(shaped, run); },
      [&] {
        fs::create_directories(run / "sandbox");
        writeFile(run / "terminfo", "0 0");
      },
      [&] {
        fs::create_directories(run);
        writeFile(run / "terminfo", "0 0");
        fs::create_directory_symlink(shaped / "sandbox", run / "sandbox");
      },
      [&] {
        // Here a folder stands where the terminal info file normally is, with content and a link
        // of its own, so removal cannot assume that name is a plain file.
        fs::create_directories(run / "terminfo" / "sub");
        writeFile(run / "terminfo" / "sub" / "f", "x");
        fs::create_directory_symlink(shaped / "sandbox", run / "terminfo" / "sandbox");
      },
      [&] {
        fs::create_directories(run / "sandbox");
        fs::create_symlink(shaped / "terminfo", run / "terminfo");
      },
      [&] { fs::create_symlink(outside / "keep", run); },
      [&] { fs::create_symlink(dir.path() / "nowhere", run); },
      [&] { writeFile(run, "a file"); },
      [&] { ASSERT_EQ(::mkfifo(run.c_str(), 0600), 0); },
      [&] {
        fs::create_directories(run / "sandbox" / "deep" / "er");
        fs::create_directory_symlink(outside, run / "sandbox" / "deep" / "link");
        writeFile(run / "sandbox" / "deep" / "er" / "f", "x");
        // Opening a FIFO for reading can block until a writer appears, so removal has to unlink it
        // by name. The assertion leaves only this lambda, not the test.
        ASSERT_EQ(::mkfifo((run / "sandbox" / "fifo").c_str(), 0600), 0);
      },
  };
  int index = 0;
  for (const auto& make : kinds) {
    SCOPED_TRACE(index++);
    make();
    removeRunFolder(run);
    EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
    // Together with the checks below, this shows that whatever the links pointed at kept its files
    // and folders.
    EXPECT_EQ(readFile(outside / "keep"), "kept");
    EXPECT_TRUE(fs::is_directory(outside / "sub"));
    EXPECT_EQ(readFile(shaped / "terminfo"), "0 0");
    EXPECT_TRUE(fs::is_directory(shaped / "sandbox"));
  }
}

TEST(BuildToolProcess, RunFolderRemovalNeverFollowsAFolderSwappedForALinkMeanwhile) {
  // Each case: when the removal is about to empty `reached`, the folder `swapped` moves out
  // of the run folder and a link to a folder of the same shape outside takes its place.
  struct Case {
    std::string reached;
    std::string swapped;
  };
  const Case cases[] = {
      {"run/sandbox", "run/sandbox"},    // the folder being emptied
      {"run", "run/sandbox"},            // a folder listed but not entered yet
      {"run/sandbox", "run/sandbox/b"},  // one further down
  };
  ScopedTempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reached + " " + c.swapped);
    const fs::path base = dir.path() / ("case" + std::to_string(index++));
    fs::create_directories(base / "run/sandbox/b");
    writeFile(base / "run/sandbox/keep", "run");
    writeFile(base / "run/sandbox/b/keep", "run");
    test_support::writeOutside(base);
    bool swapped = false;
    // The hook is called with the folder about to be emptied and may be called for several. It
    // acts only on the one the case names and only once, since the folder can be moved away just a
    // single time.
    const platform::ScopedTreeRemovalHook hook([&](const fs::path& folder) {
      if (swapped || folder != base / c.reached) return;
      swapped = true;
      test_support::swapForLinkToOutside(base, c.swapped);
    });
    removeRunFolder(base / "run");
    // Guards the test itself: if the removal never announced the expected folder, no swap would
    // happen and the case would prove nothing.
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "run")));
    test_support::expectOutsideIntact(base);
  }
}

// Names the environment variable through which the parent test hands its work folder to the child
// process. When it is not set, the child test skips itself.
constexpr const char* kChildWork = "KELV_TEST_RUN_FOLDER_ORDINARY_USER_WORK";

TEST(BuildToolProcessAsOrdinaryUserChild, RunFolderRemovalRaisesAFolderItCannotList) {
  const char* work = std::getenv(kChildWork);
  if (work == nullptr) GTEST_SKIP() << "runs only as a child";
  // Root ignores folder permissions, so the closed folder below would list without trouble. The
  // drop affects the whole process, which is why this runs in a child. It comes before the folders
  // are made, so that they belong to the ordinary user.
  test_support::dropRootKeeping({work});
  const fs::path run = fs::path(work) / "run";
  fs::create_directories(run / "sandbox" / "closed");
  fs::create_directories(run / "sandbox" / "open");
  writeFile(run / "sandbox" / "closed" / "f", "x");
  writeFile(run / "sandbox" / "open" / "f", "x");
  // Mode 0 keeps even the owner from listing the folder, while its sibling stays removable.
  ASSERT_EQ(::chmod((run / "sandbox" / "closed").c_str(), 0), 0);
  try {
    removeRunFolder(run);
    ADD_FAILURE() << "raised nothing";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot list the run folder"), std::string::npos)
        << e.what();
    // The error names the folder that could not be listed, not the run folder the caller passed
    // in.
    EXPECT_EQ(e.path1(), run / "sandbox" / "closed");
    EXPECT_EQ(e.code(), std::errc::permission_denied);
  }
  // The rest went all the same.
  EXPECT_FALSE(fs::exists(run / "sandbox" / "open"));
  // Access has to come back before the file inside can be read to show that it was left alone.
  ASSERT_EQ(::chmod((run / "sandbox" / "closed").c_str(), 0700), 0);
  EXPECT_EQ(readFile(run / "sandbox" / "closed" / "f"), "x");
}

TEST(BuildToolProcess, RunFolderRemovalRaisesAFolderItCannotListAfterTheRest) {
  ScopedTempDir dir;
  // The child's user must reach the folder.
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  // Runs the child suite above in a separate process with the work folder in its environment; the
  // child's output is shown if it fails.
  const auto run = test_support::runTestsInChild("BuildToolProcessAsOrdinaryUserChild.*",
                                                 {{kChildWork, dir.path().string()}});
  EXPECT_TRUE(run.passed()) << run.out << run.err;
}

// A Java home whose "java" is a small script recording its command line, working folder
// and environment, then waiting for its standard input to end.
class FakeJavaTest : public ::testing::Test {
 protected:
  FakeJavaTest() : outFiles_(platform::MapEnvironment{}) {
    fs::create_directories(dir_.path() / "jdk" / "bin");
    const fs::path java = dir_.path() / "jdk" / "bin" / "java";
    // The record is written under a temporary name and then renamed, so a reader never sees half
    // of it. "out" is printed only after that, so a test that has seen it can rely on the record.
    // The final read blocks while the input pipe is open and prints its status once input ends.
    test_support::writeExecutable(java,
                                  "#!/bin/sh\n"
                                  "rec=\"$KELV_FAKE_RECORD\"\n"
                                  "pwd > \"$rec.tmp\"; printf '%s\\n' \"$@\" >> \"$rec.tmp\"\n"
                                  "echo \"static=$KELV_ENABLE_STATIC_CHECKS\" >> \"$rec.tmp\"\n"
                                  "mv \"$rec.tmp\" \"$rec\"\n"
                                  "echo out; echo err >&2\n"
                                  "read line; echo \"read:$?\"\n",
                                  0700);
    fs::create_directories(dir_.path() / "out" / "kelv-launcher");
    // The launcher finds the fake Java through this file, which holds a quoted version on the
    // first line and a quoted home folder on the second.
    writeFile(dir_.path() / "out" / "kelv-launcher" / "java-home",
              "\"zulu:21\"\n\"" + (dir_.path() / "jdk").string() + "\"");
    env_.set("KELV_FAKE_RECORD", record().string());
    // The script needs mv, and its replacements in later tests need stat and cat, so the child's
    // search path must name the system folders.
    env_.set("PATH", "/usr/bin:/bin");
  }
  fs::path record() const { return dir_.path() / "record"; }
  LauncherContext config() const { return LauncherContext{dir_.path(), outFiles_, env_}; }

  ScopedTempDir dir_;
  platform::MapEnvironment env_;
  platform::SystemProperties props_;
  const constants::OutFiles::OutFiles1 outFiles_;
};

TEST_F(FakeJavaTest, DaemonStartWithItsFilesAndAnUnwrittenInputPipe) {
  const fs::path folder = dir_.path() / "out" / "kelv-daemon";
  fs::create_directories(folder);
  // The old content is longer than the new output, so a start that wrote over it without emptying
  // the file would leave a tail behind.
  writeFile(folder / "stdout", "left over from an earlier start, longer than now\n");
  writeFile(folder / "stderr", "left over\n");
  LauncherContext c = config();
  auto process = launchKelvDaemon(JavaLaunchContext{c, props_, DarezevaClient::process()}, folder,
                                  OutFolderMode::REGULAR, {"/a.jar"});
  // Seeing this line means the record is already in place, so it can be compared without waiting
  // further.
  ASSERT_TRUE(testing::waitForContent(folder / "stdout", "out\n", 20s));
  const std::string java = (dir_.path() / "jdk" / "bin" / "java").string();
  // The child works in the sandbox folder inside the daemon folder. The arguments follow as Java
  // options, class path, main class, resolved daemon folder and output mode, and the last line
  // shows a variable from the child's environment.
  EXPECT_EQ(readFile(record()), (folder / "sandbox").string() +
                                    "\n-Dfile.encoding=UTF-8\n-cp\n/a.jar\n" +
                                    "kelv.daemon.KelvDaemonMain\n" +
                                    fs::canonical(folder).string() + "\nregular\nstatic=true\n");
  EXPECT_EQ(readFile(folder / "stderr"), "err\n");
  // The read waits: the pipe's writer is open and never written.
  std::this_thread::sleep_for(200ms);
  // Had the writing end been closed, the script's read would have ended and the process with it.
  EXPECT_TRUE(process->isAlive());
  process->kill(SIGKILL);
  // Death by a signal is reported the way a shell does it, as 128 plus the signal number, so 137
  // here.
  EXPECT_EQ(process->waitFor(), 128 + SIGKILL);
}

TEST_F(FakeJavaTest, DaemonGetsItsProxyCredentialsThroughAPrivateArgumentFile) {
  writeFile(dir_.path() / "jdk" / "bin" / "java",
            "#!/bin/sh\n"
            "rec=\"$KELV_FAKE_RECORD\"\n"
            "printf '%s\\n' \"$@\" > \"$rec.tmp\"\n"
            "for a in \"$@\"; do case \"$a\" in @*) f=${a#@}; "
            "stat -c %a \"$f\" >> \"$rec.tmp\"; cat \"$f\" >> \"$rec.tmp\";; esac; done\n"
            "mv \"$rec.tmp\" \"$rec\"\n");
  const fs::path folder = dir_.path() / "out" / "kelv-daemon";
  fs::create_directories(folder);
  // One left by a launcher that was killed while it started a daemon.
  writeFile(folder / "proxy-credentials-0badf00d.args", "\"-Dold=1\"\n");
  // The name ends in "proxyPassword", so this value must travel in the file, while the next
  // property is harmless and stays on the command line.
  props_.set("KELV_HTTP_proxyPassword", "p w");
  props_.set("KELV_X", "1");
  LauncherContext c = config();
  fs::path written;
  auto process = launchKelvDaemon(JavaLaunchContext{c, props_, DarezevaClient::process()}, folder,
                                  OutFolderMode::REGULAR, {"/a.jar"}, &written);
  EXPECT_EQ(process->waitFor(), 0);
  std::set<std::string> argumentFiles;
  for (const std::string& name : testing::listFolder(folder)) {
    if (name.starts_with("proxy-credentials")) argumentFiles.insert(name);
  }
  // Exactly one file remains: the leftover was removed by this start and the new one is still
  // there after the process has ended. The check on the name below shows which of the two it is.
  ASSERT_EQ(argumentFiles.size(), 1u);
  const std::string file = *argumentFiles.begin();
  EXPECT_TRUE(file.starts_with("proxy-credentials-") && file.ends_with(".args")) << file;
  EXPECT_NE(file, "proxy-credentials-0badf00d.args");
  const std::string canonical = fs::canonical(folder).string();
  // The "@" element stands before the main class, where Java still reads it as options. Mode 600
  // lets only the owner read the file, and the password appears in its content alone, not among
  // the recorded arguments.
  EXPECT_EQ(readFile(record()), "-DKELV_X=1\n-Dfile.encoding=UTF-8\n-cp\n/a.jar\n@" + canonical +
                                    "/" + file + "\nkelv.daemon.KelvDaemonMain\n" + canonical +
                                    "\nregular\n" + "600\n" +
                                    "\"-DKELV_HTTP_proxyPassword=p w\"\n");
  EXPECT_EQ(written, fs::path(canonical) / file);

  // Without credentials there is no file and no "@" element.
  props_.remove("KELV_HTTP_proxyPassword");
  (void)launchKelvDaemon(JavaLaunchContext{c, props_, DarezevaClient::process()}, folder,
                         OutFolderMode::REGULAR, {"/a.jar"}, &written)
      ->waitFor();
  // The variable still held the path from the first launch, so an empty path shows that the launch
  // cleared it.
  EXPECT_EQ(written, fs::path());
  EXPECT_EQ(readFile(record()), "-DKELV_X=1\n-Dfile.encoding=UTF-8\n-cp\n/a.jar\n" +
                                    std::string("kelv.daemon.KelvDaemonMain\n") + canonical +
                                    "\nregular\n");
}

TEST_F(FakeJavaTest, LinksInTheDaemonFolderAreRefusedAndTheirTargetsUntouched) {
  const fs::path folder = dir_.path() / "out" / "kelv-daemon";
  const fs::path target = dir_.path() / "precious";
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    std::string name;
    // Puts the link in place after the daemon folder has been made afresh for the case.
    std::function<void()> plant;
    std::string error;
  };
  const Case cases[] = {
      {"stdout", [&] { fs::create_symlink(target, folder / "stdout"); },
       "Refusing to use the daemon file " + (folder / "stdout").string() +
           ": it is a symbolic link"},
      {"stderr", [&] { fs::create_symlink(target, folder / "stderr"); },
       "Refusing to use the daemon file " + (folder / "stderr").string() +
           ": it is a symbolic link"},
      {"sandbox", [&] { fs::create_directory_symlink(elsewhere, folder / "sandbox"); },
       "Refusing to use the sandbox folder " + (folder / "sandbox").string() +
           ": it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the link planted by the previous case. remove_all deletes links without following
    // them, so the target and the other folder stay.
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFile(target, "precious");
    c.plant();
    LauncherContext ctx = config();
    EXPECT_THROW_MESSAGE(
        (void)launchKelvDaemon(JavaLaunchContext{ctx, props_, DarezevaClient::process()}, folder,
                               OutFolderMode::REGULAR, {"/a.jar"}),
        std::exception, c.error);
    // Opening the output file through the link would have emptied or overwritten the target. This
    // and the two checks below show that the refusal comes before any write and before the process
    // starts.
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(record())) << "the daemon was started";
  }
}

TEST_F(FakeJavaTest, NoDaemonRunRemovesItsFolderAndPassesTheExitCode) {
  // Writes straight to the record without a rename, since the launcher waits for the process to
  // end before the test reads it. The credentials file must be copied here because it is deleted
  // along with the run folder.
  writeFile(dir_.path() / "jdk" / "bin" / "java",
            "#!/bin/sh\n"
            "pwd > \"$KELV_FAKE_RECORD\"; printf '%s\\n' \"$@\" >> \"$KELV_FAKE_RECORD\"\n"
            "for a in \"$@\"; do case \"$a\" in @*) f=${a#@}; "
            "stat -c %a \"$f\" >> \"$KELV_FAKE_RECORD\"; "
            "cat \"$f\" >> \"$KELV_FAKE_RECORD\";; esac; done\n"
            "exit 3\n");
  // Options from this file are placed before the caller's arguments, so "--keep-going" precedes
  // "--no-daemon" in the record.
  writeFile(dir_.path() / ".kelv-opts", "--keep-going\n");
  props_.set("KELV_X", "1");
  props_.set("KELV_proxyPassword", "k");
  props_.set("http.proxyUser", "me");
  props_.set("http.proxyPassword", "p\"w d");
  // Must not show up in the record at all: this property is not passed on to the child.
  props_.set("java.home", "/not/user/set");
  LauncherContext c = config();
  TermInfo termInfo(TermInfoSettings{});
  int code = launchKelvNoDaemon(JavaLaunchContext{c, props_, DarezevaClient::process()}, termInfo,
                                {"--no-daemon", "foo"}, OutFolderMode::REGULAR, {"/a.jar"},
                                "kelv.daemon.KelvNoDaemonMain");
  EXPECT_EQ(code, 3);
  const fs::path parent = dir_.path() / "out" / "kelv-no-daemon";
  ASSERT_TRUE(fs::exists(parent));
  // The parent folder stays, but the run's own folder is gone although the process ended with a
  // non-zero code.
  EXPECT_TRUE(fs::is_empty(parent)) << "run folder left behind";

  std::string text = readFile(record()).value_or("");
  const std::size_t at = text.find("kelv-no-daemon/");
  ASSERT_NE(at, std::string::npos) << text;
  // The run id is random, so it is read back from the recorded working folder: "kelv-no-daemon/"
  // has 15 characters and the id after it has 8. The expected text is then built with it.
  const std::string runId = text.substr(at + 15, 8);
  EXPECT_TRUE(isRunId(runId)) << text;
  const std::string runFolder = fs::absolute(dir_.path()).string() + "/out/kelv-no-daemon/" + runId;
  // The KELV_ properties are passed twice, the plain one on the command line and the password in
  // the file, while the http ones appear once. The quote inside the http password is escaped as in
  // any argument file. The comparison is exact, so a change in order or repetition has to be made
  // here too.
  EXPECT_EQ(text, runFolder + "/sandbox\n" + "-DKELV_X=1\n-Dfile.encoding=UTF-8\n-cp\n/a.jar\n" +
                      "-DKELV_X=1\n" + "@" + runFolder + "/proxy-credentials.args\n" +
                      "kelv.daemon.KelvNoDaemonMain\n" + runFolder +
                      "\nregular\n--keep-going\n--no-daemon\nfoo\n" + "600\n" +
                      "\"-DKELV_proxyPassword=k\"\n\"-DKELV_proxyPassword=k\"\n" +
                      "\"-Dhttp.proxyPassword=p\\\"w d\"\n\"-Dhttp.proxyUser=me\"\n");
}

TEST_F(FakeJavaTest, MissingJavaIsAStartErrorAndTheRunFolderGoes) {
  fs::remove(dir_.path() / "jdk" / "bin" / "java");
  LauncherContext c = config();
  TermInfo termInfo(TermInfoSettings{});
  // A Java that cannot be started raises an error instead of giving an exit code, and the run
  // folder created before the attempt must still be removed.
  EXPECT_THROW(launchKelvNoDaemon(JavaLaunchContext{c, props_, DarezevaClient::process()}, termInfo,
                                  {}, OutFolderMode::REGULAR, {}, "kelv.daemon.KelvBspMain"),
               platform::IoError);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "out" / "kelv-no-daemon"));
}

}  // namespace
}  // namespace kelv::launcher::KelvProcessLauncher
