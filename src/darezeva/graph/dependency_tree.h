// A resolution drawn as a tree of dependencies: each root dependency is a node, and the
// children of a node are that dependency's dependencies as the resolution computed them,
// followed by the dependency-management entries its project imposes on modules of the
// resolution and, on request, the dependencies its exclusions removed.
//
// Nodes are values; children are built anew on every call and the tree is never stored.
// The tree is not cut at cycles: following children can lead back to a node equal to
// one already seen, and a walker must stop on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/resolution.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "platform/lazy.h"

namespace darezeva::graph {

class DependencyTree {
 public:
  class Node;

  // One node per root dependency (`roots`, else the resolution's root dependencies), in
  // order, neither excluded nor endorsed.
  [[nodiscard]] static std::vector<Node> apply(
      const core::Resolution& resolution, const std::optional<std::vector<core::Dependency>>& roots,
      bool withExclusions);
};

// A node: a cheap handle to an immutable value whose `dependency` is computed once, under
// the node's own lock, and shared by its copies. Safe to share between threads.
class DependencyTree::Node {
 public:
  // The five fields in their order: the dependency as the parent (or the root list) gave
  // it, whether it stands for an excluded or an endorsed entry, the resolution, and
  // whether children lists also hold the excluded entries. A node is by default a real
  // one, of a tree without the excluded entries.
  struct Fields {
    core::Dependency initialDependency;
    bool excluded = false;
    bool endorsed = false;
    core::Resolution resolution;
    bool withExclusions = false;
  };

  explicit Node(Fields fields);

  // The dependency as the parent (or the root list) gave it.
  [[nodiscard]] const core::Dependency& initialDependency() const noexcept;
  // The node stands for a dependency the parent's exclusions removed; it has no children.
  [[nodiscard]] bool excluded() const noexcept;
  // The node stands for a dependency-management entry of the parent's project.
  [[nodiscard]] bool endorsed() const noexcept;
  [[nodiscard]] const core::Resolution& resolution() const noexcept;
  // Whether children lists also hold the excluded entries.
  [[nodiscard]] bool withExclusions() const noexcept;

  // When the resolution is done, without conflicts and without errors: the dependency
  // reached by following the relocations of the projects from initialDependency (a
  // relocation leading back to a module already met on the walk ends it); otherwise
  // initialDependency. Throws std::runtime_error "Cannot find <module> in reconciled
  // versions" or "Cannot find <module>:<version> in project cache" when the walk meets a
  // module the resolution does not know; a failed computation is tried again next time.
  [[nodiscard]] const core::Dependency& dependency() const;
  // The resolution's reconciled constraint for the module of `dependency`, else the
  // dependency's own constraint.
  [[nodiscard]] version::VersionConstraint reconciledVersionConstraint() const;
  // The resolution's retained version for the module of `dependency`, else the version
  // of the empty text.
  [[nodiscard]] version::Version retainedVersion0() const;
  // The real children sorted by (organization, name, version constraint), stably; then
  // the endorsed entries in the order of the project's dependency management; then, with
  // `withExclusions`, the excluded entries, sorted alike. Empty for an excluded node and
  // when the resolution cannot give the dependencies. Built anew on every call.
  [[nodiscard]] std::vector<Node> children() const;

  // The five fields equal, in order.
  friend bool operator==(const Node& a, const Node& b);
  // The record hash of "Node" over the five fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Node(" + the five fields' printed forms joined by "," + ")".
  [[nodiscard]] std::string toString() const;

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

std::ostream& operator<<(std::ostream& out, const DependencyTree::Node& node);

}  // namespace darezeva::graph
