/*
 * Inverts dependency trees into a lookup from a module to the modules that ask for it. apply
 * gathers the starting modules and the declared root constraints, then fromDependencyTree walks
 * the trees once and fills a dependee map and a version map. Both are complete before the first
 * node is made and are shared by pointer, so stepping from a node to its dependees takes map
 * lookups and no further walk. Nodes made for root constraints get empty dependee and root maps
 * instead, which makes them leaves.
 */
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

// The first key that differs decides, so names are compared only within one organization, and
// names with attributes only between modules alike in both. Equal modules give false, as the
// standard sorts require of a comparison.
bool moduleTextLess(const Module& a, const Module& b) {
  if (const int c = platform::compareUtf16(a.organization().value(), b.organization().value())) {
    return c < 0;
  }
  if (const int c = platform::compareUtf16(a.name().value(), b.name().value())) return c < 0;
  return platform::compareUtf16(a.nameWithAttributes(), b.nameWithAttributes()) < 0;
}

namespace {

const std::shared_ptr<const ReverseModuleTree::Dependees>& noDependees() {
  // One empty map serves every leaf. It is allocated once and never freed, so it remains usable
  // while other static objects are being destroyed at exit.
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
    // Distinct tree nodes can yield the same edge, for instance two nodes of one module that
    // differ in their exclusions; the search keeps such an edge from being listed twice.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(std::move(entry));
    }
  }
};

}  // namespace

