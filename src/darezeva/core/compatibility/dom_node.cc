/*
 * Builds the arena tree of a parsed document and serves read-only views of it. DomDocument::add
 * links nodes as they arrive, and each DomNode reads one of them while sharing ownership of the
 * document, which keeps the raw node pointers valid. Element text and serialised XML both come
 * from one iterative walk that calls back on entering a node and on leaving an element. Prefixes
 * are resolved only when attributes are asked for, by climbing the parent links.
 */
#include "darezeva/core/compatibility/dom_node.h"

#include <string_view>

#include "darezeva/util/xml_escape.h"

namespace darezeva::core::compatibility {
namespace {

using Kind = DomTreeNode::Kind;

constexpr std::string_view kXmlPrefix = "xml";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlns = "xmlns";

// True for "xmlns" and "xmlns:a", but not for "xmlnsa", which is an ordinary attribute name.
bool isNamespaceDeclaration(std::string_view name) noexcept {
  return name == kXmlns ||
         (name.starts_with(kXmlns) && name.size() > kXmlns.size() && name[kXmlns.size()] == ':');
}

// (prefix, local name) of a name split at its first colon; no colon, no prefix.
std::pair<std::string_view, std::string_view> splitName(std::string_view name) noexcept {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The URI the declarations in scope at `element` bind to `prefix` (the default namespace
// for the empty prefix), nearest first; the empty text when none does.
std::string resolveNamespace(const DomTreeNode* element, std::string_view prefix) {
  // The "xml" prefix is bound without any declaration, so it is answered before the climb, which
  // would usually find none.
  if (prefix == kXmlPrefix) return std::string(kXmlNamespace);
  std::string declaration(kXmlns);
  if (!prefix.empty()) {
    declaration += ':';
    declaration += prefix;
  }
  for (const DomTreeNode* e = element; e != nullptr; e = e->parent) {
    for (const auto& [name, value] : e->attributes) {
      // An empty value is returned too, so xmlns="" on an inner element hides an outer default
      // namespace instead of letting the climb go on.
      if (name == declaration) return value;
    }
  }
  return {};
}

void appendCData(std::string& out, std::string_view text) {
  // "]]>" cannot stand inside a section: it is split over two.
  out += "<![CDATA[";
  std::size_t from = 0;
  for (std::size_t at = text.find("]]>"); at != std::string_view::npos;
       at = text.find("]]>", from)) {
    // For "a]]>b", at is 1: "a]]" is written, from becomes 3, and ">b" starts the next section, so
    // neither section holds the full terminator.
    out.append(text.substr(from, at + 2 - from));
    out += "]]><![CDATA[";
    from = at + 2;
  }
  out.append(text.substr(from));
  out += "]]>";
}

void appendStartTag(std::string& out, const DomTreeNode& e) {
  out += '<';
  out += e.name;
  for (const auto& [name, value] : e.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    util::appendXmlEscaped(out, value, util::kXmlAttributeEscapes);
    out += '"';
  }
  // A childless element is closed here, so toString() must write no end tag for it.
  out += e.children.empty() ? "/>" : ">";
}

void appendLeaf(std::string& out, const DomTreeNode& n) {
  switch (n.kind) {
    case Kind::kText:
      util::appendXmlEscaped(out, n.text, util::kXmlTextEscapes);
      break;
    case Kind::kCData:
      appendCData(out, n.text);
      break;
    case Kind::kComment:
      out += "<!--";
      out += n.text;
      out += "-->";
      break;
    case Kind::kProcessingInstruction:
      out += "<?";
      out += n.name;
      if (!n.text.empty()) {
        out += ' ';
        out += n.text;
      }
      out += "?>";
      break;
    case Kind::kElement:
      break;
  }
}

// Calls visit(node) for `top` and its descendants in document order, and leave(element)
// after an element's descendants; iterative, so any depth is safe.
template <class Visit, class Leave>
void walk(const DomTreeNode* top, Visit&& visit, Leave&& leave) {
  std::vector<std::pair<const DomTreeNode*, std::size_t>> stack;
  visit(*top);
  // A leaf gets its visit but no leave call.
  if (top->kind != Kind::kElement) return;
  stack.emplace_back(top, 0);
  while (!stack.empty()) {
    auto& [element, next] = stack.back();
    if (next == element->children.size()) {
      leave(*element);
      stack.pop_back();
      continue;
    }
    // The index must advance before the emplace_back below: growing the stack can move its
    // entries, which leaves element and next dangling. Neither may be used after that push.
    const DomTreeNode* child = element->children[next++];
    visit(*child);
    if (child->kind == Kind::kElement) stack.emplace_back(child, 0);
  }
}

}  // namespace

DomTreeNode& DomDocument::add(DomTreeNode::Kind kind, DomTreeNode* parent) {
  // Appending to a deque leaves references to existing elements valid, which the stored parent,
  // child and root pointers depend on. A vector would move the nodes as it grew.
  DomTreeNode& node = nodes_.emplace_back();
  node.kind = kind;
  node.parent = parent;
  if (parent != nullptr) {
    parent->children.push_back(&node);
  } else if (root_ == nullptr && kind == Kind::kElement) {
    // Only the first parentless element becomes the root. A parentless comment or processing
    // instruction is stored but linked from nowhere.
    root_ = &node;
  }
  return node;
}

std::string DomNode::label() const {
  switch (node_->kind) {
    case Kind::kElement:
      return std::string(splitName(node_->name).second);
    case Kind::kText:
    case Kind::kCData:
      return "#PCDATA";
    case Kind::kComment:
      return "#REM";
    case Kind::kProcessingInstruction:
      return "#PI";
  }
  return {};
}

// The reference points into this wrapper's cached value, so it must not be used after the wrapper
// is gone.
const std::vector<util::Xml::Attribute>& DomNode::attributes() const {
  return attributes_.get([this] {
    std::vector<util::Xml::Attribute> out;
    if (node_->kind != Kind::kElement) return out;
    for (const auto& [name, value] : node_->attributes) {
      // Declarations are dropped from this list only; toString() reads the raw attributes and
      // still writes them.
      if (isNamespaceDeclaration(name)) continue;
      const auto [prefix, local] = splitName(name);
      out.push_back({resolveNamespace(node_, prefix), std::string(local), value});
    }
    return out;
  });
}

std::vector<util::Xml::NodePtr> DomNode::children() const {
  std::vector<util::Xml::NodePtr> out;
  out.reserve(node_->children.size());
  // Each child view takes its own share of the document, so it may outlive this wrapper.
  for (const DomTreeNode* child : node_->children) out.push_back(xmlFromElem(document_, child));
  return out;
}

std::string DomNode::textContent() const {
  switch (node_->kind) {
    case Kind::kText:
    case Kind::kCData:
      return node_->text;
    case Kind::kComment:
    case Kind::kProcessingInstruction:
      return {};
    case Kind::kElement:
      break;
  }
  std::string out;
  walk(
      node_,
      [&](const DomTreeNode& n) {
        // Comments and processing instructions add nothing: "a", a comment and "b" give "ab".
        if (n.kind == Kind::kText || n.kind == Kind::kCData) out += n.text;
      },
      [](const DomTreeNode&) {});
  return out;
}

std::string DomNode::toString() const {
  std::string out;
  walk(
      node_,
      [&](const DomTreeNode& n) {
        if (n.kind == Kind::kElement) {
          appendStartTag(out, n);
        } else {
          appendLeaf(out, n);
        }
      },
      [&](const DomTreeNode& e) {
        if (e.children.empty()) return;
        out += "</";
        out += e.name;
        out += '>';
      });
  return out;
}

// The node must belong to the given document, as nothing here checks it and only that document is
// kept alive.
util::Xml::NodePtr xmlFromElem(std::shared_ptr<const DomDocument> document,
                               const DomTreeNode* node) {
  return std::make_shared<const DomNode>(std::move(document), node);
}

}  // namespace darezeva::core::compatibility
