// Texts written into XML or HTML markup with the characters that would change its structure
// replaced by references.
#pragma once

#include <string>
#include <string_view>

namespace darezeva::util {

// Which characters an escape replaces besides "&" ("&amp;") and "<" ("&lt;"), which it
// always replaces.
struct XmlEscapes {
  bool greaterThan = false;  // ">" as "&gt;"
  bool quote = false;        // '"' as "&quot;"
  // Tab, line feed and carriage return as "&#9;", "&#10;" and "&#13;", which an attribute
  // value read back keeps (a parser turns the characters themselves into blanks).
  bool whitespace = false;
};

// Element content.
inline constexpr XmlEscapes kXmlTextEscapes{.greaterThan = true};
// A value between double quotes that reads back as it was written.
inline constexpr XmlEscapes kXmlAttributeEscapes{
    .greaterThan = true, .quote = true, .whitespace = true};

// Appends `text` to `out` with the characters of `escapes` replaced; every other byte is
// kept as it is.
void appendXmlEscaped(std::string& out, std::string_view text, XmlEscapes escapes);
// The same as a new text.
[[nodiscard]] std::string xmlEscaped(std::string_view text, XmlEscapes escapes);

}  // namespace darezeva::util
