// The artifacts request: finished resolutions made into local files. It picks the
// artifacts of the resolved dependencies (main artifacts, classifiers, variant files, by
// type), adds extra artifacts, has the distinct artifacts downloaded through the cache in
// batches (artifacts sharing a URL never in flight together; one batch's artifacts
// concurrently) and pairs every file with the dependency and publication that asked for
// it.
//
// An Artifacts is an immutable record of 13 fields, shared freely between threads.
// ioResult computes the selection on the calling thread and returns a task that
// downloads when it runs; each run asks the cache again for every artifact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/resolution.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/error/darezeva_error.h"
#include "darezeva/util/artifact.h"
#include "darezeva/util/either.h"
#include "darezeva/util/shared_function.h"
#include "darezeva/util/sync.h"
#include "darezeva/util/task.h"
#include "platform/executor.h"

namespace darezeva {

class Artifacts {
 public:
  // A variant publication (error side) or a plain publication (value side).
  using AnyPublication = util::Either<core::VariantPublication, core::Publication>;
  // (dependency, publication, artifact).
  using Entry = core::Resolution::Artifact;
  using PlainEntry = std::tuple<core::Dependency, core::Publication, util::Artifact>;
  using Entries = std::vector<Entry>;
  using PlainEntries = std::vector<PlainEntry>;
  using Classifiers = std::set<core::Classifier>;
  using Types = std::set<core::Type>;
  using ExtraArtifacts = util::SharedFunction<std::vector<util::Artifact>(const PlainEntries&)>;
  using ExtraArtifacts0 = util::SharedFunction<std::vector<util::Artifact>(const Entries&)>;
  using TransformArtifacts = util::SharedFunction<PlainEntries(const PlainEntries&)>;
  using TransformArtifacts0 = util::SharedFunction<Entries(const Entries&)>;
  using AttributeSelections = std::vector<core::VariantSelector::AttributesBased>;
  // An artifact with its local file; no file for a missing optional artifact.
  using Fetched = std::pair<util::Artifact, std::optional<std::filesystem::path>>;
  using DetailedArtifact = std::tuple<core::Dependency, AnyPublication, util::Artifact,
                                      std::optional<std::filesystem::path>>;

  // What a run yields: every selected entry with its file, and the extra artifacts that
  // no entry names with theirs, each list in download order.
  class Result {
   public:
    Result(std::vector<DetailedArtifact> fullDetailedArtifacts0,
           std::vector<Fetched> fullExtraArtifacts)
        : fullDetailedArtifacts0_(std::move(fullDetailedArtifacts0)),
          fullExtraArtifacts_(std::move(fullExtraArtifacts)) {}
    [[nodiscard]] const std::vector<DetailedArtifact>& fullDetailedArtifacts0() const noexcept {
      return fullDetailedArtifacts0_;
    }
    [[nodiscard]] const std::vector<Fetched>& fullExtraArtifacts() const noexcept {
      return fullExtraArtifacts_;
    }
    // The (artifact, file) of each detailed entry, then the extra ones; each once.
    [[nodiscard]] std::vector<Fetched> fullArtifacts() const;
    // The pairs of fullArtifacts that have a file.
    [[nodiscard]] std::vector<std::pair<util::Artifact, std::filesystem::path>> artifacts() const;

    friend bool operator==(const Result&, const Result&) = default;
    // "Result(" + first field + ", " + second field + ")".
    [[nodiscard]] std::string toString() const;

   private:
    std::vector<DetailedArtifact> fullDetailedArtifacts0_;
    std::vector<Fetched> fullExtraArtifacts_;
  };

  // A request on `cache`: no resolutions, classifiers or attribute selections, main
  // artifacts and types at their computed defaults, no other caches, extra artifacts or
  // transformations, class-path order, the task operations of Task.
  [[nodiscard]] static Artifacts apply(cache::FileCache cache);

  [[nodiscard]] const cache::FileCache& cache() const noexcept { return f_.cache; }
  [[nodiscard]] const std::vector<core::Resolution>& resolutions() const noexcept {
    return f_.resolutions;
  }
  [[nodiscard]] const Classifiers& classifiers() const noexcept { return f_.classifiers; }
  [[nodiscard]] const std::optional<bool>& mainArtifactsOpt() const noexcept {
    return f_.mainArtifactsOpt;
  }
  [[nodiscard]] const std::optional<Types>& artifactTypesOpt() const noexcept {
    return f_.artifactTypesOpt;
  }
  [[nodiscard]] const std::vector<cache::FileCache>& otherCaches() const noexcept {
    return f_.otherCaches;
  }
  [[nodiscard]] bool classpathOrder() const noexcept { return f_.classpathOrder; }
  [[nodiscard]] const AttributeSelections& attributes() const noexcept { return f_.attributes; }

