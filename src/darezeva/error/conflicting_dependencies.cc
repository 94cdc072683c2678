// The text of the conflicting-dependencies error: per conflicting module, the versions
// wanted and the tree of the modules that want them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/error/resolution_error.h"
#include "darezeva/graph/reverse_module_tree.h"
#include "darezeva/util/tree.h"
#include "darezeva/version/version_order.h"

namespace darezeva::error {
namespace {

using graph::ReverseModuleTree;
using util::Print;
using version::Version;
using version::VersionConstraint;
using Node = ReverseModuleTree::Node;

// The distinct wanted constraints of the dependees, those with a preferred version
// first, each group by the version order of its sort key, joined by " or ".
std::string wantedText(const std::vector<Node>& dependees) {
  // Kept as a list with a linear search, so a constraint wanted by several dependees is printed
  // once.
  std::vector<VersionConstraint> distinct;
  for (const Node& n : dependees) {
    if (std::find(distinct.begin(), distinct.end(), n.dependsOnVersionConstraint()) ==
        distinct.end()) {
      distinct.push_back(n.dependsOnVersionConstraint());
    }
  }
  struct Keyed {
    VersionConstraint constraint;
    Version key;
  };
  std::vector<Keyed> preferred;
  std::vector<Keyed> others;
  for (const VersionConstraint& c : distinct) {
    if (c.preferred()) {
      preferred.push_back({c, *c.preferred()});
    } else {
      // Without a preferred version the lower bound of the interval is the sort key; an interval
      // with no lower bound uses a default-constructed Version.
      others.push_back({c, c.interval().from().value_or(Version())});
    }
  }
  version::sortVersions(preferred, &Keyed::key);
  version::sortVersions(others, &Keyed::key);
  std::string out;
  bool first = true;
  // Constraints 2.0 and 1.0 that prefer those versions, plus [1.5,3) with no preferred version,
  // read "1.0 or 2.0 or [1.5,3)": the groups are not merged by version.
  for (const std::vector<Keyed>* group : {&preferred, &others}) {
    for (const Keyed& k : *group) {
      if (!first) out += " or ";
      first = false;
      out += k.constraint.asString();
    }
  }
  return out;
}

// Renders one conflicting module: a heading with the wanted versions, a blank line, then the tree
// of its dependees. `show` captures the parameters by reference, which is fine because it is used
// only during this call.
std::string block(const Node& t, const ResolutionError::RenderModuleVersion& render,
                  const Print::Colors& colors) {
  const std::vector<Node> dependees = t.dependees();
  const auto show = [&](const Node& n) -> std::string {
    // Tested first, so an excluded node is printed without any "wants" part.
    if (n.excludedDependsOn()) {
      return colors.yellow() + "(excluded by)" + colors.reset() + " " +
             render(n.module(), n.retainedVersion0().repr());
    }
    const std::string endorsed = n.endorsedDependsOn() ? " (endorsed dependency)" : "";
    // This node wants the conflicting module itself, which the heading already names, so only the
    // constraint follows "wants"; nodes further down also name the module they want.
    if (n.dependsOnModule() == t.module()) {
      // A node that depends on itself and has no retained version would print an empty version, so
      // its reconciled constraint is shown instead, and it is coloured as compatible without a
      // check.
      const bool rootLeaf =
          n.retainedVersion0().repr().empty() && n.module() == n.dependsOnModule();
      const std::string s =
          rootLeaf ? n.reconciledVersionConstraint().asString() : n.retainedVersion0().repr();
      const bool ok = rootLeaf || Print::compatibleVersions(n.dependsOnVersionConstraint(),
                                                            n.dependsOnRetainedVersion0());
      return render(n.module(), s) + " " + (ok ? colors.yellow() : colors.red()) + "wants " +
             n.dependsOnVersionConstraint().asString() + endorsed + colors.reset();
    }
    // When the wanted text is exactly the retained version there is nothing to point out: wanting
    // 1.0 with 1.0 retained prints the module alone, while wanting 1.0 with 1.1 retained adds
    // "wants".
    if (n.dependsOnVersionConstraint().asString() == n.dependsOnRetainedVersion0().repr()) {
      return render(n.module(), n.retainedVersion0().repr());
    }
    const bool ok =
        Print::compatibleVersions(n.dependsOnVersionConstraint(), n.dependsOnRetainedVersion0());
    return render(n.module(), n.retainedVersion0().repr()) + " " +
           (ok ? colors.yellow() : colors.red()) + "wants " +
           render(n.dependsOnModule(), n.dependsOnVersionConstraint().asString()) + endorsed +
           colors.reset();
  };
  const util::Tree<Node> tree(dependees, [](const Node& n) {
    std::vector<Node> children = n.dependees();
    // Endorsed dependees are removed only below the top level; the direct dependees passed as
    // roots are not filtered, and there `show` marks them "(endorsed dependency)".
    std::erase_if(children, [](const Node& c) { return c.endorsedDependsOn(); });
    return children;
  });
  return render(t.module(), wantedText(dependees)) + " wanted by" + "\n\n" +
         tree.customRender(false, "  ", std::string(), show) + "\n";
}

}  // namespace

std::string ResolutionError::conflictingDependenciesErrorMessage(
    const core::Resolution& resolution, const RenderModuleVersion& renderModuleVersion,
    const Print::Colors& colors) {
  std::vector<core::Module> modules;
  // Several conflicting dependencies may share a module, and each module must get one block only.
  for (const core::Dependency& d : resolution.conflicts()) {
    if (std::find(modules.begin(), modules.end(), d.module()) == modules.end()) {
      modules.push_back(d.module());
    }
  }
  // Sorting by text keeps the order of the blocks from following the order of conflicts(); modules
  // that compare equal stay as they were found.
  std::stable_sort(modules.begin(), modules.end(), graph::moduleTextLess);
  std::string out = "Conflicting dependencies:\n";
  bool first = true;
  for (const Node& t : ReverseModuleTree::apply(resolution, modules, false)) {
    if (!first) out += '\n';
    first = false;
    out += block(t, renderModuleVersion, colors);
  }
  return out;
}

}  // namespace darezeva::error
