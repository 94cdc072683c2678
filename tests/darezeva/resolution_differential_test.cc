// The engine against its plain hand-down of overrides: a few hundred small random Maven
// repositories (parents, dependency management, imports, exclusions, properties,
// profiles, ranges, conflicts, missing modules), each resolved with every override entry
// handed down as written and with the entries pruned to what each sub-graph can still
// use; the whole visible resolutions must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "darezeva/core/dependency_set.h"
#include "darezeva/core/resolution_process.h"
#include "darezeva/error/resolution_error.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/either.h"
#include "darezeva/util/print.h"
#include "platform/thread_pool.h"
#include "tests/support/synthetic_maven.h"

namespace darezeva {
namespace {

using core::Dependency;
using core::Resolution;
using core::ResolutionProcess;

constexpr const char* kRoot = "file:///differential-repository";

platform::ThreadPool& pool() {
  static platform::ThreadPool* const p = new platform::ThreadPool(
      4, platform::ThreadFactory("differential-test"), std::chrono::minutes(1));
  return *p;
}

// Restores the process-wide mode when a test ends, even after a failed assertion.
class PruningMode {
 public:
  explicit PruningMode(Resolution::OverridesPruning mode) : saved_(Resolution::overridesPruning()) {
    Resolution::setOverridesPruning(mode);
  }
  ~PruningMode() { Resolution::setOverridesPruning(saved_); }
  PruningMode(const PruningMode&) = delete;
  PruningMode& operator=(const PruningMode&) = delete;

