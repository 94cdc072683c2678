/*
 * Checks how a project name and a description of the machine become the cache, config, data and
 * runtime directories. ProjectDirectories::from picks a rule by operating system family: XDG
 * variables for Linux and other Unix systems, Library folders for macOS, and known folders for
 * Windows. The Windows lookup comes in as a factory, so tests can feed fixed answers, record the
 * request or fail if it is used where it should not be. Tests of the text helpers come first,
 * because the directory rules build on the same trimming and joining.
 */
#include "darezeva/paths/shaded/dirs/project_directories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "darezeva/paths/shaded/dirs/impl/linux.h"
#include "darezeva/paths/shaded/dirs/impl/mac_os.h"
#include "darezeva/paths/shaded/dirs/impl/util.h"
#include "platform/environment.h"
#include "tests/support/expect_error.h"

namespace darezeva::paths::shaded::dirs {
namespace {

using Answers = std::vector<std::optional<std::string>>;

// A known-folder lookup with fixed answers that records what it was asked.
class FixedFolders final : public impl::Windows {
 public:
  // The asked list is borrowed and may be null, in which case nothing is recorded. When given, it
  // must outlive both this object and the factory that made it.
  FixedFolders(Answers answers, std::vector<std::vector<std::string>>* asked)
      : answers_(std::move(answers)), asked_(asked) {}
  Answers winDirs(const std::vector<std::string>& guids) override {
    if (asked_ != nullptr) asked_->push_back(guids);
    return answers_;
  }

