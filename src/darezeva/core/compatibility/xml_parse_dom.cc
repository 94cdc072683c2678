/*
 * Turns XML text into a node tree by letting expat's callbacks append to one document as it reads.
 * xmlParseDom repairs and preprocesses the text, runs a temporary DomBuilder over it and hands out
 * the root element; a parse failure becomes an error string or stays an exception, as
 * throwExceptions decides. The callbacks share a stack of open elements, whose top is the parent
 * of each new node, and a pointer to the text node still growing.
 */
#include "darezeva/core/compatibility/xml_parse_dom.h"

#include <memory>
#include <utility>
#include <vector>

#include "darezeva/core/compatibility/dom_node.h"
#include "darezeva/core/compatibility/expat_parse.h"
#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/compatibility/xml_preprocess.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/well_formed_utf8.h"

namespace darezeva::core::compatibility {
namespace {

using Kind = DomTreeNode::Kind;

// Builds the tree of one document from expat's callbacks; the open elements are kept on
// a stack of our own, so no recursion is needed at any depth.
class DomBuilder final : public ExpatParse {
 public:
  DomBuilder() : ExpatParse(Doctype::kRefused), document_(std::make_shared<DomDocument>()) {
    XML_SetElementHandler(parser(), &DomBuilder::onStart, &DomBuilder::onEnd);
    XML_SetCharacterDataHandler(parser(), &DomBuilder::onCharacters);
    XML_SetCdataSectionHandler(parser(), &DomBuilder::onStartCData, &DomBuilder::onEndCData);
    XML_SetCommentHandler(parser(), &DomBuilder::onComment);
    XML_SetProcessingInstructionHandler(parser(), &DomBuilder::onProcessingInstruction);
  }

  // The document, once parsed; raises as ExpatParse::run does.
  std::shared_ptr<const DomDocument> parse(std::string_view text) {
    run(text, FatalErrors::kQuiet);
    // Reached only when run has not raised. The move leaves document_ null, so a builder serves
    // for one parse.
    return std::move(document_);
  }

 private:
  static DomBuilder& self(void* userData) noexcept {
    return static_cast<DomBuilder&>(of(userData));
  }

  // Markup ends a run of text: the next character data starts a new text node.
  DomTreeNode& addChild(Kind kind) {
    openText_ = nullptr;
    return document_->add(kind, open_.empty() ? nullptr : open_.back());
  }

  static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      DomTreeNode& e = b.addChild(Kind::kElement);
      e.name = name;
      // Names and values alternate up to a null: {"a", "1", "b", "2", nullptr} gives the pairs (a,
      // 1) and (b, 2).
      for (const XML_Char** a = atts; *a != nullptr; a += 2) e.attributes.emplace_back(a[0], a[1]);
      b.open_.push_back(&e);
    });
  }
  static void XMLCALL onEnd(void* userData, const XML_Char*) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      b.openText_ = nullptr;
      // Expat has matched the end tag with its start tag before this call, so the top is the
      // element being closed.
      b.open_.pop_back();
    });
  }
  static void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      if (b.open_.empty()) return;
      // Expat may deliver one run of text in pieces: "a&amp;b" arrives as "a", "&" and "b". The
      // first creates the node, the others are appended, giving a single "a&b".
      if (b.openText_ == nullptr) {
        DomTreeNode& t = b.addChild(b.inCData_ ? Kind::kCData : Kind::kText);
        b.openText_ = &t;
      }
      b.openText_->text.append(text, static_cast<std::size_t>(length));
    });
  }
  static void XMLCALL onStartCData(void* userData) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      // An empty section is a node too.
      b.openText_ = &b.addChild(Kind::kCData);
      b.inCData_ = true;
    });
  }
  static void XMLCALL onEndCData(void* userData) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      // Text after the section needs a node of its own: "a<![CDATA[b]]>c" becomes text "a", CDATA
      // "b" and text "c".
      b.openText_ = nullptr;
      b.inCData_ = false;
    });
  }
  static void XMLCALL onComment(void* userData, const XML_Char* text) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      // With no element open, the comment stands before or after the root and is dropped.
      if (b.open_.empty()) return;
      b.addChild(Kind::kComment).text = text;
    });
  }
  static void XMLCALL onProcessingInstruction(void* userData, const XML_Char* target,
                                              const XML_Char* data) {
    DomBuilder& b = self(userData);
    b.guarded([&] {
      if (b.open_.empty()) return;
      DomTreeNode& pi = b.addChild(Kind::kProcessingInstruction);
      pi.name = target;
      pi.text = data;
    });
  }

  std::shared_ptr<DomDocument> document_;
  // Outermost element first. These are plain pointers into the tree, so nodes must keep their
  // addresses while others are added.
  std::vector<DomTreeNode*> open_;
  DomTreeNode* openText_ = nullptr;
  bool inCData_ = false;
};

}  // namespace

util::Either<std::string, util::Xml::NodePtr> xmlParseDom(std::string_view text) {
  std::string repaired;
  std::string preprocessed;
  // The resulting view may point into either buffer, so both are declared out here to outlive the
  // parse.
  const std::string_view t = xmlPreprocess(platform::wellFormedUtf8(text, repaired), preprocessed);
  std::shared_ptr<const DomDocument> document;
  try {
    document = DomBuilder().parse(t);
  } catch (const XmlParseError& e) {
    if (throwExceptions()) throw;
    return std::unexpected(e.toString() + " (" + e.message() + ")");
  }
  // Fetched before the call because argument order is unspecified: the move could empty document
  // before root() was read.
  const DomTreeNode* root = document->root();
  return xmlFromElem(std::move(document), root);
}

bool throwExceptions() {
  static const bool kOn = [] {
    const auto value = platform::SystemProperties::global().get(kThrowExceptionsProperty);
    // An absent property leaves the switch off.
    return value && platform::toLowerAscii(*value) == "true";
  }();
  return kOn;
}

}  // namespace darezeva::core::compatibility
