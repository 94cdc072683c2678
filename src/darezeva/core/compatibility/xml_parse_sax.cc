#include "darezeva/core/compatibility/xml_parse_sax.h"

#include <string>

#include "darezeva/core/compatibility/expat_parse.h"
#include "darezeva/core/compatibility/xml_preprocess.h"
#include "platform/well_formed_utf8.h"

namespace darezeva::core::compatibility {
namespace {

// The adapter between expat's content callbacks and a receiver: element starts and ends
// with their qualified names, and character data; attributes, comments, processing
// instructions and everything else are not passed on. Character data that arrives while
// the receiver takes none (the indentation between elements, mostly) stops here, before
// the receiver's call. The handler stays installed throughout: a receiver changes its
// mind at nearly every element, and swapping expat's handler each time costs more than
// the calls it saves.
class XmlHandler final : public ExpatParse {
 public:
  explicit XmlHandler(util::SaxHandler& receiver)
      : ExpatParse(Doctype::kInternalSubsetOnly), receiver_(receiver) {
    XML_SetElementHandler(parser(), &XmlHandler::onStart, &XmlHandler::onEnd);
    XML_SetCharacterDataHandler(parser(), &XmlHandler::onCharacters);
  }

  void parse(std::string_view text) { run(text, FatalErrors::kReported); }

 private:
  static XmlHandler& self(void* userData) noexcept {
    return static_cast<XmlHandler&>(of(userData));
  }
  static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
    XmlHandler& h = self(userData);
    h.guarded([&] { h.receiver_.startElement(name); });
  }
  static void XMLCALL onEnd(void* userData, const XML_Char* name) {
    XmlHandler& h = self(userData);
    h.guarded([&] { h.receiver_.endElement(name); });
  }
  static void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
    XmlHandler& h = self(userData);
    if (!h.receiver_.takesCharacters()) return;
    h.guarded(
        [&] { h.receiver_.characters(std::string_view(text, static_cast<std::size_t>(length))); });
  }

  util::SaxHandler& receiver_;
};

}  // namespace

util::SaxHandler& xmlParseSax(std::string_view text, util::SaxHandler& receiver) {
  std::string repaired;
  std::string preprocessed;
  const std::string_view t = xmlPreprocess(platform::wellFormedUtf8(text, repaired), preprocessed);
  XmlHandler(receiver).parse(t);
  return receiver;
}

}  // namespace darezeva::core::compatibility
