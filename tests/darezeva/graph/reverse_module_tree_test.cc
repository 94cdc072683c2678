/*
 * Checks the tree that leads from a module up to whatever asked for it. The tests resolve small
 * in-memory graphs, pass the starting modules to ReverseModuleTree::apply and compare the nodes
 * through describe(). A node holds both ends of an edge: a module with its retained version, and
 * the module and constraint it wants. Following dependees() ends at a leaf that stands for a root
 * declaration.
 */
#include "darezeva/graph/reverse_module_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/darezeva/graph/graph_values.h"

namespace darezeva::graph {
namespace {

using namespace testing;
using Node = ReverseModuleTree::Node;

// "module:retained <- wants dependsOn:constraint" with the flags of the edge.
std::string describe(const Node& n) {
  // Starting nodes and root declarations name one module on both sides, as in "app:a:1.0 wants
  // app:a:1.0".
  std::string out = n.module().repr() + ":" + n.retainedVersion0().repr() + " wants " +
                    n.dependsOnModule().repr() + ":" + n.dependsOnVersionConstraint().asString();
  if (n.excludedDependsOn()) out += " excluded";
  if (n.endorsedDependsOn()) out += " endorsed";
  return out;
}

std::vector<std::string> describe(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) out.push_back(describe(n));
  return out;
}

// Two apps asking for two versions of one library, which asks for a base module.
std::vector<Project> diamond() {
  return {projectOf("app", "b", "3.0", {dep("grp", "lib", "2.0")}),
          projectOf("app", "a", "1.0", {dep("grp", "lib", "1.0")}),
          projectOf("grp", "lib", "1.0", {dep("grp", "base", "1")}),
          projectOf("grp", "lib", "2.0", {dep("grp", "base", "1")}), projectOf("grp", "base", "1")};
}

TEST(ReverseModuleTree, DependeesSortedByModuleWithTheirWantedConstraints) {
  const Resolution r = resolve({dep("app", "b", "3.0"), dep("app", "a", "1.0")}, diamond());
  const std::vector<Node> roots = ReverseModuleTree::apply(
      r, std::vector<Module>{mod("grp", "lib"), mod("grp", "base")}, false);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(describe(roots[0]), "grp:lib:2.0 wants grp:lib:2.0");
  // app:b is declared first, yet app:a leads, so the dependees are sorted. app:a keeps its own
  // wish for 1.0 although 2.0 was retained.
  EXPECT_EQ(
      describe(roots[0].dependees()),
      (std::vector<std::string>{"app:a:1.0 wants grp:lib:1.0", "app:b:3.0 wants grp:lib:2.0"}));
  // Both versions of grp:lib ask for grp:base, but only the retained 2.0 counts, which leaves one
  // dependee.
  EXPECT_EQ(describe(roots[1].dependees()),
            (std::vector<std::string>{"grp:lib:2.0 wants grp:base:1"}));
  // The dependee's own dependees are its root declarations.
  EXPECT_EQ(describe(roots[0].dependees()[0].dependees()),
            (std::vector<std::string>{"app:a:1.0 wants app:a:1.0"}));
  // Root-declaration leaves have no dependees.
  EXPECT_TRUE(roots[0].dependees()[0].dependees()[0].dependees().empty());
}

TEST(ReverseModuleTree, RootDeclarationsComeFirstInOrderOfFirstOccurrence) {
  const Resolution r = resolve({dep("grp", "lib", "2.0"), dep("app", "a", "1.0"),
                                dep("grp", "lib", "[1.0,3.0)"), dep("grp", "lib", "2.0")},
                               diamond());
  const std::vector<Node> roots =
      ReverseModuleTree::apply(r, std::vector<Module>{mod("grp", "lib")}, false);
  ASSERT_EQ(roots.size(), 1u);
  // The roots ask for grp:lib three times, and the second 2.0 is dropped as a repeat of the first.
  // The two declarations left stand ahead of app:a, although "app" sorts before "grp".
  EXPECT_EQ(describe(roots[0].dependees()),
            (std::vector<std::string>{"grp:lib:2.0 wants grp:lib:2.0",
                                      "grp:lib:2.0 wants grp:lib:[1.0,3.0)",
                                      "app:a:1.0 wants grp:lib:1.0"}));
}

TEST(ReverseModuleTree, RootsNotReachedGiveNoNodeAndRepeatedRootsRepeat) {
  const Resolution r = resolve({dep("app", "a", "1.0")}, diamond());
  const std::vector<Node> roots = ReverseModuleTree::apply(
      r, std::vector<Module>{mod("grp", "lib"), mod("not", "there"), mod("grp", "lib")}, false);
  // not:there is skipped, so positions in the result need not match those in the list: the second
  // node belongs to the third module given.
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], roots[1]);
  EXPECT_EQ(roots[0].hashCode(), roots[1].hashCode());
}

TEST(ReverseModuleTree, DefaultRootsAreTheMinimizedDependencies) {
  const Resolution r = resolve({dep("app", "a", "1.0")}, diamond());
  std::vector<std::string> modules;
  for (const Node& n : ReverseModuleTree::apply(r, std::nullopt, false)) {
    modules.push_back(n.module().repr());
  }
  std::vector<std::string> expected;
  for (const Dependency& d : r.minimizedDependencies(true, false, true)) {
    expected.push_back(d.module().repr());
  }
  // The order is compared as well as the content.
  EXPECT_EQ(modules, expected);
  // The three are app:a, grp:lib and grp:base; app:b is in the repository but nothing asks for it.
  // The count also rules out a match between two empty lists.
  EXPECT_EQ(modules.size(), 3u);
}

TEST(ReverseModuleTree, ExcludedDependeesOnlyWithExclusions) {
  // app:a asks for x:x directly, which keeps it in the resolution, and excludes it from what lib:l
  // brings in.
  const std::vector<Project> projects = {
      projectOf("app", "a", "1",
                {dep("lib", "l", "1", "", core::testing::excl({{"x", "x"}})), dep("x", "x", "1")}),
      projectOf("lib", "l", "1", {dep("x", "x", "1")}), projectOf("x", "x", "1")};
  const Resolution r = resolve({dep("app", "a", "1")}, projects);
  const std::vector<Module> x = {mod("x", "x")};
  EXPECT_EQ(describe(ReverseModuleTree::apply(r, x, false)[0].dependees()),
            (std::vector<std::string>{"app:a:1 wants x:x:1"}));
  // The same resolution now shows the edge from lib:l too, marked as excluded: the flag changes
  // what is listed, not what was resolved.
  EXPECT_EQ(describe(ReverseModuleTree::apply(r, x, true)[0].dependees()),
            (std::vector<std::string>{"app:a:1 wants x:x:1", "lib:l:1 wants x:x:1 excluded"}));
}

}  // namespace
}  // namespace darezeva::graph
