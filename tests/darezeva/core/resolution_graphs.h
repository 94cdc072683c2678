// Helpers of the tests that resolve dependency graphs end to end through the driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/resolution_process.h"
#include "tests/support/in_memory_repository.h"

namespace darezeva::core::testing {

using Messages = std::vector<std::string>;

// "name:version" of each dependency, in order.
inline std::vector<std::string> names(const Resolution::Dependencies& dependencies) {
  std::vector<std::string> out;
  out.reserve(dependencies.size());
  for (const Dependency& d : dependencies) {
    out.push_back(d.module().name().value() + ":" + d.versionConstraint().asString());
  }
  return out;
}

// The batch fetch function over the repositories; they read no file, so the artifact
// fetch function is never called.
inline ResolutionProcess::BatchFetch batchOf(ResolutionProcess::Repositories repositories) {
  const Repository::Fetch unused = [](const util::Artifact& artifact) {
    return util::EitherT<std::string, std::string>::FromEither::apply(
        std::unexpected("no file " + artifact.url()));
  };
  return ResolutionProcess::fetch0(std::move(repositories), unused, {});
}
inline ResolutionProcess::BatchFetch batchOf(
    const std::shared_ptr<const test_support::InMemoryRepository>& repository) {
  return batchOf(ResolutionProcess::Repositories{repository});
}

}  // namespace darezeva::core::testing
