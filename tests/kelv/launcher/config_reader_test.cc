/*
 * Feeds small header texts to ConfigReader::parseYaml and checks the tree of HeaderValue nodes
 * that comes back: kinds, text forms, entry order and node sharing. A call ends here in a root
 * node, in a null pointer when the text holds no document, or in an exception. Malformed input is
 * expected as YamlParseError with a position, and a header that grows too large as
 * std::length_error, so the two are caught separately. The last test goes through readYaml, which
 * takes the header from the "//|" lines of a build file before the same tree is built.
 */
#include "kelv/launcher/config_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kelv/constants/util.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher {
namespace {

using Kind = HeaderValue::Kind;

// Each scalar is parsed as the value of "k", so the plain-scalar rules apply inside a mapping. The
// text of a number is normalised rather than copied: "1e3" becomes "1000.0" and "-0" becomes "0",
// while an integer too long for 64 bits keeps its digits. Floats switch to exponent form below
// 0.001 and from ten million up, hence "1234567.5" stays plain but "12345678.5" turns into
// "1.23456785E7". An overflowing float becomes "Infinity" instead of an error.
TEST(ParseYaml, ScalarsResolveByTheJsonSchema) {
  struct Case {
    std::string yaml;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"21", Kind::Integer, "21"},
      {"-0", Kind::Integer, "0"},
      {"123456789012345678901234567890", Kind::Integer, "123456789012345678901234567890"},
      {"1.5", Kind::Float, "1.5"},
      {"17.0", Kind::Float, "17.0"},
      {"1e3", Kind::Float, "1000.0"},
      {"1.", Kind::Float, "1.0"},
      {"-2.5E-4", Kind::Float, "-2.5E-4"},
      {"1e10", Kind::Float, "1.0E10"},
      {"0.001", Kind::Float, "0.001"},
      {"0.0001", Kind::Float, "1.0E-4"},
      {"1234567.5", Kind::Float, "1234567.5"},
      {"12345678.5", Kind::Float, "1.23456785E7"},
      {"-0.0", Kind::Float, "-0.0"},
      {"1e400", Kind::Float, "Infinity"},
      {"true", Kind::Bool, "true"},
      {"false", Kind::Bool, "false"},
      {"null", Kind::Null, "null"},
      // outside the JSON schema: strings
      {"True", Kind::String, "True"},
      {"yes", Kind::String, "yes"},
      {"~", Kind::String, "~"},
      {"Null", Kind::String, "Null"},
      {"0x1F", Kind::String, "0x1F"},
      {"012", Kind::String, "012"},
      {"+1", Kind::String, "+1"},
      {".5", Kind::String, ".5"},
      {".inf", Kind::String, ".inf"},
      {"1_000", Kind::String, "1_000"},
      {"zulu:21", Kind::String, "zulu:21"},
      {"-Xmx4g -Xss4m", Kind::String, "-Xmx4g -Xss4m"},
      // quoted and tagged scalars are strings
      {"\"21\"", Kind::String, "21"},
      {"'true'", Kind::String, "true"},
      {"!!str 21", Kind::String, "21"},
      {"\"\"", Kind::String, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    const auto v = ConfigReader::parseYaml("k: " + c.yaml);
    // Fatal assertions guard the pointers: a null root or a missing key ends the test here instead
    // of being dereferenced below.
    ASSERT_TRUE(v);
    ASSERT_EQ(v->kind(), Kind::Mapping);
    const HeaderValue* value = v->find("k");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind(), c.kind);
    EXPECT_EQ(value->text(), c.text);
  }
}

// Blank text and a lone comment give a null pointer, not an empty mapping or a Null node, so a
// caller has to test the result before using it.
TEST(ParseYaml, EmptyTextsHaveNoDocument) {
  for (const char* text : {"", "\n\n", "# only a comment\n", "   "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ConfigReader::parseYaml(text), nullptr);
  }
}

