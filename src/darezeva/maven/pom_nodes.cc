/*
 * Finds the direct children of an XML node by exact label for the tree readers, without descending
 * any further.
 */
#include "darezeva/maven/pom_nodes.h"

#include <utility>

namespace darezeva::maven {

using util::Xml;

Xml::NodePtr firstChild(const Xml::Node& node, std::string_view label) {
  for (Xml::NodePtr& child : node.children()) {
    if (child->label() == label) return std::move(child);
  }
  return nullptr;
}

std::vector<Xml::NodePtr> childrenLabelled(const Xml::Node& node, std::string_view label) {
  std::vector<Xml::NodePtr> out;
  for (Xml::NodePtr& child : node.children()) {
    if (child->label() == label) out.push_back(std::move(child));
  }
  return out;
}

// Drops the error from Xml::text, so callers see a failed look-up as plain absence and decide
// themselves whether that matters.
std::optional<std::string> childText(const Xml::Node& node, std::string_view label) {
  auto text = Xml::text(node, label, "");
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace darezeva::maven
