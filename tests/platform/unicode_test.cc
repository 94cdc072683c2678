#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UnicodeClasses, LettersAndDigitsOfEveryScript) {
  struct Case {
    char16_t unit;
    bool letter, digit;
    int value;
  };
  const Case cases[] = {
      {u'a', true, false, -1},
      {u'Z', true, false, -1},
      {u'7', false, true, 7},
      {u'_', false, false, -1},
      {u'.', false, false, -1},
      {u'+', false, false, -1},
      {u'\u00E9', true, false, -1},          // é, Ll
      {u'\u01C5', true, false, -1},          // Dž, Lt
      {u'\u02B0', true, false, -1},          // modifier letter, Lm
      {u'\u4E2D', true, false, -1},          // CJK, Lo
      {u'\u0663', false, true, 3},           // Arabic-Indic three, Nd
      {u'\u00B2', false, false, -1},         // superscript two, No: not a decimal digit
      {char16_t(0xD83D), false, false, -1},  // high surrogate
      {u' ', false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(isLetter(c.unit), c.letter);
    EXPECT_EQ(isDigit(c.unit), c.digit);
    EXPECT_EQ(isLetterOrDigit(c.unit), c.letter || c.digit);
    EXPECT_EQ(digitValue(c.unit), c.value);
  }
}

TEST(UnicodeCase, LowerCasingIsLocaleIndependent) {
  EXPECT_EQ(toLowerCase("RC1-SNAPSHOT"), "rc1-snapshot");
  EXPECT_EQ(toLowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(toLowerCase("I"), "i");                                  // never dotless
  EXPECT_EQ(toLowerUnit(u'\u00C9'), u'\u00E9');
  EXPECT_EQ(toUpperUnit(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(toUpperUnit(u'~'), u'~');
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(UnicodeCase, CaseInsensitiveOrderFoldsEachUnit) {
  EXPECT_EQ(compareUtf16IgnoreCase("FOO", "foo"), 0);
  EXPECT_EQ(compareUtf16IgnoreCase("foo", "bar"), 'f' - 'b');
  EXPECT_EQ(compareUtf16IgnoreCase("foo", "FOOBAR"), -3);
  EXPECT_EQ(compareUtf16IgnoreCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);  // ÉtÉ
  EXPECT_LT(compareUtf16IgnoreCase("a", "B"), 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(HexDigits, BothCasesAndNothingElse) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  for (char32_t c : {U'g', U'G', U' ', U'-', U'/', U':', U'@', U'`', U'\u0663'}) {
    EXPECT_EQ(hexDigitValue(c), -1);
  }
}

TEST(CaseMapping, LowerCodePointIsTheSimpleMappingOfWholeCodePoints) {
  EXPECT_EQ(toLowerCodePoint(U'A'), U'a');
  EXPECT_EQ(toLowerCodePoint(U'z'), U'z');
  EXPECT_EQ(toLowerCodePoint(U'\u00c9'), U'\u00e9');
  // One code point to one: the dotted capital I keeps no combining dot.
  EXPECT_EQ(toLowerCodePoint(U'\u0130'), U'i');
  EXPECT_EQ(toLowerCodePoint(U'\U00010400'), U'\U00010428');  // Deseret
  EXPECT_EQ(toLowerCodePoint(U'\u00df'), U'\u00df');
}

TEST(UnicodeClasses, SpaceCharactersAreTheSeparatorCategories) {
  for (char32_t c : {U' ', U'\u00a0', U'\u1680', U'\u2000', U'\u200a', U'\u202f', U'\u205f',
                     U'\u3000', U'\u2028', U'\u2029'}) {
    EXPECT_TRUE(isSpaceChar(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c :
       {U'\t', U'\n', U'\r', U'\f', U'\v', U'\u0085', U'\u200b', U'\u180e', U'a', U'\U0001F600'}) {
    EXPECT_FALSE(isSpaceChar(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace platform
