#include "darezeva/core/compatibility/xml_parse_sax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/core/compatibility/entity_nesting.h"
#include "darezeva/core/compatibility/expat_parse.h"
#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/compatibility/xml_parse_error.h"
#include "tests/darezeva/core/compatibility/loopback_listener.h"
#include "tests/darezeva/core/compatibility/xml_documents.h"

namespace darezeva::core::compatibility {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records the events as "<name", the text and ">name"; the text of consecutive
// character events is joined (where the parser splits a run is its own choice).
class Events final : public util::SaxHandler {
 public:
  void startElement(std::string_view name) override {
    list.push_back("<" + std::string(name));
    text_ = false;
  }
  void characters(std::string_view text) override {
    if (text_) {
      list.back() += text;
    } else {
      list.emplace_back(text);
    }
    text_ = true;
    textBytes += text.size();
  }
  void endElement(std::string_view name) override {
    list.push_back(">" + std::string(name));
    text_ = false;
  }

  std::vector<std::string> list;
  std::size_t textBytes = 0;

 private:
  bool text_ = false;
};

std::vector<std::string> eventsOf(std::string_view text) {
  Events events;
  xmlParseSax(text, events);
  return events.list;
}

TEST(XmlParseSax, DeliversNamesAsWrittenAndTextWithReferencesResolved) {
  struct Case {
    std::string_view document;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"<project><version>1.0</version></project>",
       {"<project", "<version", "1.0", ">version", ">project"}},
      // Prefixes stay; attributes and namespace declarations are not delivered.
      {"<p:project xmlns:p=\"urn:p\" a=\"1\"><p:version>2</p:version></p:project>",
       {"<p:project", "<p:version", "2", ">p:version", ">p:project"}},
      // Predefined and numeric references, CDATA content, and the preprocessed names.
      {"<a>&amp;&lt;&gt;&quot;&apos;|&#160;|&#xA0;|&nbsp;|&eacute;</a>",
       {"<a", "&<>\"'|\xC2\xA0|\xC2\xA0|\xC2\xA0|\xC3\xA9", ">a"}},
      {"<a><![CDATA[<b>&copy;</b>]]></a>", {"<a", "<b>&#169;</b>", ">a"}},
      // Comments and processing instructions are not reported.
      {"<?xml version=\"1.0\"?><!-- c --><a><!-- d --><?pi x?>t</a>", {"<a", "t", ">a"}},
      // The declared encoding has no effect: the text is always UTF-8.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", {"<a", "\xC3\xA9", ">a"}},
      // Invalid UTF-8 (a Latin-1 file) reads with U+FFFD.
      {"<a>Andr\xE9</a>", {"<a", "Andr\xEF\xBF\xBD", ">a"}},
      // A leading byte-order mark is dropped.
      {"\xEF\xBB\xBF<a/>", {"<a", ">a"}},
      // An internal subset declares an entity the document may use.
      {"<!DOCTYPE a [<!ENTITY x \"replaced\">]><a>&x;</a>", {"<a", "replaced", ">a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(eventsOf(c.document), c.events);
  }
}

TEST(XmlParseSax, ReturnsTheReceiverItWasGiven) {
  Events events;
  Events& back = xmlParseSax("<a/>", events);
  EXPECT_EQ(&back, &events);
  util::SaxHandler& base = events;
  EXPECT_EQ(&xmlParseSax("<a/>", base), &base);
}

TEST(XmlParseSax, MalformedDocumentsRaiseTheParsersFailure) {
  const std::string_view documents[] = {
      "",
      "plain words",
      "<a>",
      "<a></b>",
      "<a>&NBSP;</a>",
      "<a>&frac12;</a>",
      "<a>&undeclared;</a>",
      "<a>a & b</a>",
      "<a>&nbsp</a>",
      "<a/><b/>",
      "<a>\x01</a>",
  };
  for (const std::string_view document : documents) {
    SCOPED_TRACE(document);
    Events events;
    ::testing::internal::CaptureStderr();
    try {
      xmlParseSax(document, events);
      ADD_FAILURE() << "no failure";
    } catch (const XmlParseError& e) {
      EXPECT_FALSE(e.message().empty());
      EXPECT_GE(e.line(), 1);
      EXPECT_GE(e.column(), 1);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::StartsWith("[Fatal Error] :"));
  }
}

TEST(XmlParseSax, PlainWordsFailAtTheFirstCharacterWithOneLineOnStandardError) {
  Events events;
  ::testing::internal::CaptureStderr();
  try {
    xmlParseSax("plain words", events);
    ADD_FAILURE() << "no failure";
  } catch (const XmlParseError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Fatal Error] :1:1: " + e.message() + "\n");
  }
  EXPECT_THAT(events.list, IsEmpty());
}

TEST(XmlParseSax, EventsBeforeAFatalErrorHaveReachedTheReceiver) {
  Events events;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(xmlParseSax("<a><b>1</b><c>2</d></a>", events), XmlParseError);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(events.list, ElementsAre("<a", "<b", "1", ">b", "<c", "2"));
  EXPECT_THAT(err, HasSubstr(":1:"));
}

TEST(XmlParseSax, AReceiversExceptionEndsTheParseUnchangedAndNothingFollows) {
  class Thrower final : public util::SaxHandler {
   public:
    void startElement(std::string_view name) override {
      ++events;
      if (name == "stop") throw std::invalid_argument("stop here");
    }
    void characters(std::string_view) override { ++events; }
    void endElement(std::string_view) override { ++events; }
    int events = 0;
  };
  Thrower thrower;
  ::testing::internal::CaptureStderr();
  try {
    // The end event of the empty element would otherwise still arrive.
    xmlParseSax("<a><stop/><more/></a>", thrower);
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "stop here");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(thrower.events, 2);
}

// Takes characters only while the innermost open element is a "t"; records the events
// like Events, and counts the character events that arrive anywhere else.
class TakesTextOfT final : public util::SaxHandler {
 public:
  TakesTextOfT() { setTakesCharacters(false); }
  void startElement(std::string_view name) override {
    open_.emplace_back(name);
    events.startElement(name);
    setTakesCharacters(name == "t");
  }
  void characters(std::string_view text) override {
    if (open_.empty() || open_.back() != "t") ++unwanted;
    events.characters(text);
  }
  void endElement(std::string_view name) override {
    open_.pop_back();
    events.endElement(name);
    setTakesCharacters(!open_.empty() && open_.back() == "t");
  }

