// Every root of Debian's repository of real Java modules (/usr/share/maven-repo, from
// libmaven3-core-java and the other Java packages of scripts/install-deps.sh) resolved as
// the launcher resolves the daemon: the resolve request, then the artifacts request, over
// that one file repository, offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/util/either.h"
#include "platform/text_file.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/class_path.h"
#include "tests/darezeva/maven/maven_repo.h"
#include "tests/darezeva/maven/pom_reading.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using maven::testing::kMavenRepository;

// A module with a jar of its own: the POM's coordinates and the jar beside it.
struct Root {
  fs::path pom;
  fs::path jar;
  core::Dependency dependency;
};

struct Roots {
  std::vector<Root> roots;
  int relocatedElsewhere = 0;
  int unreadable = 0;
};

// The module that `project` relocates to, when it relocates.
std::optional<core::Module> relocationTarget(const core::Project& project) {
  if (!project.relocated() || project.dependencies0().empty()) return std::nullopt;
  return project.dependencies0().front().second.module();
}

bool sameModule(const core::Module& a, const core::Module& b) {
  return a.organization() == b.organization() && a.name() == b.name();
}

// A module the resolution settled on a version whose project relocates within the
// module: that version only stands for another one, and has no jar of its own.
std::string settledOnARelocation(const core::Resolution& resolution) {
  for (const auto& [module, constraint] : resolution.reconciledVersions()) {
    const core::Resolution::ProjectEntry* entry =
        resolution.projectCache0().find({module, constraint});
    if (entry == nullptr) continue;
    const auto target = relocationTarget(entry->second);
    if (target && sameModule(*target, module)) {
      return "settled on " + module.repr() + ":" + constraint.asString() + ", which relocates to " +
             entry->second.dependencies0().front().second.versionConstraint().asString();
    }
  }
  return "";
}

// The POMs with a jar of the same base name beside them whose relocation, if any, stays
// within their module; POMs that relocate to another module have no jar of their own to
// find, and are left out.
Roots corpusRoots() {
  Roots out;
  for (const fs::path& pom : maven::testing::mavenRepositoryFiles(
           [](const std::string& name) { return name.ends_with(".pom"); })) {
    fs::path jar = pom;
    jar.replace_extension(".jar");
    std::error_code ec;
    if (!fs::is_regular_file(jar, ec)) continue;
    const util::Either<std::string, core::Project> project =
        [&]() -> util::Either<std::string, core::Project> {
      try {
        return maven::testing::readStreaming(platform::readFileBytes(pom));
      } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
      }
    }();
    if (!project) {
      ++out.unreadable;
      continue;
    }
    const core::Module& module = project->module();
    if (const auto target = relocationTarget(*project); target && !sameModule(*target, module)) {
      ++out.relocatedElsewhere;
      continue;
    }
    out.roots.push_back({pom, jar,
                         core::Dependency::apply(module, version::VersionConstraint::Lazy(
                                                             project->version0().repr()))});
  }
  return out;
}

TEST(MavenRepoResolution, EveryRootResolvesWithItsOwnJarOnItsClassPath) {
  if (!fs::is_directory(kMavenRepository)) {
    GTEST_SKIP() << kMavenRepository << " is absent (scripts/install-deps.sh installs it)";
  }
  const Roots corpus = corpusRoots();
  if (corpus.roots.empty())
    GTEST_SKIP() << "no POM with a jar beside it under " << kMavenRepository;

  const test_support::ScopedTempDir cache;
  // The roots are independent: several callers block on one shared resolver pool.
  const unsigned callers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  platform::ThreadPool pool(callers, platform::ThreadFactory("maven-repo-resolution"),
                            std::chrono::minutes(1));
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < callers; ++i) {
    threads.emplace_back([&] {
      for (std::size_t index; (index = next.fetch_add(1)) < corpus.roots.size();) {
        const Root& root = corpus.roots[index];
        const std::string name =
            root.dependency.module().repr() + ":" + root.dependency.versionConstraint().asString();
        std::string failure;
        try {
          const testing::ClassPath result =
              testing::classPathOf(kMavenRepository, cache.path(), {root.dependency}, pool);
          if (!result.ok()) {
            failure = result.failure();
          } else if (std::none_of(result.files.begin(), result.files.end(),
                                  [&](const fs::path& file) {
                                    std::error_code ec;
                                    return fs::equivalent(file, root.jar, ec);
                                  })) {
            failure = "its jar " + root.jar.string() + " is not on its class path";
          } else {
            failure = settledOnARelocation(*result.resolution);
          }
        } catch (const std::exception& e) {
          failure = std::string("raised ") + e.what();
        }
        if (!failure.empty()) {
          std::lock_guard guard(lock);
          failures.push_back(name + " (" + root.pom.string() + "): " + failure);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);

  std::sort(failures.begin(), failures.end());
  std::string listed;
  for (std::size_t i = 0; i < failures.size() && i < 30; ++i) listed += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << corpus.roots.size()
                                << " roots failed:\n"
                                << listed;
  RecordProperty("roots", static_cast<int>(corpus.roots.size()));
  RecordProperty("relocatedElsewhere", corpus.relocatedElsewhere);
  RecordProperty("unreadable", corpus.unreadable);
  RecordProperty("seconds", std::to_string(seconds.count()));
  std::cout << "[ corpus   ] " << corpus.roots.size() << " roots resolved in " << seconds.count()
            << " s on " << callers << " threads (" << corpus.relocatedElsewhere
            << " POMs with a jar relocate to another module, " << corpus.unreadable
            << " unreadable)\n";
}

}  // namespace
}  // namespace darezeva
