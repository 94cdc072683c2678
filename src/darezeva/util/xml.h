// The read-only node view through which every tree reader (metadata, tree POM, Ivy)
// sees a parsed XML document, and the lookups those readers share.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/util/date_time.h"
#include "darezeva/util/either.h"
#include "platform/lazy.h"

namespace darezeva::util {

class Xml {
 public:
  Xml() = delete;

  class Node;
  using NodePtr = std::shared_ptr<const Node>;

  // One attribute of an element: the namespace URI its prefix resolves to (the empty text
  // when none), its name without prefix, and its value.
  struct Attribute {
    std::string namespaceUri;
    std::string name;
    std::string value;
    friend bool operator==(const Attribute&, const Attribute&) = default;
  };

  // The text of the first child of `node` labelled `label`: that child's first text-node
  // child, untrimmed. Later children with the label are never looked at. When there is no
  // such child, or it holds no text node, the error `description` + " not found".
  [[nodiscard]] static Either<std::string, std::string> text(const Node& node,
                                                             std::string_view label,
                                                             std::string_view description);

  // The matcher of text nodes.
  struct Text {
    // The node's text when it is a text node (isText), else nothing.
    [[nodiscard]] static std::optional<std::string> unapply(const Node& node);
  };

  // A "yyyyMMddHHmmss" time stamp: exactly 14 UTF-16 units, each a decimal digit (general
  // category Nd, so digits of other scripts count with their value); no trimming and no
  // range check. Nothing otherwise.
  [[nodiscard]] static std::optional<DateTime> parseDateTime(std::string_view value);
};

// One node of a parsed document: an element, a text node, or another kind (a comment, a
// processing instruction, a CDATA section) that is neither. Immutable apart from the
// attribute map, which is computed once under the node's own lock; may be shared between
// threads.
class Xml::Node {
 public:
  virtual ~Node() = default;

  // An element's name without prefix; "#PCDATA" for text and CDATA, "#REM" for a comment,
  // "#PI" for a processing instruction.
  virtual std::string label() const = 0;
  // An element's attributes in document order (namespace declarations excluded); empty
  // for other nodes. The same list on every call.
  virtual const std::vector<Attribute>& attributes() const = 0;
  // The child nodes in document order, elements, texts and other kinds mixed; empty for
  // other nodes than elements.
  virtual std::vector<NodePtr> children() const = 0;
  // True exactly for a plain text node.
  virtual bool isText() const = 0;
  // A text node's text; for an element the concatenation, in document order, of all its
  // descendant texts and CDATA sections.
  virtual std::string textContent() const = 0;
  // True exactly for an element.
  virtual bool isElement() const = 0;
  // The node written as XML.
  virtual std::string toString() const = 0;

  // The (name, value) of the attributes whose namespace is exactly `namespaceUri`, in
  // attributes() order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributesFromNamespace(
      std::string_view namespaceUri) const;
  // Name to value over all attributes, whatever their namespace; of two with one name
  // the later wins. Computed on first use and kept.
  const std::map<std::string, std::string, std::less<>>& attributesMap() const;
  // The value of the attribute `name`, or the error "Missing attribute " + name.
  [[nodiscard]] Either<std::string, std::string> attribute(std::string_view name) const;

 protected:
  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = delete;

 private:
  platform::OnceValue<std::map<std::string, std::string, std::less<>>> attributesMap_;
};

std::ostream& operator<<(std::ostream& out, const Xml::Node& node);

}  // namespace darezeva::util
