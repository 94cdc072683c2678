/*
 * Feeds small documents to xmlParseDom and reads the result back through labels, text, children,
 * attributes and the written XML form. A parse gives either a root node or an error text; parse()
 * takes the root out for the tests that expect success, while the failure test calls xmlParseDom
 * directly. Nodes are handles onto a shared tree, so later tests check what two handles to one
 * element share, what threads see, and how long the tree lives. The last one repeats the walk on a
 * tree too deep for recursion by level.
 */
#include "darezeva/core/compatibility/xml_parse_dom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "darezeva/core/compatibility/dom_node.h"
#include "tests/darezeva/core/compatibility/loopback_listener.h"
#include "tests/darezeva/core/compatibility/xml_documents.h"

namespace darezeva::core::compatibility {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using util::Xml;

// A failed parse is recorded with its error text and gives null, but ADD_FAILURE does not end the
// test, so a caller that wants to stop there has to assert on the result.
Xml::NodePtr parse(std::string_view text) {
  auto root = xmlParseDom(text);
  if (!root) ADD_FAILURE() << root.error();
  return root ? *root : nullptr;
}

std::vector<std::string> labels(const std::vector<Xml::NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->label());
  return out;
}

TEST(XmlParseDom, FailuresGiveAnErrorTextWithTheParsersMessage) {
  // The external document below names this listener's port, so an attempt to load its DTD would
  // show up as a connection.
  test::LoopbackListener listener;
  const std::string external =
      "<!DOCTYPE metadata SYSTEM \"http://127.0.0.1:" + std::to_string(listener.port()) +
      "/x.dtd\"><metadata/>";
  const std::string documents[] = {
      "",
      "plain words",
      "<metadata>",
      "<a></b>",
      "<a>&frac12;</a>",
      "<a>&NBSP;</a>",
      // Any DOCTYPE, even one that only declares an entity.
      "<!DOCTYPE metadata><metadata/>",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      external,
      test::laughsDocument(10),
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 60));
    ::testing::internal::CaptureStderr();
    const auto root = xmlParseDom(document);
    // The event parse prints a "[Fatal Error]" line for a malformed document; the tree parse
    // reports through its result alone and must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The capture has ended by now, so leaving the test here does not keep standard error
    // redirected.
    ASSERT_FALSE(root.has_value());
    // The description (kind, position, message), then the message in parentheses.
    EXPECT_THAT(root.error(), ::testing::StartsWith("XmlParseError: line "));
    EXPECT_THAT(root.error(), ::testing::EndsWith(")"));
  }
  EXPECT_THAT(xmlParseDom("<!DOCTYPE a><a/>").error(), HasSubstr("DOCTYPE"));
  EXPECT_FALSE(listener.sawConnection());
}

