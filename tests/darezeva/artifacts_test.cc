/*
 * Tests how artifacts are grouped, downloaded and reported, and how a fetch request resolves a
 * dependency graph into files. Simple downloads run against a loopback server with two small files
 * and a path that answers with a chosen status, while the graph tests serve a fixture repository
 * built beforehand and are skipped when it is absent. Requests that run do so on one shared thread
 * pool, and the server fixtures give each test its own temporary cache folder, so downloads start
 * from an empty cache.
 */
#include "darezeva/artifacts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/fetch.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/raised_error.h"
#include "platform/thread_pool.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;

#ifdef KELV_FIXTURE_REPO
constexpr const char* kFixtureRepo = KELV_FIXTURE_REPO;
#else
constexpr const char* kFixtureRepo = "";
#endif

platform::ThreadPool& pool() {
  // Created on first use and never deleted, so no pool destructor runs at process exit, when other
  // statics may already be gone.
  static platform::ThreadPool* const p = new platform::ThreadPool(
      4, platform::ThreadFactory("artifacts-test"), std::chrono::minutes(1));
  return *p;
}

// Counts the starts and stops of a run.
class CountingLogger final : public cache::CacheLogger {
 public:
  void init(std::optional<std::int32_t>) override { ++inits; }
  void stop() override { ++stops; }
  // Atomic, so the counts stay right even if the callbacks come from pool threads.
  std::atomic<int> inits{0};
  std::atomic<int> stops{0};
};

// A loopback server of a few files; "/status/<code>/..." answers with that status.
class ArtifactsTest : public ::testing::Test {
 protected:
  ArtifactsTest() : server_(files_.path()) {
    test_support::writeFile(files_.path() / "a.jar", "a");
    test_support::writeFile(files_.path() / "b.jar", "b");
    server_.setHandler([](const test_support::HttpServer::Exchange& exchange)
                           -> std::optional<test_support::HttpServer::Reply> {
      const std::string prefix = "/status/";
      // No reply from the handler leaves the request to the server's own file serving, which is
      // how a.jar and b.jar are delivered.
      if (!exchange.target.starts_with(prefix)) return std::nullopt;
      test_support::HttpServer::Reply reply;
      // Takes the three characters after the prefix: "/status/404/gone.jar" gives 404. A target
      // without digits there makes `stoi` throw.
      reply.status = std::stoi(exchange.target.substr(prefix.size(), 3));
      return reply;
    });
    logger_ = std::make_shared<CountingLogger>();
    cache_ = cache::FileCache::apply(cacheDir_.path()).withLogger(logger_);
  }
  std::string url(const std::string& path) const { return server_.url() + path; }
  util::Artifact artifact(const std::string& path, bool optional = false) const {
    return util::Artifact::apply(url(path)).withOptional(optional);
  }
  // The outcome of fetchArtifacts: the files, or the failure.
  util::Either<std::exception_ptr, std::vector<Artifacts::Fetched>> fetch(
      const std::vector<util::Artifact>& artifacts) {
    // `attempt` turns a failure into a value, so a test can inspect the error instead of having it
    // thrown out of the run.
    return Artifacts::fetchArtifacts(artifacts, cache_, {}).attempt().unsafeRun(pool());
  }
  static std::shared_ptr<const error::FetchError> fetchErrorOf(const std::exception_ptr& failure) {
    // An exception_ptr can only be examined by rethrowing it. Any other exception type gives null,
    // which the caller must check before use.
    try {
      std::rethrow_exception(failure);
    } catch (const RaisedError<error::FetchError>& e) {
      return e.error();
    } catch (...) {
      return nullptr;
    }
  }

  // The folders are declared before the server and the cache because members are constructed in
  // declaration order and both take a folder's path. Destruction runs in reverse, so the server
  // goes before the files it serves.
  test_support::ScopedTempDir files_;
  test_support::ScopedTempDir cacheDir_;
  test_support::HttpServer server_;
  std::shared_ptr<CountingLogger> logger_;
  cache::FileCache cache_ = cache::FileCache::apply(cacheDir_.path());
};

TEST(GroupArtifacts, BatchKHoldsTheKthArtifactOfEveryUrl) {
  const util::Artifact a = util::Artifact::apply("https://r.example/a.jar");
  const util::Artifact aOptional = a.withOptional(true);
  const util::Artifact aChanging = a.withChanging(true);
  const util::Artifact b = util::Artifact::apply("https://r.example/b.jar");
  // Three of the four inputs share the URL of a.jar. The first of them joins b in batch 0, the
  // second makes up batch 1 and the third batch 2, so no batch holds a URL twice.
  const std::vector<std::vector<util::Artifact>> batches =
      Artifacts::groupArtifacts({a, b, aOptional, aChanging});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (std::vector<util::Artifact>{a, b}));
  EXPECT_EQ(batches[1], (std::vector<util::Artifact>{aOptional}));
  EXPECT_EQ(batches[2], (std::vector<util::Artifact>{aChanging}));
  EXPECT_TRUE(Artifacts::groupArtifacts({}).empty());
}