 private:
  Resolution::OverridesPruning saved_;
};

Dependency rootOf(const std::string& coordinates) {
  const std::size_t first = coordinates.find(':');
  const std::size_t second = coordinates.find(':', first + 1);
  return Dependency::apply(
      core::Module::apply(core::Organization(coordinates.substr(0, first)),
                          core::ModuleName(coordinates.substr(first + 1, second - first - 1)), {}),
      version::VersionConstraint::Lazy(coordinates.substr(second + 1)));
}

// The batch fetch over a Maven repository whose files are served from `files`.
ResolutionProcess::BatchFetch fetchOver(std::shared_ptr<const test_support::MavenFiles> files) {
  const core::Repository::Fetch fetch = [files](const util::Artifact& artifact) {
    const std::string prefix = std::string(kRoot) + "/";
    const std::string& url = artifact.url();
    util::Either<std::string, std::string> result = std::unexpected("not found: " + url);
    if (url.starts_with(prefix)) {
      if (const auto found = files->files.find(url.substr(prefix.size()));
          found != files->files.end()) {
        result = found->second;
      }
    }
    return util::EitherT<std::string, std::string>::FromEither::apply(std::move(result));
  };
  return ResolutionProcess::fetch0({maven::MavenRepository::apply(kRoot)}, fetch, {});
}

template <class F>
std::string orError(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

std::string sortedLines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

// The dependencies without their overrides, each once, sorted: what pruning may change of
// a dependency is its overrides, nothing else, and it may make several dependencies that
// differed only by them one.
std::string withoutOverrides(const std::vector<Dependency>& dependencies) {
  std::set<std::string> members;
  for (const Dependency& d : dependencies) members.insert(d.clearOverrides().toString());
  return sortedLines({members.begin(), members.end()});
}

// Everything a caller can read of a finished resolution, overrides aside: whether it is
// done, the ordered dependencies with reconciled and with retained versions, the
// reconciled and retained versions, the errors, what the roots bring in, and the
// conflicts, the whole dependency set and the minimized dependencies, each without
// overrides.
std::string visible(const Resolution& r) {
  std::ostringstream out;
  out << "done: " << r.isDone() << "\n";
  out << "ordered:\n"
      << orError([&] {
           std::string lines;
           for (const Dependency& d : r.orderedDependencies0(false, true))
             lines += "  " + d.toString() + "\n";
           return lines;
         });
  out << "ordered, retained:\n"
      << orError([&] {
           std::string lines;
           for (const Dependency& d : r.orderedDependencies0(false, false)) {
             lines += "  " + d.toString() + "\n";
           }
           return lines;
         });
  {
    std::vector<std::string> lines;
    for (const auto& [module, constraint] : r.reconciledVersions()) {
      lines.push_back(module.repr() + " " + constraint.asString());
    }
    out << "reconciled:\n" << sortedLines(lines);
  }
  out << "retained:\n"
      << orError([&] {
           std::vector<std::string> lines;
           for (const auto& [module, version] : r.retainedVersions()) {
             lines.push_back(module.repr() + " " + version.repr());
           }
           return sortedLines(lines);
         });
  out << "conflicts:\n" << withoutOverrides({r.conflicts().begin(), r.conflicts().end()});
  if (!r.conflicts().empty()) {
    out << "conflict report:\n"
        << orError([&] {
             return error::ResolutionError::conflictingDependenciesErrorMessage(
                 r, error::ResolutionError::defaultRenderModuleVersion,
                 util::Print::Colors::plain());
           })
        << "\n";
  }
  out << "errors:\n";
  for (const auto& [pair, messages] : r.errors0()) {
    out << "  " << pair.first.repr() << ":" << pair.second.asString();
    for (const std::string& m : messages) out << " | " << m;
    out << "\n";
  }
  out << "dependencies:\n" << withoutOverrides({r.dependencies().begin(), r.dependencies().end()});
  out << "minimized:\n"
      << orError([&] {
           const Resolution::DependencyHashSet minimized =
               r.minimizedDependencies(false, true, true);
           return withoutOverrides({minimized.begin(), minimized.end()});
         });
  out << "roots bring:\n"
      << orError([&] {
           std::ostringstream lines;
           for (const Dependency& root : r.processedRootDependencies()) {
             const auto found = r.dependenciesOf0(root, false, true, false);
             lines << "  " << root.clearOverrides() << " ->";
             if (!found) {
               lines << " error " << found.error().message();
             } else {
               for (const Dependency& d : *found) lines << " " << d.clearOverrides();
             }
             lines << "\n";
           }
           return lines.str();
         });
  return out.str();
}

struct Outcome {
  std::string visible;
  std::size_t dependencies = 0;
};

Outcome resolve(const std::shared_ptr<const test_support::MavenFiles>& files,
                bool forceDepMgmtVersions, Resolution::OverridesPruning mode,
                std::int32_t budget = 12) {
  const PruningMode scoped(mode);
  Resolution::Dependencies roots;
  for (const std::string& root : files->roots) roots.push_back(rootOf(root));
  const Resolution initial = Resolution::apply()
                                 .withRootDependencies(std::move(roots))
                                 .withForceDepMgmtVersions(forceDepMgmtVersions);
  // A small budget for the random repositories: one whose resolution never settles (states
  // that alternate) is compared where the budget leaves it, which costs budget times the
  // step limit.
  const Resolution done =
      ResolutionProcess::apply(initial).run0(fetchOver(files), budget).unsafeRun(pool());
  return Outcome{visible(done), done.dependencies().size()};
}

Outcome resolve(std::uint64_t seed, Resolution::OverridesPruning mode) {
  // A fifth of the runs force managed versions over written ones.
  return resolve(
      std::make_shared<const test_support::MavenFiles>(test_support::randomRepository(seed)),
      seed % 5 == 0, mode);
}

std::string pom(const std::string& coordinates, const std::string& body) {
  const std::size_t colon = coordinates.find(':');
  return "<project><modelVersion>4.0.0</modelVersion><groupId>org.c</groupId><artifactId>" +
         coordinates.substr(0, colon) + "</artifactId><version>" + coordinates.substr(colon + 1) +
         "</version>" + body + "</project>";
}

// Lays out the POM of "name:version" of org.c with `body` where a repository keeps it.
void putPom(test_support::MavenFiles& files, const std::string& coordinates,
            const std::string& body) {
  const std::size_t colon = coordinates.find(':');
  const std::string name = coordinates.substr(0, colon);
  const std::string version = coordinates.substr(colon + 1);
  files.files["org/c/" + name + "/" + version + "/" + name + "-" + version + ".pom"] =
      pom(coordinates, body);
}

std::string dependency(const std::string& name, const std::string& version,
                       const std::string& excluded = "") {
  std::string out = "<dependency><groupId>org.c</groupId><artifactId>" + name +
                    "</artifactId><version>" + version + "</version>";
  if (!excluded.empty()) {
    out += "<exclusions><exclusion><groupId>org.c</groupId><artifactId>" + excluded +
           "</artifactId></exclusion></exclusions>";
  }
  return out + "</dependency>";
}

TEST(ResolutionDifferential, PrunedOverridesResolveRandomRepositoriesAsThePlainHandDown) {
  constexpr std::uint64_t kRepositories = 300;
  std::size_t plainDependencies = 0;
  std::size_t prunedDependencies = 0;
  std::size_t withConflicts = 0;
  std::size_t withErrors = 0;
  std::size_t merged = 0;
  for (std::uint64_t seed = 1; seed <= kRepositories; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome plain = resolve(seed, Resolution::OverridesPruning::Never);
    const Outcome pruned = resolve(seed, Resolution::OverridesPruning::Always);
    // KELV_DIFFERENTIAL_DUMP=<prefix> writes a differing case out (both views and the
    // repository) for a closer look.
    if (plain.visible != pruned.visible && std::getenv("KELV_DIFFERENTIAL_DUMP") != nullptr) {
      std::ofstream(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".plain") << plain.visible;
      std::ofstream(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".pruned")
          << pruned.visible;
      std::ofstream repo(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".repo");
      for (const auto& [path, text] : test_support::randomRepository(seed).files) {
        repo << "== " << path << "\n" << text;
      }
    }
    ASSERT_EQ(plain.visible, pruned.visible);
    // The automatic mode never prunes graphs this small: the plain hand-down itself.
    ASSERT_EQ(plain.visible, resolve(seed, Resolution::OverridesPruning::Automatic).visible);
    plainDependencies += plain.dependencies;
    prunedDependencies += pruned.dependencies;
    if (pruned.dependencies < plain.dependencies) ++merged;
    if (plain.visible.find("conflicts:\n  ") != std::string::npos) ++withConflicts;
    if (plain.visible.find("errors:\n  ") != std::string::npos) ++withErrors;
  }
  // The repositories exercise what the comparison is about: conflicts, errors, and
  // overrides that split modules into several dependencies which pruning makes one.
  EXPECT_GT(withConflicts, kRepositories / 20);
  EXPECT_GT(withErrors, kRepositories / 20);
  EXPECT_GT(merged, kRepositories / 20);
  EXPECT_LT(prunedDependencies, plainDependencies);
  RecordProperty("plain_dependencies", static_cast<int>(plainDependencies));
  RecordProperty("pruned_dependencies", static_cast<int>(prunedDependencies));
  RecordProperty("merged_repositories", static_cast<int>(merged));
}

// The dependencies a step keeps, worked out as reachability over the reverse dependencies
// (the merged dependencies whose copy without version remainingDependencies holds, each
// once, in the merge's order), against those the state keeps.
struct Steps {
  std::size_t all = 0;
  // Steps after which a dependency that brought others is no longer merged as it was.
  std::size_t bringerChanged = 0;
};

void expectKeptAsReached(const Resolution& state, Steps& steps) {
  const Resolution::DependencyHashSet& kept = state.newDependencies();
  const Resolution::DependencyHashSet& remaining = state.remainingDependencies();
  Resolution::DependencyHashSet reached;
  for (const Dependency& d : state.nextDependenciesAndConflicts().merged) {
    if (remaining.contains(d.clearVersion())) reached.insert(d);
  }
  ASSERT_EQ(std::vector<Dependency>(reached.begin(), reached.end()),
            std::vector<Dependency>(kept.begin(), kept.end()));
  ++steps.all;
  const auto& merged = state.nextDependenciesAndConflicts().merged;
  for (const Dependency& bringer : state.dependencySet().minimizedSet()) {
    if (!state.conflicts().contains(bringer) &&
        std::find(merged.begin(), merged.end(), bringer) == merged.end()) {
      ++steps.bringerChanged;
      return;
    }
  }
}

// Every state the driver meets, and every step taken from it while nothing is missing,
// handed to `visit` (which is told whether nothing is missing in it).
template <class Visit>
void visitEveryStep(const std::shared_ptr<const test_support::MavenFiles>& files,
                    bool forceDepMgmtVersions, Visit&& visit) {
  Resolution::Dependencies roots;
  for (const std::string& root : files->roots) roots.push_back(rootOf(root));
  const Resolution initial = Resolution::apply()
                                 .withRootDependencies(std::move(roots))
                                 .withForceDepMgmtVersions(forceDepMgmtVersions);
  const auto walk = [&](const Resolution& from) {
    Resolution state = from;
    for (int i = 0; i < 64; ++i) {
      const bool complete = state.missingFromCache().empty();
      visit(state, complete);
      if (!complete || ::testing::Test::HasFatalFailure()) return;
      Resolution next = state.nextNoMissingUnsafe();
      if (next == state) return;
      state = std::move(next);
    }
  };
  const ResolutionProcess::BatchFetch fetch = fetchOver(files);
  walk(initial);
  ResolutionProcess process = ResolutionProcess::apply(initial);
  for (int round = 0; round < 40 && !::testing::Test::HasFatalFailure(); ++round) {
    if (process.getIf<ResolutionProcess::Done>() != nullptr) break;
    if (const auto* missing = process.getIf<ResolutionProcess::Missing>()) {
      visit(missing->current(), false);
      process = missing->next0_(fetch(missing->missing0()).unsafeRun(pool()));
      continue;
    }
    const auto* step = process.getIf<ResolutionProcess::Continue>();
    walk(step->current());
    process = step->cont()(step->current());
  }
}

Steps checkEveryStep(const std::shared_ptr<const test_support::MavenFiles>& files,
                     bool forceDepMgmtVersions) {
  const PruningMode scoped(Resolution::OverridesPruning::Never);
  Steps steps;
  visitEveryStep(files, forceDepMgmtVersions, [&](const Resolution& state, bool complete) {
    if (complete) expectKeptAsReached(state, steps);
  });
  return steps;
}

TEST(ResolutionDifferential, EveryStepKeepsTheMergedDependenciesTheRootsStillReach) {
  constexpr std::uint64_t kRepositories = 120;
  Steps steps;
  for (std::uint64_t seed = 1; seed <= kRepositories; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Steps one = checkEveryStep(
        std::make_shared<const test_support::MavenFiles>(test_support::randomRepository(seed)),
        seed % 5 == 0);
    if (HasFatalFailure()) return;
    steps.all += one.all;
    steps.bringerChanged += one.bringerChanged;
  }
  // The graphs step several times each, and many a step drops or re-versions a bringer.
  EXPECT_GT(steps.all, 3 * kRepositories);
  EXPECT_GT(steps.bringerChanged, kRepositories / 10);
  RecordProperty("steps", static_cast<int>(steps.all));
  RecordProperty("bringer_changed", static_cast<int>(steps.bringerChanged));
}

// A state made by a step or by adding fetch results builds its values from those of the
// state it was made from; the same state made afresh by a setter (nothing to build from,
// an empty memo) must give the same values, in the same order.
void expectBuiltAsRebuilt(const Resolution& state, std::size_t& built) {
  const Resolution fresh = state.withRootDependencies(state.rootDependencies());
  const auto& transitive = state.transitiveDependenciesAndErrors();
  const auto& rebuiltTransitive = fresh.transitiveDependenciesAndErrors();
  ASSERT_EQ(transitive.second, rebuiltTransitive.second);
  ASSERT_EQ(transitive.first.size(), rebuiltTransitive.first.size());
  for (std::size_t i = 0; i < transitive.first.size(); ++i) {
    ASSERT_EQ(transitive.first[i].first, rebuiltTransitive.first[i].first);
    ASSERT_EQ(transitive.first[i].second, rebuiltTransitive.first[i].second);
  }
  const Resolution::Merged& next = state.nextDependenciesAndConflicts();
  const Resolution::Merged& rebuilt = fresh.nextDependenciesAndConflicts();
  ASSERT_EQ(next.merged, rebuilt.merged);
  ASSERT_EQ(next.conflicts, rebuilt.conflicts);
  using Versions = std::vector<std::pair<core::Module, version::VersionConstraint>>;
  ASSERT_EQ(Versions(next.versions.begin(), next.versions.end()),
            Versions(rebuilt.versions.begin(), rebuilt.versions.end()));
  using Kept = std::vector<Dependency>;
  ASSERT_EQ(Kept(state.newDependencies().begin(), state.newDependencies().end()),
            Kept(fresh.newDependencies().begin(), fresh.newDependencies().end()));
  ASSERT_EQ(std::vector<core::ModuleVersion>(state.missingFromCache().begin(),
                                             state.missingFromCache().end()),
            std::vector<core::ModuleVersion>(fresh.missingFromCache().begin(),
                                             fresh.missingFromCache().end()));
  ASSERT_EQ(state.isDone(), fresh.isDone());
  // The dependency set's views are built from those of the set it was made from.
  const core::DependencySet rebuiltSet = state.dependencySet().withoutBasis();
  ASSERT_EQ(Kept(state.dependencies().begin(), state.dependencies().end()),
            Kept(rebuiltSet.set().begin(), rebuiltSet.set().end()));
  const core::DependencySet::Set& minimized = state.dependencySet().minimizedSet();
  ASSERT_EQ(Kept(minimized.begin(), minimized.end()),
            Kept(rebuiltSet.minimizedSet().begin(), rebuiltSet.minimizedSet().end()));
  ++built;
}

TEST(ResolutionDifferential, EveryStepBuildsItsValuesAsTheyAreRebuiltFromNothing) {
  constexpr std::uint64_t kRepositories = 200;
  // Outside the driver's run nothing prunes: a list computed again equals the one kept.
  const PruningMode scoped(Resolution::OverridesPruning::Never);
  std::size_t built = 0;
  for (std::uint64_t seed = 1; seed <= kRepositories; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    visitEveryStep(
        std::make_shared<const test_support::MavenFiles>(test_support::randomRepository(seed)),
        seed % 5 == 0, [&](const Resolution& state, bool) { expectBuiltAsRebuilt(state, built); });
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(built, 8 * kRepositories);
  RecordProperty("states", static_cast<int>(built));
}

// c is reached through a, whose parent manages x (which nothing below c names), and
// through b, which excludes z. Pruned, the two dependencies on c differ only by their
// exclusions, so the one with the exclusion would be covered by the other and never
// expanded; handed down as written they differ by the entry for x too and both are
// expanded: the dependency on d excluding z is in the dependency set.
TEST(ResolutionDifferential, DependenciesDifferingByExclusionsAndPrunedEntriesResolveAsPlain) {
  auto files = std::make_shared<test_support::MavenFiles>();
  const auto put = [&](const std::string& coordinates, const std::string& body) {
    putPom(*files, coordinates, body);
  };
  put("parent:1", "<packaging>pom</packaging><dependencyManagement><dependencies>" +
                      dependency("x", "1") + "</dependencies></dependencyManagement>");
  put("r:1",
      "<dependencies>" + dependency("a", "1") + dependency("b", "1", "z") + "</dependencies>");
  put("a:1",
      "<parent><groupId>org.c</groupId><artifactId>parent</artifactId><version>1</version></parent>"
      "<dependencies>" +
          dependency("c", "1") + "</dependencies>");
  put("b:1", "<dependencies>" + dependency("c", "1") + "</dependencies>");
  put("c:1", "<dependencies>" + dependency("d", "1") + "</dependencies>");
  put("d:1", "");
  files->roots = {"org.c:r:1"};

  const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never);
  EXPECT_NE(plain.visible.find("Dependency(org.c:d, 1, Configuration(default), "
                               "Set((Organization(org.c),ModuleName(z))),"),
            std::string::npos)
      << plain.visible;
  EXPECT_EQ(plain.visible, resolve(files, false, Resolution::OverridesPruning::Always).visible);
}

// c's project, which names x, arrives after the dependency on c was made (as a's): with
// nothing known below c then, the entry for x that a's parent manages was left out of it,
// so that c would keep the version it writes for x (1) instead of the managed one (2).
// The run is taken again with what it learnt, and x settles on 2 as when every entry is
// handed down.
TEST(ResolutionDifferential, AnEntryPrunedBeforeItsProjectArrivedIsHandedDownInTheRunTakenAgain) {
  auto files = std::make_shared<test_support::MavenFiles>();
  const auto put = [&](const std::string& coordinates, const std::string& body) {
    putPom(*files, coordinates, body);
  };
  put("parent:1", "<packaging>pom</packaging><dependencyManagement><dependencies>" +
                      dependency("x", "2") + "</dependencies></dependencyManagement>");
  put("a:1",
      "<parent><groupId>org.c</groupId><artifactId>parent</artifactId><version>1</version></parent>"
      "<dependencies>" +
          dependency("c", "1") + "</dependencies>");
  put("c:1", "<dependencies>" + dependency("x", "1") + "</dependencies>");
  put("x:1", "");
  put("x:2", "");
  files->roots = {"org.c:a:1"};

  const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never);
  EXPECT_NE(plain.visible.find("org.c:x 2\n"), std::string::npos) << plain.visible;
  const std::size_t restarts = Resolution::pruningRestarts();
  const std::size_t dropped = Resolution::droppedKeptLists();
  EXPECT_EQ(plain.visible, resolve(files, false, Resolution::OverridesPruning::Always).visible);
  EXPECT_EQ(Resolution::pruningRestarts(), restarts + 1);
  // Both runs pruned: the run taken again keeps every list the first one made.
  EXPECT_EQ(Resolution::droppedKeptLists(), dropped);
}

// The same entry pruned at the top of a chain whose projects arrive one per fetch: the
// module at the end that the entry manages becomes reachable from the top only through
// every link, learnt one at a time (and the graph is already wide, from the many other
// entries the parent manages, so what is learnt is added to what was known).
TEST(ResolutionDifferential, AnEntryPrunedAtTheTopOfALongChainIsHandedDownInTheRunTakenAgain) {
  for (const int links : {2, 4, 7}) {
    SCOPED_TRACE(links);
    auto files = std::make_shared<test_support::MavenFiles>();
    const auto put = [&](const std::string& coordinates, const std::string& body) {
      putPom(*files, coordinates, body);
    };
    std::string managed = dependency("x", "2");
    for (int i = 0; i < 24; ++i) managed += dependency("m" + std::to_string(i), "1");
    put("parent:1", "<packaging>pom</packaging><dependencyManagement><dependencies>" + managed +
                        "</dependencies></dependencyManagement>");
    put("a:1",
        "<parent><groupId>org.c</groupId><artifactId>parent</artifactId><version>1</version>"
        "</parent><dependencies>" +
            dependency("c0", "1") + "</dependencies>");
    for (int i = 0; i < links; ++i) {
      const std::string next = i + 1 < links ? dependency("c" + std::to_string(i + 1), "1")
                                             : dependency("x", "1");
      put("c" + std::to_string(i) + ":1", "<dependencies>" + next + "</dependencies>");
    }
    put("x:1", "");
    put("x:2", "");
    files->roots = {"org.c:a:1"};

    const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never, 50);
    EXPECT_NE(plain.visible.find("org.c:x 2\n"), std::string::npos) << plain.visible;
    const std::size_t restarts = Resolution::pruningRestarts();
    EXPECT_EQ(plain.visible,
              resolve(files, false, Resolution::OverridesPruning::Always, 50).visible);
    EXPECT_GT(Resolution::pruningRestarts(), restarts);
  }
}

// The entries for x and y that a's parent manages are left out of the dependency on c,
// whose project is not known yet. c's project names x, so the run is found stale as soon
// as c's own dependencies are made (they carry the entry c's parent manages), before d and
// e, through which y is reached, have arrived. The run goes on to fetch d, e and y and
// learns what they name, so the one run taken again knows the whole graph: it hands both
// entries down to c and stands.
TEST(ResolutionDifferential, ARunFoundStaleEarlyLearnsTheRestOfTheGraphForTheRunTakenAgain) {
  auto files = std::make_shared<test_support::MavenFiles>();
  const auto put = [&](const std::string& coordinates, const std::string& body) {
    putPom(*files, coordinates, body);
  };
  put("parent:1", "<packaging>pom</packaging><dependencyManagement><dependencies>" +
                      dependency("x", "2") + dependency("y", "2") +
                      "</dependencies></dependencyManagement>");
  put("a:1",
      "<parent><groupId>org.c</groupId><artifactId>parent</artifactId><version>1</version></parent>"
      "<dependencies>" +
          dependency("c", "1") + "</dependencies>");
  put("q:1", "<packaging>pom</packaging><dependencyManagement><dependencies>" +
                 dependency("w", "1") + "</dependencies></dependencyManagement>");
  put("c:1",
      "<parent><groupId>org.c</groupId><artifactId>q</artifactId><version>1</version></parent>"
      "<dependencies>" +
          dependency("x", "1") + dependency("d", "1") + "</dependencies>");
  put("d:1", "<dependencies>" + dependency("e", "1") + "</dependencies>");
  put("e:1", "<dependencies>" + dependency("y", "1") + "</dependencies>");
  for (const char* leaf : {"x:1", "x:2", "y:1", "y:2"}) put(leaf, "");
  files->roots = {"org.c:a:1"};

  const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never, 50);
  EXPECT_NE(plain.visible.find("org.c:x 2\n"), std::string::npos) << plain.visible;
  EXPECT_NE(plain.visible.find("org.c:y 2\n"), std::string::npos) << plain.visible;
  const std::size_t restarts = Resolution::pruningRestarts();
  EXPECT_EQ(plain.visible, resolve(files, false, Resolution::OverridesPruning::Always, 50).visible);
  EXPECT_EQ(Resolution::pruningRestarts(), restarts + 1);
}

