/*
 * Resolves the daemon's class path and finds Java homes, both through a file cache with a refresh
 * logger. For the class path, repositories named in the environment are put before the platform
 * defaults, the dependency graph is resolved, and its artifacts are then fetched through the same
 * cache. For a Java home, the runtime index is loaded from the default repositories alone, and
 * these also decide which archive URLs the index may name. Failures leave as exceptions.
 */
#include "kelv/launcher/darezeva_resolver.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "darezeva/artifacts.h"
#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/internal/thread_util.h"
#include "darezeva/cache/loggers/refresh_logger.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/module.h"
#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/jvm/java_home.h"
#include "darezeva/jvm/jvm_cache.h"
#include "darezeva/jvm/jvm_channel.h"
#include "darezeva/jvm/jvm_index.h"
#include "darezeva/platform_resolve.h"
#include "darezeva/resolve.h"
#include "darezeva/version/version_constraint.h"
#include "kelv/api/value_codecs.h"
#include "kelv/client/build_info.h"
#include "kelv/client/versions.h"

namespace kelv::launcher {

namespace {

// The process-wide general-purpose pool the resolution and artifact tasks run on: one
// daemon thread per processor. Created on first use, never destroyed.
platform::Executor& generalPool() {
  // The shared_ptr itself is allocated and never freed, so no destructor runs at exit while pool
  // threads may still be working. The max covers hardware_concurrency() returning 0, which the
  // standard allows when the count is unknown.
  static const std::shared_ptr<platform::ThreadPool>* const pool =
      new std::shared_ptr<platform::ThreadPool>(
          darezeva::cache::internal::ThreadUtil::fixedThreadPool(
              static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))));
  return **pool;
}

// The parts of `value` between its ":" separators, without the empty parts at its end; a
// value without a separator is its one part, even when empty.
std::vector<std::string> splitDroppingTrailingEmpty(const std::string& value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = value.find(':', start);
    // For the last part colon is npos, and the huge count npos - start is cut by substr to the
    // rest of the text.
    parts.push_back(value.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // "/a::/b::" splits into "/a", "", "/b", "", "" and keeps the first three, so an inner empty
  // part survives. ":" loses both its parts and gives an empty list, while "" has a single part
  // and skips the trimming.
  if (parts.size() > 1) {
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
  }
  return parts;
}

}  // namespace

std::vector<std::shared_ptr<const darezeva::core::Repository>> daemonRepositories(
    const platform::Environment& env) {
  const std::vector<std::shared_ptr<const darezeva::maven::MavenRepository>> local =
      localTestRepositories(env);
  // Copied element by element, since a vector of Maven repository pointers doesn't convert to a
  // vector of base pointers.
  std::vector<std::shared_ptr<const darezeva::core::Repository>> repositories(local.begin(),
                                                                              local.end());
  const darezeva::Resolve::Repositories& defaults =
      darezeva::PlatformResolve::defaultRepositories();
  repositories.insert(repositories.end(), defaults.begin(), defaults.end());
  return repositories;
}

std::vector<std::string> resolveKelvDaemon(const platform::Environment& env) {
  darezeva::Resolve::Repositories repositories = daemonRepositories(env);
  const darezeva::cache::FileCache cache = darezeva::cache::FileCache::apply().withLogger(
      darezeva::cache::loggers::RefreshLogger::create());
  const darezeva::core::Dependency root = darezeva::core::Dependency::apply(
      darezeva::core::Module::apply(darezeva::core::Organization("com.quenfol"),
                                    darezeva::core::ModuleName("kelv-runner-daemon_3"), {}),
      darezeva::version::VersionConstraint::Lazy(client::BuildInfo::kelvVersion().value_or("")));
  const darezeva::Resolve request =
      darezeva::Resolve::apply().withCache(cache).withDependencies({root}).withRepositories(
          std::move(repositories));

  // Both stages hand back errors as values; each is turned into a std::runtime_error with the
  // resolver's text, so fetching starts only from a successful resolution.
  const auto resolution = darezeva::ResolveTaskOps::either(request, generalPool());
  if (!resolution) throw std::runtime_error(resolution.error()->toString());
  const auto fetched = darezeva::ArtifactsTaskOps::eitherResult(
      darezeva::Artifacts::apply(cache).withResolutions({*resolution}), generalPool());
  if (!fetched) throw std::runtime_error(fetched.error()->toString());
  std::vector<std::string> classPath;
  // Keeps the order of the fetched artifacts, which becomes the class path order.
  for (const auto& [artifact, file] : fetched->artifacts()) classPath.push_back(file.string());
  return classPath;
}