  Events events;
  int unwanted = 0;

 private:
  std::vector<std::string> open_;
};

TEST(XmlParseSax, TextAReceiverDoesNotTakeIsNotDelivered) {
  struct Case {
    std::string_view document;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"<a>\n  <t>kept</t>\n  dropped\n</a>", {"<a", "<t", "kept", ">t", ">a"}},
      // Text after a child closes belongs to the parent again; references and CDATA in
      // text that is not taken are read all the same.
      {"<t>one<b>&amp;<![CDATA[x]]>&#65;</b>two</t>", {"<t", "one", "<b", ">b", "two", ">t"}},
      {"<a><b><t>&lt;&#x42;<![CDATA[c]]></t>\n</b>\n</a>",
       {"<a", "<b", "<t", "<Bc", ">t", ">b", ">a"}},
      {"<!DOCTYPE a [<!ENTITY e \"ent\">]><a>&e;<t>&e;</t>&e;</a>",
       {"<a", "<t", "ent", ">t", ">a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    TakesTextOfT receiver;
    xmlParseSax(c.document, receiver);
    EXPECT_EQ(receiver.events.list, c.events);
    EXPECT_EQ(receiver.unwanted, 0);
  }
}

TEST(XmlParseSax, FaultsInTextNotTakenFailAsInTextTaken) {
  const std::string_view documents[] = {
      "<a>\n &#0;</a>",
      "<a>x &#xD800; y</a>",
      "<a>&undeclared;</a>",
      "<a>\n a & b</a>",
      "<a>x ]]> y</a>",
      "<a>\x01</a>",
      "<a>\n<![CDATA[never closed</a>",
      "<a>x</a>\ntrailing words",
  };
  // The failure with its position and standard error, for a receiver of each kind.
  const auto failureOf = [](std::string_view document, util::SaxHandler& receiver) {
    ::testing::internal::CaptureStderr();
    std::string out = "no failure";
    try {
      xmlParseSax(document, receiver);
    } catch (const XmlParseError& e) {
      out = std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message();
    }
    return out + " | " + ::testing::internal::GetCapturedStderr();
  };
  for (const std::string_view document : documents) {
    SCOPED_TRACE(document);
    Events taking;
    TakesTextOfT declining;
    const std::string expected = failureOf(document, taking);
    EXPECT_NE(expected.find("[Fatal Error]"), std::string::npos) << expected;
    EXPECT_EQ(failureOf(document, declining), expected);
    EXPECT_EQ(declining.unwanted, 0);
  }
}

// What a read of `document` gives: its events joined by spaces, or the failure with its
// position; standard error is captured and compared too.
std::string readingOf(const std::string& document) {
  Events events;
  ::testing::internal::CaptureStderr();
  std::string out;
  try {
    xmlParseSax(document, events);
    for (const std::string& e : events.list) out += e + " ";
  } catch (const XmlParseError& e) {
    out = "failed at " + std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " +
          e.message() + " after " + std::to_string(events.list.size()) + " events";
  }
  return out + " | " + ::testing::internal::GetCapturedStderr();
}

std::string shortened(const std::string& reading) {
  return reading.size() <= 300 ? reading : reading.substr(0, 300) + "...";
}

// A thread reuses the parser of its last document: whatever that document declared, how
// large or deep it was and however its parse ended, the next one reads as it reads on a
// thread of its own.
TEST(XmlParseSax, DocumentsReadOneAfterAnotherReadAsEachAlone) {
  const std::string large =
      "<a>" + std::string(ExpatParse::kMaxKeptDocument, 'x') + "<b>&amp;</b></a>";
  const std::vector<std::string> documents = {
      "<a><b>1</b><c>2</c></a>",
      "<!DOCTYPE a [<!ENTITY e \"declared\"><!ENTITY f \"&e;&e;\">]><a>&e;&f;</a>",
      // The entities the document before declared are unknown here.
      "<a>&e;</a>",
      "<a>&f;<b/></a>",
      "<a></b>",
      "<a><b>",
      "<!DOCTYPE a SYSTEM \"x.dtd\"><a/>",
      "<a>\n  <b>after a failure</b>\n</a>",
      large,
      "<p:a xmlns:p=\"urn:x\"><p:b>names as written</p:b></p:a>",
      test::deepDocument(20000),
      test::entityChainDocument(EntityNesting::kMaxDepth + 1),
      test::entityChainDocument(3),
      "<a>&#x41;&lt;</a>",
      "",
  };
  std::vector<std::string> alone;
  for (const std::string& document : documents) {
    std::thread([&] { alone.push_back(readingOf(document)); }).join();
  }
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    std::vector<std::string> read(documents.size());
    std::thread([&] {
      for (std::size_t k = 0; k < documents.size(); ++k) {
        const std::size_t i = reversed ? documents.size() - 1 - k : k;
        read[i] = readingOf(documents[i]);
      }
    }).join();
    for (std::size_t i = 0; i < documents.size(); ++i) {
      SCOPED_TRACE(documents[i].substr(0, 80));
      EXPECT_TRUE(read[i] == alone[i]) << shortened(read[i]) << "\nalone: " << shortened(alone[i]);
    }
  }
  // Each document twice in a row, on the calling thread.
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(documents[i].substr(0, 80));
    for (int repeat = 0; repeat < 2; ++repeat) {
      const std::string again = readingOf(documents[i]);
      EXPECT_TRUE(again == alone[i]) << shortened(again) << "\nalone: " << shortened(alone[i]);
    }
  }
}

