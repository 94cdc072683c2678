/*
 * Checks two duties of PlatformResolve: keeping the default repositories and mirrors after their
 * first successful computation, and setting up the proxy. The keeping tests inject counting
 * functions, or read the process-wide values in a child process. The proxy tests fill a fixture
 * with its own environment, properties, Maven settings and JSON database, run the set-up and
 * compare the resulting properties and installed authenticator. Maven settings or properties that
 * name a user end the search before the database is read. The last test works on the real process
 * state and has to clear the authenticator slot afterwards.
 */
#include "darezeva/platform_resolve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/http_connection.h"
#include "darezeva/local_repositories.h"
#include "darezeva/proxy/proxy_authenticator.h"
#include "darezeva/proxy/setup_proxy.h"
#include "darezeva/repositories.h"
#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "tests/darezeva/cache/connection_test_support.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/forward_proxy.h"
#include "tests/support/http_server.h"
#include "tests/support/process_settings.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using Props = std::map<std::string, std::string>;

// A failed computation is not kept: the first call throws, the second computes and keeps its
// result, the third gets the kept object, so three calls make two runs.
TEST(KeptDefaults, ComputedOnceAndAgainAfterAFailure) {
  int repositoryRuns = 0;
  int mirrorRuns = 0;
  PlatformResolve resolve(
      [&] {
        if (++repositoryRuns == 1) throw std::runtime_error("database unreadable");
        return DarezevaEnv::Repositories{Repositories::central()};
      },
      [&] {
        ++mirrorRuns;
        return DarezevaEnv::Mirrors{params::MavenMirror::apply({"*"}, "https://m")};
      });
  EXPECT_THROW_MESSAGE((void)resolve.repositories(), std::runtime_error, "database unreadable");
  const DarezevaEnv::Repositories& first = resolve.repositories();
  const DarezevaEnv::Repositories& second = resolve.repositories();
  EXPECT_EQ(&first, &second);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(repositoryRuns, 2);
  EXPECT_EQ(resolve.mirrors().size(), 1u);
  EXPECT_EQ(&resolve.mirrors(), &resolve.mirrors());
  EXPECT_EQ(mirrorRuns, 1);
}

TEST(KeptDefaults, ConcurrentRequestersShareOneComputationAndTheLock) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> runs{0};
  // fetch_add returns the count before the addition, so anything but 0 means another computation
  // is still inside. The sleep keeps the first one inside long enough for other threads to arrive.
  const auto busy = [&] {
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.fetch_sub(1);
    runs.fetch_add(1);
  };
  // Both functions go through busy, so a repositories run beside a mirrors run would count as an
  // overlap too: the two values have to share one lock.
  PlatformResolve resolve(
      [&] {
        busy();
        return DarezevaEnv::Repositories{};
      },
      [&] {
        busy();
        return DarezevaEnv::Mirrors{};
      });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        (void)resolve.repositories();
      } else {
        (void)resolve.mirrors();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(runs, 2);
}

// The process-wide values are computed once per process, so whether they are still unread depends on
// which tests ran before in the same process: the reads are checked in a process of their own.
void readTheProcessSettingsUntilOneSucceeds() {
  test_support::ScopedTempDir dir;
  const std::string db = dir.file("config.json");
  test_support::writeFile(db, "{broken");
  // The environment variable and the property are taken away so that the repositories come from
  // the file named by SCALA_CLI_CONFIG.
  test_support::ScopedEnvironmentVariable noList("DAREZEVA_REPOSITORIES", std::nullopt);
  test_support::ScopedEnvironmentVariable config("SCALA_CLI_CONFIG", db);
  platform::SystemProperties::global().remove("darezeva.repositories");
  EXPECT_THROW((void)PlatformResolve::defaultRepositories(), ConfigurationError);
  // The second throw shows that the failure was not kept; once the file is repaired below, the
  // next call succeeds in the same process.
  EXPECT_THROW((void)PlatformResolve::defaultRepositories(), ConfigurationError);
  test_support::writeFile(db, R"({"repositories": {"default": ["jitpack"]}})");
  const DarezevaEnv::Repositories& kept = PlatformResolve::defaultRepositories();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->toString(), "MavenRepository(https://jitpack.io, None, None, true, false)");
  // From here on the file no longer matters: the jitpack value stays, at the same address,
  // although the file now says central.
  test_support::writeFile(db, R"({"repositories": {"default": ["central"]}})");
  EXPECT_EQ(&PlatformResolve::defaultRepositories(), &kept);
  EXPECT_EQ(PlatformResolve::defaultRepositories()[0]->toString(), kept[0]->toString());
}

