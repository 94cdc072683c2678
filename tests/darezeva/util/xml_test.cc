/*
 * Checks the XML node helpers on small documents parsed into a tree by one shared function. The
 * cases cover finding a child's text by label, telling text nodes from other nodes, joining
 * descendant text, and looking up attributes by name or namespace. The timestamp reader is tested
 * apart, as it takes a plain string and needs no tree.
 */
#include "darezeva/util/xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "darezeva/core/compatibility/xml_parse_dom.h"

namespace darezeva::util {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// A parse error is recorded as a test failure with its message and null is returned. Callers
// dereference the result at once, so the documents used here have to parse.
Xml::NodePtr parse(std::string_view text) {
  auto root = core::compatibility::xmlParseDom(text);
  if (!root) ADD_FAILURE() << root.error();
  return root ? *root : nullptr;
}

TEST(XmlText, TakesTheFirstTextOfTheFirstChildWithTheLabel) {
  struct Case {
    std::string_view document;
    std::string_view label;
    // Either the text found or, on the error side, the complete message.
    Either<std::string, std::string> text;
  };
  using Err = std::unexpected<std::string>;
  const Case cases[] = {
      {"<m><latest>1.0</latest></m>", "latest", "1.0"},
      // Untrimmed.
      {"<m><latest> 1.0 </latest></m>", "latest", " 1.0 "},
      // Only the first child with the label counts, even when it is empty.
      {"<m><latest/><latest>1.0</latest></m>", "latest", Err("Latest version not found")},
      {"<m><latest>1</latest><latest>2</latest></m>", "latest", "1"},
      // The first text node, after elements and comments, and only that one.
      {"<m><v>x<b/>y</v></m>", "v", "x"},
      {"<m><v><!--c--><b>in</b>after</v></m>", "v", "after"},
      // A CDATA section is not a text node.
      {"<m><v><![CDATA[c]]></v></m>", "v", Err("Latest version not found")},
      {"<m><v><b>in</b></v></m>", "v", Err("Latest version not found")},
      {"<m/>", "latest", Err("Latest version not found")},
      // Labels compare exactly; a prefix is not part of the label.
      {"<m><Latest>1</Latest></m>", "latest", Err("Latest version not found")},
      {"<m xmlns:p=\"u\"><p:latest>2</p:latest></m>", "latest", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // The third argument only names the value in the error: "Latest version" gives "Latest version
    // not found" even when the label is "v".
    EXPECT_EQ(Xml::text(*parse(c.document), c.label, "Latest version"), c.text);
  }
}

TEST(XmlText, TheMatcherAnswersOnlyForTextNodes) {
  const Xml::NodePtr root = parse("<r>t<!--c--><e>only text</e><![CDATA[d]]></r>");
  const auto children = root->children();
  // Stops the test here if the count is wrong, since the lines below index the children: text,
  // comment, element and CDATA section, in that order.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(Xml::Text::unapply(*children[0]), "t");
  EXPECT_EQ(Xml::Text::unapply(*children[1]), std::nullopt);
  EXPECT_EQ(Xml::Text::unapply(*children[2]), std::nullopt);
  EXPECT_EQ(Xml::Text::unapply(*children[3]), std::nullopt);
  // An element does not match even though it has text inside; the same holds for the third child.
  EXPECT_EQ(Xml::Text::unapply(*root), std::nullopt);
}

TEST(XmlNode, TextContentConcatenatesTheTextsOfAllDescendants) {
  // The comment and the processing instruction add nothing, and nested text is joined in document
  // order: a, then b, then c.
  EXPECT_EQ(parse("<r>a<!--c--><e>b<f>c</f></e><?pi x?></r>")->textContent(), "abc");
  EXPECT_EQ(parse("<r/>")->textContent(), "");
}

TEST(XmlNode, AttributeLookups) {
  const Xml::NodePtr root = parse(
      "<r xmlns:a=\"ua\" xmlns:b=\"ub\" plain=\"p\" a:org=\"first\" b:org=\"second\" "
      "a:other=\"o\"/>");
  EXPECT_EQ(root->attribute("plain"), "p");
  // Found under its name without prefix; of two with one name the later wins.
  EXPECT_EQ(root->attribute("org"), "second");
  // The prefixed spelling is not a key, so it fails although an attribute is written that way in
  // the document.
  EXPECT_EQ(root->attribute("a:org"), std::unexpected<std::string>("Missing attribute a:org"));
  EXPECT_THAT(root->attributesMap(),
              ElementsAre(Pair("org", "second"), Pair("other", "o"), Pair("plain", "p")));
  // Asking by namespace still reaches "first", which the map by plain name lost to the later
  // attribute of the same name.
  EXPECT_THAT(root->attributesFromNamespace("ua"),
              ElementsAre(Pair("org", "first"), Pair("other", "o")));
  // The empty namespace selects the attribute written without a prefix, not all of them.
  EXPECT_THAT(root->attributesFromNamespace(""), ElementsAre(Pair("plain", "p")));
  EXPECT_THAT(root->attributesFromNamespace("UA"), IsEmpty());
  // Equal addresses show that repeated calls return a reference to one stored map and do not build
  // a new one.
  EXPECT_EQ(&root->attributesMap(), &root->attributesMap());

  const Xml::NodePtr bare = parse("<e/>");
  EXPECT_EQ(bare->attribute("org"), std::unexpected<std::string>("Missing attribute org"));
  // The root handle is a temporary that ends with this statement, so the text node is used on its
  // own afterwards. It has no attributes, and lookups on it answer like those on a bare element.
  const Xml::NodePtr text = parse("<e>t</e>")->children()[0];
  EXPECT_EQ(text->attribute("org"), std::unexpected<std::string>("Missing attribute org"));
  EXPECT_THAT(text->attributesFromNamespace(""), IsEmpty());
}

TEST(XmlParseDateTime, ReadsFourteenDigitsOfAnyScript) {
  struct Case {
    std::string_view value;
    std::optional<DateTime> time;
  };
  // The digits split as 4-2-2-2-2-2, so 20240131235959 reads as 2024, 1, 31, 23, 59, 59. Length
  // counts UTF-16 units, not bytes: four Arabic-Indic digits and ten ASCII ones take 18 bytes but
  // are 14 units and pass. Thirteen ASCII digits and one digit outside the basic plane make 15
  // units and fail.
  const Case cases[] = {
      {"20240131235959", DateTime(2024, 1, 31, 23, 59, 59)},
      {"00000101000000", DateTime(0, 1, 1, 0, 0, 0)},
      // No range checks.
      {"99999999999999", DateTime(9999, 99, 99, 99, 99, 99)},
      // Arabic-Indic digits (U+0660..U+0669) count with their values.
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4"
       "0131235959",
       DateTime(2024, 1, 31, 23, 59, 59)},
      {"2024013123595", std::nullopt},
      {"202401312359590", std::nullopt},
      {"2024-01-31T23:5", std::nullopt},
      {"2024.01.31.235", std::nullopt},
      {" 20240131235959", std::nullopt},
      {"20240131235959 ", std::nullopt},
      {"", std::nullopt},
      // A digit outside the Basic Multilingual Plane (U+1D7CE) is two units.
      {"2024013123595\xF0\x9D\x9F\x8E", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Xml::parseDateTime(c.value), c.time);
  }
}

}  // namespace
}  // namespace darezeva::util
