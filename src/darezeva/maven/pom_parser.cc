// The streaming POM reader's events, path keys and handler table.
#include "darezeva/maven/pom_parser.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "darezeva/core/variant.h"
#include "platform/text.h"
#include "platform/utf16.h"

namespace darezeva::maven {

// A cell is immutable once made, so several lists can share it as their tail. The hash is stored
// with it and never needs updating.
struct PomParser::CustomList::Cell {
  std::string head;
  CustomList tail;
  std::int32_t hash;
};

// The hash has to be taken before `head` and `tail` are moved into the cell.
PomParser::CustomList::CustomList(std::string head, CustomList tail) {
  const std::int32_t hash = consHash(head, tail.hashCode());
  cell_ = std::make_shared<const Cell>(Cell{std::move(head), std::move(tail), hash});
}

// Builds from the back, so the first element of `path` ends up as the head: {"a", "b"} first makes
// the list of "b", then puts "a" in front.
PomParser::CustomList PomParser::CustomList::of(std::span<const std::string> path) {
  CustomList out;
  for (auto it = path.rbegin(); it != path.rend(); ++it) out = CustomList(*it, std::move(out));
  return out;
}

namespace {

// The hash of a path cell from the text hash of its head and the hash of its tail.
std::int32_t combinedHash(std::int32_t headHash, std::int32_t tailHash) noexcept {
  // Unsigned arithmetic: the 32-bit wrap-around is the hash's definition.
  return static_cast<std::int32_t>(31u * (31u + static_cast<std::uint32_t>(headHash)) +
                                   static_cast<std::uint32_t>(tailHash));
}

}  // namespace

// Works from the tail's hash alone, without walking the tail. A head hash of 5 and a tail hash of
// 7 give 31 * (31 + 5) + 7 = 1123.
std::int32_t PomParser::CustomList::consHash(std::string_view head,
                                             std::int32_t tailHash) noexcept {
  return combinedHash(platform::textHash(head), tailHash);
}

std::int32_t PomParser::CustomList::hashCode() const noexcept {
  return cell_ ? cell_->hash : kNilHash;
}

const std::string& PomParser::CustomList::head() const {
  if (!cell_) throw std::out_of_range("head of empty list");
  return cell_->head;
}

const PomParser::CustomList& PomParser::CustomList::tail() const {
  if (!cell_) throw std::out_of_range("tail of empty list");
  return cell_->tail;
}

// Walks the whole list, as no length is stored.
std::size_t PomParser::CustomList::size() const noexcept {
  std::size_t n = 0;
  for (const Cell* c = cell_.get(); c != nullptr; c = c->tail.cell_.get()) ++n;
  return n;
}

bool operator==(const PomParser::CustomList& a, const PomParser::CustomList& b) noexcept {
  const PomParser::CustomList::Cell* x = a.cell_.get();
  const PomParser::CustomList::Cell* y = b.cell_.get();
  for (; x != nullptr && y != nullptr; x = x->tail.cell_.get(), y = y->tail.cell_.get()) {
    if (x == y) return true;  // shared tails
    if (x->head != y->head) return false;
  }
  // The loop ended with at least one side used up. The two are equal only if both are null, so a
  // list that merely begins like a longer one is not equal to it.
  return x == y;
}

PomParser::Path PomParser::pathOf(std::string_view path) { return under({}, path); }

// Takes names written outermost first and returns them innermost first, with the prefix, already
// in that order, behind them. The prefix of "project/scm" with "url" gives {"url", "scm",
// "project"}.
PomParser::Path PomParser::under(const Path& prefix, std::string_view relative) {
  Path names;
  while (!relative.empty()) {
    // Without a further slash find returns npos, which the minimum turns into the rest of the
    // text. The second minimum keeps remove_prefix from running past the end after the last name.
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    names.emplace_back(relative.substr(0, slash));
    relative.remove_prefix(std::min(slash + 1, relative.size()));
  }
  std::reverse(names.begin(), names.end());
  names.insert(names.end(), prefix.begin(), prefix.end());
  return names;
}

// The name was stored by startElement. Moving out of the optional leaves it engaged, so the reset
// is what marks the name as used.
void PomParser::PropertyHandler::content(State& state, std::string_view text) const {
  std::string name = state.propertyNameOpt ? std::move(*state.propertyNameOpt) : std::string();
  state.propertyNameOpt.reset();
  action_(state, std::move(name), text);
}

// The handler table as a tree of element names, outermost first: the node of a path
// holds the handler bound to exactly that path, if any, and the nodes of the table's
// paths one element longer. An element is looked up among the children of its parent's
// node only, by its name and by "*": no path of the table runs through an element the
// tree has no node for, so nothing below such an element is looked up.
struct PomParser::HandlerNode {
  // Not owned: it points at a handler held by the static table in handlers().
  const Handler* handler = nullptr;
  // The nodes sit behind unique_ptr so that their addresses survive growth of the vector; `star`
  // and the pointers taken while building the tree depend on that.
  std::vector<std::pair<std::string, std::unique_ptr<HandlerNode>>> children;
  // The child named "*", or null: the second look-up of an element no child names.
  const HandlerNode* star = nullptr;

