/*
 * Keeps one completed project per module version and hands it back only while what its completion
 * depended on still holds. put stores an immutable entry; find compares the inputs, then repeats
 * the recorded reads against the caller's cache. The mutex covers the map, while find's
 * comparisons run outside it.
 */
#include "darezeva/core/completed_projects.h"

namespace darezeva::core {
namespace {

bool sameInputs(const CompletedProjects::Inputs& a, const CompletedProjects::Inputs& b) {
  return a.fetched.isSameInstance(b.fetched) && a.extraProperties == b.extraProperties &&
         a.forceProperties == b.forceProperties && a.userActivations == b.userActivations &&
         a.enableDependencyOverrides == b.enableDependencyOverrides && a.osInfo == b.osInfo &&
         a.jdkVersion0 == b.jdkVersion0;
}

}  // namespace

std::optional<Project> CompletedProjects::find(const ModuleVersion& pair, const Inputs& inputs,
                                               const Resolution::ProjectCache& cache) const {
  std::shared_ptr<const Entry> entry;
  {
    const std::lock_guard guard(lock_);
    const auto found = entries_.find(pair);
    if (found == entries_.end()) return std::nullopt;
    // The copied pointer keeps the entry alive should put replace it once the lock is released.
    entry = found->second;
  }
  if (!sameInputs(entry->inputs, inputs)) return std::nullopt;
  for (const auto& [read, project] : entry->reads) {
    const Resolution::ProjectEntry* now = cache.find(read);
    if (now == nullptr ? project.has_value()
                       : !project.has_value() || !now->second.isSameInstance(*project)) {
      return std::nullopt;
    }
  }
  return entry->completed;
}

void CompletedProjects::put(const ModuleVersion& pair, Inputs inputs, std::vector<Read> reads,
                            Project completed) {
  auto entry = std::make_shared<const Entry>(
      Entry{std::move(inputs), std::move(reads), std::move(completed)});
  // Declared before the guard because locals are destroyed in reverse order.
  std::shared_ptr<const Entry> replaced;  // freed once the lock is released
  const std::lock_guard guard(lock_);
  // Passed as a copy, since entry is still needed below when the key already exists.
  auto [at, inserted] = entries_.try_emplace(pair, entry);
  if (!inserted) {
    replaced = std::move(at->second);
    at->second = std::move(entry);
  }
}

}  // namespace darezeva::core
