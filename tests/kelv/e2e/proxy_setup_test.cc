// The launcher's proxy set-up from the configuration database, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/support/files.h"

namespace kelv::e2e {
namespace {

// Runs the launcher in throwaway workspaces and checks how proxy settings travel from a JSON
// database or a Maven settings file. Each test seeds the caches before its first run, then judges
// the exit status and the captured streams. Where a child JVM matters, the record it leaves shows
// which properties and arguments it got.
TEST(KelvProxySetup, DatabaseProxyReachesTheNoDaemonChildOffItsCommandLine) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  const fs::path db = ws.home() / "config.json";
  test_support::writeFile(db, R"({"httpProxy": {"address": "http://proxy.invalid:3128",
                                                "user": "value:db-user",
                                                "password": "value:db pass"}})");
  KelvRun run = ws.run({"--no-daemon", "foo"}, {{"SCALA_CLI_CONFIG", db.string()}});
  EXPECT_EQ(run.status, 0) << run.err;

  KelvWorkspace::Record record = ws.readRecord();
  // One address feeds both schemes, so the checks alternate between http and https keys. The
  // "value:" prefix is dropped on the way: "value:db pass" arrives as "db pass".
  EXPECT_EQ(record.props["http.proxyHost"], "proxy.invalid");
  EXPECT_EQ(record.props["https.proxyPort"], "3128");
  EXPECT_EQ(record.props["http.proxyUser"], "db-user");
  EXPECT_EQ(record.props["https.proxyPassword"], "db pass");
  // With an empty argument list the loop below would pass without checking anything.
  ASSERT_FALSE(record.argv.empty());
  for (const std::string& arg : record.argv) {
    EXPECT_EQ(arg.find("db pass"), std::string::npos) << arg;
    EXPECT_EQ(arg.find("db-user"), std::string::npos) << arg;
  }
  EXPECT_EQ(run.err.find("db pass"), std::string::npos) << run.err;
}

TEST(KelvProxySetup, DebugLinesOfTheSettingsLookupGoToStandardError) {
  SKIP_WITHOUT_JAVA();
  KelvWorkspace ws;
  ws.seedCaches();
  const fs::path settings = ws.home() / ".m2" / "settings.xml";
  KelvRun quiet = ws.run({"--no-daemon", "foo"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("darezeva-proxy"), std::string::npos) << quiet.err;

  // Upper-case TRUE here and lower-case true below show that both spellings switch the lines on.
  KelvRun missing = ws.run({"-Ddarezeva.proxy-setup.debug=TRUE", "--no-daemon", "foo"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_NE(missing.err.find("darezeva-proxy, not found:" + settings.string() + "\n"),
            std::string::npos)
      << missing.err;

  // The file may appear only now, since the run above relies on its absence.
  fs::create_directories(settings.parent_path());
  test_support::writeFile(settings, "<settings/>");
  KelvRun found = ws.run({"-Ddarezeva.proxy-setup.debug=true", "--no-daemon", "foo"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.err.find("darezeva-proxy, found " + settings.string() + "\n"),
            std::string::npos)
      << found.err;
  EXPECT_EQ(found.out.find("darezeva-proxy"), std::string::npos) << found.out;
}

TEST(KelvProxySetup, AMalformedDatabaseEndsTheLauncherAtStart) {
  KelvWorkspace ws;
  ws.seedCaches();
  const fs::path db = ws.home() / "config.json";
  // The address is a number instead of a string, which makes parsing fail; the password beside it
  // must not surface in the error.
  test_support::writeFile(db, R"({"httpProxy": {"address": 42, "password": "value:db pass"}})");
  KelvRun run = ws.run({"--no-daemon", "foo"}, {{"SCALA_CLI_CONFIG", db.string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Exception in thread \"main\" ")) << run.err;
  EXPECT_NE(run.err.find("Error parsing httpProxy.address value"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("db pass"), std::string::npos) << run.err;
  // No record means the launcher stopped before a child ran, so this test needs no Java check.
  EXPECT_FALSE(fs::exists(ws.record()));
}

}  // namespace
}  // namespace kelv::e2e
