/*
 * Checks the rewriting of a text before it is parsed: known Latin-1 entity names become numeric
 * references and a leading byte-order mark is dropped. The tests go from the table of names,
 * through the lookup of one reference and the search for the next candidate, to the substitution
 * over a whole text. The result is a view, either into the caller's text or into a string the
 * caller supplies, so the last test compares pointers as well as contents.
 */
#include "darezeva/core/compatibility/xml_preprocess.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "darezeva/core/compatibility/entities.h"

namespace darezeva::core::compatibility {
namespace {

TEST(Entities, HoldsTheNinetyLatinOneNamesInCodePointOrder) {
  const auto entries = Entities::entries();
  ASSERT_EQ(entries.size(), 90u);
  EXPECT_EQ(entries.front().reference, "&nbsp;");
  EXPECT_EQ(entries.front().replacement, "&#160;");
  EXPECT_EQ(entries.back().reference, "&yuml;");
  EXPECT_EQ(entries.back().replacement, "&#255;");
  // Each replacement is the numeric reference of a code point in 160..255, ascending,
  // skipping exactly the six names with a digit (178, 179, 185, 188, 189, 190).
  std::set<int> missing;
  // The lowest code point not yet accounted for.
  int expected = 160;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.reference);
    EXPECT_TRUE(e.reference.starts_with("&") && e.reference.ends_with(";"));
    // Skips "&#", and stoi stops at the semicolon: "&#160;" gives 160. Rebuilding the reference
    // below then rules out leading zeros and stray characters.
    const int codePoint = std::stoi(std::string(e.replacement.substr(2)));
    EXPECT_EQ(e.replacement, "&#" + std::to_string(codePoint) + ";");
    // Fails on a repeated or misplaced entry too, since expected is already past its code point.
    ASSERT_GE(codePoint, expected);
    // Collects the gap before this entry. After 177 expected is 178; the next entry is 180, so 178
    // and 179 are noted and expected becomes 181.
    for (; expected < codePoint; ++expected) missing.insert(expected);
    expected = codePoint + 1;
    EXPECT_EQ(Entities::mapFast(e.reference), e.replacement);
  }
  // The last entry was 255, so the 96 code points from 160 are covered: 90 entries and 6 gaps.
  EXPECT_EQ(expected, 256);
  EXPECT_EQ(missing, (std::set<int>{178, 179, 185, 188, 189, 190}));
}

TEST(Entities, MapFastAnswersOnlyExactMatches) {
  struct Case {
    std::string_view reference;
    std::string_view result;
  };
  // A miss gives the reference back unchanged. Case matters (201 against 233), and both the
  // ampersand and the semicolon are part of the key.
  const Case cases[] = {
      {"&Eacute;", "&#201;"}, {"&eacute;", "&#233;"}, {"&AElig;", "&#198;"},
      {"&copy;", "&#169;"},   {"&NBSP;", "&NBSP;"},   {"&frac12;", "&frac12;"},
      {"&sup2;", "&sup2;"},   {"&amp;", "&amp;"},     {"&hellip;", "&hellip;"},
      {"&nbsp", "&nbsp"},     {"nbsp;", "nbsp;"},     {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(Entities::mapFast(c.reference), c.result);
  }
}

TEST(EntityIdx, FindsTheNextAmpersandLettersSemicolon) {
  using Span = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string_view text;
    std::size_t from;
    Span found;
  };
  // A span runs from the ampersand to just past the semicolon: in "a&nbsp;b" they stand at 1 and
  // 6, giving {1, 7}. The name need not be in the table, as "&a;" shows, but a digit, a dash or a
  // non-ASCII letter rules a candidate out and the search goes on behind it.
  const Case cases[] = {
      {"", 0, std::nullopt},
      {"a&nbsp;b", 0, Span({1, 7})},
      {"a&nbsp;b", 2, std::nullopt},
      {"&&nbsp;", 0, Span({1, 7})},
      {"&#160; &#xA0;", 0, std::nullopt},
      {"& nbsp;", 0, std::nullopt},
      {"&x1; &y;", 0, Span({5, 8})},
      {"&a-b; &c.d;", 0, std::nullopt},
      {"&nbsp", 0, std::nullopt},
      {"&;", 0, std::nullopt},
      {"&a;", 0, Span({0, 3})},
      {"x&a", 0, std::nullopt},
      {"&\xC3\xA9;", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(entityIdx(c.text, c.from), c.found);
  }
}

TEST(SubstituteEntities, RewritesKnownNamesAndKeepsEverythingElse) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The substitution knows nothing of markup, so names inside comments and CDATA sections are
  // rewritten as well.
  const Case cases[] = {
      {"&nbsp;", "&#160;"},
      {"&yuml;", "&#255;"},
      {"<a>caf&eacute; &Eacute;t&eacute;</a>", "<a>caf&#233; &#201;t&#233;</a>"},
      {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},
      {"&NBSP; &frac12;", "&NBSP; &frac12;"},
      {"&&nbsp;", "&&#160;"},
      {"a & b &nbsp", "a & b &nbsp"},
      {"<!-- &copy; --><![CDATA[&copy;]]>", "<!-- &#169; --><![CDATA[&#169;]]>"},
      // A replacement is never rescanned.
      {"&amp;nbsp;", "&amp;nbsp;"},
      // Only a leading mark goes, and only one.
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF<a/>", "<a/>"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF<a/>"},
      {"<a>\xEF\xBB\xBF</a>", "<a>\xEF\xBB\xBF</a>"},
      {"\xEF\xBB\xBF&nbsp;", "&#160;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The result may point into this string, so it has to live until the comparison is done.
    std::string storage;
    EXPECT_EQ(substituteEntities(c.in, storage), c.out);
    std::string again;
    EXPECT_EQ(xmlPreprocess(c.in, again), c.out);
  }
}

TEST(SubstituteEntities, ATextWithNothingToRewriteIsNotCopied) {
  // "&NBSP;" has the shape of a candidate but no entry in the table; finding it must not cause a
  // copy.
  for (const std::string_view text :
       {std::string_view(""), std::string_view("<project>1.0</project>"),
        std::string_view("&amp; &#160; & x &NBSP;")}) {
    SCOPED_TRACE(text);
    std::string storage = "untouched";
    const std::string_view out = substituteEntities(text, storage);
    EXPECT_EQ(out.data(), text.data());
    EXPECT_EQ(out.size(), text.size());
    EXPECT_EQ(storage, "untouched");
  }
  // A leading mark is dropped by handing back the rest of the caller's text.
  const std::string_view marked = "\xEF\xBB\xBF<a>&amp;</a>";
  std::string storage;
  const std::string_view out = substituteEntities(marked, storage);
  EXPECT_EQ(out, "<a>&amp;</a>");
  // The mark takes three bytes in UTF-8, so the view starts three bytes into the same buffer.
  EXPECT_EQ(out.data(), marked.data() + 3);
}

}  // namespace
}  // namespace darezeva::core::compatibility
