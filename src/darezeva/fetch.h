// The fetch request: a resolve request and an artifacts request over one cache, run as
// one task that resolves the root dependencies and then downloads the artifacts of the
// resolution. An immutable record of three fields, shared freely between threads.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/artifacts.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/resolve.h"

namespace darezeva {

class Fetch {
 public:
  // The resolution with the artifacts fetched for it.
  class Result {
   public:
    Result(core::Resolution resolution,
           std::vector<Artifacts::DetailedArtifact> fullDetailedArtifacts0,
           std::vector<Artifacts::Fetched> fullExtraArtifacts)
        : resolution_(std::move(resolution)),
          artifacts_(std::move(fullDetailedArtifacts0), std::move(fullExtraArtifacts)) {}
    [[nodiscard]] const core::Resolution& resolution() const noexcept { return resolution_; }
    [[nodiscard]] const std::vector<Artifacts::DetailedArtifact>& fullDetailedArtifacts0()
        const noexcept {
      return artifacts_.fullDetailedArtifacts0();
    }
    [[nodiscard]] const std::vector<Artifacts::Fetched>& fullExtraArtifacts() const noexcept {
      return artifacts_.fullExtraArtifacts();
    }
    // As Artifacts::Result's views.
    [[nodiscard]] std::vector<Artifacts::Fetched> fullArtifacts() const {
      return artifacts_.fullArtifacts();
    }
    [[nodiscard]] std::vector<std::pair<util::Artifact, std::filesystem::path>> artifacts() const {
      return artifacts_.artifacts();
    }
    // The files of artifacts, in order, each once.
    [[nodiscard]] std::vector<std::filesystem::path> files() const;

    friend bool operator==(const Result&, const Result&) = default;
    // "Result(" + the resolution, the detailed and the extra artifacts + ")".
    [[nodiscard]] std::string toString() const;

   private:
    core::Resolution resolution_;
    Artifacts::Result artifacts_;
  };

  // Both requests on `cache` with their defaults; no fetch cache.
  [[nodiscard]] static Fetch apply(cache::FileCache cache);

  [[nodiscard]] const Resolve& resolve() const noexcept { return resolve_; }
  [[nodiscard]] const Artifacts& artifacts() const noexcept { return artifacts_; }
  // Never set by this system; only compared and printed.
  [[nodiscard]] const std::optional<std::string>& fetchCacheOpt() const noexcept {
    return fetchCacheOpt_;
  }

  // A copy whose resolve request has these root dependencies.
  [[nodiscard]] Fetch withDependencies(Resolve::Dependencies dependencies) const;
  // A copy whose resolve request has these repositories (its mirrors still apply).
  [[nodiscard]] Fetch withRepositories(Resolve::Repositories repositories) const;

  // The task: resolve.io, then the artifacts request of that one resolution (its
  // selection made when the resolution is there), the two results paired. Fails with
  // the failure of either step, unchanged.
  [[nodiscard]] util::Task<Result> ioResult() const;

  friend bool operator==(const Fetch&, const Fetch&) = default;
  // "Fetch(" + resolve + ", " + artifacts + ", " + fetchCacheOpt + ")".
  [[nodiscard]] std::string toString() const;

 private:
  Fetch(Resolve resolve, Artifacts artifacts)
      : resolve_(std::move(resolve)), artifacts_(std::move(artifacts)) {}

  Resolve resolve_;
  Artifacts artifacts_;
  std::optional<std::string> fetchCacheOpt_;
};

std::ostream& operator<<(std::ostream& out, const Fetch& fetch);

}  // namespace darezeva
