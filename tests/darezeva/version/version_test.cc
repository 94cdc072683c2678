/*
 * Checks how a version text is cut into items, how two versions compare through those items, and
 * how equality and hashing of a version work on the text instead. The tokenizer tests come first,
 * because the order of versions rests on the item lists they fix. Ordering tests on whole versions
 * and on single items follow, then the properties of items, and last the list comparison called
 * directly. Much of this is driven by tables of cases, with SCOPED_TRACE naming the row that
 * fails.
 */
#include "darezeva/version/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace darezeva::version {
namespace {

using Item = Version::Item;
using Separator = Version::Tokenizer::Separator;

std::string printedItems(std::string_view text) {
  std::string out;
  for (const Item& item : Version::items(text)) {
    if (!out.empty()) out += ", ";
    out += item.toString();
  }
  return out;
}

// Reduces a comparison result to -1, 0 or 1. It is needed because compare can return a difference:
// foo against bar gives 4, and foo against foobar gives -3.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The choice between Number and BigNumber rests on the count of digits, not on the value. Nine
// digits still give a Number and ten give a BigNumber, so 0000000001 becomes BigNumber(1) while
// 007 becomes Number(7).
TEST(VersionTokenizer, ItemsOfSampleTexts) {
  struct Case {
    std::string text;
    std::string items;
  };
  // An empty part becomes Number(0), so -1 gives 0 and 1, and three dots give four zeros; a dot
  // right before a plus sign gives Max instead. The letter x and the star mean Max just after a
  // dot, but are tags after a hyphen or at the start. The first plus sign ends the splitting: what
  // follows is build metadata, kept with its case and with later plus signs.
  const std::vector<Case> cases = {
      {"", "Number(0)"},
      {"1.2.3", "Number(1), Number(2), Number(3)"},
      {"1.0-SNAPSHOT", "Number(1), Number(0), Tag(snapshot)"},
      {"1.2.3-RC1", "Number(1), Number(2), Number(3), Tag(rc), Number(1)"},
      {"1rc1", "Number(1), Tag(rc), Number(1)"},
      {"1.0~beta", "Number(1), Number(0), Tag(~), Tag(beta)"},
      {"1.0+Build.7", "Number(1), Number(0), BuildMetadata(Build.7)"},
      {"1+a+b", "Number(1), BuildMetadata(a+b)"},
      {"1.+", "Number(1), Max, BuildMetadata()"},
      {"1-+", "Number(1), Number(0), BuildMetadata()"},
      {"+1", "Number(0), BuildMetadata(1)"},
      {"1.x", "Number(1), Max"},
      {"1.X", "Number(1), Max"},
      {"1.*", "Number(1), Max"},
      {"1.max", "Number(1), Max"},
      {"1-max", "Number(1), Max"},
      {"1-x", "Number(1), Tag(x)"},
      {"1-*", "Number(1), Tag(*)"},
      {"*", "Tag(*)"},
      {"x", "Tag(x)"},
      {"MIN", "Min"},
      {"0000000001", "BigNumber(1)"},
      {"2147483647", "BigNumber(2147483647)"},
      {"999999999", "Number(999999999)"},
      {"007", "Number(7)"},
      {"1.", "Number(1), Number(0)"},
      {"1-", "Number(1), Number(0)"},
      {"1..2", "Number(1), Number(0), Number(2)"},
      {"-1", "Number(0), Number(1)"},
      {"...", "Number(0), Number(0), Number(0), Number(0)"},
      {"1.0 beta!", "Number(1), Number(0), Tag( ), Tag(beta), Tag(!)"},
      {"1.0+A+B.c-D", "Number(1), Number(0), BuildMetadata(A+B.c-D)"},
      // Letters and digits of other scripts by their category; Arabic-Indic 4 and 2.
      {"1.0-\u00C9T\u00C9", "Number(1), Number(0), Tag(\u00E9t\u00E9)"},
      {"\u0664\u0662", "Number(42)"},
      {"1.\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0667", "Number(1), BigNumber(7)"},
      // A character outside the BMP is two units of class other.
      {"1\U0001F600a", "Number(1), Tag(\U0001F600), Tag(a)"},
      // Lower-casing maps each unit on its own: no expansion, no final sigma, no locale.
      {"1-\u0130", "Number(1), Tag(i)"},
      {"1-\u0391\u03A3", "Number(1), Tag(\u03B1\u03C3)"},
      {"\u0130\u0049", "Tag(ii)"},
      {"1-\u1E9E\u01C5", "Number(1), Tag(\u00DF\u01C6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(printedItems(c.text), c.items);
    const Version version(c.text);
    EXPECT_TRUE(std::ranges::equal(version.items(), Version::items(c.text)));
  }
}

TEST(VersionTokenizer, ApplyGivesFirstItemAndSeparatorPairs) {
  struct Case {
    std::string text;
    std::string pairs;
  };
  // The first item has no separator and stands apart; a later item carries the one in front of it.
  // None marks a cut where letters meet digits: 1rc1 splits before rc and again before 1.
  const std::vector<Case> cases = {
      {"1", "Number(1)"},
      {"1.2-rc_3", "Number(1) Dot:Number(2) Hyphen:Tag(rc) Underscore:Number(3)"},
      {"1rc1", "Number(1) None:Tag(rc) None:Number(1)"},
      {"1.0+b.1", "Number(1) Dot:Number(0) Plus:BuildMetadata(b.1)"},
      {"1.+", "Number(1) Dot:Max Plus:BuildMetadata()"},
      {"", "Number(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [first, pairs] = Version::Tokenizer::apply(c.text);
    std::string out = first.toString();
    for (const auto& [sep, item] : pairs) {
      out += " " + std::string(Version::Tokenizer::toString(sep)) + ":" + item.toString();
    }
    EXPECT_EQ(out, c.pairs);
  }
}

TEST(VersionOrder, WorkedComparisons) {
  struct Case {
    std::string left;
    std::string right;
    int result;
  };
  // Two tags outside the level table give an exact difference: foo against bar is 'f' - 'b' = 102
  // - 98 = 4, and foo against foobar is the length difference 3 - 6 = -3. The last row shows that
  // UTF-16 units are compared, as 0xD83D is the first surrogate of the emoji. Shorter numeric
  // prefixes are padded with zeros, so 1-RC1 equals 1.0-RC1.
  const std::vector<Case> cases = {
      {"1.0", "1", 0},
      {"1.0.0", "1.0", 0},
      {"1.0.0.1", "1.0", 1},
      {"1.10", "1.9", 1},
      {"1.0-SNAPSHOT", "1.0", -1},
      {"1.0-rc", "1.0-SNAPSHOT", -1},
      {"1.0-alpha", "1.0-beta", -1},
      {"1.0-alpha", "1.0-a", 0},
      {"1.0-rc-1", "1.0-cr-1", 0},
      {"1.0-dev", "1.0-foo", -1},
      {"1.0-foo", "1.0-alpha", -1},
      {"2.13.0-M1", "2.13.0-alpha", -1},
      {"1.0-foo", "1.0-bar", 4},
      {"1.0-foo", "1.0-foobar", -3},
      {"1.0-FOO", "1.0-foo", 0},
      {"1.0.RC1", "1.0-RC1", 0},
      {"1rc1", "1-rc-1", 0},
      {"1-RC1", "1.0-RC1", 0},
      {"1-1", "1.0.1", 1},
      {"1.0-ga", "1.0", 0},
      {"1.0-final-1", "1.0", 1},
      {"1.0-ga-1", "1.0-1", -1},
      {"1.0", "1.0-sp", -1},
      {"1.0-sp", "1.0.1", -1},
      {"1.0+build.1", "1.0+build.2", 0},
      {"1.0+foo", "1.0", 0},
      {"1.max", "1.99", 1},
      {"1.x", "1.999", 1},
      {"1-x", "1.0", -1},
      {"1.2.+", "1.2.9", 1},
      {"1.2+", "1.2.9", -1},
      {"1.min", "1.0-alpha", -1},
      {"2147483648", "2147483647", 1},
      {"0000000001", "1", 0},
      {"", "0", 0},
      // Further edges.
      {"999999999", "1000000000", -1},
      {"0000000007", "7", 0},
      {"1..2", "1.0.2", 0},
      {"...", "0", 0},
      {"-+", "0", 0},
      {"1.0-RC1", "1.0-rc1", 0},
      {"1.0-\u00C9", "1.0-\u00E9", 0},
      {"1-\u0130", "1-i", 0},
      {"1-\u0391\u03A3", "1-\u03B1\u03C3", 0},
      {"\u0664\u0662", "42", 0},
      {"99999999999999999999", "99999999999999999998", 1},
      {"1.0-zz", "1.0-\U0001F600", 'z' - 0xD83D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " vs " + c.right);
    const Version left(c.left);
    const Version right(c.right);
    EXPECT_EQ(left.compare(right), c.result);
    EXPECT_EQ(left.compareTo(right), c.result);
    // The opposite direction gives the opposite sign.
    EXPECT_EQ(sign(right.compare(left)), -sign(c.result));
  }
}

// One ascending list: each version is above every earlier one, except that neighbours
// joined by an equal group compare as 0.
TEST(VersionOrder, AscendingListIsTotallyOrdered) {
  // The position of a group is the expected rank of its texts. A new text belongs in the group it
  // equals, or in a new group at the right place.
  const std::vector<std::vector<std::string>> groups = {
      {"1.min"},
      {"1-dev"},
      {"1-bar"},
      {"1-FOO", "1-foo"},
      {"1-foobar"},
      {"1-m1"},
      {"1-alpha", "1-a", "1.0-alpha"},
      {"1-alpha-1"},
      {"1-beta", "1-b"},
      {"1-rc1", "1-cr-1", "1.0.RC1"},
      {"1-rc2"},
      {"1-SNAPSHOT"},
      {"1", "1.0", "1.0.0", "1-ga", "1.0-final", "1+build", "1.0+other"},
      {"1-sp", "1-bin"},
      {"1-sp-1"},
      {"1.0.0.1"},
      {"1.1"},
      {"1.9"},
      {"1.10"},
      {"1.999999999"},
      {"1.1000000000"},
      {"1.max", "1.x", "1.*", "1.+"},
      {"2-alpha"},
      {"2"},
      {"2147483647", "02147483647"},
      {"2147483648"},
      {"max"},
  };
  std::vector<std::pair<Version, std::size_t>> all;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const auto& text : groups[g]) all.emplace_back(Version(text), g);
  }
  // The full square of pairs is compared, in both directions and with a version against itself.
  // Checking neighbours alone would miss an order that is not transitive.
  for (const auto& [a, ga] : all) {
    for (const auto& [b, gb] : all) {
      SCOPED_TRACE(a.repr() + " vs " + b.repr());
      const int expected = ga < gb ? -1 : (ga > gb ? 1 : 0);
      EXPECT_EQ(sign(a.compare(b)), expected);
    }
  }
}

TEST(VersionOrder, SingleItemOrder) {
  // Items of one row compare as 0 even across kinds, so Number(2147483647) meets the BigNumber of
  // the same value. Tags outside the level table are compared without regard to case, as bar and
  // BAR show.
  const std::vector<std::vector<Item>> ascending = {
      {Item::Min()},
      {Item::Tag("dev")},
      {Item::Tag("bar"), Item::Tag("BAR")},
      {Item::Tag("foo")},
      {Item::Tag("alpha"), Item::Tag("a")},
      {Item::Tag("beta"), Item::Tag("b")},
      {Item::Tag("rc"), Item::Tag("cr")},
      {Item::Tag("snapshot")},
      {Item::Tag("ga"), Item::Tag("final"), Item::Tag("")},
      {Item::Number(0), Item::BigNumber(BigNatural())},
      {Item::BuildMetadata("x")},
      {Item::Tag("sp"), Item::Tag("bin")},
      {Item::Number(1), Item::BigNumber(BigNatural(1))},
      {Item::Number(2147483647), Item::BigNumber(BigNatural::fromDecimal("2147483647"))},
      {Item::BigNumber(BigNatural::fromDecimal("2147483648"))},
      {Item::Max()},
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      for (const Item& a : ascending[i]) {
        for (const Item& b : ascending[j]) {
          SCOPED_TRACE(a.toString() + " vs " + b.toString());
          EXPECT_EQ(sign(a.compare(b)), i < j ? -1 : (i > j ? 1 : 0));
        }
      }
    }
  }
}

