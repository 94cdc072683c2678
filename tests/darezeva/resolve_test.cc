/*
 * Builds resolve requests from one shared base value and checks what they resolve to, how they
 * fail, which mirrors they apply, and how they compare and print. A test that resolves derives a
 * request through the with... copies, then passes it with a list of projects to the fixture's run,
 * which puts those projects in an in-memory repository and runs the request's task on a shared
 * thread pool. The outcome comes back as a value holding either the resolution with its conflicts
 * or an exception pointer, which tests unpack to check the error's type. The mirror, copy and
 * printing tests work on the request directly and fetch no project.
 */
#include "darezeva/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "darezeva/maven/maven_repository.h"
#include "darezeva/params/rule/strict.h"
#include "darezeva/raised_error.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/graph/graph_values.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using core::Dependency;
using core::Resolution;
using core::testing::dep;
using core::testing::mod;
using graph::testing::projectOf;

// The pool is created on the first call and deliberately never deleted, so its threads cannot be
// caught by static destruction at process exit while a task still refers to them.
platform::ThreadPool& pool() {
  static platform::ThreadPool* const p =
      new platform::ThreadPool(4, platform::ThreadFactory("resolve-test"), std::chrono::minutes(1));
  return *p;
}

// A small graph: app 1.0 -> lib-a 1.2 -> lib-c 1.0, app -> lib-b 1.0 -> lib-c 1.1.
std::vector<core::Project> smallGraph() {
  // lib-c is wanted at two versions, and both are present as projects, so a walk that meets 1.0
  // first can still fetch it before 1.1 takes over. The same disagreement is what the strict rule
  // finds in the warning test.
  return {projectOf("org", "app", "1.0", {dep("org", "lib-a", "1.2"), dep("org", "lib-b", "1.0")}),
          projectOf("org", "lib-a", "1.2", {dep("org", "lib-c", "1.0")}),
          projectOf("org", "lib-b", "1.0", {dep("org", "lib-c", "1.1")}),
          projectOf("org", "lib-c", "1.0"), projectOf("org", "lib-c", "1.1")};
}

// GoogleTest makes a new fixture object for every test, so the cache directory, base request and
// repository are not carried over from one test to the next.
class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() : resolve_(Resolve::apply(cache::FileCache::apply(dir_.path() / "cache"))) {}

  // Replaces repository_ with a new one holding just these projects, so a later look at its fetch
  // log covers the latest call alone.
  Resolve::Fetch fetchOver(const std::vector<core::Project>& projects) {
    test_support::InMemoryRepository::Builder builder("memory");
    for (const core::Project& p : projects) builder.project(p);
    repository_ = builder.build();
    // Any artifact request ends in the error side with a "no file" message. Projects come from the
    // repository itself, so the graphs here resolve without a single file being served.
    const core::Repository::Fetch none = [](const util::Artifact& artifact) {
      return util::EitherT<std::string, std::string>::FromEither::apply(
          util::Either<std::string, std::string>(std::unexpect, "no file " + artifact.url()));
    };
    return core::ResolutionProcess::fetch0({repository_}, none, {});
  }

  // What ioWithConflicts0 gives over the projects: the result, or the failure.
  util::Either<std::exception_ptr, std::pair<Resolution, Resolve::Conflicts>> run(
      const Resolve& request, const std::vector<core::Project>& projects) {
    // attempt() turns a failure of the task into a value, so a failing resolution reaches the test
    // as an exception pointer in the error side instead of being thrown out of unsafeRun.
    return request.ioWithConflicts0(fetchOver(projects)).attempt().unsafeRun(pool());
  }

  // The resolution error a failed run ended with.
  static error::ResolutionError::Ptr resolutionErrorOf(const std::exception_ptr& failure) {
    // The type behind an exception_ptr can be examined only by throwing it again. The pointer must
    // not be null, which is why callers first assert that the result has no value.
    try {
      std::rethrow_exception(failure);
    } catch (const RaisedError<error::ResolutionError>& e) {
      return e.error();
    } catch (...) {
      // Any other exception becomes a null result, so a caller's check for non-null also proves
      // that the failure was a ResolutionError.
      return nullptr;
    }
  }

  // Keeps the order the resolution gives, so comparing against a vector checks the order of
  // modules as well as their versions.
  static std::vector<std::string> ordered(const Resolution& r) {
    std::vector<std::string> out;
    for (const Dependency& d : r.orderedDependencies0(false, true)) {
      out.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
    }
    return out;
  }

  // Members are initialised in the order they are declared, and the constructor builds resolve_
  // from dir_.path(), so dir_ has to stay above resolve_.
  test_support::ScopedTempDir dir_;
  Resolve resolve_;
  // Null until fetchOver runs; tests may read its log only after a run.
  std::shared_ptr<const test_support::InMemoryRepository> repository_;
};

