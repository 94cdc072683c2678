// The fetched projects a chain of resolution states completed for its project cache, kept
// so that a run of the driver's loop taken again from its start finds the very projects an
// earlier run completed instead of completing them once more. Included only by the
// sources of the resolution state.
//
// A completion reads the fetched project, a few settings of the state and, through the
// state's project cache, the project's cached ancestors and the projects it imports. A
// completion is reused only when the fetched project and each project it read are the very
// values (not merely equal ones) the asking state holds, a pair read as absent is still
// absent, and the settings are the asking state's: identity of the shared settings, equality
// of the others. The run taken again adds the same fetched projects in the same order, so
// its parents and imports are themselves reused, and the chain of identities holds from the
// first project up. A project whose parent or import was completed otherwise is completed
// again.
//
// Thread-safe: one mutex guards the entries.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {

class CompletedProjects {
 public:
  // What a completion reads besides the project cache.
  struct Inputs {
    // The project as fetched, before the state's properties were set on it.
    Project fetched;
    std::shared_ptr<const Resolution::PropertyList> extraProperties;
    std::shared_ptr<const Resolution::ForceProperties> forceProperties;
    std::shared_ptr<const std::optional<Resolution::UserActivations>> userActivations;
    Activation::Os osInfo;
    std::optional<version::Version> jdkVersion0;
    bool enableDependencyOverrides;
  };
  // A pair the completion looked up in the project cache, with the project it found there.
  using Read = std::pair<ModuleVersion, std::optional<Project>>;

  // The project completed for `pair` from `inputs` when each of its reads finds the same
  // in `cache`.
  [[nodiscard]] std::optional<Project> find(const ModuleVersion& pair, const Inputs& inputs,
                                            const Resolution::ProjectCache& cache) const;
  // Keeps `completed`, made from `inputs` and `reads`, for `pair` (replacing what was kept).
  void put(const ModuleVersion& pair, Inputs inputs, std::vector<Read> reads, Project completed);

 private:
  struct Entry {
    Inputs inputs;
    std::vector<Read> reads;
    Project completed;
  };

  mutable std::mutex lock_;
  std::unordered_map<ModuleVersion, std::shared_ptr<const Entry>> entries_;
};

}  // namespace darezeva::core