TEST(VersionItem, PropertiesOfEachKind) {
  struct Case {
    Item item;
    int compareToEmpty;
    int order;
    std::int32_t level;
  };
  // compareToEmpty tells how an item stands against no item at all: rc is below, ga and 0 are
  // neutral, sp is above. Sorting by this column and then by order agrees with the table in
  // SingleItemOrder. For instance, sp has order -1 but lies above Number(0), because 1 beats 0 in
  // the first column.
  const std::vector<Case> cases = {
      {Item::Min(), -1, -8, 0},
      {Item::Max(), 1, 8, 0},
      {Item::Number(0), 0, 0, 0},
      {Item::Number(3), 1, 0, 0},
      {Item::BigNumber(BigNatural::fromDecimal("0000000000")), 0, 0, 0},
      {Item::BigNumber(BigNatural::fromDecimal("12345678901")), 1, 0, 0},
      {Item::BuildMetadata("b"), 0, 1, 0},
      {Item::Tag("ga"), 0, -1, 0},
      {Item::Tag("final"), 0, -1, 0},
      {Item::Tag(""), 0, -1, 0},
      {Item::Tag("snapshot"), -1, -1, -1},
      {Item::Tag("rc"), -1, -1, -2},
      {Item::Tag("cr"), -1, -1, -2},
      {Item::Tag("beta"), -1, -1, -3},
      {Item::Tag("b"), -1, -1, -3},
      {Item::Tag("alpha"), -1, -1, -4},
      {Item::Tag("a"), -1, -1, -4},
      {Item::Tag("dev"), -1, -1, -6},
      {Item::Tag("sp"), 1, -1, 1},
      {Item::Tag("bin"), 1, -1, 1},
      {Item::Tag("m"), -1, -1, Item::kOtherLevel},
      {Item::Tag("RC"), -1, -1, Item::kOtherLevel},  // the table is case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.toString());
    EXPECT_EQ(c.item.compareToEmpty(), c.compareToEmpty);
    EXPECT_EQ(c.item.isEmpty(), c.compareToEmpty == 0);
    EXPECT_EQ(c.item.order(), c.order);
    if (c.item.kind() == Item::Kind::Tag) {
      EXPECT_EQ(c.item.level(), c.level);
      EXPECT_EQ(c.item.isPreRelease(), c.level < 0);
    }
  }
  // The tokenizer lower-cases before the lookup.
  EXPECT_EQ(Version::items("RC")[0].level(), -2);
}

