/*
 * Looks up child texts, attributes and time stamps using only the virtual functions of a node,
 * whatever class implements them. Lookup by attribute name goes through the cached map, while the
 * namespace filter scans the attribute list itself. Missing data comes back as an error text or an
 * empty optional.
 */
#include "darezeva/util/xml.h"

#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::util {

Either<std::string, std::string> Xml::text(const Node& node, std::string_view label,
                                           std::string_view description) {
  for (const NodePtr& child : node.children()) {
    if (child->label() != label) continue;
    for (const NodePtr& grandChild : child->children()) {
      if (auto text = Text::unapply(*grandChild)) return std::move(*text);
    }
    // Ends the search even when the matching child held no text, so an empty first match gives the
    // error.
    break;
  }
  return std::unexpected(std::string(description) + " not found");
}

std::optional<std::string> Xml::Text::unapply(const Node& node) {
  if (!node.isText()) return std::nullopt;
  return node.textContent();
}

std::optional<DateTime> Xml::parseDateTime(std::string_view value) {
  constexpr int kLength = 14;
  int digits[kLength];
  int count = 0;
  platform::Utf16Cursor cursor(value);
  for (int unit = cursor.next(); unit >= 0; unit = cursor.next()) {
    // Checked before the store, so a fifteenth unit is refused instead of written past the array.
    if (count == kLength) return std::nullopt;
    const int digit = platform::digitValue(static_cast<char16_t>(unit));
    if (digit < 0) return std::nullopt;
    digits[count++] = digit;
  }
  if (count != kLength) return std::nullopt;
  const auto field = [&](int from, int length) {
    int v = 0;
    for (int i = from; i < from + length; ++i) v = v * 10 + digits[i];
    return v;
  };
  // "20240131235958" splits into 2024, 1, 31, 23, 59 and 58.
  return DateTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

std::vector<std::pair<std::string, std::string>> Xml::Node::attributesFromNamespace(
    std::string_view namespaceUri) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Attribute& a : attributes()) {
    if (a.namespaceUri == namespaceUri) out.emplace_back(a.name, a.value);
  }
  return out;
}

const std::map<std::string, std::string, std::less<>>& Xml::Node::attributesMap() const {
  return attributesMap_.get([this] {
    std::map<std::string, std::string, std::less<>> map;
    // Names carry no prefix, so attributes from different namespaces can collide here;
    // attributesFromNamespace still tells them apart.
    for (const Attribute& a : attributes()) map.insert_or_assign(a.name, a.value);
    return map;
  });
}

Either<std::string, std::string> Xml::Node::attribute(std::string_view name) const {
  const auto& map = attributesMap();
  // The transparent comparator std::less<> lets a string_view be searched without building a
  // string.
  const auto found = map.find(name);
  if (found == map.end()) return std::unexpected("Missing attribute " + std::string(name));
  return found->second;
}

std::ostream& operator<<(std::ostream& out, const Xml::Node& node) {
  return out << node.toString();
}

}  // namespace darezeva::util
