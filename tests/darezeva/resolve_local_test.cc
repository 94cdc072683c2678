// The resolve request over a Maven repository of local files used in place: every file is
// at hand, so the resolution must not pay a hand-off between threads per project.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/resolution_process.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/graph/graph_values.h"
#include "tests/support/counting_executor.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using core::ResolutionProcess;
using core::testing::dep;

using test_support::CountingExecutor;

std::shared_ptr<platform::ThreadPool> poolNamed(std::string name) {
  return std::make_shared<platform::ThreadPool>(4, platform::ThreadFactory(std::move(name)),
                                                std::chrono::minutes(1));
}

CountingExecutor& resolvePool() {
  static CountingExecutor* const e = new CountingExecutor(poolNamed("local-resolve"));
  return *e;
}

void writePom(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, text);
}

std::string pom(const std::string& name, const std::vector<std::string>& dependencies) {
  std::string out =
      "<project><modelVersion>4.0.0</modelVersion>"
      "<parent><groupId>org</groupId><artifactId>parent</artifactId>"
      "<version>1</version></parent>"
      "<artifactId>" +
      name + "</artifactId><version>1.0</version><dependencies>";
  for (const std::string& d : dependencies) {
    out += "<dependency><groupId>org</groupId><artifactId>" + d +
           "</artifactId><version>1.0</version></dependency>";
  }
  return out + "</dependencies></project>";
}

class LocalResolveTest : public ::testing::Test {
 protected:
  // The parent every module of the repository at `root` inherits.
  static void writeParent(const fs::path& root) {
    writePom(root / "org/parent/1/parent-1.pom",
             "<project><modelVersion>4.0.0</modelVersion><groupId>org</groupId>"
             "<artifactId>parent</artifactId><version>1</version>"
             "<packaging>pom</packaging></project>");
  }

  // A chain m0 -> m1 -> ... -> m(n-1), every module inheriting one parent.
  fs::path writeChain(int n) {
    const fs::path root = dir_.path() / ("repo" + std::to_string(n));
    writeParent(root);
    for (int i = 0; i < n; ++i) {
      const std::string name = "m" + std::to_string(i);
      std::vector<std::string> next;
      if (i + 1 < n) next.push_back("m" + std::to_string(i + 1));
      writePom(root / "org" / name / "1.0" / (name + "-1.0.pom"), pom(name, next));
    }
    return root;
  }

  // m0 depending on m1 ... mn directly, one wave of n projects, each inheriting one parent.
  fs::path writeFan(int n) {
    const fs::path root = dir_.path() / ("fan" + std::to_string(n));
    writeParent(root);
    std::vector<std::string> all;
    for (int i = 1; i <= n; ++i) {
      const std::string name = "m" + std::to_string(i);
      all.push_back(name);
      writePom(root / "org" / name / "1.0" / (name + "-1.0.pom"), pom(name, {}));
    }
    writePom(root / "org/m0/1.0/m0-1.0.pom", pom("m0", all));
    return root;
  }

  struct Run {
    int modules = 0;
    int resolveJobs = 0;
    int handedOn = 0;
    int downloadJobs = 0;
    std::size_t canonicalPaths = 0;
  };

  Run resolveChain(int n) { return resolveFrom(writeChain(n)); }
  Run resolveFan(int n) { return resolveFrom(writeFan(n)); }

  Run resolveFrom(const fs::path& root) {
    const auto downloads = std::make_shared<CountingExecutor>(poolNamed("local-download"));
    const Resolve request =
        Resolve::apply(cache::FileCache::apply(dir_.path() / "cache").withPool(downloads))
            .withDependencies({dep("org", "m0", "1.0")})
            .withRepositories({maven::MavenRepository::apply("file://" + root.string())});
    const int before = resolvePool().jobs();
    const int handedOnBefore = resolvePool().handedOn();
    const std::size_t canonicalBefore = cache::FileCache::canonicalPathComputations();
    const auto result = ResolveTaskOps::either(request, resolvePool());
    Run run;
    run.canonicalPaths = cache::FileCache::canonicalPathComputations() - canonicalBefore;
    run.resolveJobs = resolvePool().jobs() - before;
    run.handedOn = resolvePool().handedOn() - handedOnBefore;
    run.downloadJobs = downloads->jobs();
    if (result) run.modules = static_cast<int>(result->orderedDependencies0(false, true).size());
    return run;
  }

  test_support::ScopedTempDir dir_;
};

TEST_F(LocalResolveTest, HandsNoStepToThePoolsWhateverTheNumberOfProjects) {
  const Run shortChain = resolveChain(3);
  const Run longChain = resolveChain(24);
  ASSERT_EQ(shortChain.modules, 3);
  ASSERT_EQ(longChain.modules, 24);
  // Local files are looked at where the resolution runs, never on the download pool.
  EXPECT_EQ(shortChain.downloadJobs, 0);
  EXPECT_EQ(longChain.downloadJobs, 0);
  // The resolution pool gets the start of the run and the logger's steps only (one or two
  // more when the caller's thread registers a continuation on a step the pool has just
  // finished): a few jobs whether there are 4 projects or 25, never one per project.
  EXPECT_LE(shortChain.resolveJobs, 6);
  EXPECT_LE(longChain.resolveJobs, 6);
}