// Grants the file-allowing rule only when every repository's root allows it; the first that
// doesn't brings back the default rule. A repository that is neither Maven nor Ivy is judged by an
// empty root.
darezeva::jvm::ArchiveUrlRule indexArchiveUrlRule(
    const darezeva::Resolve::Repositories& repositories) {
  // Without this check an empty list would pass the loop untested and end at the allowing rule.
  if (repositories.empty()) return darezeva::jvm::ArchiveUrlRule();
  for (const auto& repository : repositories) {
    std::string root;
    if (const auto* maven =
            dynamic_cast<const darezeva::maven::MavenRepository*>(repository.get())) {
      root = maven->root();
    } else if (const auto* ivy =
                   dynamic_cast<const darezeva::ivy::IvyRepository*>(repository.get())) {
      root = ivy->pattern().string();
    }
    if (!darezeva::jvm::ArchiveUrlRule::forIndexRepository(root).allowFile()) {
      return darezeva::jvm::ArchiveUrlRule();
    }
  }
  return darezeva::jvm::ArchiveUrlRule(true);
}

std::string resolveJavaHome(const std::string& jvmId,
                            const std::optional<std::string>& indexVersion) {
  const darezeva::cache::FileCache cache = darezeva::cache::FileCache::apply().withLogger(
      darezeva::cache::loggers::RefreshLogger::create());
  // The caller's index version wins, then the build's own, then an empty string.
  const std::string version =
      indexVersion.value_or(client::Versions::darezevaJvmIndexVersion().value_or(""));
  // One list serves both the index load and the URL rule below, so the rule is derived from the
  // very repositories the index is loaded from. Local test repositories take no part here.
  const darezeva::Resolve::Repositories& repositories =
      darezeva::PlatformResolve::defaultRepositories();
  const darezeva::jvm::JvmChannel::FromModule channel =
      darezeva::jvm::JvmChannel::module(darezeva::jvm::JvmChannel::centralModule(), version);
  const darezeva::jvm::JvmCache runtimes =
      darezeva::jvm::JvmCache::apply()
          .withArchiveCache(darezeva::jvm::archiveCacheArchives(
              darezeva::cache::ArchiveCache::apply().withCache(cache)))
          .withIndex(darezeva::jvm::JvmIndex::load(cache, repositories, channel))
          .withArchiveUrlRule(indexArchiveUrlRule(repositories));
  const darezeva::jvm::JavaHome finder =
      darezeva::jvm::JavaHome::apply()
          .withCache(std::make_shared<const darezeva::jvm::JvmCache>(runtimes))
          .withUpdate(true);
  // The lookup is wrapped by the cache's logger and run on the cache's own ec(), not on
  // generalPool().
  return cache.logger()->using_().apply(finder.get(jvmId)).unsafeRun(*cache.ec());
}

// An unset variable gives no repositories, and so does ":". A variable set to "" throws, because
// its one empty part is not an absolute path; the empty middle part of "/a::/b" throws for the
// same reason. The first bad part ends the call, so no partial list is returned.
std::vector<std::shared_ptr<const darezeva::maven::MavenRepository>> localTestRepositories(
    const platform::Environment& env) {
  std::vector<std::shared_ptr<const darezeva::maven::MavenRepository>> repositories;
  const std::optional<std::string> value = env.get("KELV_LOCAL_TEST_REPO");
  if (!value) return repositories;
  for (const std::string& part : splitDroppingTrailingEmpty(*value)) {
    if (!std::filesystem::path(part).is_absolute()) {
      throw std::invalid_argument(part + " is not an absolute path");
    }
    repositories.push_back(darezeva::maven::MavenRepository::apply(api::fileUriOf(part)));
  }
  return repositories;
}

}  // namespace kelv::launcher