TEST(XmlParseDom, ReadsPreprocessedAndRepairedTexts) {
  struct Case {
    std::string_view document;
    std::string_view label;
    std::string_view text;
  };
  // In order: a leading byte-order mark is dropped, a declared UTF-16 is ignored in favour of
  // UTF-8, references are resolved, a byte that is not valid UTF-8 becomes U+FFFD, and markup
  // around the root is skipped.
  const Case cases[] = {
      {"\xEF\xBB\xBF<metadata>m</metadata>", "metadata", "m"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>", "a", "\xC3\xA9"},
      {"<a>&nbsp;&amp;&#65;</a>", "a", "\xC2\xA0&A"},
      {"<a>Andr\xE9</a>", "a", "Andr\xEF\xBF\xBD"},
      {"<!-- before --><?pi before?><a>t</a><!-- after -->", "a", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Xml::NodePtr root = parse(c.document);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->label(), c.label);
    EXPECT_EQ(root->textContent(), c.text);
    // The text is a single node even where it came from three references, and the comments and
    // instruction outside the root are not its children.
    EXPECT_EQ(root->children().size(), 1u);
  }
}

TEST(XmlParseDom, ChildrenKeepTextCommentsCDataAndElementsInOrder) {
  const Xml::NodePtr a = parse("<a>x<!--c--><![CDATA[y]]><b>z</b><?pi data?></a>");
  const auto children = a->children();
  // A CDATA section carries the same label as plain text; only isText(), checked below, tells the
  // two apart.
  EXPECT_THAT(labels(children), ElementsAre("#PCDATA", "#REM", "#PCDATA", "b", "#PI"));
  std::vector<bool> text, element;
  for (const auto& c : children) {
    text.push_back(c->isText());
    element.push_back(c->isElement());
  }
  EXPECT_THAT(text, ElementsAre(true, false, false, false, false));
  EXPECT_THAT(element, ElementsAre(false, false, false, true, false));
  // The text of an element joins x, y and z from text, CDATA and the nested element, and passes
  // over the comment and the instruction.
  EXPECT_EQ(a->textContent(), "xyz");
  EXPECT_EQ(children[0]->textContent(), "x");
  EXPECT_EQ(children[1]->textContent(), "");
  EXPECT_EQ(children[2]->textContent(), "y");
  EXPECT_EQ(children[4]->textContent(), "");
  // Index 3 is left out because it is the element <b>, which does have a child.
  for (const auto& leaf : {children[0], children[1], children[2], children[4]}) {
    SCOPED_TRACE(leaf->label());
    EXPECT_THAT(leaf->children(), IsEmpty());
    EXPECT_THAT(leaf->attributes(), IsEmpty());
  }
}

TEST(XmlParseDom, TextRunsAreJoinedAndWhitespaceIsKept) {
  const Xml::NodePtr a = parse("<a>\n  <b>1 &amp;\n2</b>\r\n  <c/><![CDATA[]]></a>");
  const auto children = a->children();
  EXPECT_THAT(labels(children), ElementsAre("#PCDATA", "b", "#PCDATA", "c", "#PCDATA"));
  EXPECT_EQ(children[0]->textContent(), "\n  ");
  // The source has "\r\n" here; XML parsers turn line ends into "\n" before handing over the text.
  EXPECT_EQ(children[2]->textContent(), "\n  ");
  // One run of text around a reference is one node.
  const auto b = children[1]->children();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]->textContent(), "1 &\n2");
  // An empty CDATA section is a node of its own, not a text node.
  EXPECT_FALSE(children[4]->isText());
  EXPECT_EQ(children[4]->textContent(), "");
}

TEST(XmlParseDom, NamesLoseTheirPrefixAndAttributesResolveTheirNamespaces) {
  const Xml::NodePtr root = parse(
      "<r xmlns:e=\"u\" plain=\"0\">"
      "<e:foo e:bar=\"1\" f:baz=\"2\" xml:lang=\"en\" xmlns:f=\"v\"/>"
      "<g:x g:y=\"3\"/>"
      "<d xmlns=\"dd\" a=\"4\"><in b=\"5\" xmlns=\"\"/></d>"
      "</r>");
  ASSERT_NE(root, nullptr);
  // An attribute is namespace, local name and value. The xmlns:e declaration is not listed among
  // them.
  EXPECT_THAT(root->attributes(), ElementsAre(Xml::Attribute{"", "plain", "0"}));
  const auto children = root->children();
  EXPECT_THAT(labels(children), ElementsAre("foo", "x", "d"));
  // The prefix f is declared after its use in the same tag, so prefixes can be resolved only once
  // the whole tag is known. The xml prefix needs no declaration.
  EXPECT_THAT(children[0]->attributes(),
              ElementsAre(Xml::Attribute{"u", "bar", "1"}, Xml::Attribute{"v", "baz", "2"},
                          Xml::Attribute{"http://www.w3.org/XML/1998/namespace", "lang", "en"}));
  // An undeclared prefix resolves to no namespace.
  EXPECT_THAT(children[1]->attributes(), ElementsAre(Xml::Attribute{"", "y", "3"}));
  // Attributes without prefix take the default namespace in scope.
  EXPECT_THAT(children[2]->attributes(), ElementsAre(Xml::Attribute{"dd", "a", "4"}));
  // The empty xmlns cancels the "dd" inherited from the parent, so b has no namespace.
  EXPECT_THAT(children[2]->children()[0]->attributes(), ElementsAre(Xml::Attribute{"", "b", "5"}));
}

