// Hostile and extreme XML documents shared by the parse tests.
#pragma once

#include <string>
#include <string_view>

namespace darezeva::test {

// `depth` nested elements <e>...</e> around the text "x".
inline std::string deepDocument(int depth) {
  std::string doc;
  doc.reserve(static_cast<std::size_t>(depth) * 7 + 1);
  for (int i = 0; i < depth; ++i) doc += "<e>";
  doc += 'x';
  for (int i = 0; i < depth; ++i) doc += "</e>";
  return doc;
}

// The classic exponential entity document: `levels` entities, each ten references to the
// one before, referenced once from the root.
inline std::string laughsDocument(int levels) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < levels; ++i) {
    doc += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<lolz>&lol" + std::to_string(levels - 1) + ";</lolz>";
  return doc;
}

// `count` entities, each referring to the one before, referenced once from the root: a
// linear chain whose expansion nests `count` deep. Each reference inside an entity value
// is written with `ampersand` ("&#38;" makes the reference appear only on expansion).
inline std::string entityChainDocument(int count, std::string_view ampersand = "&") {
  std::string doc = "<!DOCTYPE a [\n<!ENTITY c0 \"x\">\n";
  for (int i = 1; i < count; ++i) {
    doc += "<!ENTITY c" + std::to_string(i) + " \"";
    doc += ampersand;
    doc += "c" + std::to_string(i - 1) + ";\">\n";
  }
  doc += "]>\n<a>&c" + std::to_string(count - 1) + ";</a>";
  return doc;
}

}  // namespace darezeva::test