  // The child named `name`, or null. A node has a few dozen children at most.
  const HandlerNode* child(std::string_view name) const noexcept {
    for (const auto& [childName, node] : children) {
      if (childName == name) return node.get();
    }
    return nullptr;
  }
  // Returns the existing child if there is one, so paths with a common beginning share its nodes.
  // `star` is set here and has to stay in step with `children`.
  HandlerNode& childMade(std::string_view name) {
    for (auto& [childName, node] : children) {
      if (childName == name) return *node;
    }
    HandlerNode& made =
        *children.emplace_back(std::string(name), std::make_unique<HandlerNode>()).second;
    if (name == "*") star = &made;
    return made;
  }
};

// Built on the first call and kept for the life of the process. Each path may have one handler
// only; a second one throws instead of silently replacing the first.
const PomParser::HandlerNode& PomParser::handlerTree() {
  static const HandlerNode* const tree = [] {
    auto* root = new HandlerNode();
    for (const auto& handler : handlers()) {
      // Paths are held innermost first.
      const Path& path = handler->path();
      HandlerNode* node = root;
      for (auto it = path.rbegin(); it != path.rend(); ++it) node = &node->childMade(*it);
      if (node->handler != nullptr) throw std::logic_error("two POM handlers for one path");
      node->handler = handler.get();
    }
    return root;
  }();
  return *tree;
}

std::shared_ptr<const PomParser::Handler> PomParser::contentAt(
    const Path& prefix, std::string_view relative,
    std::function<void(State&, std::string_view)> action) {
  return std::make_shared<const ContentHandler>(under(prefix, relative), std::move(action));
}

// `more` is taken by value, so its handlers can be moved out without touching a list the caller
// still holds.
void PomParser::append(Handlers& to, Handlers more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The table is built once and shared, so the actions keep nothing themselves and write only to the
// State they are given. Single fields are overwritten when an element repeats, while lists grow in
// document order. The order of entries does not affect look-ups, since handlerTree accepts one
// handler per path.
const PomParser::Handlers& PomParser::handlers() {
  static const Handlers table = [] {
    using core::Configuration;
    using core::Dependency;
    const auto content = [](std::string_view path, ContentHandler::Action action) {
      return contentAt({}, path, std::move(action));
    };
    Handlers all;
    all.push_back(content("project/groupId", [](State& s, std::string_view t) { s.groupId = t; }));
    all.push_back(
        content("project/artifactId", [](State& s, std::string_view t) { s.artifactIdOpt = t; }));
    all.push_back(content("project/version", [](State& s, std::string_view t) { s.version = t; }));
    all.push_back(content("project/parent/groupId",
                          [](State& s, std::string_view t) { s.parentGroupIdOpt = t; }));
    all.push_back(content("project/parent/artifactId",
                          [](State& s, std::string_view t) { s.parentArtifactIdOpt = t; }));
    all.push_back(content("project/parent/version",
                          [](State& s, std::string_view t) { s.parentVersion = t; }));
    all.push_back(
        content("project/description", [](State& s, std::string_view t) { s.description = t; }));
    all.push_back(content("project/url", [](State& s, std::string_view t) { s.url = t; }));
    all.push_back(content("project/packaging",
                          [](State& s, std::string_view t) { s.packagingOpt = core::Type(t); }));
    all.push_back(content(
        "project/distributionManagement/relocation/groupId",
        [](State& s, std::string_view t) { s.relocationGroupIdOpt = core::Organization(t); }));
    all.push_back(content(
        "project/distributionManagement/relocation/artifactId",
        [](State& s, std::string_view t) { s.relocationArtifactIdOpt = core::ModuleName(t); }));
    all.push_back(content(
        "project/distributionManagement/relocation/version", [](State& s, std::string_view t) {
          // `t` views text that the parser clears when the element ends, so the lazy constraint is
          // given a string of its own.
          s.relocationVersionOpt = version::VersionConstraint::Lazy(std::string(t));
        }));
    append(all, dependencyHandlers(
                    pathOf("project/dependencies/dependency"),
                    [](State& s, const Configuration& scope, const Dependency& dependency) {
                      s.dependencies.emplace_back(core::Variant::Configuration(scope), dependency);
                    }));
    append(all, dependencyHandlers(
                    pathOf("project/dependencyManagement/dependencies/dependency"),
                    [](State& s, const Configuration& scope, const Dependency& dependency) {
                      s.dependencyManagement.emplace_back(core::Variant::Configuration(scope),
                                                          dependency);
                    }));
    // The "*" stands for any direct child of "properties". Repeated names are all kept, in
    // document order.
    all.push_back(std::make_shared<const PropertyHandler>(
        pathOf("project/properties/*"), [](State& s, std::string name, std::string_view text) {
          s.properties.emplace_back(std::move(name), text);
        }));
    append(all, profileHandlers(
                    pathOf("project/profiles/profile"),
                    [](State& s, const core::Profile& profile) { s.profiles.push_back(profile); }));
    append(all, scmHandlers(pathOf("project/scm"),
                            [](State& s, const core::Info::Scm& scm) { s.scmOpt = scm; }));
    append(all, licenseHandlers(pathOf("project/licenses/license"),
                                [](State& s, const core::Info::License& license) {
                                  s.licenses.push_back(license);
                                }));
    return all;
  }();
  return table;
}

const PomParser::Handler* PomParser::handlerAt(const CustomList& path) {
  std::vector<const std::string*> outermostLast;
  for (const CustomList* rest = &path; !rest->isNil(); rest = &rest->tail()) {
    outermostLast.push_back(&rest->head());
  }
  const HandlerNode* node = &handlerTree();
  for (auto it = outermostLast.rbegin(); it != outermostLast.rend() && node != nullptr; ++it) {
    node = node->child(**it);
  }
  return node == nullptr ? nullptr : node->handler;
}

// Each element pushes one entry, even one the table does not know, because endElement pops one
// each time. The entry remembers the tree node and handler, so the path is not looked up again.
void PomParser::startElement(std::string_view name) {
  Open open{nullptr, nullptr, false};
  // A null node in the enclosing entry means the table has nothing below it. The new entry then
  // stays empty, and so does the whole subtree.
  if (const HandlerNode* parent = open_.empty() ? &handlerTree() : open_.back().node) {
    open.node = parent->child(name);
    if (open.node != nullptr) open.handler = open.node->handler;
    // "*" lends its handler but not its node. For "project/properties/foo" the property handler is
    // found while `node` stays null, so elements inside "foo" get no handler.
    if (open.handler == nullptr && parent->star != nullptr) open.handler = parent->star->handler;
    open.keepsText = open.handler != nullptr && open.handler->kind() != Handler::Kind::kSection;
  }
  open_.push_back(open);
  // One buffer serves all levels, so a child element discards the text its parent had gathered. A
  // content element holding "1", a child and then "2" reports only "2".
  textBuffer_.clear();
  setTakesCharacters(open.keepsText);

  const Handler* handler = open.handler;
  if (handler == nullptr) return;
  switch (handler->kind()) {
    case Handler::Kind::kContent:
      break;
    case Handler::Kind::kProperty:
      // The name must be saved now, because endElement ignores the name it is passed.
      state_.propertyNameOpt = std::string(name);
      break;
    case Handler::Kind::kSection:
      // The cast is unchecked here and in endElement, so a handler's kind() has to match its
      // actual class.
      static_cast<const SectionHandler*>(handler)->start(state_);
      break;
  }
}

void PomParser::characters(std::string_view text) {
  if (open_.empty()) return;
  // Text may arrive in several pieces, so it is appended. Only the innermost open element decides
  // whether it is kept.
  if (open_.back().keepsText) textBuffer_ += text;
}

// Runs the handler chosen by startElement, whatever name is passed in. An end without an open
// element throws.
void PomParser::endElement(std::string_view) {
  if (open_.empty()) throw std::out_of_range("tail of empty list");
  const Handler* handler = open_.back().handler;
  open_.pop_back();
  // The enclosing element is innermost again, so whether text is wanted has to be set anew from
  // its entry.
  setTakesCharacters(!open_.empty() && open_.back().keepsText);

  if (handler != nullptr) {
    switch (handler->kind()) {
      case Handler::Kind::kContent:
        // Content is trimmed before it is handed over, while a property's text below keeps its
        // surrounding white space.
        static_cast<const ContentHandler*>(handler)->content(state_, platform::trim(textBuffer_));
        break;
      case Handler::Kind::kProperty:
        static_cast<const PropertyHandler*>(handler)->content(state_, textBuffer_);
        break;
      case Handler::Kind::kSection:
        static_cast<const SectionHandler*>(handler)->end(state_);
        break;
    }
  }
  // Cleared only after the handler has run, since the handler reads from this buffer. The
  // enclosing element then continues with no text left over from its child.
  textBuffer_.clear();
}

}  // namespace darezeva::maven
