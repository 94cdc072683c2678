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

#include "darezeva/core/resolution_process.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/either.h"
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
    util::Either<std::string, std::string> result(std::unexpect, "not found: " + url);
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

// The dependencies without their overrides, minimized (those covered by another with
// fewer exclusions left out), sorted. Dependencies that differed only by override entries
// nothing below them uses are one dependency once those entries are pruned; one with more
// exclusions is then covered by one with fewer, and what it alone brought in (the same
// dependencies with more exclusions) is not brought in: the sets agree once minimized.
std::string minimizedAgain(const std::vector<Dependency>& dependencies) {
  std::vector<Dependency> cleared;
  cleared.reserve(dependencies.size());
  for (const Dependency& d : dependencies) cleared.push_back(d.clearOverrides());
  const core::DependencySet again = core::DependencySet::empty().add(cleared);
  std::set<std::string> members;
  for (const Dependency& d : again.minimizedSet()) members.insert(d.toString());
  return sortedLines({members.begin(), members.end()});
}

// Everything a caller can read of a finished resolution, overrides aside: whether it is
// done, the ordered dependencies with reconciled and with retained versions, the
// reconciled and retained versions, the errors, what the roots bring in, and the
// conflicts, the dependency set and the minimized dependencies minimized again without
// overrides.
std::string visible(const Resolution& r) {
  std::ostringstream out;
  out << "done: " << r.isDone() << "\n";
  out << "ordered:\n" << orError([&] {
    std::string lines;
    for (const Dependency& d : r.orderedDependencies0(false, true)) lines += "  " + d.toString() + "\n";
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
  out << "retained:\n" << orError([&] {
    std::vector<std::string> lines;
    for (const auto& [module, version] : r.retainedVersions()) {
      lines.push_back(module.repr() + " " + version.repr());
    }
    return sortedLines(lines);
  });
  out << "conflicts:\n" << minimizedAgain({r.conflicts().begin(), r.conflicts().end()});
  out << "errors:\n";
  for (const auto& [pair, messages] : r.errors0()) {
    out << "  " << pair.first.repr() << ":" << pair.second.asString();
    for (const std::string& m : messages) out << " | " << m;
    out << "\n";
  }
  out << "dependencies:\n" << minimizedAgain({r.dependencies().begin(), r.dependencies().end()});
  out << "minimized:\n" << orError([&] {
    const Resolution::DependencyHashSet minimized = r.minimizedDependencies(false, true, true);
    return minimizedAgain({minimized.begin(), minimized.end()});
  });
  out << "roots bring:\n" << orError([&] {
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

Outcome resolve(std::uint64_t seed, Resolution::OverridesPruning mode) {
  const PruningMode scoped(mode);
  const auto files =
      std::make_shared<const test_support::MavenFiles>(test_support::randomRepository(seed));
  Resolution::Dependencies roots;
  for (const std::string& root : files->roots) roots.push_back(rootOf(root));
  // A fifth of the runs force managed versions over written ones.
  const Resolution initial = Resolution::apply()
                                 .withRootDependencies(std::move(roots))
                                 .withForceDepMgmtVersions(seed % 5 == 0);
  // A small budget: a repository whose resolution never settles (states that alternate)
  // is compared where the budget leaves it, which costs budget times the step limit.
  const Resolution done =
      ResolutionProcess::apply(initial).run0(fetchOver(files), 12).unsafeRun(pool());
  return Outcome{visible(done), done.dependencies().size()};
}

TEST(ResolutionDifferential, PrunedOverridesResolveRandomRepositoriesAsThePlainHandDown) {
  constexpr std::uint64_t kRepositories = 300;
  std::size_t plainDependencies = 0;
  std::size_t prunedDependencies = 0;
  std::size_t withConflicts = 0;
  std::size_t withErrors = 0;
  for (std::uint64_t seed = 1; seed <= kRepositories; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome plain = resolve(seed, Resolution::OverridesPruning::Never);
    const Outcome pruned = resolve(seed, Resolution::OverridesPruning::Always);
    // KELV_DIFFERENTIAL_DUMP=<prefix> writes a differing case out (both views and the
    // repository) for a closer look.
    if (plain.visible != pruned.visible && std::getenv("KELV_DIFFERENTIAL_DUMP") != nullptr) {
      std::ofstream(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".plain") << plain.visible;
      std::ofstream(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".pruned") << pruned.visible;
      std::ofstream repo(std::string(std::getenv("KELV_DIFFERENTIAL_DUMP")) + ".repo");
      for (const auto& [path, text] : test_support::randomRepository(seed).files) {
        repo << "== " << path << "\n" << text;
      }
    }
    ASSERT_EQ(plain.visible, pruned.visible);
    plainDependencies += plain.dependencies;
    prunedDependencies += pruned.dependencies;
    if (plain.visible.find("conflicts:\n  ") != std::string::npos) ++withConflicts;
    if (plain.visible.find("errors:\n  ") != std::string::npos) ++withErrors;
  }
  // The repositories exercise what the comparison is about: conflicts, errors, and
  // overrides that split modules into several dependencies.
  EXPECT_GT(withConflicts, kRepositories / 20);
  EXPECT_GT(withErrors, kRepositories / 20);
  EXPECT_LE(prunedDependencies, plainDependencies);
  RecordProperty("plain_dependencies", static_cast<int>(plainDependencies));
  RecordProperty("pruned_dependencies", static_cast<int>(prunedDependencies));
}

}  // namespace
}  // namespace darezeva
