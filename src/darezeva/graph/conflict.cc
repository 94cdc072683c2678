/*
 * Finds the edges of a resolution whose wanted version is not met by the retained one, and prints
 * them. The search walks the reverse module trees and keeps each failing dependee as a tree node.
 * That node can then be flattened to a plain record or drawn with everything that leads to it.
 * Whether an edge is a conflict and which colour it is printed in are decided by two different
 * checks.
 */
#include "darezeva/graph/conflict.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/colored_output.h"
#include "darezeva/util/tree.h"
#include "darezeva/version/version_interval.h"
#include "platform/hashing.h"

namespace darezeva::graph {

using util::Print;
using version::Version;
using version::VersionConstraint;

Conflict::Conflict(core::Module module, Version version0, VersionConstraint wantedVersionConstraint,
                   bool wasExcluded, core::Module dependeeModule,
                   VersionConstraint dependeeVersionConstraint)
    : module_(std::move(module)),
      version0_(std::move(version0)),
      wantedVersionConstraint_(std::move(wantedVersionConstraint)),
      wasExcluded_(wasExcluded),
      dependeeModule_(std::move(dependeeModule)),
      dependeeVersionConstraint_(std::move(dependeeVersionConstraint)) {}

bool Conflict::compatible(const VersionConstraint& wanted, const Version& retained, bool semVer) {
  // Equal text settles the question before any interval or preferred version is looked at.
  if (wanted.asString() == retained.repr()) return true;
  const version::VersionInterval& interval = wanted.interval();
  // One bound or inclusion flag is enough for the interval to decide alone; the preferred version
  // is then not consulted.
  if (interval.from() || interval.to() || interval.fromIncluded() || interval.toIncluded()) {
    return interval.contains(retained);
  }
  const std::optional<Version>& preferred = wanted.preferred();
  if (!semVer) return preferred && *preferred == retained;
  if (!preferred) return false;
  // Takes at most two items, so a version with a single item does not read past its end.
  const auto firstTwo = [](std::span<const Version::Item> items) {
    return items.first(std::min<std::size_t>(2, items.size()));
  };
  const auto a = firstTwo(preferred->items());
  const auto b = firstTwo(retained.items());
  // Lengths count too. Items 1, 2, 3 match 1, 2, 5, while a lone 1 does not match 1, 2.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<Conflict::Conflicted> Conflict::conflicted(const core::Resolution& resolution,
                                                       Exclusions exclusions,
                                                       Compatibility compatibility) {
  const bool withExclusions = exclusions == Exclusions::kListed;
  const bool semVer = compatibility == Compatibility::kSemVer;
  std::vector<Conflicted> out;
  for (const ReverseModuleTree::Node& root :
       ReverseModuleTree::apply(resolution, std::nullopt, withExclusions)) {
    // Only the direct dependees of each root are tested; whatever lies below them stays inside the
    // node for printing.
    for (ReverseModuleTree::Node& n : root.dependees()) {
      // The empty-text test must stay: a constraint with no interval and no preferred version
      // would otherwise fail compatible and be listed as a conflict. Excluded entries are dropped
      // even when the trees list them, so the conflicts returned here have wasExcluded false.
      if (n.dependsOnVersionConstraint().asString().empty() || n.excludedDependsOn() ||
          compatible(n.dependsOnVersionConstraint(), n.dependsOnRetainedVersion0(), semVer)) {
        continue;
      }
      // The node is moved out only after the tests above have read it.
      out.emplace_back(std::move(n));
    }
  }
  return out;
}

// Covers the same six fields that operator== compares.
std::int32_t Conflict::hashCode() const {
  return platform::RecordHash("Conflict")
      .add(module_.hashCode())
      .add(version0_.hashCode())
      .add(wantedVersionConstraint_.hashCode())
      .addBool(wasExcluded_)
      .add(dependeeModule_.hashCode())
      .add(dependeeVersionConstraint_.hashCode())
      .result();
}

std::string Conflict::toString() const {
  return "Conflict(" + module_.repr() + ", " + version0_.toString() + ", " +
         wantedVersionConstraint_.toString() + ", " + (wasExcluded_ ? "true" : "false") + ", " +
         dependeeModule_.repr() + ", " + dependeeVersionConstraint_.toString() + ")";
}

// Turns the node's view around: what the node depends on becomes the conflicting module, and the
// node's own module becomes the dependee.
Conflict Conflict::Conflicted::conflict() const {
  return Conflict(tree_.dependsOnModule(), tree_.dependsOnRetainedVersion0(),
                  tree_.dependsOnVersionConstraint(), tree_.excludedDependsOn(), tree_.module(),
                  tree_.reconciledVersionConstraint());
}

std::string Conflict::Conflicted::repr() const {
  return repr(Print::Colors::of(core::compatibility::coloredOutput()));
}

std::string Conflict::Conflicted::repr(const Print::Colors& colors) const {
  using Node = ReverseModuleTree::Node;
  // The label of one tree line. An excluded entry shows only the marker and its own version,
  // without the "wants" part.
  const auto show = [&colors](const Node& x) {
    const std::string head = x.module().repr() + ":" + x.retainedVersion0().repr();
    if (x.excludedDependsOn()) {
      return colors.yellow() + "(excluded by)" + colors.reset() + " " + head;
    }
    // When the wanted text is exactly the retained version, the "wants" part would add nothing.
    // This compares text only, so an interval that contains the version is still written out.
    if (x.dependsOnVersionConstraint().asString() == x.dependsOnRetainedVersion0().repr()) {
      return head;
    }
    // Picks the colour only. It uses Print::compatibleVersions and not compatible above, so yellow
    // does not mean that the edge was left out of the conflicts.
    const bool ok =
        Print::compatibleVersions(x.dependsOnVersionConstraint(), x.dependsOnRetainedVersion0());
    return head + " " + (ok ? colors.yellow() : colors.red()) + "wants " +
           x.dependsOnModule().repr() + ":" + x.dependsOnVersionConstraint().asString() +
           colors.reset();
  };
  // One root: the sort of the roots by module changes nothing.
  const util::Tree<Node> tree({tree_}, [](const Node& n) { return n.dependees(); });
  const bool ok = Print::compatibleVersions(tree_.dependsOnVersionConstraint(),
                                            tree_.dependsOnRetainedVersion0());
  // Without colours, a module m retained at 2.0 but wanted at 1.0 starts as "\nm:2.0 (1.0
  // wanted)\n", and the tree follows from the dependee.
  return "\n" + tree_.dependsOnModule().repr() + ":" + (ok ? colors.yellow() : colors.red()) +
         tree_.dependsOnRetainedVersion0().repr() + colors.reset() + " (" +
         tree_.dependsOnVersionConstraint().asString() + " wanted)\n" + tree.render(show);
}

// The tree is the only field, so it alone decides both equality and the hash.
std::int32_t Conflict::Conflicted::hashCode() const {
  return platform::RecordHash("Conflicted").add(tree_.hashCode()).result();
}

std::string Conflict::Conflicted::toString() const {
  return "Conflicted(" + tree_.toString() + ")";
}

std::ostream& operator<<(std::ostream& out, const Conflict& conflict) {
  return out << conflict.toString();
}

std::ostream& operator<<(std::ostream& out, const Conflict::Conflicted& conflicted) {
  return out << conflicted.toString();
}

}  // namespace darezeva::graph
