/*
 * Works through the text in one pass: a replaced character continues with the next one, while a
 * character whose flag is off breaks out of the switch and is copied unchanged.
 */
#include "darezeva/util/xml_escape.h"

namespace darezeva::util {

void appendXmlEscaped(std::string& out, std::string_view text, XmlEscapes escapes) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        if (escapes.greaterThan) {
          out += "&gt;";
          continue;
        }
        break;
      case '"':
        if (escapes.quote) {
          out += "&quot;";
          continue;
        }
        break;
      case '\t':
      case '\n':
      case '\r':
        if (escapes.whitespace) {
          out += "&#" + std::to_string(static_cast<int>(c)) + ";";
          continue;
        }
        break;
      default:
        break;
    }
    out += c;
  }
}

std::string xmlEscaped(std::string_view text, XmlEscapes escapes) {
  std::string out;
  // Room for the unescaped length only; replacements are longer than what they replace, so the
  // text may still grow.
  out.reserve(text.size());
  appendXmlEscaped(out, text, escapes);
  return out;
}

}  // namespace darezeva::util
