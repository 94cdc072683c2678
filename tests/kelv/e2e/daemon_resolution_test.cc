// The main road of `kelv` end to end: a workspace on the system Java whose
// "KELV_LOCAL_TEST_REPO" holds the stand-in daemon as com.quenfol:kelv-runner-daemon_3 at
// the launcher's version (the fixture repository, with its small dependency graph) has
// nothing in its value caches; `kelv` resolves the daemon's class path, starts the daemon
// on it and relays the command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelv/constants/build_info.h"
#include "kelv/launcher/escaping.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;
using test_support::writeFile;

std::string kelvVersion() { return constants::BuildInfo::kelvVersion().value_or(""); }

// A workspace on the system runtime with empty value caches, and a copy of the fixture
// repository of its own, which the tests may damage.
class ResolvingWorkspace : public KelvWorkspace {
 public:
  ResolvingWorkspace() {
    writeFile(root() / ".kelv-jvm-version", "system\n");
    script("out ran\nexit 0\n");
    if (fs::exists(fs::path(kFixtureRepo) / "published")) {
      fs::copy(kFixtureRepo, repo(), fs::copy_options::recursive);
    }
  }
  fs::path repo() const { return repos_.path() / "repo"; }
  std::map<std::string, std::string> env() const {
    return {{"KELV_LOCAL_TEST_REPO", repo().string()}};
  }
  fs::path classPathCache() const { return root() / "out" / "kelv-launcher" / "resolve-runner"; }

  // The jar of group:name:version in the copy of the repository.
  std::string jar(const std::string& group, const std::string& name,
                  const std::string& version) const {
    std::string folder = group;
    for (char& c : folder) c = c == '.' ? '/' : c;
    return (repo() / folder / name / version / (name + "-" + version + ".jar")).string();
  }
  // The class path the fixture graph resolves to, in resolution order.
  std::vector<std::string> expectedClassPath() const {
    const std::string fixture = "com.quenfol.fixture";
    return {jar("com.quenfol", "kelv-runner-daemon_3", kelvVersion()), jar(fixture, "lib-a", "1.2"),
            jar(fixture, "lib-b", "1.0"), jar(fixture, "lib-c", "1.1")};
  }
  // The class path the running daemon was started with.
  std::vector<std::string> daemonClassPath() const {
    const std::vector<std::string> argv = daemonCommandLine();
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "-cp") return split(argv[i + 1]);
    }
    return {};
  }

 private:
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = text.find(':', start);
      parts.push_back(text.substr(start, colon - start));
      if (colon == std::string::npos) return parts;
      start = colon + 1;
    }
  }
  test_support::ScopedTempDir repos_;
};

std::string cacheText(const std::vector<std::string>& classPath) {
  std::string text = launcher::Escaping::literalize(kelvVersion(), true);
  for (const std::string& path : classPath) {
    text += "\n" + launcher::Escaping::literalize(path, true);
  }
  return text;
}

TEST(KelvDaemonResolution, ResolvesStartsTheDaemonAndRelaysTheCommand) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ResolvingWorkspace ws;
  const KelvRun run = ws.run({"foo"}, ws.env());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ran");
  // The higher lib-c won; the excluded, optional and test-scoped libraries stayed out.
  EXPECT_EQ(ws.daemonClassPath(), ws.expectedClassPath());
  EXPECT_EQ(readFile(ws.classPathCache()), cacheText(ws.expectedClassPath()));
}

TEST(KelvDaemonResolution, TheSecondRunTakesTheClassPathFromTheValueCache) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ResolvingWorkspace ws;
  ASSERT_EQ(ws.run({"foo"}, ws.env()).status, 0);
  // Without a descriptor left in the repository, only the value cache can answer.
  for (const auto& entry : fs::recursive_directory_iterator(ws.repo())) {
    if (entry.path().string().find(".pom") != std::string::npos) fs::remove(entry.path());
  }
  const KelvRun again = ws.run({"bar"}, ws.env());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "ran");
  EXPECT_EQ(readFile(ws.classPathCache()), cacheText(ws.expectedClassPath()));
}

TEST(KelvDaemonResolution, TwoColdRunsAtOnceBothSucceedWithOneClassPath) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ResolvingWorkspace ws;
  const RunOptions second{.outputPrefix = "second-"};
  std::shared_ptr<platform::Process> a = ws.start({"foo"}, ws.env());
  std::shared_ptr<platform::Process> b = ws.start({"bar"}, ws.env(), second);
  const KelvRun first = ws.finish(*a);
  const KelvRun other = ws.finish(*b, second);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(first.out, "ran");
  EXPECT_EQ(other.out, "ran");
  EXPECT_EQ(readFile(ws.classPathCache()), cacheText(ws.expectedClassPath()));
}

TEST(KelvDaemonResolution, AMissingDaemonModuleEndsTheProcessUncaughtWithTheResolverError) {
  ResolvingWorkspace ws;
  const fs::path empty = ws.home() / "empty-repo";
  fs::create_directories(empty);
  // The defaults reduced to the local Ivy repository, so nothing leaves the machine.
  const KelvRun run = ws.run(
      {"foo"}, {{"KELV_LOCAL_TEST_REPO", empty.string()}, {"DAREZEVA_REPOSITORIES", "ivy2Local"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string v = kelvVersion();
  EXPECT_EQ(run.err,
            "Exception in thread \"main\" std::runtime_error: "
            "darezeva.error.ResolutionError.CantDownloadModule: Error downloading "
            "com.quenfol:kelv-runner-daemon_3:" +
                v + "\n  not found: " + empty.string() + "/com/quenfol/kelv-runner-daemon_3/" + v +
                "/kelv-runner-daemon_3-" + v + ".pom\n  not found: " + ws.home().string() +
                "/.ivy2/local/com.quenfol/kelv-runner-daemon_3/" + v + "/ivys/ivy.xml\n");
  EXPECT_FALSE(fs::exists(ws.classPathCache()));
}

TEST(KelvDaemonResolution, ATestRepositoryThatIsNotAnAbsolutePathEndsTheProcessUncaught) {
  for (const std::string value : {"/r1::/r2", "", "relative/repo"}) {
    SCOPED_TRACE(value);
    ResolvingWorkspace ws;
    const KelvRun run = ws.run({"foo"}, {{"KELV_LOCAL_TEST_REPO", value}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string part = value == "relative/repo" ? value : "";
    EXPECT_EQ(run.err, "Exception in thread \"main\" std::invalid_argument: " + part +
                           " is not an absolute path\n");
    EXPECT_FALSE(fs::exists(ws.classPathCache()));
  }
}

}  // namespace
}  // namespace kelv::e2e
