// The chain of a project's parents as a lazy sequence: the parent, its parent and so on,
// nearest first, each found through a lookup when the walk reaches it.
#pragma once

#include <functional>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/project.h"
#include "darezeva/version/version_constraint.h"

// Module-version pairs hash by both hashes, so the unordered containers take them as keys.
template <>
struct std::hash<std::pair<darezeva::core::Module, darezeva::version::VersionConstraint>> {
  std::size_t operator()(
      const std::pair<darezeva::core::Module, darezeva::version::VersionConstraint>& pair)
      const noexcept;
};

namespace darezeva::core {

class ParentChain {
 public:
  using Pair = std::pair<Module, version::VersionConstraint>;
  // The project known for a module-version pair, if any.
  using Lookup = std::function<std::optional<Project>(const Pair&)>;

  // Walks each element once; copies share the lookup. Reaching an element calls the
  // lookup once, on the thread that walks.
  class Iterator {
   public:
    using value_type = Project;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    [[nodiscard]] const Project& operator*() const { return *current_; }
    [[nodiscard]] const Project* operator->() const { return &*current_; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& it, std::default_sentinel_t) noexcept {
      return !it.current_.has_value();
    }

   private:
    friend class ParentChain;
    Iterator(const Lookup* lookup, const Project& start);
    // Moves to the parent of `from`, or to the end.
    void advanceFrom(const Project& from);

    const Lookup* lookup_ = nullptr;
    std::optional<Project> current_;
    // The pairs met so far, the start's own among them; a set, so a walk of a deep chain
    // stays linear in its depth.
    std::unordered_set<Pair> seen_;
  };

  // The chain above `project`. It ends at the first parent the lookup does not find, and
  // before a parent whose pair is already in the chain or is the project's own, so a
  // project that is its own ancestor has a finite chain.
  ParentChain(Project project, Lookup lookup);

  // The first parent (one lookup), or the end.
  [[nodiscard]] Iterator begin() const { return Iterator(&lookup_, project_); }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }
  // The whole chain, walked to its end.
  [[nodiscard]] std::vector<Project> toVector() const;

  // (module, the constraint of exactly version0).
  [[nodiscard]] static Pair ownPair(const Project& project);
  // The pair of the parent reference, when there is one.
  [[nodiscard]] static std::optional<Pair> parentPair(const Project& project);

 private:
  Project project_;
  Lookup lookup_;
};

}  // namespace darezeva::core