TEST_F(ResolveTest, ASmallGraphResolvesAndValidates) {
  const auto result = run(resolve_.withDependencies({dep("org", "app", "1.0")}), smallGraph());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->second.empty()) << "no rules, no conflicts reported";
  EXPECT_TRUE(result->first.isDone());
  // lib-c appears once, at 1.1: the 1.0 asked for by lib-a gives way to the higher version asked
  // for by lib-b.
  EXPECT_EQ(ordered(result->first), (std::vector<std::string>{"org:app:1.0", "org:lib-a:1.2",
                                                              "org:lib-b:1.0", "org:lib-c:1.1"}));
}

TEST_F(ResolveTest, ABudgetOfZeroIsTheIterationError) {
  const Resolve request =
      resolve_.withDependencies({dep("org", "app", "1.0")})
          .withResolutionParams(params::ResolutionParams().withMaxIterations(0));
  const auto result = run(request, smallGraph());
  ASSERT_FALSE(result.has_value());
  const error::ResolutionError::Ptr error = resolutionErrorOf(result.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->typeName(), "darezeva.error.ResolutionError.MaximumIterationReached");
  EXPECT_EQ(error->message(), "Maximum number of iterations reached");
  // With a budget of 0 the run stops before its first step, so not even the root app is looked up.
  EXPECT_TRUE(repository_->fetchLog().empty()) << "nothing fetched";
}

TEST_F(ResolveTest, AModuleThatFailedToFetchIsItsOwnError) {
  const auto result = run(resolve_.withDependencies({dep("org", "app", "1.0")}),
                          {projectOf("org", "app", "1.0", {dep("org", "missing", "2.0")})});
  ASSERT_FALSE(result.has_value());
  const error::ResolutionError::Ptr error = resolutionErrorOf(result.error());
  ASSERT_NE(error, nullptr);
  // A lone error is raised as itself; the wrapper type Several, seen in the next test, appears
  // when there is more than one.
  const auto* cant = dynamic_cast<const error::ResolutionError::CantDownloadModule*>(error.get());
  ASSERT_NE(cant, nullptr) << error->toString();
  EXPECT_EQ(cant->module(), mod("org", "missing"));
  EXPECT_EQ(cant->versionConstraint().asString(), "2.0");
}

TEST_F(ResolveTest, TheIterationErrorComesFirstAmongSeveral) {
  // One step, then the budget is spent with app's dependency missing.
  const Resolve request =
      resolve_.withDependencies({dep("org", "app", "1.0"), dep("org", "gone", "1.0")})
          .withResolutionParams(params::ResolutionParams().withMaxIterations(1));
  // The single step covers both roots: app is found and gone is not. The budget then ends with
  // lib-a and lib-b still to fetch, which gives two errors: the iteration limit and the failed
  // download of gone.
  const auto result = run(request, smallGraph());
  ASSERT_FALSE(result.has_value());
  const error::ResolutionError::Ptr error = resolutionErrorOf(result.error());
  ASSERT_NE(error, nullptr);
  const auto* several = dynamic_cast<const error::ResolutionError::Several*>(error.get());
  ASSERT_NE(several, nullptr) << error->toString();
  EXPECT_EQ(several->head()->typeName(), "darezeva.error.ResolutionError.MaximumIterationReached");
  // Exactly one entry follows the head: lib-a and lib-b were never tried, so they are not reported
  // as failed downloads.
  ASSERT_EQ(several->tail().size(), 1u);
  EXPECT_EQ(several->tail()[0]->typeName(), "darezeva.error.ResolutionError.CantDownloadModule");
}

