/*
 * Checks the tree that leads from the root dependencies of a resolution down to what they bring
 * in. Most tests resolve a small in-memory graph, call DependencyTree::apply and compare the nodes
 * through describe(). The second argument of apply gives the starting dependencies, with nullopt
 * standing for those of the resolution, and the third turns excluded entries on. The tests cover
 * the order of nodes, excluded and endorsed entries, relocations, and the versions a node reports.
 */
#include "darezeva/graph/dependency_tree.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/darezeva/graph/graph_values.h"

namespace darezeva::graph {
namespace {

using namespace testing;
using Node = DependencyTree::Node;

// "org:name:constraint", followed by " excluded" / " endorsed" for marked nodes.
std::string describe(const Node& n) {
  // This prints the initial dependency, so the constraint appears as it was asked for, before a
  // relocation is followed or a version chosen.
  std::string out = n.initialDependency().module().repr() + ":" +
                    n.initialDependency().versionConstraint().asString();
  if (n.excluded()) out += " excluded";
  if (n.endorsed()) out += " endorsed";
  return out;
}

std::vector<std::string> describe(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) out.push_back(describe(n));
  return out;
}

TEST(DependencyTree, RootsAreTheRootDependenciesInOrder) {
  // app:b is declared before app:a and must stay first: roots keep their given order, whereas
  // children are sorted.
  const Resolution r = resolve({dep("app", "b", "1.0"), dep("app", "a", "1.0")},
                               {projectOf("app", "a", "1.0"), projectOf("app", "b", "1.0")});
  for (const bool withExclusions : {false, true}) {
    SCOPED_TRACE(withExclusions);
    const std::vector<Node> roots = DependencyTree::apply(r, std::nullopt, withExclusions);
    EXPECT_EQ(describe(roots), (std::vector<std::string>{"app:b:1.0", "app:a:1.0"}));
    for (const Node& n : roots) {
      // Each node must hold the very resolution passed in; an equal copy would not pass.
      EXPECT_TRUE(n.resolution().isSameInstance(r));
      EXPECT_EQ(n.withExclusions(), withExclusions);
    }
  }
  // An explicit list replaces the root dependencies, so app:b gets no node here although the
  // resolution contains it.
  const std::vector<Node> given =
      DependencyTree::apply(r, std::vector<Dependency>{dep("app", "a", "1.0")}, false);
  EXPECT_EQ(describe(given), (std::vector<std::string>{"app:a:1.0"}));
}

TEST(DependencyTree, ChildrenSortedByOrganizationNameAndConstraint) {
  const Resolution r =
      resolve({dep("app", "root", "1")}, {projectOf("app", "root", "1",
                                                    {dep("z", "b", "1"), dep("a", "c", "1"),
                                                     dep("a", "b", "2.0"), dep("a", "b", "1.0")}),
                                          projectOf("z", "b", "1"), projectOf("a", "c", "1"),
                                          projectOf("a", "b", "2.0"), projectOf("a", "b", "1.0")});
  const std::vector<Node> roots = DependencyTree::apply(r, std::nullopt, false);
  ASSERT_EQ(roots.size(), 1u);
  // Organization decides first, then name, then constraint: z:b:1 was declared first and ends
  // last, and a:b comes before a:c. The two a:b entries differ in their constraint, so both are
  // kept, 1.0 ahead of 2.0.
  EXPECT_EQ(describe(roots[0].children()),
            (std::vector<std::string>{"a:b:1.0", "a:b:2.0", "a:c:1", "z:b:1"}));
  // Each call builds new, equal nodes.
  EXPECT_EQ(roots[0].children(), roots[0].children());
}

TEST(DependencyTree, ExcludedEntriesOnlyWithExclusionsAndWithoutChildren) {
  // lib:l needs x:x and y:y, but app:a excludes x:x from it. y:y is also needed by x:x, so it
  // would turn up below the excluded entry if that entry were expanded.
  const std::vector<Project> projects = {
      projectOf("app", "a", "1", {dep("lib", "l", "1", "", core::testing::excl({{"x", "x"}}))}),
      projectOf("lib", "l", "1", {dep("x", "x", "1"), dep("y", "y", "1")}),
      projectOf("x", "x", "1", {dep("y", "y", "1")}), projectOf("y", "y", "1")};
  const Resolution r = resolve({dep("app", "a", "1")}, projects);
  {
    SCOPED_TRACE("without exclusions");
    // Index 0 is the node of app:a, the only root, and its children are lib:l alone. The exclusion
    // takes effect one level further down.
    const std::vector<Node> lib = DependencyTree::apply(r, std::nullopt, false)[0].children();
    ASSERT_EQ(describe(lib), (std::vector<std::string>{"lib:l:1"}));
    EXPECT_EQ(describe(lib[0].children()), (std::vector<std::string>{"y:y:1"}));
  }
  {
    SCOPED_TRACE("with exclusions");
    const std::vector<Node> lib = DependencyTree::apply(r, std::nullopt, true)[0].children();
    ASSERT_EQ(describe(lib), (std::vector<std::string>{"lib:l:1"}));
    // The excluded entry follows the kept ones and does not take its sorted place: x:x would
    // otherwise stand before y:y.
    const std::vector<Node> children = lib[0].children();
    // y is kept by the exclusions: it is listed once, as a real child.
    EXPECT_EQ(describe(children), (std::vector<std::string>{"y:y:1", "x:x:1 excluded"}));
    EXPECT_TRUE(children[1].children().empty());
  }
}

TEST(DependencyTree, EndorsedEntriesOfTheProjectsGlobalOverrides) {
  using core::testing::key;
  using core::testing::values;
  // app:a depends on lib:l alone. y:y is met only below lib:l, so a y:y entry directly under app:a
  // can come only from an override.
  const Project app = projectOf("app", "a", "1", {dep("lib", "l", "1")});
  const Resolution resolved =
      resolve({dep("app", "a", "1")},
              {app, projectOf("lib", "l", "1", {dep("y", "y", "1")}), projectOf("y", "y", "1")});
  // The cached project of app:a with global overrides: one on a module of the resolution,
  // one on a module it never meets, and a non-global one.
  const Project withOverrides =
      app.withOverrides(core::testing::managed({{key("y", "y"), values("", "1", false, true)},
                                                {key("absent", "m"), values("", "3", false, true)},
                                                {key("lib", "l"), values("", "1", false, false)}}));
  // The resolution is not run again; one entry of its project cache is set to the changed project.
  // The key pairs app:a with constraint 1, the same one the root dependency asks for.
  const Resolution r = resolved.withProjectCache0(
      resolved.projectCache0().set({mod("app", "a"), vc("1")}, {nullptr, withOverrides}));
  const std::vector<Node> children = DependencyTree::apply(r, std::nullopt, false)[0].children();
  // Of the three overrides only y:y is both global and part of the resolution. absent:m is global
  // but never met, and the one on lib:l is not global, so lib:l shows up just once, as a plain
  // child.
  ASSERT_EQ(describe(children), (std::vector<std::string>{"lib:l:1", "y:y:1 endorsed"}));
  // An endorsed entry is built as a non-transitive dependency, unlike the plain child next to it.
  EXPECT_FALSE(children[1].initialDependency().transitive());
  EXPECT_TRUE(children[0].initialDependency().transitive());
}

TEST(DependencyTree, RelocationsOfADoneResolutionAreFollowed) {
  struct Case {
    std::string label;
    std::vector<Project> projects;
    std::string expected;
  };
  // A step is taken when the project is marked relocated and has a single dependency; the third
  // and fourth rows each lack one of these. In the chain, a:a leads to b:b and on to c:c, and the
  // result keeps the range [3,4) and not the 3.5 found for it. In the cycle, b:b points back to
  // a:a, already visited, so b:b stays.
  const std::vector<Case> cases = {
      {"one relocation",
       {projectOf("old", "lib", "1.0", {dep("new", "lib", "2.0")}, true),
        projectOf("new", "lib", "2.0")},
       "new:lib:2.0"},
      {"a chain keeps the constraint of the last relocating project",
       {projectOf("a", "a", "1", {dep("b", "b", "2")}, true),
        projectOf("b", "b", "2", {dep("c", "c", "[3,4)")}, true), projectOf("c", "c", "3.5")},
       "c:c:[3,4)"},
      {"two dependencies are no relocation",
       {projectOf("old", "lib", "1.0", {dep("new", "lib", "2.0"), dep("other", "x", "1")}, true),
        projectOf("new", "lib", "2.0"), projectOf("other", "x", "1")},
       "old:lib:1.0"},
      {"a project not marked relocated is not followed",
       {projectOf("old", "lib", "1.0", {dep("new", "lib", "2.0")}), projectOf("new", "lib", "2.0")},
       "old:lib:1.0"},
      {"a cycle of relocations stops at the repeated module",
       {projectOf("a", "a", "1", {dep("b", "b", "1")}, true),
        projectOf("b", "b", "1", {dep("a", "a", "1")}, true)},
       "b:b:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The root is the first project of the case at its own version, so the order of projects in a
    // case matters. In projectOf, default reaches compile through runtime, which is where the
    // relocation's dependency sits.
    const Resolution r = resolve(
        {dep(c.projects[0].module().organization().value(), c.projects[0].module().name().value(),
             c.projects[0].version0().repr(), "default")},
        c.projects);
    // Relocations are followed only in a done resolution, so the checks below would mean nothing
    // without this.
    ASSERT_TRUE(r.isDone());
    const Node root = DependencyTree::apply(r, std::nullopt, false)[0];
    const Dependency& d = root.dependency();
    EXPECT_EQ(d.module().repr() + ":" + d.versionConstraint().asString(), c.expected);
    // The selector of the relocated dependency is the one of the dependency it replaces.
    EXPECT_EQ(d.variantSelector(), root.initialDependency().variantSelector());
    // A second call must return the same object, not a fresh equal one, as d is held by reference.
    EXPECT_EQ(&root.dependency(), &d);
  }
}

TEST(DependencyTree, UnfinishedResolutionFollowsNoRelocation) {
  const std::vector<Project> projects = {
      projectOf("old", "lib", "1.0", {dep("new", "lib", "2.0")}, true),
      projectOf("new", "lib", "2.0")};
  // These are the projects of the first relocation case above, where the relocation is followed.
  // The conflict added next is what changes the outcome.
  const Resolution done = resolve({dep("old", "lib", "1.0")}, projects);
  // A state with a conflict is not clean.
  const Resolution conflicting = done.withConflicts({dep("new", "lib", "9")});
  const Node root = DependencyTree::apply(conflicting, std::nullopt, false)[0];
  EXPECT_EQ(root.dependency(), root.initialDependency());
}

TEST(DependencyTree, VersionsFromTheResolutionWithFallbacks) {
  const Resolution r = resolve({dep("app", "a", "[1.0,2.0)")}, {projectOf("app", "a", "1.5")});
  const Node root = DependencyTree::apply(r, std::nullopt, false)[0];
  // The reconciled constraint keeps the range as asked, while the retained version is the concrete
  // one found in it, 1.5.
  EXPECT_EQ(root.reconciledVersionConstraint().asString(), "[1.0,2.0)");
  EXPECT_EQ(root.retainedVersion0().repr(), "1.5");
}

TEST(DependencyTree, AModuleWhoseProjectFailedHasNoRetainedVersion) {
  const Resolution r =
      resolve({dep("app", "a", "1"), dep("app", "missing", "9.9")}, {projectOf("app", "a", "1")});
  // A missing project is recorded in errors0() and does not make resolve() throw, so the tree can
  // still be built and keeps a node for it.
  ASSERT_FALSE(r.errors0().empty());
  const std::vector<Node> roots = DependencyTree::apply(r, std::nullopt, false);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].retainedVersion0().repr(), "1");
  // The retained version of the failed module is the empty text. Its constraint, 9.9, is still
  // known.
  EXPECT_EQ(roots[1].retainedVersion0().repr(), "");
  EXPECT_EQ(roots[1].reconciledVersionConstraint().asString(), "9.9");
}

