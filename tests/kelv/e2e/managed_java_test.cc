// A managed Java runtime end to end: a workspace whose ".kelv-jvm-version" names a runtime
// of the runtime index. The index module and the runtime archive (a small bin/java that
// hands over to the test JDK) live in a Maven file repository named by
// "DAREZEVA_REPOSITORIES"; `kelv` loads the index, downloads the archive, checks it against
// its SHA-256 side file, unpacks it and runs the daemon on it. A second run without the
// launcher's "java-home" value reuses the unpacked runtime and its integrity marker.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "darezeva/cache/archive_integrity.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/jvm/jvm_channel.h"
#include "kelv/client/versions.h"
#include "platform/file_uri.h"
#include "platform/message_digest.h"
#include "platform/process.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {
namespace {

using test_support::readFile;
using test_support::writeFile;

void runTool(const std::vector<std::string>& argv, const fs::path& workDir) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.workingDir = workDir.string();
  spec.stdoutPath = "/dev/null";
  spec.stderrPath = "/dev/null";
  ASSERT_EQ(platform::Process::start(spec)->waitFor(), 0) << argv.front();
}

std::int64_t mtimeOf(const fs::path& path) {
  return fs::last_write_time(path).time_since_epoch().count();
}

// The workspace with the daemon's fixture repository (a copy) as its local test
// repository and a runtime repository of its own as the resolver's repositories.
class ManagedJavaWorkspace : public KelvWorkspace {
 public:
  static constexpr const char* kJvmId = "zulu:21";

  ManagedJavaWorkspace() {
    writeFile(root() / ".kelv-jvm-version", std::string(kJvmId) + "\n");
    script("out ran\nexit 0\n");
    fs::copy(kFixtureRepo, repos_.path() / "daemon", fs::copy_options::recursive);
  }

  // Publishes the runtime archive with its side file and the index module listing it.
  void publishRuntime() {
    const fs::path src = repos_.path() / "src";
    fs::create_directories(src / "zulu-21/bin");
    writeFile(src / "zulu-21/release", "JAVA_VERSION=\"21.0.5\"\n");
    // The runtime's java records each start, then hands over to the test JDK.
    test_support::writeExecutable(
        src / "zulu-21/bin/java",
        "#!/bin/sh\necho \"$0\" >>'" + javaLog().string() + "'\nexec '" + javaExe() + "' \"$@\"\n");
    fs::create_directories(archive().parent_path());
    runTool({"tar", "-czf", archive().string(), "zulu-21"}, src);
    writeFile(archive().string() + ".sha256", hexDigest("SHA-256", readFile(archive()).value()));
    // The same runtime published again beside a side file that does not match it.
    fs::create_directories(damaged().parent_path());
    fs::copy_file(archive(), damaged());
    writeFile(damaged().string() + ".sha256", hexDigest("SHA-256", "something else"));

    const std::string os = darezeva::jvm::JvmChannel::defaultOs();
    const std::string arch = darezeva::jvm::JvmChannel::defaultArchitecture();
    const std::string name = "index-" + os + "-" + arch;
    const std::string version = client::Versions::darezevaJvmIndexVersion().value_or("");
    const fs::path folder = runtimeRepo() / "com/quenfol/jvm" / name / version;
    fs::create_directories(folder);
    writeFile(folder / (name + "-" + version + ".pom"),
              "<project><modelVersion>4.0.0</modelVersion><groupId>com.quenfol.jvm</groupId>"
              "<artifactId>" +
                  name + "</artifactId><version>" + version + "</version></project>");
    const fs::path content = repos_.path() / "index";
    const std::string entry = "darezeva/jvm/indices/v1/" + os + "-" + arch + ".json";
    fs::create_directories((content / entry).parent_path());
    writeFile(content / entry, R"({"zulu": {"17.0.9": "tgz+file:///nonexistent/zulu-17.tgz",)"
                               R"( "21.0.5": "tgz+)" +
                                   platform::fileUriOf(archive()) +
                                   R"("}, "liberica": {"21": "tgz+)" +
                                   platform::fileUriOf(damaged()) + R"("}})");
    runTool({"zip", "-q", "-X", (folder / (name + "-" + version + ".jar")).string(), entry},
            content);
  }

  fs::path runtimeRepo() const { return repos_.path() / "runtimes"; }
  fs::path archive() const { return runtimeRepo() / "com/quenfol/fixture/zulu/zulu-21.0.5.tgz"; }
  fs::path damaged() const {
    return runtimeRepo() / "com/quenfol/fixture/liberica/liberica-21.tgz";
  }
  fs::path javaLog() const { return repos_.path() / "java-starts"; }
  fs::path javaHomeCache() const { return root() / "out" / "kelv-launcher" / "java-home"; }
  std::map<std::string, std::string> env() const {
    return {{"KELV_LOCAL_TEST_REPO", (repos_.path() / "daemon").string()},
            {"DAREZEVA_REPOSITORIES", platform::fileUriOf(runtimeRepo())}};
  }
  // The Java home the value cache holds.
  std::string cachedHome() const {
    const std::string text = readFile(javaHomeCache()).value_or("");
    const std::size_t start = text.find('\n');
    if (start == std::string::npos) return "";
    std::string line = text.substr(start + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '"')) line.pop_back();
    if (line.starts_with('"')) line.erase(0, 1);
    return line;
  }
  long javaStarts() const {
    const std::string log = readFile(javaLog()).value_or("");
    return std::count(log.begin(), log.end(), '\n');
  }
  // Ends the daemon the last run left, so that the next run starts one again.
  void stopDaemon() const {
    const long pid = std::stol(readFile(daemonFolder() / "processId").value_or("0"));
    if (pid <= 0 || !platform::isProcessAlive(pid)) return;
    const std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    if (cmdline.find("kelv.daemon.KelvDaemonMain") == std::string::npos) return;
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test_support::eventually([&] { return !platform::isProcessAlive(pid); },
                                         std::chrono::seconds(10)));
  }

 private:
  test_support::ScopedTempDir repos_;
};

