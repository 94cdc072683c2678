/*
 * Checks that XML escaping replaces just the characters its flags ask for, both when it returns a
 * new string and when it appends to an existing one.
 */
#include "darezeva/util/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace darezeva::util {
namespace {

TEST(XmlEscape, ReplacesWhatEachContextNeedsAndKeepsTheRest) {
  // Holds each character that some context replaces, plus a two-byte UTF-8 letter that must pass
  // through unchanged.
  const std::string text = "a&b<c>d\"e'f\tg\nh\ri\xc3\xa9";
  const struct {
    const char* context;
    XmlEscapes escapes;
    std::string expected;
  } cases[] = {
      {"always", {}, "a&amp;b&lt;c>d\"e'f\tg\nh\ri\xc3\xa9"},
      {"text", kXmlTextEscapes, "a&amp;b&lt;c&gt;d\"e'f\tg\nh\ri\xc3\xa9"},
      {"attribute", kXmlAttributeEscapes, "a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i\xc3\xa9"},
      {"quoted name", {.quote = true}, "a&amp;b&lt;c>d&quot;e'f\tg\nh\ri\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    EXPECT_EQ(xmlEscaped(text, c.escapes), c.expected);
    // Starts with markup in the buffer, which must be neither overwritten nor escaped.
    std::string out = "<x>";
    appendXmlEscaped(out, text, c.escapes);
    EXPECT_EQ(out, "<x>" + c.expected);
  }
  EXPECT_EQ(xmlEscaped("", kXmlAttributeEscapes), "");
}

}  // namespace
}  // namespace darezeva::util