TEST(DependencyTree, UnknownModuleOfADoneResolutionIsAnError) {
  const Resolution r = resolve({dep("app", "a", "1")}, {projectOf("app", "a", "1")});
  // Building a node does not check that its module is known. The lookup, and so the exception,
  // comes when dependency() or children() is called.
  const Node stray =
      DependencyTree::apply(r, std::vector<Dependency>{dep("x", "y", "1")}, false)[0];
  try {
    (void)stray.dependency();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot find x:y in reconciled versions");
  }
  EXPECT_THROW((void)stray.children(), std::runtime_error);
}

TEST(DependencyTree, NodeRecordView) {
  const Resolution r = resolve({dep("app", "a", "1")}, {projectOf("app", "a", "1")});
  // Members left out of the braces take their defaults; the text checked below shows false for
  // excluded and for withExclusions.
  const Node a({.initialDependency = dep("app", "a", "1"), .endorsed = true, .resolution = r});
  const Node b({.initialDependency = dep("app", "a", "1"), .endorsed = true, .resolution = r});
  const Node c({.initialDependency = dep("app", "a", "1"),
                .excluded = true,
                .endorsed = true,
                .resolution = r});
  // a and b are separate nodes over one resolution, so equality goes by value, and equal nodes
  // must hash alike. c differs in excluded alone.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_NE(a, c);
  // The fields print in the order initial dependency, excluded, endorsed, resolution,
  // withExclusions, with no space after the commas. Only the start and the end are compared, which
  // leaves out the text of the resolution.
  EXPECT_TRUE(a.toString().starts_with("Node(" + dep("app", "a", "1").toString() +
                                       ",false,true,Resolution("));
  EXPECT_TRUE(a.toString().ends_with("),false)"));
}

}  // namespace
}  // namespace darezeva::graph
