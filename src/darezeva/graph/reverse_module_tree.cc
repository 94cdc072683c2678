#include "darezeva/graph/reverse_module_tree.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/hashing.h"
#include "platform/utf16.h"

namespace darezeva::graph {

using core::Dependency;
using core::Module;
using version::Version;
using version::VersionConstraint;

bool moduleTextLess(const Module& a, const Module& b) {
  if (const int c = platform::compareUtf16(a.organization().value(), b.organization().value())) {
    return c < 0;
  }
  if (const int c = platform::compareUtf16(a.name().value(), b.name().value())) return c < 0;
  return platform::compareUtf16(a.nameWithAttributes(), b.nameWithAttributes()) < 0;
}

namespace {

const std::shared_ptr<const ReverseModuleTree::Dependees>& noDependees() {
  static const auto* const empty = new std::shared_ptr<const ReverseModuleTree::Dependees>(
      std::make_shared<const ReverseModuleTree::Dependees>());
  return *empty;
}

const std::shared_ptr<const ReverseModuleTree::RootDependencies>& noRootDependencies() {
  static const auto* const empty = new std::shared_ptr<const ReverseModuleTree::RootDependencies>(
      std::make_shared<const ReverseModuleTree::RootDependencies>());
  return *empty;
}

// The dependee entries of one module: each entry once, in the order first added.
struct EntrySet {
  std::vector<ReverseModuleTree::Dependee> entries;
  void add(ReverseModuleTree::Dependee entry) {
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(std::move(entry));
    }
  }
};

}  // namespace

std::vector<ReverseModuleTree::Node> ReverseModuleTree::apply(
    const core::Resolution& resolution, const std::optional<std::vector<Module>>& roots,
    bool withExclusions) {
  const std::vector<DependencyTree::Node> trees =
      DependencyTree::apply(resolution, std::nullopt, withExclusions);
  std::vector<Module> rootModules;
  if (roots) {
    rootModules = *roots;
  } else {
    // The resolution's minimized dependencies with retained versions and fallback
    // configurations.
    for (const Dependency& d : resolution.minimizedDependencies(true, false, true)) {
      rootModules.push_back(d.module());
    }
  }
  RootDependencies rootDependencies;
  for (const Dependency& d : resolution.rootDependencies()) {
    std::vector<VersionConstraint>& constraints = rootDependencies[d.module()];
    if (std::find(constraints.begin(), constraints.end(), d.versionConstraint()) ==
        constraints.end()) {
      constraints.push_back(d.versionConstraint());
    }
  }
  return fromDependencyTree(rootModules, trees, std::move(rootDependencies));
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::fromDependencyTree(
    const std::vector<Module>& roots, const std::vector<DependencyTree::Node>& trees,
    RootDependencies rootDependencies) {
  std::unordered_set<DependencyTree::Node> visited;
  std::unordered_map<Module, EntrySet> entries;
  auto versions = std::make_shared<Versions>();
  std::deque<DependencyTree::Node> queue(trees.begin(), trees.end());

  while (!queue.empty()) {
    const DependencyTree::Node n = std::move(queue.front());
    queue.pop_front();
    // A node can be queued again before it is first taken; expanding it a second time
    // would give the same children and entries, and on graphs whose paths meet (a diamond
    // of diamonds) the copies multiply with every layer.
    if (!visited.insert(n).second) continue;
    const Module& module = n.dependency().module();
    (*versions).insert_or_assign(module,
                                 std::pair(n.reconciledVersionConstraint(), n.retainedVersion0()));
    const std::vector<DependencyTree::Node> children = n.children();
    for (const DependencyTree::Node& c : children) {
      if (!visited.contains(c)) queue.push_back(c);
    }
    for (const DependencyTree::Node& c : children) {
      const Dependency& cd = c.dependency();
      entries[cd.module()].add(
          Dependee{module, cd.versionConstraint(), c.excluded(), c.endorsed()});
    }
  }

  auto allDependees = std::make_shared<Dependees>();
  for (auto& [module, set] : entries) {
    std::vector<Dependee> sorted = std::move(set.entries);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Dependee& a, const Dependee& b) {
      return moduleTextLess(a.module, b.module);
    });
    allDependees->emplace(module, std::move(sorted));
  }

  const std::shared_ptr<const Dependees> sharedDependees = std::move(allDependees);
  const std::shared_ptr<const Versions> sharedVersions = std::move(versions);
  const auto sharedRoots = std::make_shared<const RootDependencies>(std::move(rootDependencies));
  std::vector<Node> nodes;
  for (const Module& m : roots) {
    const auto found = sharedVersions->find(m);
    if (found == sharedVersions->end()) continue;
    const auto& [rv, ret] = found->second;
    nodes.emplace_back(m, rv, ret, m, rv, ret, false, false, sharedDependees, sharedVersions,
                       sharedRoots);
  }
  return nodes;
}

