// Drawing any tree as indented text lines with box-drawing connectors, for the texts of
// resolver errors and conflicts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace darezeva::util {

// An immutable tree description: the top-level elements and the function giving the
// children of an element. Elements are compared with their own equality; the tree is
// never materialised, so the children function is asked once per printed element.
template <class T>
class Tree {
 public:
  using Children = std::function<std::vector<T>(const T&)>;
  using Show = std::function<std::string(const T&)>;

  Tree(std::vector<T> roots, Children children)
      : roots_(std::move(roots)), children_(std::move(children)) {}

  [[nodiscard]] const std::vector<T>& roots() const noexcept { return roots_; }
  [[nodiscard]] const Children& children() const noexcept { return children_; }

  // The lines of the tree joined by "\n", without a final newline (an empty tree gives
  // the empty text). Each line is a prefix, a connector ("├─ ", or "└─ " for the last
  // of its siblings) and the text `show` gives for the element; the top level carries no
  // connector and no indentation when `assumeTopRoot` is false, and then `extraSeparator`,
  // when present, is appended as a line of its own after the subtree of each top-level
  // element. Every line starts with `extraPrefix`. An element equal to one of its
  // ancestors is left out with its whole subtree (the only protection against cycles), so
  // a node reachable along several paths is printed once per path. Runs on the caller's
  // thread, calling `children` and `show` in the order of the lines; the nesting depth
  // does not grow the call stack.
  [[nodiscard]] std::string customRender(bool assumeTopRoot, std::string_view extraPrefix,
                                         const std::optional<std::string>& extraSeparator,
                                         const Show& show) const;

  // customRender with assumeTopRoot true, no extra prefix and no separator.
  [[nodiscard]] std::string render(const Show& show) const {
    return customRender(true, "", std::nullopt, show);
  }

 private:
  std::vector<T> roots_;
  Children children_;
};

namespace tree_internal {

inline constexpr std::string_view kBranch = "\u251C\u2500 ";  // "├─ "
inline constexpr std::string_view kLast = "\u2514\u2500 ";    // "└─ "
inline constexpr std::string_view kPipe = "\u2502  ";         // "│  "
inline constexpr std::string_view kSpace = "   ";

}  // namespace tree_internal

template <class T>
std::string Tree<T>::customRender(bool assumeTopRoot, std::string_view extraPrefix,
                                  const std::optional<std::string>& extraSeparator,
                                  const Show& show) const {
  using namespace tree_internal;
  // One level of the walk: the siblings left after the ancestor check, the position of
  // the next one, and the prefix of their lines.
  struct Level {
    std::vector<T> elements;
    std::size_t next = 0;
    std::string prefix;
    bool bare = false;
  };
  std::vector<const T*> ancestors;
  const auto withoutAncestors = [&ancestors](std::vector<T> elements) {
    std::erase_if(elements, [&ancestors](const T& e) {
      for (const T* a : ancestors) {
        if (*a == e) return true;
      }
      return false;
    });
    return elements;
  };

  std::string out;
  bool firstLine = true;
  const auto appendLine = [&out, &firstLine](std::string_view a, std::string_view b,
                                             std::string_view c) {
    if (!firstLine) out += '\n';
    firstLine = false;
    out.append(a).append(b).append(c);
  };

  // The ancestors point into the element vectors of the levels, whose buffers stay put
  // when the levels move.
  static_assert(std::is_nothrow_move_constructible_v<Level>);
  std::vector<Level> levels;
  levels.push_back(Level{withoutAncestors(roots_), 0, std::string(extraPrefix), !assumeTopRoot});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.elements.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      // The subtree of the parent's current element is complete.
      ancestors.pop_back();
      Level& parent = levels.back();
      if (parent.bare && extraSeparator) appendLine(*extraSeparator, "", "");
      ++parent.next;
      continue;
    }
    const T& element = level.elements[level.next];
    const bool last = level.next + 1 == level.elements.size();
    const std::string_view connector = level.bare ? "" : (last ? kLast : kBranch);
    const std::string_view continuation = level.bare ? "" : (last ? kSpace : kPipe);
    appendLine(level.prefix, connector, show(element));
    std::vector<T> children = children_(element);
    std::string prefix = level.prefix;
    prefix.append(continuation);
    ancestors.push_back(&element);
    children = withoutAncestors(std::move(children));
    levels.push_back(Level{std::move(children), 0, std::move(prefix), false});
  }
  return out;
}

}  // namespace darezeva::util
