// What the descriptor reader asks of a node: the children of one label, attributes that
// may be absent, and the splitting of attribute texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/util/xml.h"

namespace darezeva::ivy::nodes {

// The child nodes labelled `label`, in document order.
[[nodiscard]] std::vector<util::Xml::NodePtr> childrenLabelled(const util::Xml::Node& node,
                                                               std::string_view label);
// The first child labelled `label`, or nullptr.
[[nodiscard]] util::Xml::NodePtr firstChildLabelled(const util::Xml::Node& node,
                                                    std::string_view label);
// The attribute's value, or none when the element has no attribute of that name.
[[nodiscard]] std::optional<std::string> attributeOpt(const util::Xml::Node& node,
                                                      std::string_view name);
// The attribute's value, or `fallback`.
[[nodiscard]] std::string attributeOr(const util::Xml::Node& node, std::string_view name,
                                      std::string_view fallback);
// The pieces of `text` between the occurrences of `separator`: the whole text (even
// empty) when it does not occur; otherwise the empty pieces at the end are dropped and
// the others kept, so ";" alone gives none and "a;;b" gives a, "", b.
[[nodiscard]] std::vector<std::string> split(std::string_view text, std::string_view separator);

}  // namespace darezeva::ivy::nodes
