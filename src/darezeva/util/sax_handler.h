// The receiver of a streaming XML parse: element and text events in document order.
#pragma once

#include <string_view>

namespace darezeva::util {

// Called by the event parse once per event, on the thread that runs the parse. Start and
// end events come in balanced, properly nested pairs for a document that parses; an
// exception thrown by an operation stops the parse and reaches the parse's caller
// unchanged, and no event follows it.
class SaxHandler {
 public:
  virtual ~SaxHandler() = default;

  // An element opens; `name` is its qualified name as written (a prefix and its colon
  // stay part of it). Attributes are not delivered.
  virtual void startElement(std::string_view name) = 0;
  // Character data between two element events, references already replaced and CDATA
  // content included. One run of text may arrive in several calls; `text` is valid only
  // during the call.
  virtual void characters(std::string_view text) = 0;
  // An element closes; `name` is the name its start event carried.
  virtual void endElement(std::string_view name) = 0;

  // Whether the receiver has a use for character data from here on; on until the
  // receiver says otherwise. While it is off the parse may leave characters() uncalled
  // (the text is still read and checked like the rest of the document), so a receiver
  // turns it off only where it would drop the text anyway.
  [[nodiscard]] bool takesCharacters() const noexcept { return takesCharacters_; }

 protected:
  SaxHandler() = default;
  SaxHandler(const SaxHandler&) = default;
  SaxHandler& operator=(const SaxHandler&) = default;

  void setTakesCharacters(bool takes) noexcept { takesCharacters_ = takes; }

 private:
  bool takesCharacters_ = true;
};

}  // namespace darezeva::util