// The scale benchmark's kind of repository, small: parents managing their siblings make
// many dependencies of one module when every entry is handed down, one or few pruned.
TEST(ResolutionDifferential, InheritedManagementResolvesPrunedAsThePlainHandDown) {
  const auto files = std::make_shared<const test_support::MavenFiles>(
      test_support::inheritedManagementRepository(60, 7));
  const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never, 200);
  const Outcome pruned = resolve(files, false, Resolution::OverridesPruning::Always, 200);
  EXPECT_NE(plain.visible.find("done: 1\n"), std::string::npos);
  EXPECT_EQ(plain.visible, pruned.visible);
  EXPECT_LT(pruned.dependencies, plain.dependencies);
  RecordProperty("plain_dependencies", static_cast<int>(plain.dependencies));
  RecordProperty("pruned_dependencies", static_cast<int>(pruned.dependencies));
}

// The automatic mode on the same kind of repository, large enough that the dependencies
// split by overrides pass its threshold part way: pruning is turned on during the run,
// which is dropped there and replayed pruned from its start.
TEST(ResolutionDifferential, PruningTurnedOnDuringARunResolvesAsThePlainHandDown) {
  const auto files = std::make_shared<const test_support::MavenFiles>(
      test_support::inheritedManagementRepository(80, 11));
  const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never, 200);
  ASSERT_GT(plain.dependencies, Resolution::kPruningThreshold);
  const std::size_t restarts = Resolution::pruningRestarts();
  const std::size_t dropped = Resolution::droppedKeptLists();
  const Outcome automatic = resolve(files, false, Resolution::OverridesPruning::Automatic, 200);
  EXPECT_GT(Resolution::pruningRestarts(), restarts);
  // The lists the run made before pruning carry every entry as written: not kept on.
  EXPECT_GT(Resolution::droppedKeptLists(), dropped);
  EXPECT_NE(plain.visible.find("done: 1\n"), std::string::npos);
  EXPECT_EQ(plain.visible, automatic.visible);
  EXPECT_LT(automatic.dependencies, plain.dependencies);
}