TEST(VersionItem, EqualityPrintedFormAndHash) {
  EXPECT_EQ(Item::Number(1), Item::Number(1));
  EXPECT_NE(Item::Number(1), Item::Number(2));
  // Item equality is stricter than compare: these two have the same value and compare as 0, yet
  // their kinds differ. The same holds for the tags rc and cr below.
  EXPECT_NE(Item::Number(1), Item::BigNumber(BigNatural(1)));
  EXPECT_EQ(Item::BigNumber(BigNatural(1)), Item::BigNumber(BigNatural::fromDecimal("0001")));
  EXPECT_EQ(Item::Tag("rc"), Item::Tag("rc"));
  EXPECT_NE(Item::Tag("rc"), Item::Tag("RC"));
  EXPECT_NE(Item::Tag("rc"), Item::Tag("cr"));
  EXPECT_NE(Item::Tag("x"), Item::BuildMetadata("x"));
  EXPECT_EQ(Item::Min(), Item::Min());
  EXPECT_NE(Item::Min(), Item::Max());

  EXPECT_EQ(Item::BigNumber(BigNatural::fromDecimal("12345678901234567890")).toString(),
            "BigNumber(12345678901234567890)");
  EXPECT_EQ(Item::BuildMetadata("").toString(), "BuildMetadata()");

  // The name is hashed by the rule h = 31 * h + unit, so Min gives (77 * 31 + 105) * 31 + 110 =
  // 77362.
  EXPECT_EQ(Item::Min().hashCode(), 77362);  // h("Min")
  EXPECT_EQ(Item::Max().hashCode(), 77124);  // h("Max")
  // 37 * (37 * (17 + h(type name)) + h(value)), wrapping.
  EXPECT_EQ(Item::Number(1).hashCode(), 1239399311);
  EXPECT_EQ(Item::Tag("rc").hashCode(), 114926440);
  EXPECT_EQ(Item::BuildMetadata("Build.7").hashCode(), -1623709871);
  EXPECT_EQ(Item::BigNumber(BigNatural(5)).hashCode(),
            Item::BigNumber(BigNatural::fromDecimal("0000000005")).hashCode());
}