TEST_F(ArtifactsTest, AnEmptyListStartsAndStopsTheLoggerOnce) {
  const auto result = fetch({});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(logger_->inits, 1);
  EXPECT_EQ(logger_->stops, 1);
}

TEST_F(ArtifactsTest, FilesComeInInputOrderAndMissingOptionalsWithoutAFile) {
  // Mixes present files with optional ones answered by 404 and 403, and names a.jar twice, so the
  // run needs a second batch.
  const std::vector<util::Artifact> artifacts = {
      artifact("b.jar"), artifact("status/404/gone.jar", true), artifact("a.jar"),
      artifact("status/403/refused.jar", true), artifact("a.jar", true)};
  const auto result = fetch(artifacts);
  ASSERT_TRUE(result.has_value()) << fetchErrorOf(result.error())->toString();
  ASSERT_EQ(result->size(), artifacts.size());
  for (std::size_t i = 0; i < artifacts.size(); ++i) {
    SCOPED_TRACE(artifacts[i].url());
    // Checks that each result is paired with the artifact at its own input position, although the
    // last one is downloaded in a later batch than the others.
    EXPECT_EQ((*result)[i].first, artifacts[i]);
  }
  EXPECT_EQ(test_support::readFile(*(*result)[0].second), "b");
  EXPECT_FALSE((*result)[1].second);
  EXPECT_EQ(test_support::readFile(*(*result)[2].second), "a");
  EXPECT_FALSE((*result)[3].second);
  EXPECT_EQ((*result)[4].second, (*result)[2].second) << "the same URL, fetched in a later batch";
  EXPECT_EQ(logger_->inits, 1);
  EXPECT_EQ(logger_->stops, 1);
}

TEST_F(ArtifactsTest, EveryOtherFailureIsListedInOneError) {
  const util::Artifact first = artifact("status/404/one.jar");
  const util::Artifact second = artifact("status/404/two.jar");
  // Being optional does not excuse a 401: unlike the 404 and 403 of the previous test, it must be
  // reported as an error.
  const util::Artifact unauthorized = artifact("status/401/secret.jar", true);
  const auto result = fetch({first, artifact("a.jar"), second, unauthorized});
  ASSERT_FALSE(result.has_value());
  const std::shared_ptr<const error::FetchError> error = fetchErrorOf(result.error());
  ASSERT_NE(error, nullptr);
  const auto* downloading =
      dynamic_cast<const error::FetchError::DownloadingArtifacts*>(error.get());
  ASSERT_NE(downloading, nullptr);
  // Three of the four artifacts fail; a.jar succeeds and is left out, and the errors keep the
  // input order.
  ASSERT_EQ(downloading->errors().size(), 3u);
  EXPECT_EQ(downloading->errors()[0].first, first);
  EXPECT_EQ(downloading->errors()[1].first, second);
  EXPECT_EQ(downloading->errors()[2].first, unauthorized);
  EXPECT_EQ(error->message().substr(0, 26), "Error fetching artifacts:\n");
  // The heading is 25 characters and a line feed, so the first error's line starts at position 26.
  EXPECT_EQ(error->message().find(first.url() + ": not found: "), 26u) << error->message();
  EXPECT_EQ(logger_->stops, 1) << "stopped after a failure too";
}

// The fixture repository over the loopback server: the stand-in daemon and its graph.
class FixtureRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the bodies may use `server_`
    // without checking that it holds a value.
    if (!fs::exists(fs::path(kFixtureRepo) / "published")) {
      GTEST_SKIP() << "the fixture repository was not built (no JDK?)";
    }
    server_.emplace(kFixtureRepo);
    const fs::path daemonFolder = fs::path(kFixtureRepo) / "com/quenfol/kelv-runner-daemon_3";
    // The version is the name of the first entry in the daemon's folder. Directory order is
    // unspecified, so the folder is expected to hold a single version and nothing else.
    version_ = fs::directory_iterator(daemonFolder)->path().filename().string();
  }
  core::Dependency daemon() const {
    return core::Dependency::apply(
        core::Module::apply(core::Organization("com.quenfol"),
                            core::ModuleName("kelv-runner-daemon_3"), {}),
        version::VersionConstraint::Lazy(version_));
  }
  Fetch fetchRequest() const {
    return Fetch::apply(cache::FileCache::apply(cacheDir_.path()))
        .withDependencies({daemon()})
        .withRepositories({maven::MavenRepository::apply(server_->url())});
  }

  test_support::ScopedTempDir cacheDir_;
  std::optional<test_support::HttpServer> server_;
  std::string version_;
};

