/*
 * Exercises the reader of key and value text through small inputs held against the exact table
 * expected. One table of cases covers separators, escapes, comments and line ends, and each case
 * runs twice: as it stands, and with a line beyond ASCII added. Separate tests pin down the order
 * of entries, the UTF-8 mode and the error for a broken escape.
 */
#include "platform/properties_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Table = std::map<std::string, std::string>;

TEST(PropertiesText, ReadsKeysValuesCommentsAndEscapes) {
  struct Case {
    std::string name, text;
    Table expected;
  };
  // In the continuation case an odd backslash joins lines and drops the next line's leading
  // blanks, so 1, 2 and 3 give "123". Two backslashes are one escaped backslash, so that line ends
  // there and b is a key of its own.
  const Case cases[] = {
      {"stored form",
       "#comment\n#Wed Dec 31 00:43:37 UTC 2025\na=1\nb=zulu\\:21\n",
       {{"a", "1"}, {"b", "zulu:21"}}},
      {"crlf and bang comments", "!c\r\n!d\r\na=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"bare cr line ends", "a=1\rb=2", {{"a", "1"}, {"b", "2"}}},
      {"colon and blank separators",
       "a:1\nb 2\nc = 3\nd\t:\t4",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"only one separator is eaten", "a==b", {{"a", "=b"}}},
      {"trailing blanks stay in the value", "a=1  \n", {{"a", "1  "}}},
      {"leading blanks and blank lines", "   \n\t\f\n  a=1\n", {{"a", "1"}}},
      {"key without value", "a\nb=\n", {{"a", ""}, {"b", ""}}},
      {"escaped separator in key", "a\\=b=c\nx\\ y=z", {{"a=b", "c"}, {"x y", "z"}}},
      {"control escapes", "a=\\t\\n\\r\\f\\q", {{"a", "\t\n\r\fq"}}},
      {"unicode escape",
       "a=\\u00e9\\u0041",
       {{"a",
         "\xC3\xA9"
         "A"}}},
      {"continuation", "a=1\\\n    2\\\n3\n", {{"a", "123"}}},
      {"even backslashes do not continue", "a=1\\\\\nb=2", {{"a", "1\\"}, {"b", "2"}}},
      {"comment lines do not continue", "#x\\\na=1", {{"a", "1"}}},
      {"later duplicate wins", "a=1\na=2", {{"a", "2"}}},
      {"latin-1 bytes", "a=\xE9", {{"a", "\xC3\xA9"}}},
      {"plain key beside a latin-1 value and key",
       "plain=\xE9t\xE9\n\xE9=plain\nx=tab\\tend",
       {{"plain", "\xC3\xA9t\xC3\xA9"}, {"\xC3\xA9", "plain"}, {"x", "tab\tend"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readPropertiesText(c.text), c.expected);
    // One line more with a character beyond ASCII reads the text through the decoding
    // path: ASCII texts are split apart from it, and both must give the same entries.
    Table withLatin1 = c.expected;
    // The added key holds an equals sign, so the text must write it escaped; the newline before it
    // ends the last line of cases that lack one.
    withLatin1["latin=1"] = "\xC3\xA9";
    EXPECT_EQ(readPropertiesText(c.text + "\nlatin\\=1=\xE9"), withLatin1);
  }
}

TEST(PropertiesText, EntriesKeepTheOrderOfTheText) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(readPropertiesEntries("z=1\na=2\nm=3\n"),
            (Entries{{"z", "1"}, {"a", "2"}, {"m", "3"}}));
  // A repeated key keeps the place of its first line and takes the value of its last.
  EXPECT_EQ(readPropertiesEntries("z=1\na=2\nz=3\n"), (Entries{{"z", "3"}, {"a", "2"}}));
  EXPECT_EQ(readPropertiesEntries("# only a comment\n"), Entries{});
}

TEST(PropertiesText, Utf8EncodingKeepsMultibyteCharacters) {
  // Read as Latin-1, the two bytes of é would be two characters and come out as four bytes.
  EXPECT_EQ(readPropertiesText("k=\xC3\xA9t\xC3\xA9", PropertiesEncoding::kUtf8),
            (Table{{"k", "\xC3\xA9t\xC3\xA9"}}));
}

TEST(PropertiesText, MalformedUnicodeEscapeIsAnError) {
  // Too few digits, a digit that is not hex, and no digits.
  for (std::string text : {"a=\\u12", "a=\\u12zz", "a=\\u"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readPropertiesText(text), PropertiesSyntaxError);
  }
}

}  // namespace
}  // namespace platform
