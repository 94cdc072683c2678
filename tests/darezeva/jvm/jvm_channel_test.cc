/*
 * Checks how a platform gets its name in the runtime index and how a module channel behaves as a
 * value. The mappings from system names are driven by tables, with the musl probe passed in as a
 * callback so that calls to it can be counted. The musl test itself runs against temporary folders
 * and shell scripts handed over in MuslProbes, so its result does not depend on the host. Answers
 * about the running machine are kept for the life of the process, which is why the unknown
 * platform cases change the system properties inside death test children.
 */
#include "darezeva/jvm/jvm_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_properties.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;

using Names = util::Either<std::string, std::string>;

// Both sides of Names are strings, so a plain literal such as "linux" becomes the success side.
// Going through std::unexpected is what puts a text on the error side.
Names error(std::string text) { return std::unexpected(std::move(text)); }

TEST(JvmChannel, OperatingSystemNames) {
  struct Case {
    std::optional<std::string> osName;
    // What the probe callback answers. An undecided probe (nullopt) counts as not musl, so "Linux"
    // then gives plain "linux".
    std::optional<bool> musl;
    Names expected;
    // Whether the mapping has to consult the probe. Probing can run programs and list folders, so
    // names that are decided without it must not trigger it, and a Linux name must trigger it
    // exactly once.
    bool asksMusl;
  };
  // The match is on a part of the lower-cased name: "GNU/Linux" counts as Linux, and "windows with
  // linux" is windows without a probe, so Windows wins when both words occur. "Darwin" is an error
  // although "darwin" is the result for Mac names. Error texts show the lower-cased name, and an
  // unset name reads like an empty one.
  const std::vector<Case> cases = {
      {"Linux", false, "linux", true},
      {"Linux", true, "linux-musl", true},
      {"Linux", std::nullopt, "linux", true},
      {"GNU/Linux", true, "linux-musl", true},
      {"Mac OS X", true, "darwin", false},
      {"MAC", std::nullopt, "darwin", false},
      {"macOS", std::nullopt, "darwin", false},
      {"Windows 10", true, "windows", false},
      {"Windows Server 2022", std::nullopt, "windows", false},
      {"windows with linux", true, "windows", false},
      {"Darwin", true, error("Unrecognized OS: darwin"), false},
      {"FreeBSD", true, error("Unrecognized OS: freebsd"), false},
      {"", true, error("Unrecognized OS: "), false},
      {std::nullopt, true, error("Unrecognized OS: "), false},
      // Lower-casing is the full Unicode mapping, not ASCII only.
      {"\xC3\x84OS", true, error("Unrecognized OS: \xC3\xA4os"), false},
  };
  for (const Case& c : cases) {
    // The label keeps the unset row apart from the empty one, whose expected error text is the
    // same.
    SCOPED_TRACE(c.osName.value_or("(not set)"));
    int asked = 0;
    const Names got = JvmChannel::osFor(c.osName, [&] {
      ++asked;
      return c.musl;
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(asked, c.asksMusl ? 1 : 0);
  }
}

TEST(JvmChannel, ArchitectureNames) {
  struct Case {
    std::optional<std::string> osArch;
    Names expected;
  };
  // Here the whole lower-cased name has to match, unlike the operating system names. " amd64" with
  // its leading space and "amd64_x" are therefore errors, and of the 32-bit ARM spellings listed,
  // "arm" is accepted while "armv7l" and "armhf" are not.
  const std::vector<Case> cases = {
      {"x86_64", "amd64"},
      {"amd64", "amd64"},
      {"AMD64", "amd64"},
      {"X86_64", "amd64"},
      {"aarch64", "arm64"},
      {"arm64", "arm64"},
      {"ARM64", "arm64"},
      {"arm", "arm"},
      {"ARM", "arm"},
      {"x86", error("Unrecognized CPU architecture: x86")},
      {"i386", error("Unrecognized CPU architecture: i386")},
      {"armv7l", error("Unrecognized CPU architecture: armv7l")},
      {"armhf", error("Unrecognized CPU architecture: armhf")},
      {" amd64", error("Unrecognized CPU architecture:  amd64")},
      {"amd64_x", error("Unrecognized CPU architecture: amd64_x")},
      {"PPC64LE", error("Unrecognized CPU architecture: ppc64le")},
      {"", error("Unrecognized CPU architecture: ")},
      {std::nullopt, error("Unrecognized CPU architecture: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osArch.value_or("(not set)"));
    EXPECT_EQ(JvmChannel::architectureFor(c.osArch), c.expected);
  }
}

// A machine for the musl test: fake "getconf" and "ldd" programs on a search path of
// their own, and the two folders it lists.
class FakeMachine {
 public:
  // The folders exist from the start, so a case that adds nothing tests empty folders. Missing
  // folders are a separate case with its own test.
  FakeMachine() {
    fs::create_directories(bin());
    fs::create_directories(lib());
    fs::create_directories(sbin());
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path lib() const { return dir_.path() / "lib"; }
  fs::path sbin() const { return dir_.path() / "sbin"; }

  // A program that prints `output` and exits with `status`.
  void program(const std::string& name, const std::string& output, int status) {
    // The output is kept in a file that the script prints with cat, so banners with line breaks or
    // parentheses need no shell quoting. The file lies next to bin, not in it, and so stays off
    // the search path. The path is put between single quotes in the script and must not contain
    // one itself.
    test_support::writeFile(dir_.path() / (name + ".out"), output);
    test_support::writeExecutable(bin() / name, "#!/bin/sh\ncat '" +
                                                    (dir_.path() / (name + ".out")).string() +
                                                    "'\nexit " + std::to_string(status) + "\n");
  }
  // The file is empty, so whatever detection concludes from it has to come from its name.
  void entry(const fs::path& folder, const std::string& name) {
    test_support::writeFile(folder / name, "");
  }

  // The order is search path, library folder, sbin folder. Each is given as a string, so swapping
  // two of them would still compile and merely probe the wrong place.
  MuslProbes probes() const { return MuslProbes{bin().string(), lib().string(), sbin().string()}; }

 private:
  // The probes hold paths into this folder and not the folder itself, so a FakeMachine has to
  // outlive the detection calls made with its probes.
  test_support::ScopedTempDir dir_;
};

// The rows pin the order of the steps by letting later ones contradict earlier ones. In the first
// row getconf exits with 0 and gives false, although both the ldd banner and the loader in lib
// speak for musl. A banner naming musl counts with exit status 0 or 1 but not with 2, where the
// GNU triplet in lib decides instead. A lib folder holding both a triplet and a musl loader gives
// false.
TEST(JvmChannel, MuslTestTakesTheFirstDecisiveStep) {
  struct Case {
    std::string name;
    std::optional<int> getconf;  // exit status, when the program exists
    // The text ldd prints and its exit status; without a value no ldd is put on the search path.
    std::optional<std::pair<std::string, int>> ldd;
    std::vector<std::string> lib;
    std::vector<std::string> sbin;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases = {
      {"getconf answers: GNU C library", 0, {{"musl libc", 0}}, {"ld-musl-x86_64.so.1"}, {}, false},
      {"ldd banner with musl, exit 1",
       1,
       {{"musl libc (x86_64)\nVersion 1.2.4\n", 1}},
       {},
       {},
       true},
      {"ldd banner with musl, exit 0", std::nullopt, {{"musl libc\n", 0}}, {}, {}, true},
      {"ldd banner with musl, exit 2: not decisive",
       1,
       {{"musl libc\n", 2}},
       {"x86_64-linux-gnu"},
       {},
       false},
      {"ldd without musl", 1, {{"ldd (GNU libc) 2.36\n", 0}}, {}, {"glibc-tool"}, false},
      {"/lib with a GNU triplet",
       std::nullopt,
       std::nullopt,
       {"x86_64-linux-gnu", "ld-musl-x"},
       {},
       false},
      {"/lib with the musl loader", std::nullopt, std::nullopt, {"ld-musl-aarch64.so.1"}, {}, true},
      {"/lib with musl's libc", std::nullopt, std::nullopt, {"libc.musl-x86_64.so.1"}, {}, true},
      {"/usr/sbin names glibc",
       std::nullopt,
       std::nullopt,
       {"modules"},
       {"glibc_post_upgrade"},
       false},
      {"nothing decides", 3, {{"something else\n", 1}}, {"modules"}, {"ldconfig"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs its own machine: a getconf with status 0 left over from the first row would
    // decide all the later ones.
    FakeMachine machine;
    // The printed text is the same in every row, so differences between rows with a getconf cannot
    // come from what it prints.
    if (c.getconf) machine.program("getconf", "2.36\n", *c.getconf);
    if (c.ldd) machine.program("ldd", c.ldd->first, c.ldd->second);
    for (const std::string& name : c.lib) machine.entry(machine.lib(), name);
    for (const std::string& name : c.sbin) machine.entry(machine.sbin(), name);
    EXPECT_EQ(JvmChannel::detectMusl(machine.probes()), c.expected);
  }
}

TEST(JvmChannel, MuslTestFollowsLinksAndSkipsMissingFolders) {
  FakeMachine machine;
  machine.entry(machine.lib(), "ld-musl-armhf.so.1");
  test_support::ScopedTempDir other;
  const fs::path link = other.path() / "lib-link";
  fs::create_directory_symlink(machine.lib(), link);
  MuslProbes probes = machine.probes();
  // The search path still names an empty folder and sbin is empty too, so true can only be reached
  // by listing the library folder through the link.
  probes.libFolder = link.string();
  EXPECT_EQ(JvmChannel::detectMusl(probes), true);

  // Missing folders make the result undecided instead of raising an error. The sbin path stays
  // missing for the check with a plain file below.
  probes.libFolder = (other.path() / "missing").string();
  probes.sbinFolder = (other.path() / "missing-too").string();
  EXPECT_EQ(JvmChannel::detectMusl(probes), std::nullopt);
  // A file where a folder is expected is no folder.
  test_support::writeFile(other.path() / "file", "");
  probes.libFolder = (other.path() / "file").string();
  EXPECT_EQ(JvmChannel::detectMusl(probes), std::nullopt);
}

TEST(JvmChannel, MuslTestRaisesWhenAFolderCannotBeListed) {
  // Permission bits do not stop root from listing a folder, so the error expected here would not
  // occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any folder";
  FakeMachine machine;
  // With no programs in bin, detection gets as far as the library folder. Taking away its
  // permissions makes listing fail, which has to surface as an exception, in contrast to a missing
  // folder, which is passed over.
  ASSERT_EQ(::chmod(machine.lib().c_str(), 0), 0);
  EXPECT_THROW((void)JvmChannel::detectMusl(machine.probes()), fs::filesystem_error);
}

TEST(JvmChannel, ProbesOnRelativeSearchPathEntriesAreNotRun) {
  FakeMachine machine;
  machine.program("ldd", "musl libc\n", 1);
  MuslProbes probes = machine.probes();
  // The same folder, named relative to the working folder, is skipped.
  probes.searchPath = fs::relative(machine.bin()).string() + "::.";
  // The search path held three entries: the relative path of bin, an empty one and ".". The ldd in
  // bin would answer true, as the absolute path shows next, so an undecided result proves that it
  // was not run.
  EXPECT_EQ(JvmChannel::detectMusl(probes), std::nullopt);
  probes.searchPath = machine.bin().string();
  EXPECT_EQ(JvmChannel::detectMusl(probes), true);
}

TEST(JvmChannel, IndexModules) {
  struct Case {
    std::string os;
    std::string architecture;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"linux", "amd64", "index-linux-amd64"},   {"linux-musl", "arm64", "index-linux-musl-arm64"},
      {"darwin", "arm64", "index-darwin-arm64"}, {"windows", "amd64", "index-windows-amd64"},
      {"linux", "arm", "index-linux-arm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Module module = JvmChannel::centralModule(c.os, c.architecture);
    EXPECT_EQ(module.organization().value(), JvmChannel::kIndexOrganization);
    EXPECT_EQ(module.name().value(), c.name);
    EXPECT_TRUE(module.attributes().empty());
    // With no attributes the text form is just organization, colon and name, for example the
    // organization followed by ":index-linux-arm".
    EXPECT_EQ(module.repr(), std::string(JvmChannel::kIndexOrganization) + ":" + c.name);
  }
}

// Asks the kernel directly, so the expected value is obtained independently of the channel code
// under test. Names other than the two translated here are returned unchanged, and a failed call
// gives an empty name, which no architecture maps to.
std::string machineArchitecture() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  const std::string machine = u.machine;
  if (machine == "x86_64") return "amd64";
  if (machine == "aarch64") return "arm64";
  return machine;
}

TEST(JvmChannel, ThisMachine) {
  // The test machines are Debian on the GNU C library.
  EXPECT_EQ(JvmChannel::isMusl(), false);
  EXPECT_EQ(JvmChannel::currentOs(), Names("linux"));
  EXPECT_EQ(JvmChannel::defaultOs(), "linux");
  const std::string architecture = machineArchitecture();
  EXPECT_EQ(JvmChannel::currentArchitecture(), Names(architecture));
  EXPECT_EQ(JvmChannel::defaultArchitecture(), architecture);
  // Leaving out the arguments must give the same module as naming this machine's platform
  // explicitly.
  EXPECT_EQ(JvmChannel::centralModule(), JvmChannel::centralModule("linux", architecture));
  EXPECT_EQ(JvmChannel::centralModule().name().value(), "index-linux-" + architecture);
}

TEST(JvmChannel, ThisMachineIsWorkedOutOnceForAllThreads) {
  // The vectors get their full size up front and each thread writes just its own slot, so the
  // results need no lock.
  std::vector<Names> os(8), architecture(8);
  // The names are kept per process, so the threads compete for the first computation only if no
  // earlier test in the same process has asked for them.
  test_support::runConcurrently(8, [&](int i) {
    os[i] = JvmChannel::currentOs();
    architecture[i] = JvmChannel::currentArchitecture();
    (void)JvmChannel::isMusl();
  });
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(os[i], os[0]);
    EXPECT_EQ(architecture[i], architecture[0]);
  }
}

// In a fresh process (the names are kept once computed): the error texts of an unknown
// platform, raised anew by every call, and kept once computed.
TEST(JvmChannelDeathTest, UnknownPlatformRaisesItsErrorText) {
  // In this style the child runs the test program afresh instead of continuing from a plain fork.
  // A forked child would inherit names already worked out by earlier tests, and the property
  // changes would then have no effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The brackets delimit the five reports, and the anchored pattern rejects any other output. The
  // fourth report shows that centralModule works out the operating system first: both properties
  // are unknown, yet the error is about the OS.
  EXPECT_EXIT(
      {
        platform::SystemProperties& props = platform::SystemProperties::global();
        props.set("os.name", "Darwin");
        props.set("os.arch", "i686");
        auto report = [](auto&& call) {
          try {
            (void)call();
            std::cerr << "[no error]";
          } catch (const std::runtime_error& e) {
            std::cerr << "[" << e.what() << "]";
          }
        };
        report([] { return JvmChannel::defaultOs(); });
        report([] { return JvmChannel::defaultOs(); });
        report([] { return JvmChannel::defaultArchitecture(); });
        report([] { return JvmChannel::centralModule(); });
        // Later changes of the properties change nothing.
        props.set("os.name", "Linux");
        report([] { return JvmChannel::defaultOs(); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\[Unrecognized OS: darwin\\]\\[Unrecognized OS: darwin\\]"
      "\\[Unrecognized CPU architecture: i686\\]\\[Unrecognized OS: darwin\\]"
      "\\[Unrecognized OS: darwin\\]$");
  // A second child is needed because the first one has already fixed its answer. Removing the
  // property gives the same text as an empty name.
  EXPECT_EXIT(
      {
        platform::SystemProperties::global().remove("os.name");
        try {
          (void)JvmChannel::defaultOs();
        } catch (const std::runtime_error& e) {
          std::cerr << "[" << e.what() << "]";
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[Unrecognized OS: \\]$");
}

TEST(JvmChannel, ModuleChannel) {
  const core::Module index = JvmChannel::centralModule("linux", "amd64");
  const JvmChannel::FromModule channel = JvmChannel::module(index, "0.0.4-125-77e06d");
  EXPECT_EQ(channel.module(), index);
  EXPECT_TRUE(channel.version().isLazy());
  EXPECT_FALSE(channel.version().isParsed());
  EXPECT_EQ(channel.version().asString(), "0.0.4-125-77e06d");
  // Reading the version as text beforehand must not parse it, or "[unparsed]" would no longer
  // appear here.
  EXPECT_EQ(channel.toString(),
            "FromModule(com.quenfol.jvm:index-linux-amd64, "
            "VersionConstraint.Lazy(0.0.4-125-77e06d, [unparsed]))");
  std::ostringstream out;
  out << channel;
  EXPECT_EQ(out.str(), channel.toString());
  EXPECT_EQ(channel.productPrefix(), "FromModule");
  EXPECT_EQ(channel.productArity(), 2);
  // The elements come back as std::any, so the cast has to name the exact stored type; a different
  // one would throw std::bad_any_cast.
  EXPECT_EQ(std::any_cast<core::Module>(channel.productElement(0)), index);
  EXPECT_EQ(std::any_cast<version::VersionConstraint>(channel.productElement(1)).asString(),
            "0.0.4-125-77e06d");
  EXPECT_THROW((void)channel.productElement(2), std::out_of_range);

  // A bad version text is accepted when the channel is made; it is only parsed on use.
  const JvmChannel::FromModule bad = JvmChannel::module(index, "[1.0");
  // The interval is never closed, so parsing it would fail. The text is nevertheless handed back
  // exactly as given.
  EXPECT_FALSE(bad.version().isParsed());
  EXPECT_EQ(bad.version().asString(), "[1.0");

  struct Case {
    JvmChannel::FromModule other;
    bool equal;
  };
  const std::vector<Case> cases = {
      {JvmChannel::module(index, "0.0.4-125-77e06d"), true},
      {JvmChannel::FromModule(index, version::VersionConstraint::Lazy("0.0.4-125-77e06d")), true},
      {JvmChannel::module(index, "0.0.5"), false},
      {JvmChannel::module(JvmChannel::centralModule("linux", "arm64"), "0.0.4-125-77e06d"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.toString());
    EXPECT_EQ(channel == c.other, c.equal);
    if (c.equal) {
      // Hashes are compared for equal channels alone, since unequal ones are allowed to collide.
      EXPECT_EQ(channel.hashCode(), c.other.hashCode());
    }
  }
}

}  // namespace
}  // namespace darezeva::jvm
