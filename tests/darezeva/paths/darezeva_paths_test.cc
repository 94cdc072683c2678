/*
 * Checks where the cache root, the configuration directories and the configuration database end up
 * on each operating system. A Machine plays the computer: it hands out a PathsHost whose callbacks
 * read the Machine's fields when they are called, and a DarezevaPaths built from that host is then
 * queried. Tests can therefore change a variable after construction and see which answers are kept
 * from the first call and which are computed again. Because the callbacks point back at the
 * Machine, it has to outlive the DarezevaPaths. The last test covers the text-only path rules of
 * OsPaths, which need no host.
 */
#include "darezeva/paths/darezeva_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/paths/os_paths.h"
#include "darezeva/paths/util.h"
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
using shaded::dirs::DirsHost;
using shaded::dirs::OperatingSystem;
using shaded::dirs::jni::WindowsLookup;
using Answers = std::vector<std::optional<std::string>>;

// Answers are matched by position, whatever ids were asked for: roaming folder first, local folder
// second. With {"R", "L"} the config directory lies under R and the cache under L.
class FixedFolders final : public shaded::dirs::impl::Windows {
 public:
  explicit FixedFolders(Answers answers) : answers_(std::move(answers)) {}
  Answers winDirs(const std::vector<std::string>&) override { return answers_; }

 private:
  Answers answers_;
};

// A machine for the locations: its operating system, home, environment, properties and
// working folder; folders it would create are recorded, not made.
class Machine {
 public:
  Machine(std::string os, std::string home, std::string workingDir)
      : os_(std::move(os)), home_(std::move(home)), workingDir_(std::move(workingDir)) {}

  // The callbacks capture this Machine, and env and props are passed on by address. The Machine
  // must therefore stay where it is and outlive whatever is built from the host; tests declare it
  // first so that it is destroyed last.
  PathsHost host() {
    PathsHost h;
    // A new DirsHost is made for each call, but it points at the live env, so a variable set later
    // is seen by the next computation.
    h.dirs = [this] { return DirsHost{OperatingSystem(os_), home_, &env}; };
    h.props = &props;
    h.workingDir = [this] { return workingDir_; };
    h.useJni = [this] {
      ++jniDecisions;
      return useJni;
    };
    h.powerShell = [this] {
      ++powerShellLookups;
      // R and L have no drive, so a step that makes paths absolute puts the working folder in
      // front of them: C:\w and R\Darezeva\config give C:\w\R\Darezeva\config.
      return std::make_unique<FixedFolders>(Answers{"R", "L"});
    };
    h.nativeBridge = [this] {
      ++nativeLookups;
      // Different answers from the PowerShell lookup, so a result alone shows which of the two was
      // used.
      return std::make_unique<FixedFolders>(Answers{"RN", "LN"});
    };
    h.createDirectories = [this](const std::string& folder) {
      if (createForReal) {
        fs::create_directories(folder);
      }
      // Recorded after the real creation, so a folder whose creation throws does not appear in the
      // list.
      created.push_back(folder);
    };
    return h;
  }

  platform::MapEnvironment env;
  platform::SystemProperties props;
  bool useJni = false;
  bool createForReal = false;
  int jniDecisions = 0;
  int powerShellLookups = 0;
  int nativeLookups = 0;
  std::vector<std::string> created;

 private:
  std::string os_;
  std::string home_;
  std::string workingDir_;
};

