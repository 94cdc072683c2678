/*
 * Checks the text a Tree draws from its roots and a function that yields an element's children.
 * The expected strings fix the connectors, the continuation bars, the prefix and separator, and
 * the rule that a child equal to one of its ancestors is left out, so that cyclic child data still
 * ends. Some trees take their children from a map through treeOf; others pass a function directly,
 * to record the calls or to generate a long chain.
 */
#include "darezeva/util/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace darezeva::util {
namespace {

using Children = std::map<std::string, std::vector<std::string>>;

// The map moves into the function, so the tree keeps no reference to the caller's data. An element
// without an entry is a leaf.
Tree<std::string> treeOf(std::vector<std::string> roots, Children children) {
  return Tree<std::string>(
      std::move(roots), [children = std::move(children)](const std::string& e) {
        const auto found = children.find(e);
        return found == children.end() ? std::vector<std::string>() : found->second;
      });
}

std::string identity(const std::string& e) { return e; }

// The table fills this aggregate by position, so a reordered field means reordering every case.
struct RenderCase {
  std::string label;
  // When true, the roots get connectors as if they were children of an undrawn root; when false,
  // they stand bare and their children start the connectors.
  bool assumeTopRoot;
  std::string extraPrefix;
  // No value adds nothing between top-level subtrees, but an empty string still adds an empty line
  // after each one, without the prefix.
  std::optional<std::string> extraSeparator;
  std::vector<std::string> roots;
  Children children;
  // Line breaks only join lines. The trailing break in the empty-separator case comes from the
  // empty separator line after B.
  std::string expected;
};

TEST(Tree, RendersWithBoxDrawingConnectors) {
  const Children ab = {{"A", {"A1", "A2"}}};
  const std::vector<RenderCase> cases = {
      {"empty tree", true, "", std::nullopt, {}, {}, ""},
      {"top root assumed",
       true,
       "",
       std::nullopt,
       {"A", "B"},
       ab,
       "├─ A\n│  ├─ A1\n│  └─ A2\n└─ B"},
      {"bare top level with prefix and empty separator",
       false,
       "  ",
       std::string(),
       {"A", "B"},
       ab,
       "  A\n  ├─ A1\n  └─ A2\n\n  B\n"},
      {"bare top level without separator",
       false,
       "",
       std::nullopt,
       {"A", "B"},
       ab,
       "A\n├─ A1\n└─ A2\nB"},
      {"separator text after each top-level subtree",
       false,
       "",
       std::string("--"),
       {"A", "B"},
       ab,
       "A\n├─ A1\n└─ A2\n--\nB\n--"},
      {"deeper levels carry the continuation of their parents",
       true,
       "> ",
       std::nullopt,
       {"A", "B"},
       {{"A", {"A1", "A2"}}, {"A1", {"X"}}, {"B", {"Y"}}},
       "> ├─ A\n> │  ├─ A1\n> │  │  └─ X\n> │  └─ A2\n> └─ B\n>    └─ Y"},
      {"a child equal to an ancestor is dropped with its subtree",
       true,
       "",
       std::nullopt,
       {"A"},
       {{"A", {"B", "A"}}, {"B", {"A", "C"}}},
       "└─ A\n   └─ B\n      └─ C"},
      {"an element whose children are all ancestors is a leaf",
       true,
       "",
       std::nullopt,
       {"A"},
       {{"A", {"A"}}},
       "└─ A"},
      {"a shared node is printed once per path",
       true,
       "",
       std::nullopt,
       {"A", "B"},
       {{"A", {"S"}}, {"B", {"S"}}, {"S", {"T"}}},
       "├─ A\n│  └─ S\n│     └─ T\n└─ B\n   └─ S\n      └─ T"},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(treeOf(c.roots, c.children)
                  .customRender(c.assumeTopRoot, c.extraPrefix, c.extraSeparator, identity),
              c.expected);
  }
}

TEST(Tree, RenderIsCustomRenderWithTopRootAndNoExtras) {
  const Tree<std::string> tree = treeOf({"A", "B"}, {{"A", {"A1"}}});
  EXPECT_EQ(tree.render(identity), tree.customRender(true, "", std::nullopt, identity));
  EXPECT_EQ(tree.render(identity), "├─ A\n│  └─ A1\n└─ B");
}

TEST(Tree, ConnectorIsChosenAfterAncestorsAreRemoved) {
  // The last child of B is its ancestor A; the child before it becomes the last one.
  const Tree<std::string> tree = treeOf({"A"}, {{"A", {"B"}}, {"B", {"C", "A"}}});
  EXPECT_EQ(tree.render(identity), "└─ A\n   └─ B\n      └─ C");
}

TEST(Tree, AsksForChildrenOncePerPrintedElementInLineOrder) {
  std::vector<std::string> asked;
  std::vector<std::string> shown;
  const Tree<std::string> tree({"A", "B"}, [&asked](const std::string& e) {
    asked.push_back(e);
    return e == "A" ? std::vector<std::string>{"A1", "A"} : std::vector<std::string>();
  });
  const std::string text = tree.render([&shown](const std::string& e) {
    shown.push_back(e);
    return e;
  });
  EXPECT_EQ(text, "├─ A\n│  └─ A1\n└─ B");
  // A lists itself as a child, but the dropped entry is neither asked for children nor shown, so A
  // appears once in both vectors.
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "A1", "B"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "A1", "B"}));
}

TEST(Tree, DeepChainRendersWithoutGrowingTheStack) {
  // Each level indents by three more columns, so the text grows with the square of the depth: 4000
  // levels already give about 24 million characters of indentation.
  constexpr int kDepth = 4000;
  const Tree<int> tree({0}, [](const int& e) {
    return e + 1 < kDepth ? std::vector<int>{e + 1} : std::vector<int>();
  });
  const std::string text = tree.render([](const int& e) { return std::to_string(e); });
  // Elements 0 to 3999 take one line each, and 4000 lines are joined by 3999 breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kDepth - 1);
  EXPECT_TRUE(text.ends_with("└─ 3999"));
}

}  // namespace
}  // namespace darezeva::util