TEST_F(FixtureRepositoryTest, TheGraphResolvesIntoAClassPathInResolutionOrder) {
  const Fetch::Result result = fetchRequest().ioResult().unsafeRun(pool());
  std::vector<std::string> names;
  for (const fs::path& file : result.files()) {
    names.push_back(file.filename().string());
    // `rfind` with position 0 tests only the start of the string, so this is a prefix check.
    EXPECT_EQ(file.string().rfind(cacheDir_.path().string(), 0), 0u) << "downloaded into the cache";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"kelv-runner-daemon_3-" + version_ + ".jar",
                                             "lib-a-1.2.jar", "lib-b-1.0.jar", "lib-c-1.1.jar"}));
  // Looks at the requests made so far, which are those of the first fetch. Beyond the absent
  // libraries, it shows that the jar of lib-c 1.0 was never requested, 1.1 being the version on
  // the class path.
  for (const auto& request : server_->requests()) {
    EXPECT_EQ(request.target.find("lib-optional"), std::string::npos);
    EXPECT_EQ(request.target.find("lib-test"), std::string::npos);
    EXPECT_EQ(request.target.find("lib-excluded"), std::string::npos);
    EXPECT_EQ(request.target.find("lib-c/1.0/lib-c-1.0.jar"), std::string::npos);
  }
  // lib-c comes through lib-a (carrying its exclusion) and through lib-b: two detailed
  // entries of one file, downloaded once and listed once.
  const auto artifacts =
      ArtifactsTaskOps::eitherResult(Artifacts::apply(cache::FileCache::apply(cacheDir_.path()))
                                         .withResolutions({result.resolution()}),
                                     pool());
  ASSERT_TRUE(artifacts.has_value());
  // The five entries are the daemon, lib-a, lib-b and lib-c twice. The last two differ in their
  // first element but agree in the third, and merging them leaves the four counted below.
  ASSERT_EQ(artifacts->fullDetailedArtifacts0().size(), 5u);
  EXPECT_EQ(std::get<2>(artifacts->fullDetailedArtifacts0()[3]),
            std::get<2>(artifacts->fullDetailedArtifacts0()[4]));
  EXPECT_NE(std::get<0>(artifacts->fullDetailedArtifacts0()[3]),
            std::get<0>(artifacts->fullDetailedArtifacts0()[4]));
  EXPECT_EQ(artifacts->artifacts().size(), 4u);
  EXPECT_EQ(artifacts->fullArtifacts().size(), 4u);
}

TEST_F(FixtureRepositoryTest, AMissingModuleIsTheResolutionErrorOfEither) {
  // Only the resolution is run here, against a repository that has no such module; the failure
  // arrives as a typed error value rather than an exception.
  const Resolve request = Resolve::apply(cache::FileCache::apply(cacheDir_.path()))
                              .withDependencies({core::Dependency::apply(
                                  core::Module::apply(core::Organization("com.quenfol"),
                                                      core::ModuleName("no-such-module"), {}),
                                  version::VersionConstraint::Lazy("1.0"))})
                              .withRepositories({maven::MavenRepository::apply(server_->url())});
  const auto result = ResolveTaskOps::either(request, pool());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->typeName(), "darezeva.error.ResolutionError.CantDownloadModule");
  EXPECT_NE(result.error()->message().find("com.quenfol:no-such-module:1.0"), std::string::npos)
      << result.error()->message();
}

TEST(FetchRequest, RepositoriesAndDependenciesGoToTheResolveRequestOnly) {
  test_support::ScopedTempDir dir;
  const Fetch base = Fetch::apply(cache::FileCache::apply(dir.path()));
  // The one cache given to `apply` reaches both the resolve and the artifacts request.
  EXPECT_EQ(base.resolve().cache(), base.artifacts().cache());
  EXPECT_FALSE(base.fetchCacheOpt());
  const Fetch changed = base.withRepositories({}).withDependencies({});
  EXPECT_TRUE(changed.resolve().repositories().empty());
  EXPECT_EQ(changed.resolve().mirrors().size(), base.resolve().mirrors().size())
      << "the default mirrors still apply";
  // Equality with the untouched base shows that neither setter altered the artifacts half.
  EXPECT_EQ(changed.artifacts(), base.artifacts());
  EXPECT_TRUE(changed.toString().starts_with("Fetch(Resolve("));
  EXPECT_TRUE(changed.toString().ends_with(", None)"));
  // Nothing to resolve: every list of the result is empty.
  const Fetch::Result result = changed.ioResult().unsafeRun(pool());
  EXPECT_TRUE(result.fullDetailedArtifacts0().empty());
  EXPECT_TRUE(result.fullExtraArtifacts().empty());
  EXPECT_TRUE(result.files().empty());
}

}  // namespace
}  // namespace darezeva