std::vector<ReverseModuleTree::Node> ReverseModuleTree::apply(
    const core::Resolution& resolution, const std::optional<std::vector<Module>>& roots,
    bool withExclusions) {
  // The walk starts from the resolution's own root dependencies even when roots is given: roots
  // selects which modules get a node, while their dependees may sit anywhere in the graph.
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
    // Root dependencies on one module at 1.0, 2.0 and 1.0 again leave the list 1.0, 2.0, from
    // which dependeesFromRoot later makes two leaves.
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
  // Keyed by whole nodes rather than modules, so a module reached with different exclusions or
  // constraints is expanded for each variation, as its children may differ.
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
    // The last node taken for a module sets its versions. Within one resolution this matters only
    // where no reconciled constraint exists and each dependency falls back to its own. The
    // reference points into n, which lives until the end of the round.
    const Module& module = n.dependency().module();
    (*versions).insert_or_assign(module,
                                 std::pair(n.reconciledVersionConstraint(), n.retainedVersion0()));
    const std::vector<DependencyTree::Node> children = n.children();
    for (const DependencyTree::Node& c : children) {
      // This test merely keeps the queue short; the insertion into visited above is what stops
      // repeated expansion and ends the walk on cycles.
      if (!visited.contains(c)) queue.push_back(c);
    }
    // Edges are recorded for children already visited too. With a depending on b and b on a, the
    // second a is not queued again, yet b must still be listed as a dependee of a.
    for (const DependencyTree::Node& c : children) {
      const Dependency& cd = c.dependency();
      entries[cd.module()].add(
          Dependee{module, cd.versionConstraint(), c.excluded(), c.endorsed()});
    }
  }

  auto allDependees = std::make_shared<Dependees>();
  for (auto& [module, set] : entries) {
    std::vector<Dependee> sorted = std::move(set.entries);
    // Stability keeps several entries of one dependee, such as requests with different
    // constraints, in the order the walk found them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Dependee& a, const Dependee& b) {
      return moduleTextLess(a.module, b.module);
    });
    allDependees->emplace(module, std::move(sorted));
  }

  // From here on the maps are reachable only through pointers to const, so nodes can share them
  // without copying or locking.
  const std::shared_ptr<const Dependees> sharedDependees = std::move(allDependees);
  const std::shared_ptr<const Versions> sharedVersions = std::move(versions);
  const auto sharedRoots = std::make_shared<const RootDependencies>(std::move(rootDependencies));
  std::vector<Node> nodes;
  // Nodes follow the order of roots, and a module listed twice gives two nodes.
  for (const Module& m : roots) {
    const auto found = sharedVersions->find(m);
    if (found == sharedVersions->end()) continue;
    const auto& [rv, ret] = found->second;
    // A starting node has no parent, so the edge fields repeat its own module and versions.
    nodes.emplace_back(Node::Fields{.module = m,
                                    .reconciledVersionConstraint = rv,
                                    .retainedVersion0 = ret,
                                    .dependsOnModule = m,
                                    .dependsOnVersionConstraint = rv,
                                    .dependsOnRetainedVersion0 = ret,
                                    .allDependees = sharedDependees,
                                    .versions = sharedVersions,
                                    .rootDependencies = sharedRoots});
  }
  return nodes;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependeesFromRoot() const {
  std::vector<Node> nodes;
  const auto declared = f_.rootDependencies->find(f_.module);
  // Modules that are merely transitive have no declared constraint and get no leaf here.
  if (declared == f_.rootDependencies->end()) return nodes;
  const auto found = f_.versions->find(f_.module);
  if (found == f_.versions->end()) return nodes;
  const Version& ret = found->second.second;
  for (const VersionConstraint& vc : declared->second) {
    // Both the dependee map and the root map must be empty: the leaf has the same module as this
    // node, so with the real maps its dependees would list the same leaf again without end.
    nodes.emplace_back(Fields{.module = f_.module,
                              .reconciledVersionConstraint = vc,
                              .retainedVersion0 = ret,
                              .dependsOnModule = f_.module,
                              .dependsOnVersionConstraint = vc,
                              .dependsOnRetainedVersion0 = f_.retainedVersion0,
                              .allDependees = noDependees(),
                              .versions = f_.versions,
                              .rootDependencies = noRootDependencies()});
  }
  return nodes;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::actualDependees() const {
  std::vector<Node> nodes;
  const auto listed = f_.allDependees->find(f_.module);
  if (listed == f_.allDependees->end()) return nodes;
  for (const Dependee& entry : listed->second) {
    // The walk records versions for each module it expands, and a dependee is always such a
    // module; the test covers nodes constructed directly with other maps.
    const auto found = f_.versions->find(entry.module);
    if (found == f_.versions->end()) continue;
    const auto& [rv, ret] = found->second;
    // Two constraints meet here. If a at 1.0 asks for b at 2.0 while b is reconciled to 2.1, the
    // child of b's node has module a with constraint 1.0, and 2.0 as the constraint on b; the 2.1
    // stays on b's own node.
    nodes.emplace_back(Fields{.module = entry.module,
                              .reconciledVersionConstraint = rv,
                              .retainedVersion0 = ret,
                              .dependsOnModule = f_.module,
                              .dependsOnVersionConstraint = entry.versionConstraint,
                              .dependsOnRetainedVersion0 = f_.retainedVersion0,
                              .excludedDependsOn = entry.excluded,
                              .endorsedDependsOn = entry.endorsed,
                              .allDependees = f_.allDependees,
                              .versions = f_.versions,
                              .rootDependencies = f_.rootDependencies});
  }
  return nodes;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependees() const {
  std::vector<Node> nodes = dependeesFromRoot();
  std::vector<Node> actual = actualDependees();
  // The leaves for root constraints come first, followed by the recorded dependees; the temporary
  // list is moved from to avoid copying nodes.
  nodes.insert(nodes.end(), std::make_move_iterator(actual.begin()),
               std::make_move_iterator(actual.end()));
  return nodes;
}

bool operator==(const ReverseModuleTree::Node& a, const ReverseModuleTree::Node& b) {
  // Nodes of one tree usually hold the same map pointers, so the identity test spares comparing
  // whole maps; contents are compared for nodes from separate walks. Both pointers must be set
  // when they differ.
  const auto same = [](const auto& x, const auto& y) { return x == y || *x == *y; };
  return a.f_.module == b.f_.module &&
         a.f_.reconciledVersionConstraint == b.f_.reconciledVersionConstraint &&
         a.f_.retainedVersion0 == b.f_.retainedVersion0 &&
         a.f_.dependsOnModule == b.f_.dependsOnModule &&
         a.f_.dependsOnVersionConstraint == b.f_.dependsOnVersionConstraint &&
         a.f_.dependsOnRetainedVersion0 == b.f_.dependsOnRetainedVersion0 &&
         a.f_.excludedDependsOn == b.f_.excludedDependsOn &&
         a.f_.endorsedDependsOn == b.f_.endorsedDependsOn &&
         same(a.f_.allDependees, b.f_.allDependees) && same(a.f_.versions, b.f_.versions) &&
         same(a.f_.rootDependencies, b.f_.rootDependencies);
}

// Maps enter by size alone, which keeps hashing cheap. Equal maps have equal sizes, so equal nodes
// still hash alike; nodes whose maps differ only in content may collide and are told apart by
// operator==.
std::int32_t ReverseModuleTree::Node::hashCode() const {
  return platform::RecordHash("Node")
      .add(f_.module.hashCode())
      .add(f_.reconciledVersionConstraint.hashCode())
      .add(f_.retainedVersion0.hashCode())
      .add(f_.dependsOnModule.hashCode())
      .add(f_.dependsOnVersionConstraint.hashCode())
      .add(f_.dependsOnRetainedVersion0.hashCode())
      .addBool(f_.excludedDependsOn)
      .addBool(f_.endorsedDependsOn)
      .add(static_cast<std::int32_t>(f_.allDependees->size()))
      .add(static_cast<std::int32_t>(f_.versions->size()))
      .add(static_cast<std::int32_t>(f_.rootDependencies->size()))
      .result();
}

namespace {

// "Map(k -> v, ...)" of one of the shared maps, keys in module order so that the text
// does not depend on the hash order.
template <class Map, class ShowValue>
std::string printedMap(const Map& map, ShowValue&& showValue) {
  // Sorting pointers avoids copying the entries; they stay valid because the map is not changed
  // during the call.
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

// Constraints 1.0 and 2.0 print as List(1.0, 2.0), and an empty list as List(). The order is that
// of declaration, with no sorting.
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
  // All three maps are printed in full, so the length of the text grows with the whole graph and
  // not with this node's own dependees.
  const std::string dependees =
      printedMap(*f_.allDependees, [&flag](const std::vector<Dependee>& es) {
        std::string out = "List(";
        for (std::size_t i = 0; i < es.size(); ++i) {
          if (i > 0) out += ", ";
          out += "(" + es[i].module.repr() + "," + es[i].versionConstraint.asString() + "," +
                 flag(es[i].excluded) + "," + flag(es[i].endorsed) + ")";
        }
        return out + ")";
      });
  const std::string versions = printedMap(*f_.versions, [](const auto& pair) {
    return "(" + pair.first.asString() + "," + pair.second.repr() + ")";
  });
  const std::string roots = printedMap(*f_.rootDependencies, printedConstraints);
  // Fields are joined by a bare comma, whereas entries inside the maps and lists are separated by
  // a comma and a space.
  return "Node(" + f_.module.repr() + "," + f_.reconciledVersionConstraint.asString() + "," +
         f_.retainedVersion0.repr() + "," + f_.dependsOnModule.repr() + "," +
         f_.dependsOnVersionConstraint.asString() + "," + f_.dependsOnRetainedVersion0.repr() +
         "," + flag(f_.excludedDependsOn) + "," + flag(f_.endorsedDependsOn) + "," + dependees +
         "," + versions + "," + roots + ")";
}

std::ostream& operator<<(std::ostream& out, const ReverseModuleTree::Node& node) {
  return out << node.toString();
}

}  // namespace darezeva::graph
