// A repository on a store that may not be listed: it answers 403 for every key it does not
// hold, its checksum files among them. The daemon's modules are then modules without
// checksums, run after run; modules answered 403 themselves still fail the run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kelv/constants/build_info.h"
#include "tests/kelv/e2e/kelv_workspace.h"
#include "tests/kelv/e2e/served_workspace.h"
#include "tests/support/http_server.h"

namespace kelv::e2e {
namespace {

using test_support::HttpServer;

// Answers 403 for the targets ending with ".sha1", and for those ending with `alsoForbidden`
// when it is set.
void forbidChecksums(ServedWorkspace& ws, std::shared_ptr<std::atomic<const char*>> alsoForbidden) {
  ws.server().setHandler(
      [alsoForbidden](const HttpServer::Exchange& e) -> std::optional<HttpServer::Reply> {
        const char* also = alsoForbidden->load();
        if (e.target.ends_with(".sha1") || (also != nullptr && e.target.ends_with(also))) {
          return HttpServer::Reply{403, {}, "AccessDenied", {}};
        }
        return std::nullopt;
      });
}

TEST(KelvForbiddenChecksum, ModulesWhoseChecksumsAreForbiddenRunTheDaemonRunAfterRun) {
  SKIP_WITHOUT_FIXTURE_REPO();
  ServedWorkspace ws;
  auto alsoForbidden = std::make_shared<std::atomic<const char*>>(nullptr);
  forbidChecksums(ws, alsoForbidden);
  const std::string daemonJar =
      "/kelv-runner-daemon_3-" + constants::BuildInfo::kelvVersion().value_or("") + ".jar";

  const KelvRun first = ws.run({"foo"}, ws.env());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "ran");
  EXPECT_EQ(ws.gets(daemonJar), 1);
  EXPECT_GE(ws.gets(daemonJar + ".sha1"), 1);
  for (const auto& entry : fs::recursive_directory_iterator(ws.cacheHome())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".sha1.part"))
        << entry.path() << ": a forbidden checksum is not owed to a later run";
  }

  ws.restartNextRun();
  const KelvRun second = ws.run({"bar"}, ws.env());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "ran");
  EXPECT_EQ(ws.gets(daemonJar), 1) << "the cached modules were used";

  // The store forbids the modules themselves: that is no missing checksum, and no daemon
  // runs without them.
  ws.restartNextRun();
  alsoForbidden->store(".jar");
  const KelvRun forbidden = ws.run({"baz"}, ws.env(ws.cacheHome() / "fresh"));
  EXPECT_EQ(forbidden.status, 1) << forbidden.err;
  EXPECT_EQ(forbidden.out, "") << forbidden.err;
}

}  // namespace
}  // namespace kelv::e2e