TEST(XmlParseDom, TheAttributeListIsComputedOncePerWrapper) {
  const Xml::NodePtr root = parse("<r><e a=\"1\" b=\"2\"/></r>");
  // Each call to children() makes new wrappers, so these are two objects for one element.
  const auto first = root->children()[0];
  const auto again = root->children()[0];
  const auto* dom = dynamic_cast<const DomNode*>(first.get());
  ASSERT_NE(dom, nullptr);
  EXPECT_FALSE(dom->attributesComputed());
  const auto& list = first->attributes();
  EXPECT_TRUE(dom->attributesComputed());
  // Comparing addresses rather than contents shows that the second call returns the stored list
  // and does not build an equal one.
  EXPECT_EQ(&first->attributes(), &list);
  // A second wrapper of the same element computes its own.
  EXPECT_FALSE(dynamic_cast<const DomNode&>(*again).attributesComputed());
  EXPECT_NE(&again->attributes(), &list);
  EXPECT_EQ(again->attributes(), list);
}

TEST(XmlParseDom, ConcurrentFirstUsesOfTheCachesSeeOneValue) {
  const Xml::NodePtr root = parse("<r a=\"1\" b=\"2\" c=\"3\"/>");
  // Sized in advance, so that each thread writes only its own slot and no lock is needed.
  std::vector<const void*> lists(8), maps(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the rest
    // is captured by reference and outlives them through the join.
    threads.emplace_back([&, i] {
      lists[i] = &root->attributes();
      maps[i] = &root->attributesMap();
    });
  }
  for (auto& t : threads) t.join();
  // Equal addresses mean that all threads got the same stored object, even if several found the
  // cache empty.
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(lists[i], lists[0]);
    EXPECT_EQ(maps[i], maps[0]);
  }
  EXPECT_EQ(root->attributesMap().size(), 3u);
}

TEST(XmlParseDom, ANodeKeepsItsTreeAlive) {
  // Declared outside the block, so that the root handle is gone before the child is read.
  Xml::NodePtr child;
  {
    const Xml::NodePtr root = parse("<r><c k=\"v\">text</c></r>");
    child = root->children()[0];
  }
  EXPECT_EQ(child->label(), "c");
  EXPECT_EQ(child->textContent(), "text");
  EXPECT_EQ(child->attribute("k"), "v");
}

TEST(XmlParseDom, TheTextFormWritesTheNodeBackAsXml) {
  // The tab is written as &#9; because a raw tab in an attribute value would be read back as a
  // space. The prefix, which label() drops, has to survive here.
  const std::string_view document =
      "<p:a xmlns:p=\"u\" x=\"1 &amp; &quot;2&quot;&#9;\">"
      "t &lt;&gt; &amp;<!--c--><![CDATA[<raw>]]><b/><?pi data?><c>d</c></p:a>";
  const Xml::NodePtr a = parse(document);
  EXPECT_EQ(a->toString(),
            "<p:a xmlns:p=\"u\" x=\"1 &amp; &quot;2&quot;&#9;\">"
            "t &lt;&gt; &amp;<!--c--><![CDATA[<raw>]]><b/><?pi data?><c>d</c></p:a>");
  EXPECT_EQ(a->children()[0]->toString(), "t &lt;&gt; &amp;");
  // Read back, the text form gives the same tree.
  EXPECT_EQ(parse(a->toString())->toString(), a->toString());
  // A section holding "]]>" is written as two.
  const Xml::NodePtr split = parse("<a><![CDATA[x]]]]><![CDATA[>y]]></a>");
  // The sections hold "x]]" and ">y", so the text is "x]]>y", which cannot stand in one section.
  // Only the text is compared, not how it is divided.
  EXPECT_EQ(parse(split->toString())->textContent(), split->textContent());
}

TEST(XmlParseDomSafety, AHundredThousandLevelsDeepDocumentIsBuiltWalkedAndFreed) {
  // Code that recursed once per level would need 100,000 nested calls to walk, write or free this
  // tree.
  constexpr int kDepth = 100'000;
  const std::string document = test::deepDocument(kDepth);
  Xml::NodePtr root = parse(document);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->textContent(), "x");
  EXPECT_EQ(root->toString(), document);
  // The root counts as level 1 and the loop stops at the innermost element, whose only child is
  // the text. For <e><e>x</e></e> it takes one step and ends at 2.
  int depth = 1;
  Xml::NodePtr node = root;
  for (;;) {
    auto children = node->children();
    ASSERT_EQ(children.size(), 1u);
    if (!children[0]->isElement()) break;
    node = children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_THAT(node->attributes(), IsEmpty());
  // The innermost node alone must now keep the tree usable, so the tree is freed no earlier than
  // when that handle goes.
  root.reset();
  EXPECT_EQ(node->textContent(), "x");
}

}  // namespace
}  // namespace darezeva::core::compatibility
