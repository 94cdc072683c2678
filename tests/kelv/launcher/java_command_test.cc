/*
 * Checks how the launcher picks a Java home, names the executable in it and builds the JVM command
 * line. The fixture gives each test its own workspace folder, environment, system properties and
 * resolver. Its helpers build a new context per call, so what two calls share is those members and
 * the files on disk. The version files select a key, the key selects a cached home or a resolver
 * lookup, and the home leads to the executable and then to the command.
 */
#include "kelv/launcher/java_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "kelv/client/build_info.h"
#include "kelv/launcher/escaping.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher::KelvProcessLauncher {
namespace {

namespace fs = std::filesystem;
using constants::OutFolderMode;
using Strings = std::vector<std::string>;

// A resolver that records its Java-home lookups and answers with a fixed folder.
class RecordingResolver final : public DarezevaClient {
 public:
  void proxySetup() const override {}
  std::vector<std::string> resolveKelvDaemon() const override { return {}; }
  std::string resolveJavaHome(const std::string& id,
                              const std::optional<std::string>& index) const override {
    // The call is recorded before the possible throw, so failed lookups count as well. The key is
    // built by the launcher's own function, which lets tests compare it with the first line of the
    // cache file.
    calls.push_back(javaHomeCacheKey(id, index));
    if (answer.empty() && fail) throw std::runtime_error("no such runtime");
    return answer;
  }
  // Mutable because resolveJavaHome is const and still has to record its calls.
  mutable Strings calls;
  std::string answer;
  bool fail = false;
};

class JavaCommandTest : public ::testing::Test {
 protected:
  JavaCommandTest() : outFiles_(platform::MapEnvironment{}) {
    // Pins the operating system, so the executable is "java" whatever the host is; tests of other
    // systems overwrite it.
    props_.set("os.name", "Linux");
    fs::create_directories(dir_.path() / "jdk" / "bin");
    resolver_.answer = (dir_.path() / "jdk").string();
  }
  LauncherContext config() const { return LauncherContext{dir_.path(), outFiles_, env_}; }
  void write(const std::string& name, const std::string& text) {
    test_support::writeFile(dir_.path() / name, text);
  }
  fs::path cacheFile(const std::string& name) const {
    return dir_.path() / "out" / "kelv-launcher" / name;
  }
  std::optional<std::string> home() {
    LauncherContext c = config();
    return javaHome(JavaLaunchContext{c, props_, resolver_}, OutFolderMode::REGULAR);
  }
  std::string exe() {
    LauncherContext c = config();
    return javaExe(JavaLaunchContext{c, props_, resolver_}, OutFolderMode::REGULAR);
  }
  // When the caller passes no list, the arguments set aside go to a local one and are dropped. A
  // test that cares about credentials has to pass its own list, since they are absent from the
  // returned command.
  Strings command(const Strings& classPath, Strings* secrets = nullptr) {
    LauncherContext c = config();
    Strings ignored;
    return kelvLaunchJvmCommand(JavaLaunchContext{c, props_, resolver_}, OutFolderMode::REGULAR,
                                classPath, secrets ? *secrets : ignored);
  }