TEST_F(ResolveTest, GlobalExclusionsDropRootsAndJoinTheOthers) {
  // One exclusion names a module exactly, the other uses "*" to cover every module of its
  // organization.
  const params::ResolutionParams params = params::ResolutionParams().withExclusions(
      {{core::Organization("org"), core::ModuleName("lib-c")},
       {core::Organization("other"), core::ModuleName("*")}});
  const Resolve request = resolve_.withResolutionParams(params).withDependencies(
      {dep("org", "app", "1.0"), dep("other", "tool", "1.0"), dep("org", "lib-c", "1.0")});
  const Resolve::Dependencies roots = request.finalDependencies();
  // Of three roots, lib-c falls to the exact exclusion and tool to the wildcard, leaving app.
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].module(), mod("org", "app"));
  // apply answers false for an excluded module. The surviving root carries both global exclusions,
  // which is how they reach its transitive dependencies.
  EXPECT_FALSE(
      roots[0].minimizedExclusions().apply(core::Organization("org"), core::ModuleName("lib-c")));
  EXPECT_FALSE(
      roots[0].minimizedExclusions().apply(core::Organization("other"), core::ModuleName("x")));
  const auto result = run(request, smallGraph());
  ASSERT_TRUE(result.has_value());
  // lib-c is gone although both lib-a and lib-b depend on it.
  EXPECT_EQ(ordered(result->first),
            (std::vector<std::string>{"org:app:1.0", "org:lib-a:1.2", "org:lib-b:1.0"}));
}

TEST_F(ResolveTest, AWarningRuleReportsAndTheFinalCheckFailsWithItsFinding) {
  const params::rule::Strict strict;
  const Resolve request = resolve_.withDependencies({dep("org", "app", "1.0")})
                              .withResolutionParams(params::ResolutionParams().withRules(
                                  {{strict.share(), params::rule::RuleResolution::Warn}}));
  // Under Warn the rule does not stop the rule phase, yet the run still fails, because the
  // conflict over lib-c is checked again at the end and raised as UnsatisfiedRule.
  const auto result = run(request, smallGraph());
  ASSERT_FALSE(result.has_value());
  try {
    std::rethrow_exception(result.error());
  } catch (const RaisedError<error::conflict::UnsatisfiedRule>& e) {
    EXPECT_NE(e.error()->message().find("lib-c"), std::string::npos) << e.error()->message();
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
  // In failure mode the rule phase fails with a ResolutionError instead.
  const auto failing = run(request.withResolutionParams(params::ResolutionParams().withRules(
                               {{strict.share(), params::rule::RuleResolution::Fail}})),
                           smallGraph());
  ASSERT_FALSE(failing.has_value());
  ASSERT_NE(resolutionErrorOf(failing.error()), nullptr);
  // The recursion itself keeps the reported finding.
  const auto walked =
      request
          .recurseOnRules(graph::testing::resolve({dep("org", "app", "1.0")}, smallGraph()),
                          request.resolutionParams().rules(), fetchOver(smallGraph()))
          .unsafeRun(pool());
  // Calling the recursion directly on an already resolved graph bypasses that final check, so the
  // one Warn finding can be read from the second half of the pair.
  EXPECT_EQ(walked.second.size(), 1u);
}

TEST_F(ResolveTest, MirrorsComeBeforeMirrorFilesAndThoseBeforeConfigurationFiles) {
  const fs::path file = dir_.path() / "mirror.properties";
  test_support::writeFile(file,
                          "m.from=https://repo.example/maven\nm.to=https://file.example/maven\n"
                          "m.type=maven\n");
  const params::Mirror::Ptr own =
      *params::Mirror::parse("https://own.example/maven=https://repo.example/maven");
  // The second file does not exist but is flagged true, so it adds nothing and raises no error;
  // the first is flagged false and has to be there.
  const Resolve request = resolve_.withMirrors({own}).withMirrorConfFiles(
      {params::MirrorConfFile(file.string(), false),
       params::MirrorConfFile((dir_.path() / "absent").string(), true)});
  const Resolve::Mirrors all = request.allMirrors0();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0]->equals(*own));
  EXPECT_NE(all[1]->toString().find("file.example"), std::string::npos);
  // The first mirror that matches wins: the request's own.
  const Resolve::Repositories repositories =
      request.withRepositories({maven::MavenRepository::apply("https://repo.example/maven")})
          .finalRepositories()
          .unsafeRun(pool());
  ASSERT_EQ(repositories.size(), 1u);
  // Both mirrors stand in for repo.example, so the result shows which was consulted first.
  EXPECT_NE(repositories[0]->toString().find("own.example"), std::string::npos);
  // Files are read at each run.
  fs::remove(file);
  // The same request succeeded above, so the failure comes from reading the required file again on
  // this call, not from anything stored when the request was built.
  EXPECT_THROW((void)request.allMirrors0(), std::exception);
}

