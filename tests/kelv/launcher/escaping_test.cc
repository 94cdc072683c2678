/*
 * Checks the conversion between text and quoted literals in both directions. Escaping::literalize
 * adds the quotation marks and escapes, escapeChar does this for one UTF-16 unit into a caller's
 * buffer, and unliteralize reverses it or throws std::invalid_argument. Text is UTF-8 while
 * escapes stand for UTF-16 units, so a character beyond U+FFFF becomes two escapes. Reading
 * accepts more spellings than writing produces, hence the separate tables for reading.
 */
#include "kelv/launcher/escaping.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/expect_error.h"

namespace kelv::launcher {
namespace {

struct EscapeCase {
  std::string text;
  // When true, units above "~" are escaped, including 0x7F; when false they stay as they are.
  // Control characters below 0x20 are escaped either way.
  bool unicode;
  std::string literal;
};

// U+1F600 shows the split into surrogates: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
// give d83d and lower ten bits 0x200 give de00. Each literal must also read back to its text, in
// both modes.
TEST(Escaping, LiteralizeTable) {
  const EscapeCase cases[] = {
      {"a\"b\\c\n\t", true, R"("a\"b\\c\n\t")"},
      {"", true, R"("")"},
      {"\b\f\r", false, R"("\b\f\r")"},
      {"\x1b", true, R"("\u001b")"},
      {"\x1b", false, R"("\u001b")"},
      {"\x01\x1f", false, R"("\u0001\u001f")"},
      {std::string(1, '\0'), true, R"("\u0000")"},
      {"\x7f", true, R"("\u007f")"},
      {"\x7f", false, "\"\x7f\""},
      {"\xC3\xA9", true, R"("\u00e9")"},
      {"\xC3\xA9", false, "\"\xC3\xA9\""},
      {"\xF0\x9F\x98\x80", true, R"("\ud83d\ude00")"},
      {"\xF0\x9F\x98\x80", false, "\"\xF0\x9F\x98\x80\""},
      {"/opt/jdk", true, R"("/opt/jdk")"},
      {" ~'/", true, R"(" ~'/")"},
      {"line1\nline2", true, R"("line1\nline2")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(Escaping::literalize(c.text, c.unicode), c.literal);
    EXPECT_EQ(Escaping::unliteralize(c.literal), c.text);
  }
}

// The calls append to one buffer and add no surrounding quotation marks. The same unit 0x00E9
// gives six characters with the flag set and two UTF-8 bytes without it. Half of a surrogate pair
// is accepted on its own and written as an escape.
TEST(Escaping, EscapeCharAppendsOneUnit) {
  std::string b;
  Escaping::escapeChar(u'"', b, true);
  Escaping::escapeChar(u'x', b, true);
  Escaping::escapeChar(0x00E9, b, true);
  Escaping::escapeChar(0x00E9, b, false);
  Escaping::escapeChar(0xD83D, b, true);
  EXPECT_EQ(b, "\\\"x\\u00e9\xC3\xA9\\ud83d");
}

TEST(Escaping, UnliteralizeAcceptedForms) {
  struct Case {
    std::string literal;
    std::string text;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("\u0041")", "A"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("a"b")", "a\"b"},  // an inner quotation mark stands for itself
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u+041")", "A"},
      {R"("\u-001")", "\xEF\xBF\xBF"},  // -1 taken in two's complement: U+FFFF
      {"\"\xC3\xA9\"", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(Escaping::unliteralize(c.literal), c.text);
  }
}

TEST(Escaping, UnliteralizeErrors) {
  const std::string kInvalid = "Invalid input: not a properly quoted literalized string";
  struct Case {
    std::string literal;
    std::string message;
  };
  const Case cases[] = {
      {"x", kInvalid},
      {"\"", kInvalid},
      {"", kInvalid},
      {"\"abc", kInvalid},
      {"abc\"", kInvalid},
      {R"("\")", "Invalid escape at end of string"},
      {R"("ab\")", "Invalid escape at end of string"},
      {R"("\u00")", "Incomplete unicode escape"},
      {R"("\u004")", "Incomplete unicode escape"},
      {R"("\uzzzz")", R"(Invalid unicode escape: \uzzzz)"},
      {R"("\u+")", "Incomplete unicode escape"},
      {R"("\u++41")", R"(Invalid unicode escape: \u++41)"},
      {R"("\u 041")", R"(Invalid unicode escape: \u 041)"},
      {R"("\u004g")", R"(Invalid unicode escape: \u004g)"},
      {R"("\/")", R"(Unknown escape sequence: \/)"},
      {R"("\x41")", R"(Unknown escape sequence: \x)"},
      {R"("\'")", R"(Unknown escape sequence: \')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_THROW_MESSAGE((void)Escaping::unliteralize(c.literal), std::invalid_argument, c.message);
  }
}

TEST(Escaping, RoundTripOfEveryUnitClass) {
  std::string all;
  // Starts at 1; the zero character has its own entry in the table above.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\xC3\xA9\xE2\x80\xA8\xEF\xBF\xBD\xF0\x9F\x98\x80";
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    const std::string literal = Escaping::literalize(all, unicode);
    // Line breaks must come out as escapes, so a literal always fits on one line.
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(Escaping::unliteralize(literal), all);
    if (unicode) {
      // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
      // pass the comparison unnoticed.
      for (char ch : literal) EXPECT_LT(static_cast<unsigned char>(ch), 0x7F);
    }
  }
}

}  // namespace
}  // namespace kelv::launcher
