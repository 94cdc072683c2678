// A workspace whose ".kelv-jvm-version" names a managed Java runtime of the runtime index.
// The index module and the runtime archive (a small bin/java that hands over to the test
// JDK, and records each start) live in a Maven file repository named by
// "DAREZEVA_REPOSITORIES"; the daemon's modules come from a copy of the fixture repository.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "darezeva/jvm/jvm_channel.h"
#include "kelv/client/versions.h"
#include "platform/file_uri.h"
#include "platform/process.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::e2e {

// Runs a tool in `workDir` and expects it to succeed.
inline void runTool(const std::vector<std::string>& argv, const fs::path& workDir) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.workingDir = workDir.string();
  spec.stdoutPath = "/dev/null";
  spec.stderrPath = "/dev/null";
  ASSERT_EQ(platform::Process::start(spec)->waitFor(), 0) << argv.front();
}

inline std::int64_t mtimeOf(const fs::path& path) {
  return fs::last_write_time(path).time_since_epoch().count();
}

// Skips the running test when the fixture repository or a tool the runtime archive is
// built with is missing.
#define SKIP_WITHOUT_RUNTIME_TOOLS()                                             \
  do {                                                                           \
    SKIP_WITHOUT_FIXTURE_REPO();                                                 \
    for (const char* tool : {"/usr/bin/tar", "/usr/bin/zip", "/usr/bin/gzip"}) { \
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";        \
    }                                                                            \
  } while (false)

// The workspace with the daemon's fixture repository (a copy) as its local test
// repository and a runtime repository of its own as the resolver's repositories.
class ManagedJavaWorkspace : public KelvWorkspace {
 public:
  static constexpr const char* kJvmId = "zulu:21";

  ManagedJavaWorkspace() {
    test_support::writeFile(root() / ".kelv-jvm-version", std::string(kJvmId) + "\n");
    script("out ran\nexit 0\n");
    fs::copy(kFixtureRepo, repos_.path() / "daemon", fs::copy_options::recursive);
  }

  // Publishes the runtime archive with its side file and the index module listing it.
  // `extraFiles` (paths below the runtime's folder, and their content) go into the
  // archive besides release and bin/java, in their order, `before` or after bin/java.
  void publishRuntime(const std::vector<std::pair<std::string, std::string>>& extraFiles = {},
                      std::size_t before = 0) {
    const fs::path src = runtimeSource().parent_path();
    fs::create_directories(src / "zulu-21/bin");
    test_support::writeFile(src / "zulu-21/release", "JAVA_VERSION=\"21.0.5\"\n");
    // The runtime's java records each start, then hands over to the test JDK.
    test_support::writeExecutable(
        src / "zulu-21/bin/java",
        "#!/bin/sh\necho \"$0\" >>'" + javaLog().string() + "'\nexec '" + javaExe() + "' \"$@\"\n");
    fs::create_directories(archive().parent_path());
    // The runtime's folder first, then its entries in the order asked for.
    std::vector<std::string> tar = {"tar",     "-czf",        archive().string(), "--no-recursion",
                                    "zulu-21", "--recursion", "zulu-21/release"};
    for (std::size_t i = 0; i < extraFiles.size(); ++i) {
      const auto& [name, content] = extraFiles[i];
      fs::create_directories((runtimeSource() / name).parent_path());
      test_support::writeFile(runtimeSource() / name, content);
      if (i == before) tar.push_back("zulu-21/bin");
      tar.push_back("zulu-21/" + name);
    }
    if (before >= extraFiles.size()) tar.push_back("zulu-21/bin");
    runTool(tar, src);
    test_support::writeFile(archive().string() + ".sha256",
                            hexDigest("SHA-256", test_support::readFile(archive()).value()));
    // The same runtime published again beside a side file that does not match it.
    fs::create_directories(damaged().parent_path());
    fs::copy_file(archive(), damaged());
    test_support::writeFile(damaged().string() + ".sha256", hexDigest("SHA-256", "something else"));

    const std::string os = darezeva::jvm::JvmChannel::defaultOs();
    const std::string arch = darezeva::jvm::JvmChannel::defaultArchitecture();
    const std::string name = "index-" + os + "-" + arch;
    const std::string version = client::Versions::darezevaJvmIndexVersion().value_or("");
    const fs::path folder = runtimeRepo() / "com/quenfol/jvm" / name / version;
    fs::create_directories(folder);
    test_support::writeFile(
        folder / (name + "-" + version + ".pom"),
        "<project><modelVersion>4.0.0</modelVersion><groupId>com.quenfol.jvm</groupId>"
        "<artifactId>" +
            name + "</artifactId><version>" + version + "</version></project>");
    const fs::path content = repos_.path() / "index";
    const std::string entry = "darezeva/jvm/indices/v1/" + os + "-" + arch + ".json";
    fs::create_directories((content / entry).parent_path());
    test_support::writeFile(content / entry,
                            R"({"zulu": {"17.0.9": "tgz+file:///nonexistent/zulu-17.tgz",)"
                            R"( "21.0.5": "tgz+)" +
                                platform::fileUriOf(archive()) + R"("}, "liberica": {"21": "tgz+)" +
                                platform::fileUriOf(damaged()) + R"("}})");
    runTool({"zip", "-q", "-X", (folder / (name + "-" + version + ".jar")).string(), entry},
            content);
  }

  // The runtime's folder as it went into the archive.
  fs::path runtimeSource() const { return repos_.path() / "src" / "zulu-21"; }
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
    const std::string text = test_support::readFile(javaHomeCache()).value_or("");
    const std::size_t start = text.find('\n');
    if (start == std::string::npos) return "";
    std::string line = text.substr(start + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '"')) line.pop_back();
    if (line.starts_with('"')) line.erase(0, 1);
    return line;
  }
  long javaStarts() const {
    const std::string log = test_support::readFile(javaLog()).value_or("");
    return std::count(log.begin(), log.end(), '\n');
  }
  // Ends the daemon the last run left, so that the next run starts one again.
  void stopDaemon() const {
    const long pid = std::stol(test_support::readFile(daemonFolder() / "processId").value_or("0"));
    if (pid <= 0 || !platform::isProcessAlive(pid)) return;
    const std::string cmdline =
        test_support::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    if (cmdline.find("kelv.daemon.KelvDaemonMain") == std::string::npos) return;
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test_support::eventually([&] { return !platform::isProcessAlive(pid); },
                                         std::chrono::seconds(10)));
  }

 private:
  test_support::ScopedTempDir repos_;
};

}  // namespace kelv::e2e