// Two versions can compare as 0 and still be unequal, as 1.0 and 1.0.0 do, since equality looks at
// the text with its case and build metadata. Code that must treat them as the same has to test
// compare against 0.
TEST(Version, EqualityIsTextualWhileOrderIsOnItems) {
  const Version a("1.0");
  const Version b("1.0.0");
  EXPECT_EQ(a.compare(b), 0);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == Version(std::string("1.0")));
  EXPECT_FALSE(Version("1.0-RC1") == Version("1.0-rc1"));
  EXPECT_FALSE(Version("") == Version("0"));
  EXPECT_EQ(Version("").compare(Version("0.0")), 0);
  EXPECT_EQ(Version().repr(), "");
  EXPECT_TRUE(Version() == Version(""));
  EXPECT_FALSE(Version("1.0+a") == Version("1.0+b"));
}

TEST(Version, PrintedFormHashAndElements) {
  EXPECT_EQ(Version("1.0").toString(), "Version(1.0)");
  EXPECT_EQ(Version("").toString(), "Version()");
  EXPECT_EQ(Version("1.0").hashCode(), 48563);
  EXPECT_EQ(Version("").hashCode(), 0);
  // The accented letter enters as the single unit 233, not as two UTF-8 bytes: (48563 * 31 + 45) *
  // 31 + 233 = 46670671.
  EXPECT_EQ(Version("1.0-\u00E9").hashCode(), 46670671);  // per UTF-16 unit
  EXPECT_EQ(Version("1.0").productPrefix(), "Version");
  EXPECT_EQ(Version("1.0").productArity(), 1);
  EXPECT_EQ(std::any_cast<std::string>(Version("1.0").productElement(0)), "1.0");
  EXPECT_THROW_MESSAGE((void)Version("1.0").productElement(1), std::out_of_range, "1");
}

