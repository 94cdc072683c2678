// The tree parse: an XML text becomes a tree whose root element is handed out as a
// util::Xml::Node, or an error text.
#pragma once

#include <string>
#include <string_view>

#include "darezeva/util/either.h"
#include "darezeva/util/xml.h"

namespace darezeva::core::compatibility {

// The system property that makes the tree parse raise its failures.
inline constexpr std::string_view kThrowExceptionsProperty = "darezeva.core.throw-exceptions";

// Repairs malformed UTF-8 (U+FFFD), preprocesses the text (xmlPreprocess) and reads it
// into a tree; the root element, or the error text made of the failure's description
// followed by " (" + message + ")". With throwExceptions() on, the XmlParseError is raised
// instead. Any DOCTYPE declaration, a text that is not well-formed (the empty text
// included) and a reference to an entity XML does not predefine are failures. Comments,
// CDATA sections and processing instructions inside the root become nodes; whitespace is
// kept. Writes nothing to standard error. Thread-safe: each call builds its own tree.
[[nodiscard]] util::Either<std::string, util::Xml::NodePtr> xmlParseDom(std::string_view text);

// On when the system property "darezeva.core.throw-exceptions" is "true" in any case.
// Read once per process, on first use (the first failed tree parse), under the static
// initialisation lock; fixed afterwards.
[[nodiscard]] bool throwExceptions();

}  // namespace darezeva::core::compatibility