  // Copies with one field replaced.
  [[nodiscard]] Artifacts withResolutions(std::vector<core::Resolution> resolutions) const;
  [[nodiscard]] Artifacts withClassifiers(Classifiers classifiers) const;
  [[nodiscard]] Artifacts withMainArtifactsOpt(std::optional<bool> mainArtifactsOpt) const;
  [[nodiscard]] Artifacts withArtifactTypesOpt(std::optional<Types> artifactTypesOpt) const;
  [[nodiscard]] Artifacts withOtherCaches(std::vector<cache::FileCache> otherCaches) const;
  [[nodiscard]] Artifacts withExtraArtifactsSeq(std::vector<ExtraArtifacts> extra) const;
  [[nodiscard]] Artifacts withClasspathOrder(bool classpathOrder) const;
  [[nodiscard]] Artifacts withTransformArtifacts(std::vector<TransformArtifacts> transform) const;
  [[nodiscard]] Artifacts withTransformArtifacts0(std::vector<TransformArtifacts0> transform) const;
  [[nodiscard]] Artifacts withExtraArtifactsSeq0(std::vector<ExtraArtifacts0> extra) const;
  [[nodiscard]] Artifacts withAttributes(AttributeSelections attributes) const;

  // The selection now, and the task that downloads the distinct artifacts of it and of
  // the extra artifacts and assembles the result. Fails with FetchError
  // DownloadingArtifacts (as RaisedError<error::FetchError>) when a download fails.
  [[nodiscard]] util::Task<Result> ioResult() const;

  // The entries of one resolution: its main artifacts (when wanted), then one listing per
  // attribute selection, each dependency taking its artifact's classifier, then filtered
  // by the accepted types (variant entries always pass; "*" accepts everything).
  [[nodiscard]] static Entries artifacts0(const core::Resolution& resolution,
                                          const Classifiers& classifiers,
                                          const AttributeSelections& attributes,
                                          const std::optional<bool>& mainArtifactsOpt,
                                          const std::optional<Types>& artifactTypesOpt,
                                          bool classpathOrder);
  // The accepted types without artifactTypesOpt: the engine's default types when main
  // artifacts are wanted (or, unset, without classifiers), plus "src" for "sources" and
  // "doc" for "javadoc".
  [[nodiscard]] static Types defaultTypes(const Classifiers& classifiers,
                                          const std::optional<bool>& mainArtifactsOpt);

  // The artifacts in batches: batch k holds the k-th artifact of every URL.
  [[nodiscard]] static std::vector<std::vector<util::Artifact>> groupArtifacts(
      const std::vector<util::Artifact>& artifacts);
  // The distinct `artifacts` downloaded through `cache`, batch after batch inside the
  // cache logger's start and stop: each with its file, in input order, an optional one
  // that is not found or forbidden without a file (looked up in `otherCaches`, in order,
  // when some are given). Every other failure fails the task with one
  // FetchError::DownloadingArtifacts listing them all in outcome order.
  [[nodiscard]] static util::Task<std::vector<Fetched>> fetchArtifacts(
      const std::vector<util::Artifact>& artifacts, const cache::FileCache& cache,
      const std::vector<cache::FileCache>& otherCaches,
      const util::Sync& sync = util::PlatformTaskCompanion::TaskSyncInstance);

  // The 13 fields equal (functions by identity).
  friend bool operator==(const Artifacts& a, const Artifacts& b);
  // "Artifacts(" + the 13 fields' printed forms joined by ", " + ")".
  [[nodiscard]] std::string toString() const;

 private:
  struct Fields {
    cache::FileCache cache;
    std::vector<core::Resolution> resolutions;
    Classifiers classifiers;
    std::optional<bool> mainArtifactsOpt;
    std::optional<Types> artifactTypesOpt;
    std::vector<cache::FileCache> otherCaches;
    std::vector<ExtraArtifacts> extraArtifactsSeq;
    bool classpathOrder;
    std::vector<TransformArtifacts> transformArtifacts;
    std::vector<TransformArtifacts0> transformArtifacts0;
    std::vector<ExtraArtifacts0> extraArtifactsSeq0;
    AttributeSelections attributes;
    const util::Sync* sync;
  };
  explicit Artifacts(Fields fields) : f_(std::move(fields)) {}
  template <class T>
  [[nodiscard]] Artifacts with(T Fields::*field, T value) const;

  Fields f_;
};

std::ostream& operator<<(std::ostream& out, const Artifacts& artifacts);

// The blocking entry point of the artifacts request.
struct ArtifactsTaskOps {
  // Runs `artifacts`' ioResult on `executor` and waits for it without a time limit: the
  // result, or the FetchError that failed it. Every other failure is thrown on the
  // calling thread.
  [[nodiscard]] static util::Either<std::shared_ptr<const error::FetchError>, Artifacts::Result>
  eitherResult(const Artifacts& artifacts, platform::Executor& executor);
};

}  // namespace darezeva
