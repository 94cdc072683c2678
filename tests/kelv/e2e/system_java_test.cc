// The `kelv` executable on the Java runtime installed on the system: a workspace whose
// runtime id is "system" and whose value cache holds no Java home runs its daemon on the
// runtime that "JAVA_HOME" names, or else on the one the "java" on PATH reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;
using test_support::writeFile;

// The Java home of the "java" that /usr/bin holds, or nothing.
std::optional<fs::path> usrBinJavaHome() {
  std::error_code error;
  const fs::path java = fs::canonical("/usr/bin/java", error);
  if (error) return std::nullopt;
  return java.parent_path().parent_path();
}

// A workspace asking for the system runtime, with the daemon's class path cached and no
// cached Java home.
class SystemJavaWorkspace : public KelvWorkspace {
 public:
  SystemJavaWorkspace() {
    seedCaches();
    fs::remove(javaHomeCache());
    writeFile(root() / ".kelv-jvm-version", "system\n");
    script("out ran\nexit 0\n");
  }
  fs::path javaHomeCache() const { return root() / "out" / "kelv-launcher" / "java-home"; }

  // The java executable the daemon process runs on, and the Java home it was told.
  std::string daemonJava() const {
    const std::vector<std::string> argv = daemonCommandLine();
    return argv.empty() ? "" : argv.front();
  }
  bool toldJavaHome(const std::string& home) const {
    return readFile(daemonFolder() / "init-1.txt").value_or("").find("javaHome=" + home + "\n") !=
           std::string::npos;
  }
};

TEST(KelvSystemJava, DaemonRunsOnTheSystemRuntime) {
  SKIP_WITHOUT_JAVA();
  const std::optional<fs::path> pathHome = usrBinJavaHome();
  if (!pathHome) GTEST_SKIP() << "no java in /usr/bin";
  // "JAVA_HOME" names the test JDK under a name of its own, so the runs tell it apart
  // from the runtime on PATH.
  test_support::ScopedTempDir links;
  const std::string linkedJdk = links.file("jdk");
  fs::create_directory_symlink(KelvWorkspace::jdkHome(), linkedJdk);
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string home;
  };
  const std::vector<Case> cases = {
      {"JAVA_HOME set", {{"JAVA_HOME", linkedJdk}}, linkedJdk},
      {"JAVA_HOME unset, java on PATH", {}, pathHome->string()},
      {"JAVA_HOME empty counts as unset", {{"JAVA_HOME", ""}}, pathHome->string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemJavaWorkspace ws;
    KelvRun run = ws.run({"foo"}, c.env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ran");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ws.daemonJava(), c.home + "/bin/java");
    EXPECT_TRUE(ws.toldJavaHome(c.home));
    EXPECT_EQ(readFile(ws.javaHomeCache()),
              "\"system\"\n" + launcher::Escaping::literalize(c.home, true));
  }
}

TEST(KelvSystemJava, TheHomeAFakeJavaReportsIsUsedAndCached) {
  SKIP_WITHOUT_JAVA();
  SystemJavaWorkspace ws;
  // The chosen home is the test JDK under another name.
  const fs::path chosen = ws.home() / "chosen-jdk";
  fs::create_directory_symlink(KelvWorkspace::jdkHome(), chosen);
  const fs::path bin = ws.home() / "bin";
  fs::create_directories(bin);
  const fs::path calls = ws.home() / "fake-java-calls";
  test_support::writeFile(bin / "java", "#!/bin/sh\necho \"$@\" >> '" + calls.string() +
                                            "'\necho 'Property settings:' >&2\n"
                                            "echo '    java.home = " +
                                            chosen.string() + "' >&2\n");
  fs::permissions(bin / "java", fs::perms::owner_all);
  const std::map<std::string, std::string> env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};

  KelvRun run = ws.run({"foo"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ran");
  EXPECT_EQ(ws.daemonJava(), chosen.string() + "/bin/java");
  EXPECT_TRUE(ws.toldJavaHome(chosen.string()));
  EXPECT_EQ(readFile(calls), "-XshowSettings:properties -version\n");

  // The second run takes the home from the value cache.
  KelvRun again = ws.run({"bar"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readFile(calls), "-XshowSettings:properties -version\n");
}

TEST(KelvSystemJava, AJavaInTheWorkspaceDoesNotChooseTheRuntime) {
  SKIP_WITHOUT_JAVA();
  const std::optional<fs::path> pathHome = usrBinJavaHome();
  if (!pathHome) GTEST_SKIP() << "no java in /usr/bin";
  SystemJavaWorkspace ws;
  const fs::path marker = ws.home() / "workspace-java-ran";
  test_support::writeFile(ws.root() / "java", "#!/bin/sh\ntouch '" + marker.string() +
                                                  "'\necho '    java.home = /bogus' >&2\n");
  fs::permissions(ws.root() / "java", fs::perms::owner_all);
  // The working folder reaches the search path as ".", as an empty entry and as a
  // relative name; only /usr/bin counts.
  KelvRun run = ws.run({"foo"}, {{"PATH", ".::out/..:/usr/bin:/bin"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ws.daemonJava(), pathHome->string() + "/bin/java");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(KelvSystemJava, NoSystemRuntimeIsTheFailureReport) {
  SystemJavaWorkspace ws;
  KelvRun run = ws.run({"foo"}, {{"PATH", (ws.home() / "empty").string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Kelv launcher failed with unknown exception.\n\nException:\n"
            "darezeva::jvm::NoSystemJvmError: No system JVM found\n\nLogs:\n");
  EXPECT_FALSE(fs::exists(ws.javaHomeCache()));
  EXPECT_FALSE(fs::exists(ws.daemonFolder())) << "nothing prepared before the Java home";
}

}  // namespace
}  // namespace kelv::e2e