TEST(ResolverLocations, DefaultsPerFamily) {
  struct Case {
    std::string os;
    std::string home;
    std::string cacheV1;
    std::vector<std::string> configDirs;
    std::string configDb;
  };
  // Each row shows how the name is spelled per family: lower case on Linux, unchanged on macOS and
  // Windows. macOS yields two configuration directories, Application Support before Preferences.
  // On Windows the database sits under the local folder, not the roaming one, and the slash in
  // secrets/config.json becomes a backslash.
  const std::vector<Case> cases = {
      {"Linux",
       "/home/u",
       "/home/u/.cache/darezeva/v1",
       {"/home/u/.config/darezeva"},
       "/home/u/.local/share/scalacli/secrets/config.json"},
      {"Mac OS X",
       "/Users/u",
       "/Users/u/Library/Caches/Darezeva/v1",
       {"/Users/u/Library/Application Support/Darezeva", "/Users/u/Library/Preferences/Darezeva"},
       "/Users/u/Library/Application Support/ScalaCli/secrets/config.json"},
      {"Windows 11",
       "C:\\Users\\u",
       "C:\\L\\Darezeva\\cache\\v1",
       {"C:\\R\\Darezeva\\config"},
       "C:\\L\\ScalaCli\\data\\secrets\\config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os);
    Machine m(c.os, c.home, c.os.starts_with("Windows") ? "C:\\work" : "/work");
    PathsHost host = m.host();
    if (c.os.starts_with("Windows")) {
      // Absolute folders replace the default R and L, so the expected paths do not depend on the
      // working folder. This has to happen before the host is moved into DarezevaPaths.
      host.powerShell = [] { return std::make_unique<FixedFolders>(Answers{"C:\\R", "C:\\L"}); };
    }
    const DarezevaPaths paths(std::move(host));
    EXPECT_EQ(paths.computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1"), c.cacheV1);
    // Each row has its own Machine, so the list holds just the one folder that resolving this
    // cache root asked for.
    EXPECT_EQ(m.created, std::vector<std::string>{c.cacheV1});
    EXPECT_EQ(paths.configDirectoriesPaths(std::nullopt, std::nullopt), c.configDirs);
    EXPECT_EQ(paths.scalaConfigFile(), c.configDb);
  }
}

TEST(ResolverLocations, XdgVariablesMoveTheLinuxDefaults) {
  Machine m("Linux", "/home/u", "/work");
  m.env.set("XDG_CACHE_HOME", "/x/cache/");
  // A relative value is accepted and then anchored at the working folder: conf becomes
  // conf/darezeva and finally /work/conf/darezeva. The empty XDG_DATA_HOME below counts as unset,
  // so the database keeps its place under the home folder.
  m.env.set("XDG_CONFIG_HOME", "conf");
  m.env.set("XDG_DATA_HOME", "");
  const DarezevaPaths paths(m.host());
  EXPECT_EQ(paths.computeCacheDirectoryFrom(std::nullopt, std::nullopt, "arc"),
            "/x/cache/darezeva/arc");
  EXPECT_EQ(paths.computeConfigDirectories(), std::vector<std::string>{"/work/conf/darezeva"});
  EXPECT_EQ(paths.scalaConfigFile(), "/home/u/.local/share/scalacli/secrets/config.json");
}

TEST(ResolverLocations, CacheRootOverrides) {
  Machine m("Linux", "/home/u", "/work");
  const DarezevaPaths paths(m.host());
  struct Case {
    std::optional<std::string> env, prop;
    std::string expected;
  };
  // The environment value wins over the property. An override is returned exactly as written,
  // neither made absolute nor normalised nor extended by the version: "../p/./q" comes back
  // unchanged.
  const std::vector<Case> cases = {
      {"rel/cache", "/p", "rel/cache"},
      {{}, "../p/./q", "../p/./q"},
      // An empty value counts as unset, never as the working folder.
      {"", "/p", "/p"},
      {"", "", "/home/u/.cache/darezeva/v1"},
      {{}, "", "/home/u/.cache/darezeva/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("-") + " " + c.prop.value_or("-"));
    EXPECT_EQ(paths.computeCacheDirectoryFrom(c.env, c.prop, "v1"), c.expected);
  }
  // Only the two rows that fall back to the default ask for a folder to be created. Overridden
  // roots leave no entry, so creating those is up to the caller.
  EXPECT_EQ(m.created,
            (std::vector<std::string>{"/home/u/.cache/darezeva/v1", "/home/u/.cache/darezeva/v1"}));
}

TEST(ResolverLocations, TheLinuxCacheRootIsCreatedOnDisk) {
  test_support::ScopedTempDir home;
  Machine m("Linux", home.path().string(), "/");
  m.createForReal = true;
  const DarezevaPaths paths(m.host());
  const std::string root = paths.computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1");
  EXPECT_EQ(root, (home.path() / ".cache" / "darezeva" / "v1").string());
  EXPECT_TRUE(fs::is_directory(root));
  // Asking again while the folder already exists must succeed and give the same root.
  EXPECT_EQ(paths.computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1"), root);
}

TEST(ResolverLocations, ACacheRootThatCannotBeCreatedFails) {
  test_support::ScopedTempDir home;
  // A regular file occupies the place of the .cache folder, so nothing can be created below it.
  test_support::writeFile(home.path() / ".cache", "a file");
  Machine m("Linux", home.path().string(), "/");
  PathsHost host = m.host();
  // The production helper takes the place of the recording callback, because the error type
  // expected below is the one it raises.
  host.createDirectories = [](const std::string& folder) { Util::createDirectories(folder); };
  const DarezevaPaths paths(std::move(host));
  EXPECT_THROW((void)paths.computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1"),
               platform::IoError);
}

TEST(ResolverLocations, ConfigDirectoryOverrides) {
  Machine m("Mac OS X", "/Users/u", "/work/dir");
  const DarezevaPaths paths(m.host());
  struct Case {
    std::optional<std::string> env, prop;
    std::vector<std::string> expected;
  };
  // Unlike a cache root, a configuration override is made absolute and normalised. For
  // "a/../b/./c/" the working folder goes in front, a/.. cancels out, the dot and the last slash
  // are dropped, and /work/dir/b/c remains. An override replaces both macOS defaults with a single
  // directory.
  const std::vector<Case> cases = {
      {"a/b", {}, {"/work/dir/a/b"}},
      {"a/../b/./c/", "/ignored", {"/work/dir/b/c"}},
      {{}, "/etc/darezeva", {"/etc/darezeva"}},
      {"", "/etc/darezeva", {"/etc/darezeva"}},
      {"",
       {},
       {"/Users/u/Library/Application Support/Darezeva", "/Users/u/Library/Preferences/Darezeva"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("-") + " " + c.prop.value_or("-"));
    EXPECT_EQ(paths.configDirectoriesPaths(c.env, c.prop), c.expected);
    const std::vector<fs::path> folders = paths.configDirectories(c.env, c.prop);
    // Relies on the implicit conversion from fs::path to its native string type, so it compiles
    // where that type is std::string.
    EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.end()), c.expected);
  }
  m.env.set("DAREZEVA_CONFIG_DIR", "from-env");
  m.props.set("darezeva.config-dir", "/from-prop");
  // With both sources set, the environment variable wins over the property.
  EXPECT_EQ(paths.computeConfigDirectories(), std::vector<std::string>{"/work/dir/from-env"});
}

TEST(ResolverLocations, TheDefaultConfigDirectoriesAreKept) {
  Machine m("Linux", "/home/u", "/work");
  m.env.set("DAREZEVA_CONFIG_DIR", "first");
  const DarezevaPaths paths(m.host());
  EXPECT_EQ(paths.configDirectoriesPaths(), std::vector<std::string>{"/work/first"});
  m.env.set("DAREZEVA_CONFIG_DIR", "second");
  // The first call without arguments fixes the list for the life of the object, so the changed
  // variable has no effect. The call with two absent overrides below falls back to that same kept
  // list, while computeConfigDirectories reads the environment afresh.
  EXPECT_EQ(paths.configDirectoriesPaths(), std::vector<std::string>{"/work/first"});
  EXPECT_EQ(paths.configDirectoriesPaths(std::nullopt, std::nullopt),
            std::vector<std::string>{"/work/first"});
  EXPECT_EQ(paths.computeConfigDirectories(), std::vector<std::string>{"/work/second"});
}

TEST(ResolverLocations, ConcurrentFirstUsersShareOneComputation) {
  Machine m("Windows 10", "C:\\Users\\u", "C:\\w");
  const DarezevaPaths paths(m.host());
  std::vector<std::vector<std::string>> seen(8);
  // The vector is sized beforehand and each thread writes only its own element, so the results
  // need no lock.
  test_support::runConcurrently(8, [&](int i) { seen[i] = paths.configDirectoriesPaths(); });
  for (const auto& s : seen) EXPECT_EQ(s, std::vector<std::string>{"C:\\w\\R\\Darezeva\\config"});
  // The counter is a plain int, which is enough only as long as one thread runs the lookup and the
  // others wait for its result.
  EXPECT_EQ(m.powerShellLookups, 1);
}

TEST(ResolverLocations, ConfigurationDatabasePath) {
  Machine m("Linux", "/home/u", "/work");
  const DarezevaPaths paths(m.host());
  // The first argument wins when it is not empty, and the chosen value stays as written, even when
  // relative.
  EXPECT_EQ(paths.scalaConfigFile("rel/db.json", "/p.json"), "rel/db.json");
  EXPECT_EQ(paths.scalaConfigFile("", "/p.json"), "/p.json");
  EXPECT_EQ(paths.scalaConfigFile("", ""), "/home/u/.local/share/scalacli/secrets/config.json");
  m.env.set("SCALA_CLI_CONFIG", "/first.json");
  // The calls with arguments above, including the one that ended at the default, have not filled
  // the kept value. This first call without arguments does, so the later change to /second.json
  // goes unnoticed.
  EXPECT_EQ(paths.scalaConfigFile(), "/first.json");
  m.env.set("SCALA_CLI_CONFIG", "/second.json");
  EXPECT_EQ(paths.scalaConfigFile(), "/first.json");
}

TEST(ResolverLocations, AFailedWindowsLookupKeepsNothing) {
  Machine m("Windows 10", "C:\\Users\\u", "C:\\w");
  PathsHost host = m.host();
  // Shared ownership lets every copy of the callback count on the same number, since std::function
  // may copy its target.
  auto attempts = std::make_shared<int>(0);
  host.powerShell = [attempts]() -> std::unique_ptr<shaded::dirs::impl::Windows> {
    if ((*attempts)++ == 0)
      return std::make_unique<FixedFolders>(Answers{std::nullopt, std::nullopt});
    return std::make_unique<FixedFolders>(Answers{"C:\\R", "C:\\L"});
  };
  const DarezevaPaths paths(std::move(host));
  // The first lookup answers neither folder, which raises an error. Nothing may be stored for it,
  // so the next call runs the lookup again and succeeds with the second set of answers.
  EXPECT_THROW((void)paths.darezevaDirectories(), std::runtime_error);
  EXPECT_EQ(paths.darezevaDirectories().configDir(), "C:\\R\\Darezeva\\config");
}

TEST(ResolverLocations, KnownFolderLookupChoice) {
  struct Case {
    bool disableFfm, useJni;
    std::optional<std::string> javaVersion;
    WindowsLookup expected;
  };
  // useJni counts only when FFM is disabled or the Java version is too old for it. So useJni with
  // 23.0.1 gives the native bridge if FFM is disabled but PowerShell if it is not, while with 17
  // it gives the native bridge either way.
  const std::vector<Case> cases = {
      {true, true, "23.0.1", WindowsLookup::kNativeBridge},
      {true, false, "17", WindowsLookup::kPowerShell},
      {false, true, "23.0.1", WindowsLookup::kPowerShell},
      {false, true, "17", WindowsLookup::kNativeBridge},
      {false, false, "17", WindowsLookup::kPowerShell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disableFfm) + std::to_string(c.useJni) + *c.javaVersion);
    EXPECT_EQ(DarezevaPaths::chooseWindowsLookup(
                  {.disableFfm = c.disableFfm, .useJni = c.useJni, .javaVersion = c.javaVersion}),
              c.expected);
  }

  Machine m("Windows 10", "C:\\Users\\u", "C:\\w");
  m.useJni = true;
  // The property is read without regard to case. If "TRUE" were not recognised, Java 23.0.1 would
  // lead to the PowerShell lookup and the counts below would be swapped.
  m.props.set("darezeva.windows.disable-ffm", "TRUE");
  m.props.set("java.version", "23.0.1");
  const DarezevaPaths paths(m.host());
  EXPECT_EQ(paths.directoriesInstance("Darezeva").cacheDir(), "LN\\Darezeva\\cache");
  EXPECT_EQ(m.nativeLookups, 1);
  EXPECT_EQ(m.powerShellLookups, 0);

  // The decision is taken on every system, where it is false on Linux without a probe.
  Machine linux("Linux", "/h", "/w");
  const DarezevaPaths linuxPaths(linux.host());
  (void)linuxPaths.directoriesInstance("Darezeva");
  EXPECT_EQ(linux.jniDecisions, 1);
  EXPECT_EQ(linux.powerShellLookups + linux.nativeLookups, 0);
}

TEST(OsPaths, JoinAndNormalise) {
  using shaded::dirs::Family;
  // join adds a separator only if the base does not already end in one, and on Windows it also
  // turns the slashes of the appended part into backslashes.
  EXPECT_EQ(OsPaths::join(Family::kLinux, "/a/b", "secrets/config.json"),
            "/a/b/secrets/config.json");
  EXPECT_EQ(OsPaths::join(Family::kLinux, "/a/", "v1"), "/a/v1");
  EXPECT_EQ(OsPaths::join(Family::kWindows, "C:\\a", "secrets/config.json"),
            "C:\\a\\secrets\\config.json");
  // The relative path is first put behind the base, giving /w/x/../y/./z/, and then reduced to
  // /w/y/z.
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kLinux, "x/../y/./z/", "/w"), "/w/y/z");
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kLinux, "/", "/w"), "/");
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kMacOs, "/a//b", "/w"), "/a/b");
  // A path with a drive ignores the base. Both kinds of slash separate parts, and the result uses
  // backslashes only.
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kWindows, "C:/a\\..\\b\\.\\c\\", "D:\\w"), "C:\\b\\c");
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kWindows, "rel\\x", "D:\\w"), "D:\\w\\rel\\x");
  // Server and share together form the root, so the two dots remove only the folder a.
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kWindows, "\\\\srv\\share\\a\\..\\b", "D:\\w"),
            "\\\\srv\\share\\b");
  // Two dots at the root are dropped, so a path cannot climb above its drive, and the root keeps
  // its backslash.
  EXPECT_EQ(OsPaths::absoluteNormal(Family::kWindows, "C:\\..\\..", "D:\\w"), "C:\\");
}

}  // namespace
}  // namespace darezeva::paths