// A chain of `modules` modules, each naming the next three, where module i inherits parent
// i mod `parents`, which manages the modules of its residue: the entries handed down along a
// path are those of the parents it went through, so each module is split into a dependency
// per set of parents above it.
std::shared_ptr<const test_support::MavenFiles> residueParentsRepository(int modules,
                                                                         int parents) {
  auto files = std::make_shared<test_support::MavenFiles>();
  for (int j = 0; j < parents; ++j) {
    std::string managed;
    for (int i = j; i < modules; i += parents) managed += dependency("m" + std::to_string(i), "1");
    putPom(*files, "p" + std::to_string(j) + ":1",
           "<packaging>pom</packaging><dependencyManagement><dependencies>" + managed +
               "</dependencies></dependencyManagement>");
  }
  for (int i = 0; i < modules; ++i) {
    std::string dependencies;
    for (int k = i + 1; k <= i + 3 && k < modules; ++k) {
      dependencies += dependency("m" + std::to_string(k), "1");
    }
    putPom(*files, "m" + std::to_string(i) + ":1",
           "<parent><groupId>org.c</groupId><artifactId>p" + std::to_string(i % parents) +
               "</artifactId><version>1</version></parent><dependencies>" + dependencies +
               "</dependencies>");
  }
  files->roots = {"org.c:m0:1"};
  return files;
}

