// The child lookups of the tree readers of this folder. Internal to this folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/profile.h"
#include "darezeva/util/either.h"
#include "darezeva/util/xml.h"

namespace darezeva::maven {

// The first child of `node` labelled `label`, or null.
[[nodiscard]] util::Xml::NodePtr firstChild(const util::Xml::Node& node, std::string_view label);

// The children of `node` labelled `label`, in document order.
[[nodiscard]] std::vector<util::Xml::NodePtr> childrenLabelled(const util::Xml::Node& node,
                                                               std::string_view label);

// Xml::text of the child labelled `label`, or nothing.
[[nodiscard]] std::optional<std::string> childText(const util::Xml::Node& node,
                                                   std::string_view label);

// Which dependencies of an element dependencyList reads: its own, or the managed ones.
enum class DependencySection { kDependencies, kDependencyManagement };

// The "dependency" children of the first "dependencies" child of `node` (or, for the
// managed ones, of its first "dependencyManagement" child's first "dependencies" child),
// read by Pom::dependency in order up to the first error; none when a level is missing.
[[nodiscard]] util::Either<std::string, core::Profile::Dependencies> dependencyList(
    const util::Xml::Node& node, DependencySection section);

// The element children of the first "properties" child of `node`, read by Pom::property
// in document order; none without one.
[[nodiscard]] util::Either<std::string, std::vector<std::pair<std::string, std::string>>>
propertyList(const util::Xml::Node& node);

}  // namespace darezeva::maven