TEST_F(ResolveTest, CopiesReplaceOneFieldAndCompareByValue) {
  const Resolve a = resolve_.withDependencies({dep("org", "app", "1.0")});
  const Resolve b = resolve_.withDependencies({dep("org", "app", "1.0")});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(a.toString(), b.toString());
  // Also shows that withDependencies left the base request as it was.
  EXPECT_FALSE(a == resolve_);
  EXPECT_EQ(a.repositories().size(), resolve_.repositories().size());
  EXPECT_TRUE(a.toString().starts_with("Resolve("));
  const Resolve repos = a.withRepositories({});
  EXPECT_TRUE(repos.repositories().empty());
  EXPECT_EQ(repos.dependencies(), a.dependencies());
  EXPECT_EQ(repos.mirrors().size(), a.mirrors().size()) << "default mirrors still apply";
}

TEST_F(ResolveTest, EveryFieldTakesPartInEqualityHashAndPrintedForm) {
  // Clears the default repositories and mirrors so that the printed form below has empty lists in
  // their places.
  const Resolve base = resolve_.withRepositories({}).withMirrors({});
  EXPECT_EQ(base.toString(), "Resolve(" + base.cache().toString() +
                                 ", List(), List(), List(), List(), " +
                                 params::ResolutionParams().toString() +
                                 ", None, None, None, List(), true, None, List(), List(), List(), "
                                 "None, Sync)");
  const Dependency app = dep("org", "app", "1.0");
  const auto mirror =
      *params::Mirror::parse("https://own.example/maven=https://repo.example/maven");
  // Every entry differs from base in a single field. The function fields hold identity functions,
  // so it is their being set at all, not their effect, that must show.
  const std::vector<std::pair<std::string, Resolve>> changed = {
      {"cache", base.withCache(cache::FileCache::apply(dir_.path() / "other"))},
      {"dependencies", base.withDependencies({app})},
      {"repositories",
       base.withRepositories({maven::MavenRepository::apply("https://r.example/")})},
      {"mirrorConfFiles",
       base.withMirrorConfFiles({params::MirrorConfFile("/m.properties", true)})},
      {"mirrors", base.withMirrors({mirror})},
      {"resolutionParams",
       base.withResolutionParams(params::ResolutionParams().withKeepOptionalDependencies(true))},
      {"throughOpt", base.withThroughOpt(Resolve::Through(
                         [](const Resolve::ResolutionTask& task) { return task; }))},
      {"transformFetcherOpt", base.withTransformFetcherOpt(Resolve::TransformFetcher(
                                  [](const Resolve::Fetch& fetch) { return fetch; }))},
      {"initialResolution", base.withInitialResolution(Resolution::apply())},
      {"confFiles", base.withConfFiles({"/c/a.properties"})},
      {"mapDependenciesOpt", base.withMapDependenciesOpt(core::Resolution::DependencyMapping(
                                 [](const Dependency& d) { return d; }))},
      {"bomDependencies", base.withBomDependencies({app})},
      {"bomModuleVersions", base.withBomModuleVersions({{mod("org", "bom"), "2"}})},
      {"boms", base.withBoms({app.asBomDependency()})},
      {"gradleModuleSupport", base.withGradleModuleSupport(true)},
  };
  // The trace names the field, since all entries fail on the same lines.
  for (const auto& [field, request] : changed) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(request == base);
    EXPECT_NE(request.hashCode(), base.hashCode());
    EXPECT_NE(request.toString(), base.toString());
  }
  const Resolve printed = base.withDependencies({app})
                              .withConfFiles({"/c/a.properties"})
                              .withBomModuleVersions({{mod("org", "bom"), "2"}})
                              .withGradleModuleSupport(false);
  // Some(false) differs from the None printed for base: support that was explicitly turned off is
  // kept apart from support left unset.
  EXPECT_EQ(printed.toString(),
            "Resolve(" + base.cache().toString() + ", List(" + app.toString() +
                "), List(), List(), List(), " + params::ResolutionParams().toString() +
                ", None, None, None, List(/c/a.properties), true, None, List(), "
                "List((org:bom,2)), List(), Some(false), Sync)");
}

}  // namespace
}  // namespace darezeva