// Graphs that overrides split into several hundred dependencies, many per module, though
// fewer than a thousand: pruning sets in there too, and the resolution stays that of the
// plain hand-down.
TEST(ResolutionDifferential, AGraphSplitIntoAFewHundredDependenciesIsPrunedAsThePlainHandDown) {
  for (const auto& [modules, parents] : {std::pair{38, 6}, std::pair{42, 6}}) {
    SCOPED_TRACE(std::to_string(modules) + " modules, " + std::to_string(parents) + " parents");
    const auto files = residueParentsRepository(modules, parents);
    const Outcome plain = resolve(files, false, Resolution::OverridesPruning::Never, 200);
    ASSERT_LT(plain.dependencies, 1000U);
    ASSERT_GT(plain.dependencies, 4U * static_cast<std::size_t>(modules));
    const std::size_t restarts = Resolution::pruningRestarts();
    const Outcome automatic = resolve(files, false, Resolution::OverridesPruning::Automatic, 200);
    EXPECT_GT(Resolution::pruningRestarts(), restarts);
    EXPECT_NE(plain.visible.find("done: 1\n"), std::string::npos);
    EXPECT_EQ(plain.visible, automatic.visible);
    EXPECT_LT(automatic.dependencies, plain.dependencies);
  }
}

}  // namespace
}  // namespace darezeva