 private:
  Answers answers_;
  std::vector<std::vector<std::string>>* asked_;
};

impl::WindowsFactory fixed(Answers answers,
                           std::vector<std::vector<std::string>>* asked = nullptr) {
  // The answers are captured by value and copied for every object, so the factory can be called
  // repeatedly and outlive its arguments.
  return [answers, asked] { return std::make_unique<FixedFolders>(answers, asked); };
}

impl::WindowsFactory neverCalled() {
  return []() -> std::unique_ptr<impl::Windows> {
    // ADD_FAILURE marks the test as failed but carries on, which is needed here because
    // GoogleTest's fatal checks can only be used in functions returning void.
    ADD_FAILURE() << "the Windows lookup was used";
    return nullptr;
  };
}

DirsHost host(std::string os, std::string home, const platform::Environment& env) {
  // Only the address of env is stored, so the environment must live at least as long as the
  // DirsHost.
  return DirsHost{OperatingSystem(std::move(os)), std::move(home), &env};
}

TEST(OperatingSystemFamily, TestsRunInTableOrder) {
  struct Case {
    std::string name;
    std::optional<Family> family;
  };
  // The tests run in a fixed order and the first match wins: "Linux on Windows" contains both
  // names and counts as Linux. OS/400 is recognised with and without its slash. An unknown or
  // empty name has no family.
  const std::vector<Case> cases = {
      {"Linux", Family::kLinux}, {"Mac OS X", Family::kMacOs}, {"Windows 11", Family::kWindows},
      {"FreeBSD", Family::kBsd}, {"SunOS", Family::kSolaris},  {"OS/400", Family::kIbmi},
      {"os400", Family::kIbmi},  {"AIX", Family::kAix},        {"Linux on Windows", Family::kLinux},
      {"Plan 9", std::nullopt},  {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OperatingSystem os(c.name);
    EXPECT_EQ(os.familyOpt(), c.family);
    if (!c.family) {
      // familyOpt reports an unknown system as an empty value, whereas family raises. For the
      // empty name the message simply ends after "on ".
      EXPECT_THROW_MESSAGE((void)os.family(), UnsupportedOperatingSystemException,
                           "directories are not supported on " + c.name);
    }
  }
  // The enumerators carry character codes as their values, so renumbering them would break this
  // conversion.
  EXPECT_EQ(static_cast<char>(Family::kLinux), 'l');
  EXPECT_EQ(static_cast<char>(Family::kIbmi), 'i');
}

TEST(DirectoryText, TrimLowercaseReplaceWhitespace) {
  using impl::Util;
  // Outer blanks are removed first, then each run of blanks becomes a single separator, so two
  // spaces between words still give one dash.
  EXPECT_EQ(Util::trimLowercaseReplaceWhitespace("  My  Cool App ", "-", false), "My-Cool-App");
  EXPECT_EQ(Util::trimLowercaseReplaceWhitespace("  My  Cool App ", "", true), "mycoolapp");
  // Only the space character is replaced; a tab inside the text stays.
  EXPECT_EQ(Util::trimLowercaseReplaceWhitespace("a\tB", "-", true), "a\tb");
  EXPECT_EQ(Util::trimLowercaseReplaceWhitespace("   ", "-", false), "");
  // Lower-casing works on whole code points, not bytes: an accented capital and a letter beyond
  // the 16-bit range both change.
  EXPECT_EQ(Util::trimLowercaseReplaceWhitespace("\u00c9T\u00c9 \U00010400", "_", true),
            "\u00e9t\u00e9_\U00010428");
}

TEST(DirectoryText, SingleSlashJoinAndFallback) {
  using impl::Linux;
  // Whether neither, one or both sides bring a slash, the result has exactly one at the joint.
  EXPECT_EQ(Linux::ensureSingleSlash("/x/", "/y"), "/x/y");
  EXPECT_EQ(Linux::ensureSingleSlash("/x", "y"), "/x/y");
  EXPECT_EQ(Linux::ensureSingleSlash("/x/", "y"), "/x/y");
  EXPECT_EQ(Linux::ensureSingleSlash("/x", "/y"), "/x/y");
  // Two empty parts still get the separator, so the result is the root and not an empty text.
  EXPECT_EQ(Linux::ensureSingleSlash("", ""), "/");
  using impl::Util;
  // The last two arguments form the fallback and are joined when the value is absent or empty.
  // Otherwise the value is joined with the second argument, and a relative value stays relative.
  EXPECT_EQ(Util::defaultIfNullOrEmptyExtended(std::nullopt, "v", "/fb/", "f"), "/fb/f");
  EXPECT_EQ(Util::defaultIfNullOrEmptyExtended("", "v", "/fb", "f"), "/fb/f");
  EXPECT_EQ(Util::defaultIfNullOrEmptyExtended("rel", "v", "/fb", "f"), "rel/v");
}

TEST(DirectoryText, ApplicationPaths) {
  // macOS replaces blanks with dashes and joins the parts that are present with dots. Windows
  // keeps blanks as they are, joins with a backslash and leaves out the first part, so org, Quen
  // and App give Quen\App.
  EXPECT_EQ(impl::MacOs::applicationPath("", "", " Big  App "), "Big-App");
  EXPECT_EQ(impl::Windows::applicationPath("", "", " Big  App "), " Big  App ");
  EXPECT_EQ(impl::MacOs::applicationPath("org", "Quen Fol", "App"), "org.Quen-Fol.App");
  EXPECT_EQ(impl::Windows::applicationPath("org", "Quen", "App"), "Quen\\App");
}

TEST(ProjectDirectories, XdgRule) {
  struct Case {
    std::string name;
    platform::MapEnvironment env;
    std::string cache, config, data;
    std::optional<std::string> runtime;
  };
  // The cache, config and data variables are joined with a single slash, so /x/ and /x both give
  // /x/darezeva. The runtime directory differs twice: it has no fallback under the home folder,
  // and its value is joined as it stands, so a trailing slash leads to a double one.
  const std::vector<Case> cases = {
      {"no variables",
       {},
       "/home/u/.cache/darezeva",
       "/home/u/.config/darezeva",
       "/home/u/.local/share/darezeva",
       {}},
      {"cache with slash",
       {{"XDG_CACHE_HOME", "/x/"}},
       "/x/darezeva",
       "/home/u/.config/darezeva",
       "/home/u/.local/share/darezeva",
       {}},
      {"cache without slash",
       {{"XDG_CACHE_HOME", "/x/cache"}},
       "/x/cache/darezeva",
       "/home/u/.config/darezeva",
       "/home/u/.local/share/darezeva",
       {}},
      {"cache with slash 2",
       {{"XDG_CACHE_HOME", "/x/cache/"}},
       "/x/cache/darezeva",
       "/home/u/.config/darezeva",
       "/home/u/.local/share/darezeva",
       {}},
      {"empty counts as unset",
       {{"XDG_CACHE_HOME", ""},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", ""},
        {"XDG_RUNTIME_DIR", ""}},
       "/home/u/.cache/darezeva",
       "/home/u/.config/darezeva",
       "/home/u/.local/share/darezeva",
       {}},
      {"all set",
       {{"XDG_CACHE_HOME", "/c"},
        {"XDG_CONFIG_HOME", "/k/"},
        {"XDG_DATA_HOME", "rel"},
        {"XDG_RUNTIME_DIR", "/run/user/1000/"}},
       "/c/darezeva",
       "/k/darezeva",
       "rel/darezeva",
       "/run/user/1000//darezeva"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectDirectories d = ProjectDirectories::from("", "", "Darezeva", neverCalled(),
                                                          host("Linux", "/home/u", c.env));
    EXPECT_EQ(d.projectPath(), "darezeva");
    EXPECT_EQ(d.cacheDir(), c.cache);
    EXPECT_EQ(d.configDir(), c.config);
    EXPECT_EQ(d.dataDir(), c.data);
    // This rule has no separate local data or preference folder, so they repeat the data and
    // config directories.
    EXPECT_EQ(d.dataLocalDir(), c.data);
    EXPECT_EQ(d.preferenceDir(), c.config);
    EXPECT_EQ(d.runtimeDir(), c.runtime);
  }
  const platform::MapEnvironment none;
  // These families follow the same rule as Linux; with no variables set, all of them end up under
  // the home folder.
  for (const std::string os : {"FreeBSD", "SunOS", "OS/400", "AIX"}) {
    SCOPED_TRACE(os);
    EXPECT_EQ(ProjectDirectories::from("", "", "ScalaCli", neverCalled(), host(os, "/h", none))
                  .dataLocalDir(),
              "/h/.local/share/scalacli");
  }
  // The XDG rule removes blanks entirely and lower-cases, so " Big  App " becomes bigapp here but
  // Big-App on macOS.
  EXPECT_EQ(ProjectDirectories::from("", "", " Big  App ", neverCalled(), host("Linux", "/h", none))
                .projectPath(),
            "bigapp");
}

TEST(ProjectDirectories, MacOsRule) {
  // The variable is set to show that macOS ignores it: the cache stays under Library/Caches.
  const platform::MapEnvironment env{{"XDG_CACHE_HOME", "/ignored"}};
  const ProjectDirectories d = ProjectDirectories::from("", "", "Darezeva", neverCalled(),
                                                        host("Mac OS X", "/Users/u", env));
  // The values follow the constructor's order: system name, project path, cache, config, data,
  // local data, preference, runtime. The three Application Support entries are equal, so mixing
  // those up would not be noticed here.
  EXPECT_EQ(d, ProjectDirectories("Mac OS X", "Darezeva", "/Users/u/Library/Caches/Darezeva",
                                  "/Users/u/Library/Application Support/Darezeva",
                                  "/Users/u/Library/Application Support/Darezeva",
                                  "/Users/u/Library/Application Support/Darezeva",
                                  "/Users/u/Library/Preferences/Darezeva", std::nullopt));
  EXPECT_EQ(
      ProjectDirectories::from("", "", " Big  App ", neverCalled(), host("Mac OS X", "/U", env))
          .projectPath(),
      "Big-App");
}

TEST(ProjectDirectories, WindowsRuleAsksBothFoldersInOneCall) {
  const platform::MapEnvironment env;
  std::vector<std::vector<std::string>> asked;
  const ProjectDirectories d = ProjectDirectories::from(
      "", "", "Darezeva",
      fixed({"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Local"}, &asked),
      host("Windows 11", "C:\\Users\\u", env));
  // Both folders are requested in a single call with the roaming id first. The answers are read in
  // the same order, so swapping the ids would exchange the roaming and local directories.
  EXPECT_EQ(asked,
            (std::vector<std::vector<std::string>>{
                {"3EB685DB-65F9-4CF6-A03A-E3EF65729F3D", "F1B32785-6FBA-4FCF-9D55-7B8E7F157091"}}));
  EXPECT_EQ(d.projectPath(), "Darezeva");
  EXPECT_EQ(d.cacheDir(), "C:\\Users\\u\\AppData\\Local\\Darezeva\\cache");
  // Config and data go to the roaming folder, cache and local data to the local one.
  EXPECT_EQ(d.configDir(), "C:\\Users\\u\\AppData\\Roaming\\Darezeva\\config");
  EXPECT_EQ(d.dataDir(), "C:\\Users\\u\\AppData\\Roaming\\Darezeva\\data");
  EXPECT_EQ(d.dataLocalDir(), "C:\\Users\\u\\AppData\\Local\\Darezeva\\data");
  EXPECT_EQ(d.preferenceDir(), d.configDir());
  EXPECT_EQ(d.runtimeDir(), std::nullopt);
  // The home folder is empty here because the Windows rule takes its paths from the lookup alone.
  // Blanks in the name survive into the path.
  EXPECT_EQ(
      ProjectDirectories::from("", "", " Big  App ", fixed({"R", "L"}), host("Windows 11", "", env))
          .cacheDir(),
      "L\\ Big  App \\cache");
}

TEST(ProjectDirectories, AWindowsFolderThatCannotBeAnsweredIsAnError) {
  const platform::MapEnvironment env;
  struct Case {
    Answers answers;
    std::string message;
  };
  // An empty answer, an absent one and a list that is too short are all treated as not found. The
  // roaming folder is checked first, so an empty list names that one, while {"R"} gets past it and
  // names the local folder.
  const std::vector<Case> cases = {
      {{"", "L"},
       "Cannot find the Windows known folder RoamingAppData "
       "(3EB685DB-65F9-4CF6-A03A-E3EF65729F3D)"},
      {{"R", ""},
       "Cannot find the Windows known folder LocalAppData (F1B32785-6FBA-4FCF-9D55-7B8E7F157091)"},
      {{"R", std::nullopt},
       "Cannot find the Windows known folder LocalAppData (F1B32785-6FBA-4FCF-9D55-7B8E7F157091)"},
      {{"R"},
       "Cannot find the Windows known folder LocalAppData (F1B32785-6FBA-4FCF-9D55-7B8E7F157091)"},
      {{},
       "Cannot find the Windows known folder RoamingAppData "
       "(3EB685DB-65F9-4CF6-A03A-E3EF65729F3D)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THROW_MESSAGE((void)ProjectDirectories::from("", "", "Darezeva", fixed(c.answers),
                                                        host("Windows 10", "", env)),
                         std::runtime_error, c.message);
  }
}

TEST(ProjectDirectories, RefusalsAndLookupErrors) {
  const platform::MapEnvironment env;
  // The first part alone is not enough: with "q" given but both other names empty, the call is
  // refused.
  EXPECT_THROW_MESSAGE(
      (void)ProjectDirectories::from("q", "", "", neverCalled(), host("Linux", "/h", env)),
      UnsupportedOperationException,
      "organization and application arguments cannot both be null/empty");
  EXPECT_THROW_MESSAGE(
      (void)ProjectDirectories::from("", "", "Darezeva", neverCalled(), host("Plan 9", "/h", env)),
      UnsupportedOperatingSystemException, "directories are not supported on Plan 9");
  // The return type must be written out, since a lambda that only throws would be deduced as
  // returning void and would not fit the factory type. The error has to reach the caller with its
  // own message, not as an unknown folder.
  const impl::WindowsFactory failing = []() -> std::unique_ptr<impl::Windows> {
    throw std::runtime_error("lookup failed");
  };
  EXPECT_THROW_MESSAGE(
      (void)ProjectDirectories::from("", "", "Darezeva", failing, host("Windows 10", "", env)),
      std::runtime_error, "lookup failed");
}

TEST(ProjectDirectories, PrintedFormEqualityAndHash) {
  const platform::MapEnvironment env{{"XDG_RUNTIME_DIR", "/run/u"}};
  const ProjectDirectories linux =
      ProjectDirectories::from("", "", "Darezeva", neverCalled(), host("Linux", "/home/u", env));
  // The text is compared whole, including the padding before the equals signs and the final line
  // break.
  EXPECT_EQ(linux.toString(),
            "ProjectDirectories (Linux):\n"
            "  projectPath   = 'darezeva'\n"
            "  cacheDir      = '/home/u/.cache/darezeva'\n"
            "  configDir     = '/home/u/.config/darezeva'\n"
            "  dataDir       = '/home/u/.local/share/darezeva'\n"
            "  dataLocalDir  = '/home/u/.local/share/darezeva'\n"
            "  preferenceDir = '/home/u/.config/darezeva'\n"
            "  runtimeDir    = '/run/u/darezeva'\n");
  const ProjectDirectories mac =
      ProjectDirectories::from("", "", "Darezeva", neverCalled(), host("Mac OS X", "/U", env));
  // An absent runtime directory is printed as 'null' in quotes, so the printed form cannot tell it
  // from a directory with that name.
  EXPECT_TRUE(mac.toString().ends_with("  runtimeDir    = 'null'\n"));
  // The operating system's name is printed only.
  const ProjectDirectories same("Other OS", linux.projectPath(), linux.cacheDir(),
                                linux.configDir(), linux.dataDir(), linux.dataLocalDir(),
                                linux.preferenceDir(), linux.runtimeDir());
  EXPECT_EQ(same, linux);
  EXPECT_EQ(same.hashCode(), linux.hashCode());
  EXPECT_NE(mac, linux);
  // Unequal objects may in general share a hash. The check holds for these fixed values and may
  // need others if the formula changes.
  EXPECT_NE(mac.hashCode(), linux.hashCode());
}

}  // namespace
}  // namespace darezeva::paths::shaded::dirs
