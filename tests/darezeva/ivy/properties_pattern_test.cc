/*
 * Checks how a text with [variables], (optional groups) and ${properties} is parsed into chunks
 * and then turned into a plain Pattern by filling in the properties. Parsing reports no error: it
 * keeps the chunks read before the first part it cannot read, so malformed texts stand in the same
 * table as well-formed ones. The substitution tests build their input with parse, so a parsing
 * fault shows up there too. Errors come only from substitution, for properties with neither a
 * value nor a default.
 */
#include "darezeva/ivy/properties_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::ivy {
namespace {

using Chunk = PropertiesPattern::ChunkOrProperty;
using Chunks = PropertiesPattern::Chunks;
using P = Pattern::Chunk;

Chunk c(std::string text) { return Chunk::Const{std::move(text)}; }
Chunk v(std::string name) { return Chunk::Var{std::move(name)}; }
Chunk opt(Chunks chunks) { return Chunk::Opt{std::move(chunks)}; }
// No default at all, as in ${b}. That differs from ${a-}, whose default is present but empty and
// is written with the overload below.
Chunk prop(std::string name) { return Chunk::Prop{std::move(name), std::nullopt}; }
Chunk prop(std::string name, Chunks defaults) {
  return Chunk::Prop{std::move(name), std::move(defaults)};
}

TEST(PropertiesPatternParse, ReadsTheExamples) {
  struct Case {
    std::string text;
    Chunks chunks;
  };
  // Reading stops at the first bad part and drops all that follows. In "x/(a[b)c" the bracket is
  // never closed, which spoils the group around it, so only "x/" is left and even the c is lost.
  // In a property the first "-" ends the name, so ${a-b-c} is a with the default "b-c"; inside
  // square brackets a "-" belongs to the name.
  const std::vector<Case> cases = {
      {"[organisation]/[module]", {v("organisation"), c("/"), v("module")}},
      {"a${b-c}d", {c("a"), prop("b", {c("c")}), c("d")}},
      {"${b}", {prop("b")}},
      {"(x[y])", {opt({c("x"), v("y")})}},
      {"a]b", {c("a")}},
      {"a$b", {c("a")}},
      {"x/(a[b)c", {c("x/")}},
      {"[]", {}},
      {"${}", {}},
      {"", {}},
      {"]", {}},
      {"[a-b]", {v("a-b")}},
      {"[a b]x", {v("a b"), c("x")}},
      {"${a-b-c}", {prop("a", {c("b-c")})}},
      {"${a-}", {prop("a", {})}},
      {"${a-${b-c}}", {prop("a", {prop("b", {c("c")})})}},
      {"${a-[x](-[y])}", {prop("a", {v("x"), opt({c("-"), v("y")})})}},
      {"(a(${p-q}[r]))z", {opt({c("a"), opt({prop("p", {c("q")}), v("r")})}), c("z")}},
      {"a[b(c)]d", {c("a")}},
      {"a{b}", {c("a")}},
      {"${a-b", {}},
      {"ok${a", {c("ok")}},
      {"$[x]", {}},
      {"http://h/r/${p-x}/[y]", {c("http://h/r/"), prop("p", {c("x")}), c("/"), v("y")}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(PropertiesPattern::parse(t.text), PropertiesPattern(t.chunks));
  }
}

TEST(PropertiesPatternParse, PrintedForm) {
  EXPECT_EQ(PropertiesPattern::parse("a${b-c}[d](e)${f}").toString(),
            "PropertiesPattern(List(Const(a), Prop(b, Some(List(Const(c)))), Var(d), "
            "Opt(List(Const(e))), Prop(f, None)))");
}

TEST(PropertiesPatternParse, BoundsTheNesting) {
  const std::size_t limit = PropertiesPattern::kMaxNestingDepth;
  // A depth of 2 with parentheses gives "a((x))". The leading a shows that what stands before a
  // rejected group is kept.
  const auto nested = [](std::size_t depth, std::string open, std::string close) {
    std::string text = "a";
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "x";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // At the limit everything is read.
  PropertiesPattern deepest = PropertiesPattern::parse(nested(limit, "(", ")"));
  // The constant a and the outermost group; the assertion also guards the index below.
  ASSERT_EQ(deepest.chunks().size(), 2u);
  std::size_t depth = 0;
  const Chunk* chunk = &deepest.chunks()[1];
  // Goes down one group per step and ends at the first chunk that is not a group, which has to be
  // the x.
  while (const auto* group = chunk->getIf<Chunk::Opt>()) {
    ++depth;
    ASSERT_EQ(group->chunks.size(), 1u);
    chunk = &group->chunks[0];
  }
  EXPECT_EQ(depth, limit);
  EXPECT_EQ(*chunk, c("x"));
  // Nested property defaults are held to the same limit as groups.
  EXPECT_EQ(PropertiesPattern::parse(nested(limit, "${p-", "}")).chunks().size(), 2u);

  // One level more is not read, like an unclosed group, and neither is what follows.
  EXPECT_EQ(PropertiesPattern::parse(nested(limit + 1, "(", ")")), PropertiesPattern({c("a")}));
  EXPECT_EQ(PropertiesPattern::parse(nested(limit + 1, "${p-", "}")), PropertiesPattern({c("a")}));
  // A text far deeper than any stack would allow still reads.
  EXPECT_EQ(PropertiesPattern::parse(nested(200000, "(", ")")), PropertiesPattern({c("a")}));
  // With no constant before the first unclosed group, nothing is left at all.
  EXPECT_EQ(PropertiesPattern::parse(std::string(200000, '(')), PropertiesPattern());
}

TEST(PropertiesPatternSubstitute, ReplacesReferencesByTheirDefaults) {
  using E = util::Either<std::string, Pattern>;
  const auto error = [](std::string text) { return std::unexpected(std::move(text)); };
  struct Case {
    std::string text;
    E expected;
  };
  // An error from inside a default or a group is listed as if it were a name, so its prefix
  // appears again. For (${a})[v]${b} the group reports "Property(ies) not found: a", and the outer
  // message puts its own prefix before that and adds ", b".
  const std::string twice = "Property(ies) not found: Property(ies) not found: ";
  const std::vector<Case> cases = {
      {"", Pattern()},
      {"]", Pattern()},
      {"a$b", Pattern({P::Const{"a"}})},
      {"${a-b}", Pattern({P::Const{"b"}})},
      {"x${a-}y", Pattern({P::Const{"x"}, P::Const{"y"}})},
      {"${a}", error("Property(ies) not found: a")},
      {"${a}${b}", error("Property(ies) not found: a, b")},
      {"${a-${b-c}}", Pattern({P::Const{"c"}})},
      {"${a-${b}}", error(twice + "b")},
      {"(${a})", error(twice + "a")},
      {"(${a})[v]${b}", error(twice + "a, b")},
      {"([x]${a-y})", Pattern({P::Opt{{P::Var{"x"}, P::Const{"y"}}}})},
      {"${a-[m](-[c])}/",
       Pattern({P::Var{"m"}, P::Opt{{P::Const{"-"}, P::Var{"c"}}}, P::Const{"/"}})},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    // No values are given, so each property has to fall back on its default.
    EXPECT_EQ(PropertiesPattern::parse(t.text).substituteProperties({}), t.expected);
  }
}

TEST(PropertiesPatternSubstitute, GivenValuesReplaceReferencesAsConstants) {
  const PropertiesPattern pattern = PropertiesPattern::parse("${root}/(${a-[x]})${b-y}");
  // A given value is not parsed: "r[1]" stays one constant and its brackets make no variable. The
  // value for a wins over the default [x], while b, which has no value, takes its default y.
  EXPECT_EQ(pattern.substituteProperties({{"root", "r[1]"}, {"a", "A"}}),
            Pattern({P::Const{"r[1]"}, P::Const{"/"}, P::Opt{{P::Const{"A"}}}, P::Const{"y"}}));
  // Defaults are converted without the values.
  EXPECT_EQ(PropertiesPattern::parse("${a-${root}}").substituteProperties({{"root", "r"}}),
            (std::unexpected("Property(ies) not found: Property(ies) not found: root")));
}

TEST(PropertiesPattern, EqualityAndHashAreStructural) {
  const PropertiesPattern a = PropertiesPattern::parse("a${b-c}[d]");
  EXPECT_EQ(a, PropertiesPattern::parse("a${b-c}[d]"));
  EXPECT_EQ(a.hashCode(), PropertiesPattern::parse("a${b-c}[d]").hashCode());
  // These vary one thing each: no default, an empty default, a group in place of the variable, and
  // another property name.
  for (const std::string other : {"a${b}[d]", "a${b-}[d]", "a${b-c}(d)", "a${c-c}[d]"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(a, PropertiesPattern::parse(other));
    EXPECT_NE(a.hashCode(), PropertiesPattern::parse(other).hashCode());
  }
}

}  // namespace
}  // namespace darezeva::ivy
