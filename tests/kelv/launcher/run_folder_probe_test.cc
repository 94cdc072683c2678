// The launcher's terminal-size set-up end to end, in processes of their own: on a
// pseudo-terminal and without one, with HOME, XDG_CACHE_HOME and PATH in temporary
// folders (no "tput" on the path, so a measured size can only come from the loaded
// native library).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "kelv/launcher/jline_native_loader.h"
#include "kelv/resources.h"
#include "platform/process.h"
#include "tests/kelv/launcher/launcher_test_support.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/pty_process.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kelv::launcher::testing;
using test_support::modeOf;
using test_support::PtyProcess;
using test_support::readFile;
using test_support::writeFile;

// Start-up of a sanitizer build on a busy machine.
constexpr auto kStartUp = 20s;
// How long a test waits for a resize to show: the checks run every 100 ms, on a thread
// that a loaded machine (or a sanitizer) can hold back for far longer; the wait ends as
// soon as the new size shows.
constexpr auto kPropagation = 20s;

class RunFolderProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(dir_.path() / "bin");  // an empty search path: no "tput"
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {
        "HOME=" + (dir_.path() / "home").string(),
        "XDG_CACHE_HOME=" + (dir_.path() / "cache").string(),
        "PATH=" + (dir_.path() / "bin").string(),
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) e.push_back(std::string(name) + "=" + v);
    }
    return e;
  }
  std::vector<std::string> argv() const { return {KELV_RUN_FOLDER_PROBE, runFolder().string()}; }

  fs::path runFolder() const { return dir_.path() / "out" / "kelv-daemon"; }
  fs::path terminfo() const { return runFolder() / "terminfo"; }
  fs::path cacheBase() const { return dir_.path() / "cache" / "kelv"; }
  fs::path library() const {
    const platform::OsDescriptor& os = platform::OsDescriptor::current();
    return cacheBase() / "jline" / "3.29.0" / *JLineNativeLoader::platformFolder(os) /
           JLineNativeLoader::libraryFileName(os);
  }
  static std::string embedded() {
    return std::string(*resources::findResource(*JLineNativeLoader::jlineNativeLibResourcePath()));
  }

  // Waits until the probe on the terminal has finished its preparation.
  static bool ready(const PtyProcess& p, const std::string& line) {
    return test_support::eventually([&] { return p.output().find(line) != std::string::npos; },
                                    kStartUp);
  }

  test_support::ScopedTempDir dir_;
};

TEST_F(RunFolderProbe, OnAPseudoTerminalTerminfoFollowsTheWindowSize) {
  PtyProcess probe(argv(), env(), 120, 40);
  ASSERT_TRUE(ready(probe, "ready native=1")) << probe.output();
  EXPECT_EQ(readFile(terminfo()), "120 40");
  const std::pair<unsigned short, unsigned short> sizes[] = {{100, 30}, {132, 43}, {100, 30}};
  for (auto [c, l] : sizes) {
    const std::string text = std::to_string(c) + " " + std::to_string(l);
    SCOPED_TRACE(text);
    probe.resize(c, l);
    EXPECT_EQ(waitForContent(terminfo(), text, kPropagation), text);
  }
  // The native library landed at its cache location, complete, in private folders.
  EXPECT_EQ(readFile(library()), embedded());
  EXPECT_EQ(listFolder(library().parent_path()), std::set<std::string>{library().filename()});
  for (fs::path p = library().parent_path(); p != dir_.path(); p = p.parent_path()) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(modeOf(p), 0700u);
  }
}

TEST_F(RunFolderProbe, WithoutATerminalTerminfoHoldsZero) {
  platform::ProcessSpec request;
  request.argv = argv();
  request.env = env();
  request.stdoutPath = (dir_.path() / "probe.out").string();
  const std::shared_ptr<platform::Process> probe = platform::Process::start(request);
  struct Reaper {
    std::shared_ptr<platform::Process> p;
    ~Reaper() {
      p->kill(SIGKILL);
      p->waitFor();
    }
  } reaper{probe};
  EXPECT_EQ(waitForContent(dir_.path() / "probe.out", "ready native=0\n", kStartUp),
            "ready native=0\n");
  EXPECT_EQ(readFile(terminfo()), "0 0");
  EXPECT_TRUE(fs::is_directory(runFolder() / "sandbox"));
  // The library is installed whether or not there is a terminal to measure.
  EXPECT_EQ(readFile(library()), embedded());
}

TEST_F(RunFolderProbe, ALaterRunKeepsTheInstalledLibraryAndReplacesATamperedOne) {
  {
    PtyProcess first(argv(), env(), 120, 40);
    ASSERT_TRUE(ready(first, "ready native=1")) << first.output();
  }
  ageFile(library());
  const FileIdentity installed = identityOf(library());
  {
    PtyProcess second(argv(), env(), 90, 20);
    ASSERT_TRUE(ready(second, "ready native=1")) << second.output();
    EXPECT_EQ(readFile(terminfo()), "90 20");
  }
  EXPECT_EQ(identityOf(library()), installed);

  std::string tampered = embedded();
  tampered[tampered.size() / 3] ^= 0x5a;
  writeFile(library(), tampered);
  {
    PtyProcess third(argv(), env(), 81, 25);
    ASSERT_TRUE(ready(third, "ready native=1")) << third.output();
    EXPECT_EQ(readFile(terminfo()), "81 25");
  }
  EXPECT_EQ(readFile(library()), embedded());
  EXPECT_EQ(listFolder(library().parent_path()), std::set<std::string>{library().filename()});
}

TEST_F(RunFolderProbe, AnUninstallableLibraryFallsBackWithoutEndingTheRun) {
  // The cache base is a regular file: nothing can be installed under it.
  fs::create_directories(dir_.path() / "cache");
  writeFile(cacheBase(), "not a folder");
  PtyProcess probe(argv(), env(), 120, 40);
  // No native library and no "tput": a console nothing can measure.
  ASSERT_TRUE(ready(probe, "ready native=0")) << probe.output();
  EXPECT_EQ(readFile(terminfo()), "78 24");
  EXPECT_EQ(readFile(cacheBase()), "not a folder");
}

}  // namespace
}  // namespace kelv::launcher