// A receiver may read another document while its own is read, and the tree parse (which
// refuses every DOCTYPE) may come between event parses on the same thread.
TEST(XmlParseSax, AReadInsideAReadAndTreeParsesBetweenReadsAreEachTheirOwn) {
  class Nesting final : public util::SaxHandler {
   public:
    void startElement(std::string_view name) override {
      list.push_back("<" + std::string(name));
      if (name == "inner") list.push_back("[" + readingOf("<x>&e;</x>") + "]");
    }
    void characters(std::string_view text) override { list.emplace_back(text); }
    void endElement(std::string_view name) override { list.push_back(">" + std::string(name)); }
    std::vector<std::string> list;
  };
  const std::string inner = readingOf("<x>&e;</x>");
  EXPECT_THAT(inner, ::testing::StartsWith("failed at 1:4: "));
  Nesting nesting;
  xmlParseSax("<!DOCTYPE a [<!ENTITY e \"v\">]><a><inner/>&e;</a>", nesting);
  EXPECT_THAT(nesting.list, ElementsAre("<a", "<inner", "[" + inner + "]", ">inner", "v", ">a"));

  const std::string withEntity = "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>";
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(xmlParseDom(withEntity).has_value());
    EXPECT_EQ(readingOf(withEntity), "<a v >a  | ");
    const auto tree = xmlParseDom("<a><b>t</b></a>");
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ((*tree)->label(), "a");
    EXPECT_THAT(readingOf("<a>&e;</a>"), ::testing::StartsWith("failed at 1:4: "));
  }
}