// A value left out is a String node with empty text; Kind::Null needs the word null itself. The
// rule is the same in block and flow style, for sequence items, and for a key without a colon, as
// in "{k}".
TEST(ParseYaml, AnEmptyPlainScalarIsTheEmptyTextNotNull) {
  struct Case {
    std::string yaml;
    // A sequence holding one empty item prints as "[]", just as an empty one would, so this text
    // alone can't tell them apart.
    std::string text;  // the text form of the value of "k"
  };
  const Case cases[] = {
      {"k:\n", ""},
      {"k:", ""},
      {"k:   # nothing after the colon\n", ""},
      {"{k: }", ""},
      {"{k}", ""},
      {"? k\n", ""},
      {"k:\n  - a\n  -\n  - b\n", "[a, , b]"},
      {"k:\n  - \n", "[]"},
      {"k: {a: , b: }\n", "{a: , b: }"},
      {"k: null\n", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    const auto v = ConfigReader::parseYaml(c.yaml);
    ASSERT_TRUE(v);
    const HeaderValue* value = v->find("k");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->toString(), c.text);
    if (value->isScalar()) {
      // Of the expected texts, just "null" was written as a null; the other scalar cases are empty
      // strings.
      EXPECT_EQ(value->kind(), c.text == "null" ? Kind::Null : Kind::String);
    }
    // The items and entries are checked on their own because the joined text doesn't show whether
    // an empty item is a String or something else. Both loops run whatever the kind of the value,
    // so items() and entries() must be callable on scalars too.
    for (const HeaderValue::Ptr& item : value->items()) {
      EXPECT_EQ(item->kind(), Kind::String);
    }
    for (const auto& [key, entry] : value->entries()) {
      EXPECT_EQ(entry->kind(), Kind::String);
    }
  }
  // An empty key is the empty text too.
  const auto v = ConfigReader::parseYaml("? \n: x\n");
  ASSERT_TRUE(v);
  ASSERT_NE(v->find(""), nullptr);
  EXPECT_EQ(v->find("")->text(), "x");
}

// Entries keep the order of the source, so "b" stays ahead of "a". The text form drops quotation
// marks ('z w' prints as z w) and writes an aliased node out in full at each place it is used.
TEST(ParseYaml, MappingTextFormAndSharedAliases) {
  const auto v = ConfigReader::parseYaml("b: [x, 2]\na: &m {q: 1, p: [y, 'z w']}\nc: *m\n");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->entries().size(), 3u);
  EXPECT_EQ(v->entries()[0].first->text(), "b");
  EXPECT_EQ(v->entries()[1].first->text(), "a");
  EXPECT_EQ(v->toString(), "{b: [x, 2], a: {q: 1, p: [y, z w]}, c: {q: 1, p: [y, z w]}}");
  EXPECT_EQ(v->find("a"), v->find("c"));  // the alias shares the anchored node
  EXPECT_EQ(v->find("missing"), nullptr);
}

// A header whose "k" holds `count` aliases of one anchored scalar of `length` bytes.
std::string aliasedSequence(std::size_t length, std::size_t count) {
  // For length 3 and count 2 this gives "a: &a xxx" on the first line and "k: [*a, *a]" on the
  // second. The source grows by 4 bytes per further alias, while the expanded form grows by the
  // whole scalar.
  std::string yaml = "a: &a " + std::string(length, 'x') + "\nk: [";
  for (std::size_t i = 0; i < count; ++i) yaml += i == 0 ? "*a" : ", *a";
  return yaml + "]\n";
}