  test_support::ScopedTempDir dir_;
  platform::MapEnvironment env_;
  platform::SystemProperties props_;
  RecordingResolver resolver_;
  const constants::OutFiles::OutFiles1 outFiles_;
};

TEST_F(JavaCommandTest, JavaHomeIsLookedUpOnceAndCachedUnderItsKey) {
  // The expected keys below spell out this default, so a changed default stops the test here and
  // not in a less obvious comparison.
  ASSERT_EQ(client::BuildInfo::defaultJvmId(), "zulu:21");
  struct Case {
    std::string version;  // ".kelv-jvm-version", empty for none
    std::string index;    // ".kelv-jvm-index-version", empty for none
    std::string key;
  };
  // The key is the id, with ":" and the index version added when there is one. An index file
  // without a version file is joined to the default id: "0.0.5" gives "zulu:21:0.0.5".
  const Case cases[] = {
      {"", "", "zulu:21"},
      {"temurin:17", "0.0.4", "temurin:17:0.0.4"},
      {"temurin:17", "", "temurin:17"},
      {"", "0.0.5", "zulu:21:0.0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Both files go first, or a case with an empty field would pick up the previous case's file.
    fs::remove(dir_.path() / ".kelv-jvm-version");
    fs::remove(dir_.path() / ".kelv-jvm-index-version");
    if (!c.version.empty()) write(".kelv-jvm-version", c.version + "\n");
    if (!c.index.empty()) write(".kelv-jvm-index-version", c.index + "\n");
    resolver_.calls.clear();
    // The cache file of the previous case is still there and its home still exists. Only its key
    // differs, such as "temurin:17:0.0.4" against "temurin:17", so this first call must miss and
    // overwrite it.
    EXPECT_EQ(home(), resolver_.answer);
    EXPECT_EQ(home(), resolver_.answer);  // the second answer comes from the cache
    EXPECT_EQ(resolver_.calls, Strings{c.key});
    // The entry is two quoted lines, the key and then the home, with no newline at the end.
    EXPECT_EQ(
        test_support::readFile(cacheFile("java-home")),
        Escaping::literalize(c.key, true) + "\n" + Escaping::literalize(resolver_.answer, true));
  }
}

TEST_F(JavaCommandTest, DeletedHomeIsLookedUpAgainAndRelativeHomesAreMadeAbsolute) {
  resolver_.answer = "jdk";  // relative to the working folder
  EXPECT_EQ(home(), (dir_.path() / "jdk").string());
  // The key in the cache still matches, but the home it names is gone, so the entry must not be
  // used.
  fs::remove_all(dir_.path() / "jdk");
  fs::create_directories(dir_.path() / "jdk2");
  resolver_.answer = (dir_.path() / "jdk2").string();
  EXPECT_EQ(home(), resolver_.answer);
  EXPECT_EQ(resolver_.calls, (Strings{"zulu:21", "zulu:21"}));
}

TEST_F(JavaCommandTest, ARelativeHomeGivesAnAbsoluteExecutableWithoutDotFolders) {
  // The launcher's own working folder is ".".
  const fs::path workDir = dir_.path() / ".";
  const std::string java = (dir_.path() / "jdk" / "bin" / "java").string();
  struct Case {
    const char* name;
    std::string answer;  // the resolver's home
    std::string home;    // javaHome
  };
  const Case cases[] = {
      {"relative", "jdk", (dir_.path() / "jdk").string()},
      {"dot relative", "./jdk", (dir_.path() / "jdk").string()},
      {"absolute with a dot folder", (dir_.path() / "." / "jdk").string(),
       (dir_.path() / "jdk").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the first case's entry would answer for the later ones, as the key is the same
    // throughout.
    fs::remove_all(dir_.path() / "out");
    resolver_.answer = c.answer;
    LauncherContext ctx{workDir, outFiles_, env_};
    const JavaLaunchContext java_ctx{ctx, props_, resolver_};
    EXPECT_EQ(javaHome(java_ctx, OutFolderMode::REGULAR), c.home);
    EXPECT_EQ(javaExe(java_ctx, OutFolderMode::REGULAR), java);
  }
  // A relative home found in the cache, or in "JAVA_HOME" for the system runtime.
  fs::remove_all(dir_.path() / "out");
  // Appending an empty name leaves a trailing separator, so parent_path() gives the
  // "kelv-launcher" folder itself.
  fs::create_directories(cacheFile("").parent_path());
  // The key must be the default id for the entry to be accepted; its home ends in "/./", which the
  // executable's path must not show.
  test_support::writeFile(cacheFile("java-home"),
                          "\"zulu:21\"\n\"" + (dir_.path() / "jdk").string() + "/./\"");
  LauncherContext ctx{workDir, outFiles_, env_};
  EXPECT_EQ(javaExe(JavaLaunchContext{ctx, props_, resolver_}, OutFolderMode::REGULAR), java);
}

TEST_F(JavaCommandTest, LookupErrorsReachTheCallerAndNothingIsCached) {
  resolver_.answer.clear();
  resolver_.fail = true;
  EXPECT_THROW(home(), std::runtime_error);
  EXPECT_FALSE(fs::exists(cacheFile("java-home")));
}

TEST_F(JavaCommandTest, SystemRuntimeFallsBackToTheJavaHomeSettings) {
  write(".kelv-jvm-version", "system\n");
  resolver_.answer = "";
  // An empty home is not a usable cache entry, so every call asks again.
  struct Case {
    std::optional<std::string> property;
    std::optional<std::string> variable;
    std::optional<std::string> expected;
  };
  // The property wins over the variable, an empty property counts as unset, and with neither there
  // is no home at all. The folders need not exist.
  const Case cases[] = {
      {"/prop/jdk", "/env/jdk", "/prop/jdk"},
      {"", "/env/jdk", "/env/jdk"},
      {std::nullopt, "/env/jdk", "/env/jdk"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or("none"));
    props_.remove("java.home");
    env_.remove("JAVA_HOME");
    if (c.property) props_.set("java.home", *c.property);
    if (c.variable) env_.set("JAVA_HOME", *c.variable);
    EXPECT_EQ(home(), c.expected);
  }
}

// A home given as it is (the system runtime's "java.home") loses its empty and "." elements
// in the executable's path, and keeps everything else as written.
TEST_F(JavaCommandTest, TheExecutableOfAnAbsoluteHomeWithoutEmptyOrDotElements) {
  write(".kelv-jvm-version", "system\n");
  resolver_.answer = "";
  struct Case {
    std::string home;
    std::string exe;
  };
  // A ".." stays because dropping it with the element before it could name another folder when
  // that element is a link. Names such as "..x" and "x." merely contain dots and are ordinary
  // elements.
  const Case cases[] = {
      {"/opt/jdk", "/opt/jdk/bin/java"},
      {"/opt//jdk/", "/opt/jdk/bin/java"},
      {"/opt/./jdk/.", "/opt/jdk/bin/java"},
      {"//opt/jdk", "/opt/jdk/bin/java"},
      {"/", "/bin/java"},
      {"/opt/../jdk", "/opt/../jdk/bin/java"},
      {"/opt/.jdk/..x/x.", "/opt/.jdk/..x/x./bin/java"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    props_.set("java.home", c.home);
    EXPECT_EQ(exe(), c.exe);
  }
}

TEST_F(JavaCommandTest, ExecutableOfTheJavaHome) {
  EXPECT_EQ(exe(), (dir_.path() / "jdk" / "bin" / "java").string());
  props_.set("os.name", "Windows 11");
  EXPECT_TRUE(isWin(props_));
  // The home was cached by the call above under Linux. The file name is added afterwards from the
  // current "os.name", so one entry serves both.
  EXPECT_EQ(exe(), (dir_.path() / "jdk" / "bin" / "java.exe").string());
  // The match is case-sensitive: "windows" does not count, nor does an empty name.
  for (const char* name : {"Linux", "windows", "Mac OS X", ""}) {
    SCOPED_TRACE(name);
    props_.set("os.name", name);
    EXPECT_FALSE(isWin(props_));
  }
  props_.remove("os.name");
  EXPECT_FALSE(isWin(props_));
}

TEST_F(JavaCommandTest, CommandLineUpToTheClassPath) {
  const std::string java = (dir_.path() / "jdk" / "bin" / "java").string();
  EXPECT_EQ(command({"/a.jar", "/b.jar"}),
            (Strings{java, "-Dfile.encoding=UTF-8", "-cp", "/a.jar:/b.jar"}));
  // An empty class path still yields its own empty argument, so "-cp" cannot swallow whatever
  // follows it.
  EXPECT_EQ(command({}), (Strings{java, "-Dfile.encoding=UTF-8", "-cp", ""}));

  // Properties whose names start with "KELV_" in capitals are passed on, sorted by name: KELV_BAR
  // comes first though it was set second. "a b" stays one argument without quotes.
  props_.set("KELV_FOO", "1");
  props_.set("KELV_BAR", "a b");
  props_.set("other", "2");
  props_.set("kelv_foo", "3");
  // A variable that is set but empty still produces the option, with an empty value.
  env_.set("KELV_SERVER_TIMEOUT_MILLIS", "");
  // Each line of the options file becomes one argument with its blanks kept, and the final newline
  // adds no empty argument.
  write(".kelv-jvm-opts", "-Xmx1g\n  -Xss4m  \n");
  EXPECT_EQ(command({"/a.jar"}), (Strings{java, "-DKELV_BAR=a b", "-DKELV_FOO=1",
                                          "-Dkelv.server_timeout=", "-Dfile.encoding=UTF-8",
                                          "-Xmx1g", "  -Xss4m  ", "-cp", "/a.jar"}));
  env_.set("KELV_SERVER_TIMEOUT_MILLIS", "not a number");
  // Index 3 follows the executable and the two KELV_ properties. The value is passed on as text,
  // without being parsed as a number.
  EXPECT_EQ(command({"/a.jar"})[3], "-Dkelv.server_timeout=not a number");
}

TEST_F(JavaCommandTest, ProxyCredentialsAreSetAsideForAnArgumentFile) {
  const std::string java = (dir_.path() / "jdk" / "bin" / "java").string();
  // User and password are set aside while the host stays on the command line, which other
  // processes may be able to read. "http.proxyPassword" lacks the KELV_ prefix and appears in
  // neither list.
  props_.set("KELV_HTTP_proxyPassword", "s3cret");
  props_.set("KELV_proxyUser", "me");
  props_.set("KELV_proxyHost", "proxy");
  props_.set("http.proxyPassword", "not a launcher property");
  Strings secrets;
  EXPECT_EQ(command({"/a.jar"}, &secrets),
            (Strings{java, "-DKELV_proxyHost=proxy", "-Dfile.encoding=UTF-8", "-cp", "/a.jar"}));
  EXPECT_EQ(secrets, (Strings{"-DKELV_HTTP_proxyPassword=s3cret", "-DKELV_proxyUser=me"}));
}

TEST(JavaCommand, OwnExecutablePath) {
  const std::string path = getExecutablePath();
  EXPECT_TRUE(fs::path(path).is_absolute());
  // Compares the files and not the spelling of their paths; "/proc/self/exe" exists on Linux.
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace kelv::launcher::KelvProcessLauncher