ReverseModuleTree::Node::Node(Module module, VersionConstraint reconciledVersionConstraint,
                              Version retainedVersion0, Module dependsOnModule,
                              VersionConstraint dependsOnVersionConstraint,
                              Version dependsOnRetainedVersion0, bool excludedDependsOn,
                              bool endorsedDependsOn, std::shared_ptr<const Dependees> allDependees,
                              std::shared_ptr<const Versions> versions,
                              std::shared_ptr<const RootDependencies> rootDependencies)
    : module_(std::move(module)),
      reconciledVersionConstraint_(std::move(reconciledVersionConstraint)),
      retainedVersion0_(std::move(retainedVersion0)),
      dependsOnModule_(std::move(dependsOnModule)),
      dependsOnVersionConstraint_(std::move(dependsOnVersionConstraint)),
      dependsOnRetainedVersion0_(std::move(dependsOnRetainedVersion0)),
      excludedDependsOn_(excludedDependsOn),
      endorsedDependsOn_(endorsedDependsOn),
      allDependees_(std::move(allDependees)),
      versions_(std::move(versions)),
      rootDependencies_(std::move(rootDependencies)) {}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependeesFromRoot() const {
  std::vector<Node> nodes;
  const auto declared = rootDependencies_->find(module_);
  if (declared == rootDependencies_->end()) return nodes;
  const auto found = versions_->find(module_);
  if (found == versions_->end()) return nodes;
  const Version& ret = found->second.second;
  for (const VersionConstraint& vc : declared->second) {
    nodes.emplace_back(module_, vc, ret, module_, vc, retainedVersion0_, false, false,
                       noDependees(), versions_, noRootDependencies());
  }
  return nodes;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::actualDependees() const {
  std::vector<Node> nodes;
  const auto listed = allDependees_->find(module_);
  if (listed == allDependees_->end()) return nodes;
  for (const Dependee& entry : listed->second) {
    const auto found = versions_->find(entry.module);
    if (found == versions_->end()) continue;
    const auto& [rv, ret] = found->second;
    nodes.emplace_back(entry.module, rv, ret, module_, entry.versionConstraint, retainedVersion0_,
                       entry.excluded, entry.endorsed, allDependees_, versions_, rootDependencies_);
  }
  return nodes;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependees() const {
  std::vector<Node> nodes = dependeesFromRoot();
  std::vector<Node> actual = actualDependees();
  nodes.insert(nodes.end(), std::make_move_iterator(actual.begin()),
               std::make_move_iterator(actual.end()));
  return nodes;
}

bool operator==(const ReverseModuleTree::Node& a, const ReverseModuleTree::Node& b) {
  const auto same = [](const auto& x, const auto& y) { return x == y || *x == *y; };
  return a.module_ == b.module_ &&
         a.reconciledVersionConstraint_ == b.reconciledVersionConstraint_ &&
         a.retainedVersion0_ == b.retainedVersion0_ && a.dependsOnModule_ == b.dependsOnModule_ &&
         a.dependsOnVersionConstraint_ == b.dependsOnVersionConstraint_ &&
         a.dependsOnRetainedVersion0_ == b.dependsOnRetainedVersion0_ &&
         a.excludedDependsOn_ == b.excludedDependsOn_ &&
         a.endorsedDependsOn_ == b.endorsedDependsOn_ && same(a.allDependees_, b.allDependees_) &&
         same(a.versions_, b.versions_) && same(a.rootDependencies_, b.rootDependencies_);
}

std::int32_t ReverseModuleTree::Node::hashCode() const {
  return platform::RecordHash("Node")
      .add(module_.hashCode())
      .add(reconciledVersionConstraint_.hashCode())
      .add(retainedVersion0_.hashCode())
      .add(dependsOnModule_.hashCode())
      .add(dependsOnVersionConstraint_.hashCode())
      .add(dependsOnRetainedVersion0_.hashCode())
      .addBool(excludedDependsOn_)
      .addBool(endorsedDependsOn_)
      .add(static_cast<std::int32_t>(allDependees_->size()))
      .add(static_cast<std::int32_t>(versions_->size()))
      .add(static_cast<std::int32_t>(rootDependencies_->size()))
      .result();
}

namespace {

// "Map(k -> v, ...)" of one of the shared maps, keys in module order so that the text
// does not depend on the hash order.
template <class Map, class ShowValue>
std::string printedMap(const Map& map, ShowValue&& showValue) {
  std::vector<const typename Map::value_type*> entries;
  for (const auto& entry : map) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return moduleTextLess(a->first, b->first); });
  std::string out = "Map(";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += entries[i]->first.repr() + " -> " + showValue(entries[i]->second);
  }
  return out + ")";
}

std::string printedConstraints(const std::vector<VersionConstraint>& constraints) {
  std::string out = "List(";
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (i > 0) out += ", ";
    out += constraints[i].asString();
  }
  return out + ")";
}

}  // namespace

std::string ReverseModuleTree::Node::toString() const {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  const std::string dependees =
      printedMap(*allDependees_, [&flag](const std::vector<Dependee>& es) {
        std::string out = "List(";
        for (std::size_t i = 0; i < es.size(); ++i) {
          if (i > 0) out += ", ";
          out += "(" + es[i].module.repr() + "," + es[i].versionConstraint.asString() + "," +
                 flag(es[i].excluded) + "," + flag(es[i].endorsed) + ")";
        }
        return out + ")";
      });
  const std::string versions = printedMap(*versions_, [](const auto& pair) {
    return "(" + pair.first.asString() + "," + pair.second.repr() + ")";
  });
  const std::string roots = printedMap(*rootDependencies_, printedConstraints);
  return "Node(" + module_.repr() + "," + reconciledVersionConstraint_.asString() + "," +
         retainedVersion0_.repr() + "," + dependsOnModule_.repr() + "," +
         dependsOnVersionConstraint_.asString() + "," + dependsOnRetainedVersion0_.repr() + "," +
         flag(excludedDependsOn_) + "," + flag(endorsedDependsOn_) + "," + dependees + "," +
         versions + "," + roots + ")";
}

std::ostream& operator<<(std::ostream& out, const ReverseModuleTree::Node& node) {
  return out << node.toString();
}

}  // namespace darezeva::graph
