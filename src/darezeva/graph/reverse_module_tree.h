// Which modules pull a module in, and with which version constraint: a tree whose nodes
// are modules of a resolution and whose children (dependees) are the modules whose
// dependencies name the node's module.
//
// One breadth-first walk over the dependency trees records, for every module reached,
// its dependees and its versions; the nodes share these maps and derive their dependees
// from them on every call. The tree is not cut at cycles: a walker must stop on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"
#include "darezeva/graph/dependency_tree.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::graph {

class ReverseModuleTree {
 public:
  class Node;

  // One module that depends on another: the dependee, the constraint its dependency
  // asked for, and whether that dependency was an excluded or an endorsed entry.
  struct Dependee {
    core::Module module;
    version::VersionConstraint versionConstraint;
    bool excluded = false;
    bool endorsed = false;
    friend bool operator==(const Dependee&, const Dependee&) = default;
  };
  using Dependees = std::unordered_map<core::Module, std::vector<Dependee>>;
  // The reconciled constraint and the retained version of a module.
  using Versions =
      std::unordered_map<core::Module, std::pair<version::VersionConstraint, version::Version>>;
  // Per module, the distinct constraints of the root dependencies on it, first first.
  using RootDependencies =
      std::unordered_map<core::Module, std::vector<version::VersionConstraint>>;

  // The root nodes of the modules `roots` (else the modules of the resolution's
  // minimized dependencies, in that set's order), after one walk of the resolution's
  // dependency trees. A root module the walk never reached gives no node. Passes on the
  // errors of DependencyTree::Node::dependency.
  [[nodiscard]] static std::vector<Node> apply(
      const core::Resolution& resolution, const std::optional<std::vector<core::Module>>& roots,
      bool withExclusions);
  // The root nodes of `roots` after one breadth-first walk of `trees` that expands each
  // distinct dependency-tree node once (a copy queued before the node was first taken is
  // skipped); the working collections are local to the call.
  [[nodiscard]] static std::vector<Node> fromDependencyTree(
      const std::vector<core::Module>& roots, const std::vector<DependencyTree::Node>& trees,
      RootDependencies rootDependencies);
};

// A node: the module, its versions, and the edge by which its parent reached it. The
// three maps are shared by every node of a tree. Immutable; safe to share between threads.
class ReverseModuleTree::Node {
 public:
  // The eleven fields in their order: this node's module and its two versions, the
  // module it was reached from with the constraint asked for and that module's retained
  // version, whether the edge was an excluded or an endorsed entry (by default neither),
  // and the three maps of the tree.
  struct Fields {
    core::Module module;
    version::VersionConstraint reconciledVersionConstraint;
    version::Version retainedVersion0;
    core::Module dependsOnModule;
    version::VersionConstraint dependsOnVersionConstraint;
    version::Version dependsOnRetainedVersion0;
    bool excludedDependsOn = false;
    bool endorsedDependsOn = false;
    std::shared_ptr<const Dependees> allDependees;
    std::shared_ptr<const Versions> versions;
    std::shared_ptr<const RootDependencies> rootDependencies;
  };

  explicit Node(Fields fields) : f_(std::move(fields)) {}

  [[nodiscard]] const Fields& fields() const noexcept { return f_; }
  [[nodiscard]] const core::Module& module() const noexcept { return f_.module; }
  [[nodiscard]] const version::VersionConstraint& reconciledVersionConstraint() const noexcept {
    return f_.reconciledVersionConstraint;
  }
  [[nodiscard]] const version::Version& retainedVersion0() const noexcept {
    return f_.retainedVersion0;
  }
  // The module whose dependees list holds this node (for a root node, its own module).
  [[nodiscard]] const core::Module& dependsOnModule() const noexcept { return f_.dependsOnModule; }
  // The constraint with which this node's module asked for dependsOnModule.
  [[nodiscard]] const version::VersionConstraint& dependsOnVersionConstraint() const noexcept {
    return f_.dependsOnVersionConstraint;
  }
  [[nodiscard]] const version::Version& dependsOnRetainedVersion0() const noexcept {
    return f_.dependsOnRetainedVersion0;
  }
  [[nodiscard]] bool excludedDependsOn() const noexcept { return f_.excludedDependsOn; }
  [[nodiscard]] bool endorsedDependsOn() const noexcept { return f_.endorsedDependsOn; }
  [[nodiscard]] const Dependees& allDependees() const noexcept { return *f_.allDependees; }
  [[nodiscard]] const Versions& versions() const noexcept { return *f_.versions; }
  [[nodiscard]] const RootDependencies& rootDependencies() const noexcept {
    return *f_.rootDependencies;
  }

  // One leaf per constraint the root dependencies declare for this module (its own module
  // as dependee and as dependency, no dependees of its own), then one node per recorded
  // dependee whose versions are known, sorted by (organization, name, name with
  // attributes). Built anew on every call.
  [[nodiscard]] std::vector<Node> dependees() const;
  [[nodiscard]] std::vector<Node> dependeesFromRoot() const;
  [[nodiscard]] std::vector<Node> actualDependees() const;

  // The eleven fields equal, in order (shared maps compared by identity first).
  friend bool operator==(const Node& a, const Node& b);
  // The record hash of "Node" over the eight plain fields and the sizes of the maps.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Node(" + the eleven fields' printed forms joined by "," + ")".
  [[nodiscard]] std::string toString() const;

 private:
  Fields f_;
};

std::ostream& operator<<(std::ostream& out, const ReverseModuleTree::Node& node);

// The stable order of modules by (organization, name, name with attributes), each compared
// as UTF-16 texts; the order of conflict and dependee listings.
[[nodiscard]] bool moduleTextLess(const core::Module& a, const core::Module& b);

}  // namespace darezeva::graph