// The limit applies to the expanded size, since a short source can stand for a huge tree. With 300
// aliases of 4000 bytes the source is only about 5 KB, but the items alone come to 1,200,000
// bytes, over the limit of 1,048,576; 200 aliases come to 800,000 and pass. The mapping case has
// two 600,000-byte values, each of which would fit alone.
TEST(ParseYaml, TheWholeHeaderIsCappedWithEveryAliasExpanded) {
  // Nested sequences: ten levels of ten aliases each expand to 10^10 items.
  std::string nested = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  // Each new letter anchors a sequence of ten aliases to the previous one, so the item count is
  // multiplied by ten per line: 100 for "b", 1000 for "c", and so on up to "j".
  for (char c = 'b'; c <= 'j'; ++c) {
    nested += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) nested += std::string(i ? ", *" : "*") + prev;
    nested += "]\n";
    prev = c;
  }
  struct Case {
    std::string name;
    std::string yaml;
    bool refused;
  };
  const Case cases[] = {
      {"nested aliases", nested, true},
      // A small header whose one sequence repeats a long scalar: 300 x 4000 bytes.
      {"a sequence of aliases", aliasedSequence(4000, 300), true},
      {"a mapping of aliases", "a: &a " + std::string(600000, 'x') + "\nk: {p: *a, q: *a}\n", true},
      {"one long scalar", "k: " + std::string(kMaxHeaderSize + 1, 'x') + "\n", true},
      {"aliases within the cap", aliasedSequence(4000, 200), false},
      {"a long scalar within the cap", "k: " + std::string(kMaxHeaderSize - 10, 'x') + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      try {
        (void)ConfigReader::parseYaml(c.yaml);
        ADD_FAILURE() << "expected the header to be refused";
      } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("build header is larger than 1048576 bytes"),
                  std::string::npos)
            << e.what();
      }
    } else {
      const auto v = ConfigReader::parseYaml(c.yaml);
      ASSERT_TRUE(v);
      // The accepted cases are measured in text form, with aliases written out. The long scalar
      // leaves 10 bytes free, and the "{k: " and "}" around it use 5 of them.
      EXPECT_LE(v->toString().size(), kMaxHeaderSize);
    }
  }
}

TEST(ParseYaml, TheCapIsReportedAtTheAliasThatCrossesIt) {
  // The alias that crosses the cap is item 263 of line 2 (each ", *a" is 4 columns; the
  // position is that of the alias's name).
  EXPECT_THROW_MESSAGE((void)ConfigReader::parseYaml(aliasedSequence(4000, 300)), std::length_error,
                       "line 2, column 1054: the build header is larger than 1048576 bytes with "
                       "every alias expanded");
}

// A duplicate key is reported at its second occurrence, and a second "---" is refused even when
// nothing follows it. An alias inside the node it names is a recursive alias, not an undefined
// one, so the anchor is already known while its node is still being read.
TEST(ParseYaml, ErrorsNameTheirPosition) {
  struct Case {
    std::string yaml;
    std::string message;
  };
  const Case cases[] = {
      {"a: 1\na: 2\n", "line 2, column 1: duplicate key"},
      {"a: [1\nb: 2", "flow sequence without a closing bracket"},
      {"x: *nothing\n", "undefined alias *nothing"},
      {"a: &a [x, *a]\n", "recursive alias"},
      {"a: 1\n---\n", "line 2, column 1: expected a single document"},
      {"a: 1\n---\nb: 2\n", "line 2, column 1: expected a single document"},
      {"- a\nb: c\n", "line 2, column 1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    try {
      (void)ConfigReader::parseYaml(c.yaml);
      ADD_FAILURE() << "expected an error";
    } catch (const YamlParseError& e) {
      // The table may give just part of a message, so it is searched for; the next check makes
      // sure that a position comes first even where the table doesn't spell it out.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with("line ")) << e.what();
    }
  }
}

// The second read uses the same path after the file was rewritten, so a result kept from the first
// read would fail it. A build file with no "//|" lines gives a null pointer, like an empty text.
TEST(ReadYaml, ReadsTheHeaderOfABuildFile) {
  test_support::ScopedTempDir dir;
  test_support::writeFile(dir.path() / "build.kelv",
                          "//| kelv-opts:\n//|   - --ticker\nobject B\n");
  const auto v = ConfigReader::readYaml(dir.path() / "build.kelv", "build.kelv");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->toString(), "{kelv-opts: [--ticker]}");
  test_support::writeFile(dir.path() / "build.kelv", "object B\n");
  EXPECT_EQ(ConfigReader::readYaml(dir.path() / "build.kelv", "build.kelv"), nullptr);
}

}  // namespace
}  // namespace kelv::launcher