TEST(KelvManagedJava, DownloadsVerifiesUnpacksAndRunsTheDaemonOnTheRuntime) {
  SKIP_WITHOUT_JAVA();
  if (!fs::exists(fs::path(kFixtureRepo) / "published")) {
    GTEST_SKIP() << "the fixture repository was not built (no JDK?)";
  }
  for (const char* tool : {"/usr/bin/tar", "/usr/bin/zip", "/usr/bin/gzip"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  ManagedJavaWorkspace ws;
  ws.publishRuntime();

  const KelvRun first = ws.run({"foo"}, ws.env());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ran");
  EXPECT_EQ(first.err.find("Warning"), std::string::npos) << first.err;
  const fs::path home = ws.cachedHome();
  EXPECT_EQ(home.filename(), "zulu-21");
  EXPECT_TRUE(home.string().starts_with(ws.cacheHome().string())) << home;
  EXPECT_EQ(readFile(home / "release"), "JAVA_VERSION=\"21.0.5\"\n");
  EXPECT_EQ(ws.javaStarts(), 1) << "the daemon ran on the managed runtime";
  const fs::path marker = darezeva::cache::FileCache::auxiliaryFile(
      ws.archive(), darezeva::cache::ArchiveIntegrity::kMarkerKey);
  ASSERT_TRUE(fs::exists(marker));
  const std::int64_t markerTime = mtimeOf(marker);
  const std::int64_t folderTime = mtimeOf(home.parent_path());
  writeFile(home / "kept", "an unpacking would replace this folder");

  ws.stopDaemon();
  fs::remove(ws.javaHomeCache());
  const KelvRun second = ws.run({"bar"}, ws.env());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "ran");
  EXPECT_EQ(second.err.find("Warning"), std::string::npos) << second.err;
  EXPECT_EQ(fs::path(ws.cachedHome()), home);
  EXPECT_TRUE(fs::exists(home / "kept")) << "nothing was unpacked again";
  EXPECT_EQ(mtimeOf(home.parent_path()), folderTime);
  EXPECT_EQ(mtimeOf(marker), markerTime) << "the archive was not checked again";
  EXPECT_EQ(ws.javaStarts(), 2);

  // A runtime whose side file does not match is never unpacked nor run.
  ws.stopDaemon();
  writeFile(ws.root() / ".kelv-jvm-version", "liberica:21\n");
  const KelvRun damaged = ws.run({"baz"}, ws.env());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("wrong checksum"), std::string::npos) << damaged.err;
  EXPECT_EQ(ws.javaStarts(), 2);
}

}  // namespace
}  // namespace kelv::e2e