TEST(Version, IsEmpty) {
  struct Case {
    std::string text;
    bool empty;
  };
  // A version is empty when its items are all neutral. In 0-final both 0 and final are, while 0-rc
  // fails through rc and 0.1 through 1. The extremes min and max are not neutral, so they fail
  // too.
  const std::vector<Case> cases = {
      {"", true},      {"0", true},          {"0.0", true},  {"0-final", true}, {"ga", true},
      {"0+abc", true}, {"...", true},        {"0.1", false}, {"0-rc", false},   {"min", false},
      {"sp", false},   {"0000000000", true}, {"max", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Version(c.text).isEmpty(), c.empty);
  }
}

TEST(Version, ItemsAreComputedOnceAndKept) {
  const Version v("1.2.3-rc1");
  // The address of the first item tells a kept list from one built anew.
  const Item* first = v.items().data();
  EXPECT_EQ(first, v.items().data());
  const Version copy = v;  // a copy shares the representation
  EXPECT_EQ(first, copy.items().data());
  // Long lists are kept as well.
  const Version longer("1.2.3.4.5.6.7.8-rc-1+meta");
  EXPECT_EQ(longer.items().size(), 11u);
  EXPECT_EQ(longer.items().data(), longer.items().data());
  EXPECT_EQ(longer.compare(Version("1.2.3.4.5.6.7.8-rc-1")), 0);
  EXPECT_EQ(longer.compare(Version("1.2.3.4.5.6.7.8-rc-2")), -1);
}

TEST(VersionListCompare, BuildMetadataIsDroppedAndPrefixPadded) {
  // The numeric prefix of a has one item and that of b has two, so a is padded to 1, 0, rc, 1.
  // Without its metadata b is the same list, and the result is 0.
  const std::vector<Item> a = {Item::Number(1), Item::Tag("rc"), Item::Number(1)};
  const std::vector<Item> b = {Item::Number(1), Item::Number(0), Item::Tag("rc"),
                               Item::BuildMetadata("x"), Item::Number(1)};
  EXPECT_EQ(Version::listCompare(a, b), 0);
  // Without padding, the tag meets the number 0 and is lower.
  EXPECT_EQ(Version::listCompare0(a, b), -1);
  // An item with nothing opposite is compared with empty, and a neutral one passes the decision
  // on. Here ga is neutral, then 2 is above empty, so the shorter left side is lower.
  EXPECT_EQ(
      Version::listCompare0({Item::Number(1)}, {Item::Number(1), Item::Tag("ga"), Item::Number(2)}),
      -1);
  // Now the left side is longer: 0 is neutral and snapshot is below empty, so the left is lower
  // although it has more items.
  EXPECT_EQ(Version::listCompare0({Item::Number(1), Item::Number(0), Item::Tag("snapshot")},
                                  {Item::Number(1)}),
            -1);
  EXPECT_EQ(Version::listCompare0({}, {}), 0);
}

}  // namespace
}  // namespace darezeva::version