TEST(XmlParseSaxSafety, AnExternalDtdFailsTheParseAndIsNeverFetched) {
  test::LoopbackListener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.dtd";
  const std::string documents[] = {
      "<!DOCTYPE project SYSTEM \"" + url + "\"><project/>",
      "<!DOCTYPE project PUBLIC \"-//x//y\" \"" + url + "\"><project/>",
      "<!DOCTYPE project SYSTEM \"" + url + "\" [<!ENTITY a \"b\">]><project>&a;</project>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    Events events;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(xmlParseSax(document, events), XmlParseError);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("external DTD"));
    EXPECT_THAT(events.list, IsEmpty());
  }
  EXPECT_FALSE(listener.sawConnection());
}

TEST(XmlParseSaxSafety, AnExternalEntityYieldsNoTextOfItsFile) {
  std::string hostname;
  std::getline(std::ifstream("/etc/hostname"), hostname);
  test::LoopbackListener listener;
  const std::string documents[] = {
      "<!DOCTYPE project [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
      "<project><name>[&x;]</name></project>",
      "<!DOCTYPE project [<!ENTITY x SYSTEM \"http://127.0.0.1:" + std::to_string(listener.port()) +
          "/e\">]><project><name>[&x;]</name></project>",
      // A parameter entity is never loaded either.
      "<!DOCTYPE project [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]>"
      "<project><name>[]</name></project>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    Events events;
    xmlParseSax(document, events);
    EXPECT_THAT(events.list, ElementsAre("<project", "<name", "[]", ">name", ">project"));
    if (!hostname.empty()) {
      for (const std::string& e : events.list) EXPECT_THAT(e, ::testing::Not(HasSubstr(hostname)));
    }
  }
  EXPECT_FALSE(listener.sawConnection());
}

TEST(XmlParseSaxSafety, TenLevelsOfLaughsFailAfterBoundedWork) {
  // Fully expanded, the document is 3 * 10^9 characters of text; the parse must stop
  // long before (expat's amplification limit), having delivered at most a few MB.
  const std::string document = test::laughsDocument(10);
  Events events;
  ::testing::internal::CaptureStderr();
  try {
    xmlParseSax(document, events);
    ADD_FAILURE() << "no failure";
  } catch (const XmlParseError& e) {
    EXPECT_THAT(e.message(), HasSubstr("amplification"));
  }
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_LT(events.textBytes, std::size_t{64} << 20);
}

