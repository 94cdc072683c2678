// The tree that the tree parse builds, and DomNode, the node view of it.
//
// The nodes of one document live in one arena owned by the document, so a tree of any
// depth is built, walked and freed without recursion. A DomNode is a small wrapper that
// keeps its document alive; wrappers are made afresh for every children() call and are
// never compared by identity.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/util/xml.h"
#include "platform/lazy.h"

namespace darezeva::core::compatibility {

// One node of a parsed document, as the parser delivered it.
struct DomTreeNode {
  enum class Kind : std::uint8_t { kElement, kText, kCData, kComment, kProcessingInstruction };

  Kind kind = Kind::kElement;
  const DomTreeNode* parent = nullptr;
  // An element's qualified name as written; a processing instruction's target.
  std::string name;
  // The text of a text, CDATA or comment node; a processing instruction's data.
  std::string text;
  // An element's attributes as written, namespace declarations included, in document
  // order.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<const DomTreeNode*> children;
};

// The nodes of one parsed document; immutable once the parse is done.
class DomDocument {
 public:
  DomDocument() = default;
  DomDocument(const DomDocument&) = delete;
  DomDocument& operator=(const DomDocument&) = delete;

  // A new node, owned by the document, with the parent linked to it (the parent's
  // children list gets it last).
  DomTreeNode& add(DomTreeNode::Kind kind, DomTreeNode* parent);

  const DomTreeNode* root() const noexcept { return root_; }

 private:
  std::deque<DomTreeNode> nodes_;
  const DomTreeNode* root_ = nullptr;
};

// The node view of one tree node. Its attribute list is computed on first use, under the
// wrapper's own lock, and kept.
class DomNode final : public util::Xml::Node {
 public:
  DomNode(std::shared_ptr<const DomDocument> document, const DomTreeNode* node) noexcept
      : document_(std::move(document)), node_(node) {}

  std::string label() const override;
  const std::vector<util::Xml::Attribute>& attributes() const override;
  std::vector<util::Xml::NodePtr> children() const override;
  bool isText() const override { return node_->kind == DomTreeNode::Kind::kText; }
  std::string textContent() const override;
  bool isElement() const override { return node_->kind == DomTreeNode::Kind::kElement; }
  // The node written back as XML, comments, CDATA sections and namespace declarations
  // included.
  std::string toString() const override;

  // Whether the attribute list has been computed (for tests).
  bool attributesComputed() const noexcept { return attributes_.isComputed(); }

 private:
  std::shared_ptr<const DomDocument> document_;
  const DomTreeNode* node_;
  platform::OnceValue<std::vector<util::Xml::Attribute>> attributes_;
};

// The node view of an element (or any node) of a parsed document.
[[nodiscard]] util::Xml::NodePtr xmlFromElem(std::shared_ptr<const DomDocument> document,
                                             const DomTreeNode* node);

}  // namespace darezeva::core::compatibility