TEST(KeptDefaults, TheProcessValuesReadTheSettingsUntilOneSucceeds) {
  // The threadsafe style starts the test binary anew for the child instead of just forking, so the
  // process-wide values are still unread there whatever ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures recorded in the child do not reach the parent, so they are turned into exit code 1,
  // which fails the expectation of code 0.
  EXPECT_EXIT(
      {
        readTheProcessSettingsUntilOneSucceeds();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The proxy set-up over its own environment and properties, recording what it installs.
class ProxySetupFromConfiguration : public ::testing::Test {
 protected:
  // Points the home and Maven folders into the temporary directory, so settings of the user
  // running the tests have no influence.
  ProxySetupFromConfiguration() {
    props_.set("user.home", (dir_.path() / "home").string());
    env_.set("DAREZEVA_MAVEN_HOME", (dir_.path() / "maven").string());
  }

  // The host holds raw pointers to the fixture's environment and properties, so the result must
  // not outlive the fixture. The installer stores into installed_ instead of the process-wide
  // slot.
  proxy::SetupProxy setup() {
    proxy::ProxyHost host;
    host.env = &env_;
    host.props = &props_;
    host.installAuthenticator = [this](std::shared_ptr<const proxy::ProxyAuthenticator> a) {
      installed_ = std::move(a);
    };
    return proxy::SetupProxy(std::move(host));
  }
  void mavenSettings(std::string_view proxy) {
    fs::create_directories(dir_.path() / "maven");
    test_support::writeFile(
        dir_.path() / "maven" / "settings.xml",
        "<settings><proxies><proxy>" + std::string(proxy) + "</proxy></proxies></settings>");
  }
  void database(std::string_view json) { test_support::writeFile(db_, json); }
  void run() {
    proxy::SetupProxy proxySetup = setup();
    PlatformResolve::proxySetup(proxySetup, db_);
  }
  Props proxyProps() const {
    Props out;
    for (const auto& [k, v] : props_.entries()) {
      // The second pattern is needed because the search is case-sensitive: http.nonProxyHosts
      // contains Proxy but not proxy. Entries such as user.home are left out.
      if (k.find("proxy") != std::string::npos || k.find("ProxyHosts") != std::string::npos) {
        out[k] = v;
      }
    }
    return out;
  }

  test_support::ScopedTempDir dir_;
  std::string db_ = dir_.file("config.json");
  platform::MapEnvironment env_;
  platform::SystemProperties props_;
  std::shared_ptr<const proxy::ProxyAuthenticator> installed_;
};

TEST_F(ProxySetupFromConfiguration, MavenSettingsWithAUserStopBeforeTheDatabase) {
  mavenSettings("<host>maven-proxy</host><port>3128</port><username>u</username>");
  // Reading this file would raise ConfigurationError, so a run that returns normally proves the
  // database was not read.
  database("{malformed");
  run();
  ASSERT_NE(installed_, nullptr);
  EXPECT_EQ(installed_->http().host, "maven-proxy");
  EXPECT_EQ(proxyProps().at("http.proxyHost"), "maven-proxy");
}

TEST_F(ProxySetupFromConfiguration, CommandLinePropertiesWithAUserStopBeforeTheDatabase) {
  props_.set("https.proxyHost", "cli-proxy");
  props_.set("https.proxyUser", "u");
  database("{malformed");
  run();
  ASSERT_NE(installed_, nullptr);
  EXPECT_EQ(installed_->https().host, "cli-proxy");
  EXPECT_EQ(proxyProps().at("https.proxyHost"), "cli-proxy");
}

// Without a user the search goes on to the database, whose address then fills both the http and
// the https properties: port 3128 becomes 8080, and the excluded host internal gives way to an
// empty value. No user means no authenticator.
TEST_F(ProxySetupFromConfiguration, DatabaseAddressOverwritesAMavenProxyWithoutUser) {
  mavenSettings(
      "<protocol>http</protocol><host>maven-proxy</host><port>3128</port>"
      "<nonProxyHosts>internal</nonProxyHosts>");
  database(R"({"httpProxy": {"address": "http://db-proxy:8080"}})");
  run();
  EXPECT_EQ(proxyProps(), (Props{{"http.nonProxyHosts", ""},
                                 {"http.proxyHost", "db-proxy"},
                                 {"http.proxyPort", "8080"},
                                 {"http.proxyProtocol", "http"},
                                 {"https.proxyHost", "db-proxy"},
                                 {"https.proxyPort", "8080"},
                                 {"https.proxyProtocol", "http"}}));
  EXPECT_EQ(installed_, nullptr);
}

TEST_F(ProxySetupFromConfiguration, AddressesUsersAndPasswords) {
  struct Case {
    std::string name;
    std::string json;
    Props expected;
    bool authenticator;
  };
  // A port left out becomes 443 for https and 80 for another scheme, here socks. A user alone is
  // enough for an authenticator, and value:alice yields alice. Without a non-empty address nothing
  // is set, even if a user and password are given.
  const std::vector<Case> cases = {
      {"https without port",
       R"({"httpProxy": {"address": "https://p.example.com"}})",
       {{"http.nonProxyHosts", ""},
        {"http.proxyHost", "p.example.com"},
        {"http.proxyPort", "443"},
        {"http.proxyProtocol", "https"},
        {"https.proxyHost", "p.example.com"},
        {"https.proxyPort", "443"},
        {"https.proxyProtocol", "https"}},
       false},
      {"other scheme without port",
       R"({"httpProxy": {"address": "socks://p.example.com"}})",
       {{"http.nonProxyHosts", ""},
        {"http.proxyHost", "p.example.com"},
        {"http.proxyPort", "80"},
        {"http.proxyProtocol", "socks"},
        {"https.proxyHost", "p.example.com"},
        {"https.proxyPort", "80"},
        {"https.proxyProtocol", "socks"}},
       false},
      {"user without password",
       R"({"httpProxy": {"address": "http://p:3128", "user": "value:alice"}})",
       {{"http.nonProxyHosts", ""},
        {"http.proxyHost", "p"},
        {"http.proxyPort", "3128"},
        {"http.proxyProtocol", "http"},
        {"http.proxyUser", "alice"},
        {"https.proxyHost", "p"},
        {"https.proxyPort", "3128"},
        {"https.proxyProtocol", "http"},
        {"https.proxyUser", "alice"}},
       true},
      {"user and password",
       R"({"httpProxy": {"address": "http://p:3128", "user": "value:alice",
                         "password": "value:s3cret"}})",
       {{"http.nonProxyHosts", ""},
        {"http.proxyHost", "p"},
        {"http.proxyPassword", "s3cret"},
        {"http.proxyPort", "3128"},
        {"http.proxyProtocol", "http"},
        {"http.proxyUser", "alice"},
        {"https.proxyHost", "p"},
        {"https.proxyPassword", "s3cret"},
        {"https.proxyPort", "3128"},
        {"https.proxyProtocol", "http"},
        {"https.proxyUser", "alice"}},
       true},
      {"empty address sets nothing", R"({"httpProxy": {"address": ""}})", {}, false},
      {"user and password without address",
       R"({"httpProxy": {"user": "value:alice", "password": "value:s3cret"}})",
       {},
       false},
      {"no database", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of the previous case must go first: a remaining proxy user would stop the run
    // before the database. proxyProps() returns a copy, so removing from props_ does not disturb
    // the loop.
    for (const auto& [key, value] : proxyProps()) props_.remove(key);
    installed_ = nullptr;
    if (c.json.empty()) {
      fs::remove(db_);
    } else {
      database(c.json);
    }
    run();
    EXPECT_EQ(proxyProps(), c.expected);
    EXPECT_EQ(installed_ != nullptr, c.authenticator);
  }
}

TEST_F(ProxySetupFromConfiguration, BadValuesRaiseWithTheirCause) {
  // The third text has no address, yet its numeric password still raises, so credentials are
  // decoded even where they would not be used.
  for (const std::string json : {"{broken", R"({"httpProxy": {"address": 12}})",
                                 R"({"httpProxy": {"user": "value:alice", "password": 7}})"}) {
    SCOPED_TRACE(json);
    database(json);
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const ConfigurationError& error) {
      ASSERT_NE(error.cause(), nullptr);
      EXPECT_EQ(std::string(error.what()), error.cause()->what());
    }
    // A failed run must leave no half-made proxy settings behind.
    EXPECT_EQ(proxyProps(), Props{});
  }
  database(R"({"httpProxy": {"address": "not a uri at all"}})");
  EXPECT_THROW(run(), proxy::ProxyAddressError);
}

// The proxy of the configuration database carries the cache's requests to their server.
TEST(ProxySetupEndToEnd, DatabaseProxyThroughALoopbackForwardProxy) {
  test_support::ScopedTempDir dir;
  fs::create_directories(dir.path() / "origin" / "org");
  test_support::writeFile(dir.path() / "origin" / "org" / "lib.txt", "served through the proxy");
  test_support::HttpServer origin(dir.path() / "origin");
  test_support::ForwardProxy forward(test_support::ForwardProxy::Credentials{"alice", "s3cret"});
  const std::string db = dir.file("config.json");
  test_support::writeFile(db, R"({"httpProxy": {"address": "http://127.0.0.1:)" +
                                  std::to_string(forward.port()) +
                                  R"(", "user": "value:alice", "password": "value:s3cret"}})");
  test_support::ScopedEnvironmentVariable config("SCALA_CLI_CONFIG", db);
  // This folder is not created, and the two properties below are taken away, so no earlier source
  // can end the search before the database.
  test_support::ScopedEnvironmentVariable maven("DAREZEVA_MAVEN_HOME", dir.file("no-maven"));
  cache::testing::ScopedProperty noHost("http.proxyHost", std::nullopt);
  cache::testing::ScopedProperty noUser("http.proxyUser", std::nullopt);

  PlatformResolve::proxySetup();

  const std::string url = origin.url() + "org/lib.txt";
  const auto connection = cache::HttpConnection::open(cache::HttpRequest{url});
  EXPECT_EQ(connection->status(), 200);
  // The 24-byte body fits into 256 with room to spare; the loop appends after what was read until
  // read returns 0, and resize then cuts the unused tail.
  std::string body(256, '\0');
  std::size_t size = 0;
  while (const std::size_t n = connection->read(body.data() + size, body.size() - size)) size += n;
  body.resize(size);
  connection->close();
  // The slot is shared by the whole process, so later tests would otherwise still find this
  // authenticator.
  proxy::DefaultAuthenticator::set(nullptr);

  EXPECT_EQ(body, "served through the proxy");
  EXPECT_EQ(forward.forwarded(), 1u);
  const auto exchanges = forward.exchanges();
  ASSERT_FALSE(exchanges.empty());
  // A client asks a proxy for the full URL, whereas the origin below sees the path alone. The last
  // exchange is examined because one without credentials may come before it.
  EXPECT_EQ(exchanges.back().target, url);
  EXPECT_EQ(exchanges.back().header("Proxy-Authorization"),
            "Basic " + platform::base64Encode("alice:s3cret"));
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].target, "/org/lib.txt");
}

}  // namespace
}  // namespace darezeva