// Each document's tables get a salt of their own: never 0 (which would leave expat to ask
// the system for one), never repeated on a thread, and different between threads.
TEST(XmlParseSaxSafety, EveryDocumentGetsASaltOfItsOwn) {
  constexpr int kThreads = 4;
  constexpr int kSalts = 5000;
  std::vector<std::vector<unsigned long>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kSalts; ++i) drawn[t].push_back(ExpatParse::documentHashSalt());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<unsigned long> all;
  for (const auto& salts : drawn) all.insert(salts.begin(), salts.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kSalts});
  EXPECT_FALSE(all.contains(0));
  // Neither a counter nor a pattern: about half of the bits differ from one salt to the
  // next.
  int differing = 0;
  for (int i = 1; i < kSalts; ++i) differing += std::popcount(drawn[0][i] ^ drawn[0][i - 1]);
  const double meanBits = static_cast<double>(differing) / (kSalts - 1);
  EXPECT_GT(meanBits, 28.0);
  EXPECT_LT(meanBits, 36.0);
}

TEST(XmlParseSaxSafety, AHundredThousandLevelsDeepDocumentParses) {
  constexpr int kDepth = 100'000;
  class Depth final : public util::SaxHandler {
   public:
    void startElement(std::string_view) override { max = std::max(max, ++open); }
    void characters(std::string_view text) override { chars += text; }
    void endElement(std::string_view) override { --open; }
    int open = 0;
    int max = 0;
    std::string chars;
  };
  Depth depth;
  xmlParseSax(test::deepDocument(kDepth), depth);
  EXPECT_EQ(depth.max, kDepth);
  EXPECT_EQ(depth.open, 0);
  EXPECT_EQ(depth.chars, "x");
}

TEST(XmlParseSaxSafety, EntitiesNestedTooDeeplyAreRefusedBeforeAnyExpansion) {
  // Within the bound a chain expands normally, and many flat entities are fine.
  EXPECT_THAT(eventsOf(test::entityChainDocument(EntityNesting::kMaxDepth)),
              ElementsAre("<a", "x", ">a"));
  std::string flat = "<!DOCTYPE a [";
  for (int i = 0; i < 2000; ++i) flat += "<!ENTITY f" + std::to_string(i) + " \"v\">";
  flat += "]><a>&f0;&f1999;</a>";
  EXPECT_THAT(eventsOf(flat), ElementsAre("<a", "vv", ">a"));

  // Without the bound each of these overflows the stack inside expat.
  std::string reversed = "<!DOCTYPE a [";
  for (int i = 100'000; i > 0; --i) {
    reversed += "<!ENTITY c" + std::to_string(i) + " \"&c" + std::to_string(i - 1) + ";\">";
  }
  reversed += "<!ENTITY c0 \"x\">]><a>&c100000;</a>";
  std::string inAttribute = test::entityChainDocument(100'000);
  inAttribute.replace(inAttribute.rfind("<a>"), std::string::npos, "<a v=\"&c99999;\"/>");
  const std::string documents[] = {
      test::entityChainDocument(EntityNesting::kMaxDepth + 1),
      test::entityChainDocument(100'000),
      reversed,
      inAttribute,
      test::entityChainDocument(100'000, "&#38;"),
      // Entities in a cycle never expand either.
      "<!DOCTYPE a [<!ENTITY p \"&q;\"><!ENTITY q \"&p;\">]><a/>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 80));
    Events events;
    ::testing::internal::CaptureStderr();
    try {
      xmlParseSax(document, events);
      ADD_FAILURE() << "no failure";
    } catch (const XmlParseError& e) {
      EXPECT_THAT(e.message(), HasSubstr("nested more than 64 deep"));
    }
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_THAT(events.list, IsEmpty());
  }
}

}  // namespace
}  // namespace darezeva::core::compatibility
