/*
 * Small lookups over a node's children and attributes, which turn a missing child or attribute
 * into an empty result so that the descriptor reader can choose a fallback or skip the element.
 */
#include "darezeva/ivy/ivy_xml_nodes.h"

namespace darezeva::ivy::nodes {

std::vector<util::Xml::NodePtr> childrenLabelled(const util::Xml::Node& node,
                                                 std::string_view label) {
  std::vector<util::Xml::NodePtr> out;
  for (util::Xml::NodePtr& child : node.children()) {
    if (child->label() == label) out.push_back(std::move(child));
  }
  return out;
}

util::Xml::NodePtr firstChildLabelled(const util::Xml::Node& node, std::string_view label) {
  for (util::Xml::NodePtr& child : node.children()) {
    if (child->label() == label) return std::move(child);
  }
  return nullptr;
}

std::optional<std::string> attributeOpt(const util::Xml::Node& node, std::string_view name) {
  util::Either<std::string, std::string> value = node.attribute(name);
  // The error text of attribute() is dropped, so use attribute() itself where the message must
  // reach the caller.
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string attributeOr(const util::Xml::Node& node, std::string_view name,
                        std::string_view fallback) {
  return attributeOpt(node, name).value_or(std::string(fallback));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  // Needed for the empty text: the loop below would produce one empty piece and then drop it,
  // giving no pieces instead of one.
  if (text.find(separator) == std::string_view::npos) return {std::string(text)};
  // For "a,b,," the loop collects a, b and two empty pieces, and the trimming at the end leaves a,
  // b.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace darezeva::ivy::nodes
