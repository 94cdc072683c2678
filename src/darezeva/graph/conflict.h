// Version conflicts of a finished resolution: the edges on which a module asked for a
// version of another module that the retained version does not satisfy.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/module.h"
#include "darezeva/core/resolution.h"
#include "darezeva/graph/reverse_module_tree.h"
#include "darezeva/util/print.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::graph {

// One conflicting edge as a record: `dependeeModule` asked for `module` with
// `wantedVersionConstraint`, and the resolution retained `version0`.
class Conflict {
 public:
  class Conflicted;

  Conflict(core::Module module, version::Version version0,
           version::VersionConstraint wantedVersionConstraint, bool wasExcluded,
           core::Module dependeeModule, version::VersionConstraint dependeeVersionConstraint);

  [[nodiscard]] const core::Module& module() const noexcept { return module_; }
  [[nodiscard]] const version::Version& version0() const noexcept { return version0_; }
  [[nodiscard]] const version::VersionConstraint& wantedVersionConstraint() const noexcept {
    return wantedVersionConstraint_;
  }
  [[nodiscard]] bool wasExcluded() const noexcept { return wasExcluded_; }
  [[nodiscard]] const core::Module& dependeeModule() const noexcept { return dependeeModule_; }
  [[nodiscard]] const version::VersionConstraint& dependeeVersionConstraint() const noexcept {
    return dependeeVersionConstraint_;
  }

  // Whether the reverse module trees conflicted walks hold the excluded entries too.
  enum class Exclusions : bool { kSkipped, kListed };
  // What a retained version must share with a wanted constraint's preferred version when
  // the constraint's text and interval do not settle it (see compatible).
  enum class Compatibility : bool { kPreferredVersion, kSemVer };

  // The conflicting edges of the resolution: for each root of its reverse module trees
  // (no explicit roots, the excluded entries as asked), in order, each dependee whose
  // wanted constraint has a text, was not an excluded entry and is not satisfied by the
  // retained version (loosely, on the first two version items, with kSemVer). Passes on
  // the errors of DependencyTree::Node::dependency.
  [[nodiscard]] static std::vector<Conflicted> conflicted(const core::Resolution& resolution,
                                                          Exclusions exclusions,
                                                          Compatibility compatibility);
  // Whether `retained` satisfies `wanted`: the same text; else inside its interval when
  // it has one; else, with `semVer`, the same first two version items as its preferred
  // version, and without it the preferred version itself.
  [[nodiscard]] static bool compatible(const version::VersionConstraint& wanted,
                                       const version::Version& retained, bool semVer);

  friend bool operator==(const Conflict&, const Conflict&) = default;
  // The record hash of "Conflict" over the six fields.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Conflict(" + module repr, version, wanted constraint, wasExcluded, dependee repr and
  // dependee constraint joined by ", " + ")".
  [[nodiscard]] std::string toString() const;

 private:
  core::Module module_;
  version::Version version0_;
  version::VersionConstraint wantedVersionConstraint_;
  bool wasExcluded_;
  core::Module dependeeModule_;
  version::VersionConstraint dependeeVersionConstraint_;
};

// A conflicting edge as the reverse-tree node of its dependee: `module` is the dependee,
// `dependsOnModule` the conflicting module.
class Conflict::Conflicted {
 public:
  explicit Conflicted(ReverseModuleTree::Node tree) : tree_(std::move(tree)) {}

  [[nodiscard]] const ReverseModuleTree::Node& tree() const noexcept { return tree_; }
  // The record of the edge (a new value on every call).
  [[nodiscard]] Conflict conflict() const;
  // "\n" + the conflicting module's repr + ":" + its retained version (red, or yellow
  // when loosely compatible) + " (" + wanted + " wanted)\n", then the tree of the
  // dependees drawn from the dependee down. Coloured when the resolver's coloured-output
  // switch is on at the call.
  [[nodiscard]] std::string repr() const;
  // The same text with the colours given.
  [[nodiscard]] std::string repr(const util::Print::Colors& colors) const;

  friend bool operator==(const Conflicted&, const Conflicted&) = default;
  // The record hash of "Conflicted" over the tree.
  [[nodiscard]] std::int32_t hashCode() const;
  // "Conflicted(" + the tree's printed form + ")".
  [[nodiscard]] std::string toString() const;

 private:
  ReverseModuleTree::Node tree_;
};

std::ostream& operator<<(std::ostream& out, const Conflict& conflict);
std::ostream& operator<<(std::ostream& out, const Conflict::Conflicted& conflicted);

}  // namespace darezeva::graph