TEST_F(LocalResolveTest, RunsANarrowResolveOnTheThreadThatTookItUp) {
  // Once a thread of the pool has taken the run up, nothing of a narrow resolve is handed
  // from it to another: neither a step, nor the logger's start and stop around the loop.
  for (const int n : {1, 3, 24}) {
    SCOPED_TRACE(n);
    const Run chain = resolveChain(n);
    ASSERT_EQ(chain.modules, n);
    EXPECT_EQ(chain.handedOn, 0);
    EXPECT_EQ(chain.downloadJobs, 0);
  }
}

TEST_F(LocalResolveTest, HandsAWideWaveToThePoolInGroupsNotPerProject) {
  const Run chain = resolveChain(3);
  const Run narrow = resolveFan(ResolutionProcess::kPairsPerThread - 1);
  const Run wide = resolveFan(3 * ResolutionProcess::kPairsPerThread);
  ASSERT_EQ(chain.modules, 3);
  ASSERT_EQ(narrow.modules, static_cast<int>(ResolutionProcess::kPairsPerThread));
  ASSERT_EQ(wide.modules, static_cast<int>(3 * ResolutionProcess::kPairsPerThread + 1));
  EXPECT_EQ(narrow.downloadJobs, 0);
  EXPECT_EQ(wide.downloadJobs, 0);
  // A wave narrower than a group is read where it starts: the jobs of a chain, give or
  // take the one or two a caller's continuation may add. A wide wave adds one hand-off
  // per further group of its pairs, not one per pair.
  EXPECT_LE(narrow.resolveJobs, chain.resolveJobs + 2);
  EXPECT_LE(wide.resolveJobs, chain.resolveJobs + 2 + 2);
  // Exactly: the pool's own threads hand on the further groups of a wide wave, and
  // nothing of a narrow one.
  EXPECT_EQ(narrow.handedOn, chain.handedOn);
  EXPECT_EQ(wide.handedOn, chain.handedOn + 2);
}

TEST_F(LocalResolveTest, RunsANarrowResolveOnTheCallingThreadWithoutAnyHandOff) {
  // The calling thread takes part in the run: when every file is at hand, nothing of it
  // goes to the resolution pool or to the download pool, from the first step to the last.
  for (const int n : {1, 3, 24}) {
    SCOPED_TRACE(n);
    const Run chain = resolveChain(n);
    ASSERT_EQ(chain.modules, n);
    EXPECT_EQ(chain.resolveJobs, 0);
    EXPECT_EQ(chain.downloadJobs, 0);
  }
  const Run narrow = resolveFan(ResolutionProcess::kPairsPerThread - 1);
  ASSERT_EQ(narrow.modules, static_cast<int>(ResolutionProcess::kPairsPerThread));
  EXPECT_EQ(narrow.resolveJobs, 0);
}

TEST_F(LocalResolveTest, AWideWaveMovesTheRunToThePoolOnceThenSpreadsThere) {
  // The wave is started by a thread of the pool (one hand-off from the calling thread),
  // which hands on its further groups; what follows needs no hand-off of its own.
  const Run wide = resolveFan(3 * ResolutionProcess::kPairsPerThread);
  ASSERT_EQ(wide.modules, static_cast<int>(3 * ResolutionProcess::kPairsPerThread + 1));
  EXPECT_EQ(wide.resolveJobs, 3);
  EXPECT_EQ(wide.handedOn, 2);
  EXPECT_EQ(wide.downloadJobs, 0);
}

TEST_F(LocalResolveTest, TheCallingThreadTakingPartChangesNoResolution) {
  // The resolution of the blocking entry point against the same request's task run
  // the usual way, every step on the pool.
  for (const fs::path& root : {writeChain(5), writeFan(3 * ResolutionProcess::kPairsPerThread)}) {
    SCOPED_TRACE(root.string());
    const Resolve request =
        Resolve::apply(cache::FileCache::apply(dir_.path() / "cache"))
            .withDependencies({dep("org", "m0", "1.0")})
            .withRepositories({maven::MavenRepository::apply("file://" + root.string())});
    const auto joined = ResolveTaskOps::either(request, resolvePool());
    ASSERT_TRUE(joined.has_value());
    const core::Resolution aside = request.io().unsafeRun(resolvePool());
    // The whole state as printed (two runs' states hold distinct objects, which equality
    // compares by identity in places).
    EXPECT_EQ(joined->toString(), aside.toString());
    EXPECT_EQ(joined->orderedDependencies0(false, true), aside.orderedDependencies0(false, true));
  }
}

TEST_F(LocalResolveTest, WorksOutNoCanonicalPathPerProject) {
  // No POM of these repositories has a checksum file beside it: each missing one is a
  // result the file operation looks at, and a file used in place is outside the cache.
  const Run shortChain = resolveChain(3);
  const Run longChain = resolveChain(24);
  ASSERT_EQ(shortChain.modules, 3);
  ASSERT_EQ(longChain.modules, 24);
  // Where a checksum file lies matters only for a record kept about it; none is kept
  // for a missing one, so the count is the same for 4 projects as for 25.
  EXPECT_EQ(longChain.canonicalPaths, shortChain.canonicalPaths);
}

}  // namespace
}  // namespace darezeva
