#include "darezeva/version/internal/compatibility.h"

#include <gtest/gtest.h>

#include <vector>

namespace darezeva::version::internal {
namespace {

TEST(CompatibilityRichChar, LetterAndLetterOrDigit) {
  struct Case {
    char16_t unit;
    bool letter;
    bool letterOrDigit;
  };
  const std::vector<Case> cases = {
      {u'0', false, true},
      {u'9', false, true},
      {u'7', false, true},
      {u'x', true, true},
      {u'Q', true, true},
      {u'_', false, false},
      {u'.', false, false},
      {u'+', false, false},
      {u' ', false, false},
      {u'\u00E9', true, true},           // é, Ll
      {u'\u01C5', true, true},           // Dž, Lt
      {u'\u02B0', true, true},           // modifier letter, Lm
      {u'\u4E2D', true, true},           // CJK ideograph, Lo
      {u'\u0663', false, true},          // Arabic-Indic three, Nd
      {u'\u2163', false, false},         // Roman numeral four, Nl: not a decimal digit
      {u'\u00B2', false, false},         // superscript two, No
      {char16_t{0xD835}, false, false},  // high surrogate
      {char16_t{0xDC00}, false, false},  // low surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(Compatibility::RichChar::letter(c.unit), c.letter);
    EXPECT_EQ(Compatibility::RichChar::letterOrDigit(c.unit), c.letterOrDigit);
  }
}

}  // namespace
}  // namespace darezeva::version::internal
