/*
 * Checks where the launcher keeps its copy of the JLine native library, how it installs the copy
 * and when it agrees to load it. The first tests compute paths from given system names and touch
 * no files. The install tests write made-up bytes for a fixed Linux platform, as nothing there is
 * loaded. The load and trust tests use the real platform and the embedded library: installAndLoad
 * checks the folders, puts the file in place, sets two properties and loads it, and a
 * pseudo-terminal then proves that the loaded code works.
 */
#include "kelv/launcher/jline_native_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "kelv/resources.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "tests/kelv/launcher/launcher_test_support.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;
using platform::MapEnvironment;
using platform::OsDescriptor;
using namespace kelv::launcher::testing;
using test_support::modeOf;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

// A fixed platform keeps the expected folder and file names the same on every host.
const OsDescriptor kLinux{"Linux", "amd64", "6.1"};

// Whether the exception nests an IoError as its cause.
bool causedByIoError(const std::exception& e) {
  try {
    // Does nothing when the exception carries no nested one, and control then reaches the final
    // return. A nested exception of another type is swallowed by the catch-all and also gives
    // false.
    std::rethrow_if_nested(e);
  } catch (const platform::IoError&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(JLineNativeLoader, CacheBaseFolderFollowsTheOperatingSystem) {
  struct Case {
    std::string osName;
    MapEnvironment env;
    std::optional<std::string> userHome;
    // The base is a "kelv" folder under XDG_CACHE_HOME, or under ".cache" in the home folder when
    // that variable is missing or empty. An empty value must not count, or the cache would land in
    // a relative "kelv" folder. "WINDOWS 11" shows that the case of the name does not matter.
    fs::path expected;
  } cases[] = {
      {"Linux", {{"XDG_CACHE_HOME", "/x/cache"}}, "/home/u", "/x/cache/kelv"},
      {"Linux", {}, "/home/u", "/home/u/.cache/kelv"},
      {"Linux", {{"XDG_CACHE_HOME", ""}}, "/home/u", "/home/u/.cache/kelv"},
      {"Mac OS X", {{"XDG_CACHE_HOME", "/x/cache"}}, "/Users/u", "/x/cache/kelv"},
      {"FreeBSD", {}, "/usr/home/u", "/usr/home/u/.cache/kelv"},
      // Windows takes UserProfile, never XDG_CACHE_HOME; the test is on the name alone.
      {"Windows 10",
       {{"UserProfile", "/c/Users/u"}, {"XDG_CACHE_HOME", "/x"}},
       "/h",
       "/c/Users/u/.cache/kelv"},
      {"WINDOWS 11", {{"UserProfile", "/c/Users/v"}}, std::nullopt, "/c/Users/v/.cache/kelv"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.osName);
    platform::SystemProperties props;
    // Left unset when the case has no home, which is different from a home set to an empty string.
    if (k.userHome) props.set("user.home", *k.userHome);
    EXPECT_EQ(JLineNativeLoader::cacheBaseFolder({k.osName, "amd64", ""}, k.env, props),
              k.expected);
  }
  // With neither a variable nor a home there is no place for the cache, and the call throws
  // instead of choosing one.
  platform::SystemProperties noHome;
  EXPECT_THROW(
      JLineNativeLoader::cacheBaseFolder({"Windows 10", "amd64", ""}, MapEnvironment{}, noHome),
      JLineNativeError);
  EXPECT_THROW(JLineNativeLoader::cacheBaseFolder(kLinux, MapEnvironment{}, noHome),
               JLineNativeError);
}

TEST(JLineNativeLoader, NamesThePlatformFolderFileAndResource) {
  struct Case {
    std::string osName, arch;
    std::optional<std::string> folder;
    // Several spellings of a processor share a folder: "armv7l" and "armv7" both give "armv7",
    // while "arm" stays as it is. The file name depends on the system alone, so an unsupported
    // pair such as Linux on "riscv64" still has a file name but no folder.
    std::string fileName;
  } cases[] = {
      {"Linux", "amd64", "Linux/x86_64", "libjlinenative.so"},
      {"Linux", "x86_64", "Linux/x86_64", "libjlinenative.so"},
      {"Linux", "aarch64", "Linux/arm64", "libjlinenative.so"},
      {"Linux", "i686", "Linux/x86", "libjlinenative.so"},
      {"Linux", "x86", "Linux/x86", "libjlinenative.so"},
      {"Linux", "arm", "Linux/arm", "libjlinenative.so"},
      {"Linux", "armv7", "Linux/armv7", "libjlinenative.so"},
      {"Linux", "armv7l", "Linux/armv7", "libjlinenative.so"},
      {"Linux", "armv6l", "Linux/armv6", "libjlinenative.so"},
      {"Linux", "ppc64", "Linux/ppc64", "libjlinenative.so"},
      {"Mac OS X", "aarch64", "Mac/arm64", "libjlinenative.jnilib"},
      {"Mac OS X", "x86_64", "Mac/x86_64", "libjlinenative.jnilib"},
      {"Windows 10", "amd64", "Windows/x86_64", "jlinenative.dll"},
      {"Windows 11", "aarch64", "Windows/arm64", "jlinenative.dll"},
      {"FreeBSD", "amd64", "FreeBSD/x86_64", "libjlinenative.so"},
      {"Linux", "riscv64", std::nullopt, "libjlinenative.so"},
      {"SunOS", "amd64", std::nullopt, "libjlinenative.so"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.osName + " " + k.arch);
    const OsDescriptor os{k.osName, k.arch, ""};
    EXPECT_EQ(JLineNativeLoader::platformFolder(os), k.folder);
    EXPECT_EQ(JLineNativeLoader::libraryFileName(os), k.fileName);
    if (k.folder) {
      EXPECT_EQ(JLineNativeLoader::jlineNativeLibResourcePath(os),
                "org/jline/nativ/" + *k.folder + "/" + k.fileName);
      // The version is a folder level of its own, above the platform, so copies of different
      // versions do not overwrite one another.
      const JLineNativeLoader loader("3.29.0", "/c/kelv", os);
      EXPECT_EQ(loader.jlineNativeVersion(), "3.29.0");
      EXPECT_EQ(loader.kelvJLineNativeDir(), fs::path("/c/kelv/jline/3.29.0"));
      EXPECT_EQ(loader.kelvJLineNativeLibLocation(),
                fs::path("/c/kelv/jline/3.29.0") / *k.folder / k.fileName);
    } else {
      EXPECT_EQ(JLineNativeLoader::jlineNativeLibResourcePath(os), std::nullopt);
      // The constructor refuses an unsupported platform, so a loader that exists has a location.
      EXPECT_THROW(JLineNativeLoader("3.29.0", "/c/kelv", os), JLineNativeError);
    }
  }
}

TEST(JLineNativeLoader, TheProgramHoldsTheLibraryOfItsOwnPlatform) {
  const std::optional<std::string> path = JLineNativeLoader::jlineNativeLibResourcePath();
  ASSERT_TRUE(path.has_value());
  // The resource name computed at run time must match the name the library was embedded under;
  // this lookup ties the two together.
  const std::optional<std::string_view> bytes = resources::findResource(*path);
  ASSERT_TRUE(bytes.has_value()) << *path;
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x escape.
  EXPECT_TRUE(
      bytes->starts_with("\x7f"
                         "ELF"));
}

class JLineNativeInstall : public ::testing::Test {
 protected:
  // The mode is set explicitly because create_directories is subject to the process's umask, and a
  // later check expects exactly 0755.
  void SetUp() override {
    fs::create_directories(home());
    fs::permissions(home(), fs::perms(0755));
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path base() const { return home() / ".cache" / "kelv"; }
  // A new loader for each call, so a second install can learn about the first one only from the
  // disk.
  JLineNativeLoader loader() const { return JLineNativeLoader("3.29.0", base(), kLinux); }
  fs::path location() const { return loader().kelvJLineNativeLibLocation(); }

  ScopedTempDir dir_;
  // Long enough that a cut to 100 bytes and a change in the middle are real differences; the
  // contents are never loaded here.
  const std::string bytes_ = std::string(
                                 "\x7f"
                                 "ELF library bytes, version one") +
                             std::string(5000, 'x');
};

TEST_F(JLineNativeInstall, FirstInstallCreatesPrivateFoldersAndLeavesNoTemporaryFile) {
  EXPECT_EQ(loader().install(bytes_).outcome, JLineNativeLoader::Install::kInstalled);
  EXPECT_EQ(readFile(location()), bytes_);
  // An exact listing of the folder also catches a temporary file left beside the library.
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
  // The folders created on the way are each private to the user, not just the last one, since
  // whoever can write to a parent can swap what lies below it.
  for (const fs::path& created :
       {home() / ".cache", base(), base() / "jline", base() / "jline" / "3.29.0",
        base() / "jline" / "3.29.0" / "Linux", location().parent_path()}) {
    SCOPED_TRACE(created.string());
    EXPECT_EQ(modeOf(created), 0700u);
  }
  EXPECT_EQ(modeOf(home()), 0755u);  // folders that existed keep their mode
}

TEST_F(JLineNativeInstall, ASecondInstallDoesNotRewriteTheFile) {
  ASSERT_EQ(loader().install(bytes_).outcome, JLineNativeLoader::Install::kInstalled);
  // The ageing comes before the identity is taken, so the comparison covers only what the second
  // install does.
  ageFile(location());
  const FileIdentity before = identityOf(location());
  EXPECT_EQ(loader().install(bytes_).outcome, JLineNativeLoader::Install::kKept);
  EXPECT_EQ(identityOf(location()), before);
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
}

TEST_F(JLineNativeInstall, ATamperedCopyIsReplacedAtomically) {
  std::string sameSize = bytes_;
  // Flips the lowest bit of one byte in the padding, turning an "x" into a "y". The size stays the
  // same, so comparing sizes would not notice it.
  sameSize[sameSize.size() / 2] ^= 0x01;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> tamper;
  } cases[] = {
      {"one byte changed", [&](const fs::path& p) { writeFile(p, sameSize); }},
      {"truncated", [&](const fs::path& p) { writeFile(p, bytes_.substr(0, 100)); }},
      {"empty", [&](const fs::path& p) { writeFile(p, ""); }},
      {"longer", [&](const fs::path& p) { writeFile(p, bytes_ + "tail"); }},
      {"a link to a good copy",
       [&](const fs::path& p) {
         // The target holds the right bytes, yet the link must go: whoever controls the target
         // could change the library later.
         writeFile(dir_.path() / "good", bytes_);
         fs::remove(p);
         fs::create_symlink(dir_.path() / "good", p);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The first case finds no file and installs one; later cases find the good copy the previous
    // case restored and keep it. Neither outcome is a replacement, so the one reported next is due
    // to the tampering.
    ASSERT_NE(loader().install(bytes_).outcome, JLineNativeLoader::Install::kReplaced);
    k.tamper(location());
    EXPECT_EQ(loader().install(bytes_).outcome, JLineNativeLoader::Install::kReplaced);
    EXPECT_EQ(readFile(location()), bytes_);
    // symlink_status looks at the entry itself, so a link left in place would fail here even
    // though reading through it gives the right bytes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(location())));
    EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
  }
}

TEST_F(JLineNativeInstall, LoadSlowKeepsAFileAnotherLauncherPublished) {
  fs::create_directories(location().parent_path());
  writeFile(location(), "published by another launcher");
  // Unlike install(), this call does not compare the contents: a file already at the location wins
  // and the caller's bytes are discarded.
  loader().loadSlow(bytes_);
  EXPECT_EQ(readFile(location()), "published by another launcher");
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
}

TEST_F(JLineNativeInstall, ConcurrentInstallsEndWithOneCompleteFile) {
  // One mebibyte makes it likely that the eight installs overlap. Whichever publishes last, a
  // reader must find all the bytes of one copy and not a mixture.
  const std::string big(1 << 20, 'b');
  EXPECT_NO_THROW(test_support::runConcurrently(8, [&](int) { (void)loader().install(big); }));
  EXPECT_EQ(readFile(location()), big);
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
}

TEST_F(JLineNativeInstall, FailuresAreWrappedAndLeaveNoTemporaryFile) {
  // The library's location is taken by a folder: it cannot be replaced.
  fs::create_directories(location() / "inside");
  try {
    (void)loader().install(bytes_);
    FAIL() << "expected an installation error";
  } catch (const JLineNativeError& e) {
    EXPECT_TRUE(causedByIoError(e)) << e.what();
  }
  // The one name left is the obstructing folder itself; a temporary file would appear as a second.
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});

  // A folder on the way is a regular file: nothing can be created.
  writeFile(dir_.path() / "file", "x");
  // The cache base lies below a regular file, so creating folders fails before there is anything
  // to publish.
  const JLineNativeLoader blocked("3.29.0", dir_.path() / "file" / "kelv", kLinux);
  try {
    (void)blocked.install(bytes_);
    FAIL() << "expected an installation error";
  } catch (const JLineNativeError& e) {
    EXPECT_TRUE(causedByIoError(e)) << e.what();
  }
  EXPECT_EQ(readFile(dir_.path() / "file"), "x");
}

// A pseudo-terminal of a known size, for the loaded size query.
struct Pty {
  // Both ends are owned here and closed with the object. The master has to stay open while the
  // slave is queried.
  platform::UniqueFd master, slave;
  explicit Pty(unsigned short cols, unsigned short rows) {
    struct winsize ws {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    // The descriptors are adopted only after openpty succeeded; on failure the members stay empty
    // and there is nothing to close.
    master.reset(m);
    slave.reset(s);
  }
};

class JLineNativeLoad : public ::testing::Test {
 protected:
  JLineNativeLoader::Context context() {
    JLineNativeLoader::Context c;
    // The context points at the fixture's own environment and properties, so a test can read
    // afterwards what the loader set. It must not outlive the fixture.
    c.env = &env_;
    c.props = &props_;
    // The host's real platform, because these tests load the library into the running process.
    c.os = OsDescriptor::current();
    c.version = "3.29.0";
    c.findResource = [](std::string_view name) { return resources::findResource(name); };
    return c;
  }
  fs::path versionFolder() const { return dir_.path() / "cache" / "kelv" / "jline" / "3.29.0"; }
  // Dereferences the platform folder without a check, so these tests need a host the loader
  // supports.
  fs::path location() const {
    return versionFolder() / *JLineNativeLoader::platformFolder(OsDescriptor::current()) /
           JLineNativeLoader::libraryFileName(OsDescriptor::current());
  }

  ScopedTempDir dir_;
  // The initializer reads dir_, which therefore has to be declared before this member.
  MapEnvironment env_{{"XDG_CACHE_HOME", (dir_.path() / "cache").string()}};
  platform::SystemProperties props_;
};

TEST_F(JLineNativeLoad, InstallsPublishesAndMeasuresWithTheLoadedLibrary) {
  const NativeTerminalLibrary library = JLineNativeLoader::installAndLoad(context());
  // The path property names the version folder, not the platform folder that directly holds the
  // file.
  EXPECT_EQ(props_.get("library.jline.path"), versionFolder().string());
  EXPECT_EQ(props_.get("library.jline.name"), "libjlinenative.so");
  EXPECT_EQ(
      readFile(location()),
      std::string(*resources::findResource(*JLineNativeLoader::jlineNativeLibResourcePath())));

  Pty pty(120, 40);
  // The size is given as columns and then rows, matching ws_col 120 and ws_row 40.
  EXPECT_EQ(library.size(pty.slave.get()), (platform::TerminalSize{120, 40}));
  struct winsize ws {};
  ws.ws_col = 100;
  ws.ws_row = 30;
  // Resizing through the master changes what the slave reports. The second query must give the new
  // size, so the library may not remember the first.
  ASSERT_EQ(::ioctl(pty.master.get(), TIOCSWINSZ, &ws), 0);
  EXPECT_EQ(library.size(pty.slave.get()), (platform::TerminalSize{100, 30}));

  // A pipe has no window size, so the query fails, and the failure must arrive as an exception and
  // not as a size of zero.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  platform::UniqueFd r(fds[0]), w(fds[1]);
  EXPECT_THROW(library.size(r.get()), platform::IoError);
}

TEST_F(JLineNativeLoad, ATamperedInstalledCopyIsReplacedBeforeLoading) {
  fs::create_directories(location().parent_path());
  // These bytes could not be loaded, so a working size query below proves that they were replaced
  // first.
  writeFile(location(), "not a library at all");
  const NativeTerminalLibrary library = JLineNativeLoader::installAndLoad(context());
  Pty pty(81, 25);
  EXPECT_EQ(library.size(pty.slave.get()), (platform::TerminalSize{81, 25}));
  EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
}

// The folders from the cache base down to the library, as the installation creates them,
// with a planted library in place and every folder private; then `prepare` changes one.
class JLineNativeTrust : public JLineNativeLoad {
 protected:
  static constexpr std::string_view kPlanted = "a library someone else planted";

  fs::path cache() const { return dir_.path() / "cache"; }
  // Ordered from the cache base down to the folder holding the library. The cache folder above the
  // base is left out because other rules apply to it: it may be open to all if it is sticky.
  std::vector<fs::path> cacheFolders() const {
    const fs::path base = cache() / "kelv";
    return {base, base / "jline", versionFolder(), location().parent_path().parent_path(),
            location().parent_path()};
  }
  void plant() {
    // Starting from nothing also undoes the modes, owners and links that an earlier case left on
    // these folders.
    fs::remove_all(cache());
    fs::create_directories(location().parent_path());
    // Climbs from the library's folder up to and including the cache folder, stopping below the
    // temporary folder. The explicit modes make the result independent of the umask, so a refusal
    // comes from what the case changes.
    for (fs::path p = location().parent_path(); p != dir_.path(); p = p.parent_path()) {
      fs::permissions(p, fs::perms(0700));
    }
    writeFile(location(), std::string(kPlanted));
    fs::permissions(location(), fs::perms(0644));
    // A case that loaded has set both properties; without this, a later refusal would seem to have
    // set them.
    props_.remove("library.jline.path");
    props_.remove("library.jline.name");
  }
  // Expects the attempt to be refused with the planted file untouched and nothing set.
  void expectRefused() {
    const FileIdentity before = identityOf(location());
    try {
      (void)JLineNativeLoader::installAndLoad(context());
      ADD_FAILURE() << "expected the library not to be loaded";
    } catch (const JLineNativeError& e) {
      // The wording is checked because other installation errors have the same type and would hide
      // a missing folder check.
      EXPECT_NE(std::string(e.what()).find("is not safe"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(location()), std::string(kPlanted));
    // Equal contents alone would not show a file rewritten with the same bytes, hence the
    // comparison of identities too.
    EXPECT_EQ(identityOf(location()), before);
    EXPECT_EQ(listFolder(location().parent_path()), std::set<std::string>{"libjlinenative.so"});
    EXPECT_EQ(props_.get("library.jline.path"), std::nullopt);
  }
  // Expects the embedded library to be installed over the planted one and loaded.
  void expectLoaded() {
    const NativeTerminalLibrary library = JLineNativeLoader::installAndLoad(context());
    Pty pty(90, 30);
    EXPECT_EQ(library.size(pty.slave.get()), (platform::TerminalSize{90, 30}));
    EXPECT_EQ(readFile(location()), embedded());
    struct stat st {};
    // lstat does not follow links, so a link at the location fails the check for a regular file.
    ASSERT_EQ(::lstat(location().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // 022 covers the write bits of the group and of others; reading may stay open to them.
    EXPECT_EQ(st.st_mode & 022, 0u);
  }
  static std::string embedded() {
    return std::string(*resources::findResource(*JLineNativeLoader::jlineNativeLibResourcePath()));
  }
};

TEST_F(JLineNativeTrust, APlantedLibraryUnderAFolderOthersCanWriteIsNotLoaded) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    bool loaded;
  };
  std::vector<Case> cases;
  for (const fs::path& folder : cacheFolders()) {
    // Each mode lets the group or others write: 0720 and 0702 set a single such bit, 0770 and 0707
    // come with full access. With five folders this makes 20 cases. The trace prints the mode in
    // decimal, so 0770 appears as 504.
    for (const unsigned mode : {0770u, 0707u, 0720u, 0702u}) {
      cases.push_back({folder.lexically_relative(dir_.path()).string() + " " + std::to_string(mode),
                       [folder, mode] { fs::permissions(folder, fs::perms(mode)); }, false});
    }
  }
  // Above the cache base a folder may be writable by all when it is sticky, like /tmp.
  cases.push_back({"cache 0777", [this] { fs::permissions(cache(), fs::perms(0777)); }, false});
  cases.push_back({"cache 0770", [this] { fs::permissions(cache(), fs::perms(0770)); }, false});
  // In a sticky folder a user cannot rename or delete entries owned by others, so the private
  // folder inside stays in place. Without the sticky bit, as in the 0777 case, it could be
  // swapped.
  cases.push_back({"cache 01777", [this] { fs::permissions(cache(), fs::perms(01777)); }, true});
  cases.push_back({"cache 0755", [this] { fs::permissions(cache(), fs::perms(0755)); }, true});
  // A link among the cache's folders leads to a folder that is checked in turn.
  cases.push_back({"version folder linked to a folder others can write",
                   [this] {
                     const fs::path open = dir_.path() / "open";
                     // The folder keeps its contents and moves out of the cache, and a link takes
                     // its old name. The link itself looks harmless; it is the folder it leads to
                     // that anyone can write to.
                     fs::rename(versionFolder(), open);
                     fs::permissions(open, fs::perms(0777));
                     fs::create_directory_symlink(open, versionFolder());
                   },
                   false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This folder lies outside the cache, so plant() does not clear it.
    fs::remove_all(dir_.path() / "open");
    plant();
    // The change comes after plant(), which would otherwise reset it.
    c.prepare();
    if (c.loaded) {
      expectLoaded();
    } else {
      expectRefused();
    }
  }
}

TEST_F(JLineNativeTrust, APlantedLibraryUnderAFolderOfAnotherUserIsNotLoaded) {
  // Only root may give files away, so elsewhere the test is reported as skipped and not as passed.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  constexpr uid_t kOther = 4242;
  std::vector<fs::path> folders = cacheFolders();
  // Unlike the rule for modes, the rule for owners is the same above the cache base, so the cache
  // folder joins the list.
  folders.insert(folders.begin(), cache());  // above the cache base, too
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    plant();
    // The modes stay 0700, so the foreign owner is the one reason left to refuse. The next plant()
    // builds the folders anew, and a single folder is foreign at a time.
    ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    expectRefused();
  }
}

TEST_F(JLineNativeTrust, ALibraryFileNotTheUsersAloneIsReplacedBeforeLoading) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  // The bytes are right in these cases, so comparing contents would keep the file. It must still
  // be replaced, because someone else could change it after the comparison; expectLoaded() sees
  // the replacement in the type, owner and mode.
  std::vector<Case> cases = {
      {"the embedded bytes, writable by all",
       [this] {
         writeFile(location(), embedded());
         fs::permissions(location(), fs::perms(0666));
       }},
      {"the embedded bytes, writable by the group",
       [this] {
         writeFile(location(), embedded());
         fs::permissions(location(), fs::perms(0664));
       }},
      {"a link to the embedded bytes",
       [this] {
         writeFile(dir_.path() / "copy", embedded());
         fs::remove(location());
         fs::create_symlink(dir_.path() / "copy", location());
       }},
  };
  if (::geteuid() == 0) {
    cases.push_back({"the embedded bytes, owned by another user", [this] {
                       writeFile(location(), embedded());
                       // A failed assertion leaves just this lambda; the failure is recorded and
                       // expectLoaded() still runs.
                       ASSERT_EQ(::chown(location().c_str(), 4242, 4242), 0);
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant();
    c.prepare();
    expectLoaded();
  }
}

TEST_F(JLineNativeLoad, TheDescriptorIsLoadedNotThePath) {
  const std::string bytes =
      std::string(*resources::findResource(*JLineNativeLoader::jlineNativeLibResourcePath()));
  const fs::path file = dir_.path() / "checked.so";
  writeFile(file, bytes);
  // Opened before the swap, so the descriptor keeps referring to the good file even once its name
  // is gone.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The path names another file by the time the library is loaded.
  writeFile(dir_.path() / "swapped", "not a library");
  // A rename gives the name to another file and leaves the open one intact; writing into the file
  // would have changed what the descriptor reads.
  fs::rename(dir_.path() / "swapped", file);
  const NativeTerminalLibrary library = NativeTerminalLibrary::load(std::move(fd), file);
  Pty pty(70, 20);
  EXPECT_EQ(library.size(pty.slave.get()), (platform::TerminalSize{70, 20}));
  // An empty descriptor is an error and does not fall back to opening the path.
  EXPECT_THROW(NativeTerminalLibrary::load(platform::UniqueFd(), file), NativeLibraryError);
}

TEST_F(JLineNativeLoad, ALoadFailureRaisesAndLeavesThePropertiesSet) {
  JLineNativeLoader::Context c = context();
  // Installing does not judge the bytes, so these are put in place like a real library and the
  // failure comes from loading them.
  c.findResource = [](std::string_view) -> std::optional<std::string_view> {
    return std::string_view("these bytes are no shared library");
  };
  EXPECT_THROW(JLineNativeLoader::installAndLoad(c), NativeLibraryError);
  // The properties are set between installing and loading, and a failed load does not take them
  // back.
  EXPECT_EQ(props_.get("library.jline.path"), versionFolder().string());
  EXPECT_EQ(props_.get("library.jline.name"), "libjlinenative.so");
}

TEST_F(JLineNativeLoad, AMissingResourceOrVersionRaisesBeforeAnythingIsSet) {
  JLineNativeLoader::Context noResource = context();
  noResource.findResource = [](std::string_view) -> std::optional<std::string_view> {
    return std::nullopt;
  };
  JLineNativeLoader::Context noVersion = context();
  noVersion.version.reset();
  // Both contexts share the fixture's properties and cache folder, so the checks after the loop
  // cover the two attempts together.
  for (const JLineNativeLoader::Context* c : {&noResource, &noVersion}) {
    EXPECT_THROW(JLineNativeLoader::installAndLoad(*c), JLineNativeError);
  }
  EXPECT_EQ(props_.get("library.jline.path"), std::nullopt);
  // The cache folder is not even created: the version and the resource are needed before the disk
  // is touched.
  EXPECT_FALSE(fs::exists(dir_.path() / "cache"));
}

}  // namespace
}  // namespace kelv::launcher
