// The streaming parse: an XML text becomes element and text events delivered to a
// SaxHandler, in document order, without building a tree.
#pragma once

#include <concepts>
#include <string_view>

#include "darezeva/util/sax_handler.h"

namespace darezeva::core::compatibility {

// Repairs malformed UTF-8 (U+FFFD), preprocesses the text (xmlPreprocess) and parses it,
// delivering its events to `receiver`; returns `receiver` once the document has been read
// to its end. A document that is not well-formed, an undeclared entity reference or a
// DOCTYPE naming an external DTD raises XmlParseError, after the line
// "[Fatal Error] :line:column: message" has been written to standard error; events before
// the error have reached the receiver. An exception thrown by the receiver ends the parse
// and propagates unchanged. A DOCTYPE with an internal subset is read, so entities the
// document declares itself can be referenced; nothing outside the document is read.
// Character data that arrives while the receiver does not take characters
// (SaxHandler::takesCharacters) is read and checked but not delivered.
// Thread-safe: each call has its own parser; the receiver belongs to the calling thread.
util::SaxHandler& xmlParseSax(std::string_view text, util::SaxHandler& receiver);

// The same, handing back the receiver with its own type.
template <std::derived_from<util::SaxHandler> Handler>
Handler& xmlParseSax(std::string_view text, Handler& receiver) {
  xmlParseSax(text, static_cast<util::SaxHandler&>(receiver));
  return receiver;
}

}  // namespace darezeva::core::compatibility
