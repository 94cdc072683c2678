// The class path of root dependencies over one Maven file repository, computed as the
// launcher computes the daemon's: the resolve request, then the artifacts request of its
// resolution, the files in resolution order.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/artifacts.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/resolve.h"
#include "platform/executor.h"
#include "platform/file_uri.h"

namespace darezeva::testing {

// What one resolution gave: the files, or the failure of the resolve or the artifacts
// request (exactly one of the two errors is set when `files` is not the answer).
struct ClassPath {
  std::vector<std::filesystem::path> files;
  // The resolution, when the resolve request gave one.
  std::optional<core::Resolution> resolution;
  error::ResolutionError::Ptr resolutionError;
  std::shared_ptr<const error::FetchError> fetchError;

  [[nodiscard]] bool ok() const { return resolutionError == nullptr && fetchError == nullptr; }
  // The failure's printed form, or "" when there is none.
  [[nodiscard]] std::string failure() const {
    if (resolutionError) return resolutionError->toString();
    if (fetchError) return fetchError->toString();
    return "";
  }
  // The file names, in order.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const std::filesystem::path& file : files) out.push_back(file.filename().string());
    return out;
  }
};

// Resolves `roots` over the file repository at `repository` alone (file URLs are read in
// place, so nothing is downloaded) with the cache at `cacheRoot`, on `executor`.
inline ClassPath classPathOf(const std::filesystem::path& repository,
                             const std::filesystem::path& cacheRoot,
                             std::vector<core::Dependency> roots, platform::Executor& executor) {
  const cache::FileCache cache = cache::FileCache::apply(cacheRoot);
  const Resolve request =
      Resolve::apply(cache)
          .withDependencies(std::move(roots))
          .withRepositories({maven::MavenRepository::apply(platform::fileUriOf(repository))});
  ClassPath out;
  auto resolution = ResolveTaskOps::either(request, executor);
  if (!resolution) {
    out.resolutionError = std::move(resolution.error());
    return out;
  }
  out.resolution = *resolution;
  auto fetched = ArtifactsTaskOps::eitherResult(
      Artifacts::apply(cache).withResolutions({*resolution}), executor);
  if (!fetched) {
    out.fetchError = std::move(fetched.error());
    return out;
  }
  for (const auto& [artifact, file] : fetched->artifacts()) out.files.push_back(file);
  return out;
}

}  // namespace darezeva::testing
