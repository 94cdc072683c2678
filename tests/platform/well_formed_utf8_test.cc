#include "platform/well_formed_utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(WellFormedUtf8, WellFormedTextComesBackItselfWithoutACopy) {
  for (const std::string_view text :
       {std::string_view(""), std::string_view("<project/>"), std::string_view("caf\xC3\xA9"),
        std::string_view("\xF0\x9F\x98\x80 \xEF\xBF\xBD"), std::string_view("0123456789abcdef!")}) {
    SCOPED_TRACE(text);
    std::string storage;
    const std::string_view out = wellFormedUtf8(text, storage);
    EXPECT_EQ(out.data(), text.data());
    EXPECT_EQ(out.size(), text.size());
    EXPECT_TRUE(storage.empty());
  }
}

TEST(WellFormedUtf8, EachMalformedSequenceBecomesOneReplacementCharacter) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      // A Latin-1 POM: é is the single byte E9.
      {"<name>Andr\xE9</name>", "<name>Andr\xEF\xBF\xBD</name>"},
      {"\xE9\xE9", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A sequence cut off by the end of the text, and one broken by an ASCII byte, which
      // then counts for itself.
      {"ab\xC3", "ab\xEF\xBF\xBD"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      // An encoded surrogate and an overlong form.
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Long ASCII runs around a bad byte (the word-at-a-time scan).
      {"0123456789abcdef\xFF"
       "0123456789abcdef",
       "0123456789abcdef\xEF\xBF\xBD"
       "0123456789abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string storage;
    EXPECT_EQ(wellFormedUtf8(c.in, storage), c.out);
  }
}

}  // namespace
}  // namespace platform
