/*
 * Checks how a Pattern, a list of constant, variable and optional chunks, prints, fills in its
 * variables, cuts and adds prefixes, and compares. Small helpers build the chunks, so a test
 * writes a pattern as a nested list and compares whole results by structure. The larger tests run
 * tables of cases under a trace label, so a failure names its row. Operations return new patterns,
 * and the tests go on using the originals after calling them.
 */
#include "darezeva/ivy/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace darezeva::ivy {
namespace {

using Chunk = Pattern::Chunk;
using Chunks = Pattern::Chunks;

// The three helpers return the common Chunk type, not the alternative they build, so that all
// kinds can be mixed in one braced list.
Chunk c(std::string text) { return Chunk::Const{std::move(text)}; }
Chunk v(std::string name) { return Chunk::Var{std::move(name)}; }
Chunk opt(Chunks chunks) { return Chunk::Opt{std::move(chunks)}; }

TEST(Pattern, DefaultLayoutHasFourteenChunksAndItsPrintedForm) {
  const Pattern& layout = Pattern::defaultLayout();
  const Chunks expected = {v("organisation"),
                           c("/"),
                           v("module"),
                           c("/"),
                           opt({c("scala_"), v("scalaVersion"), c("/")}),
                           opt({c("sbt_"), v("sbtVersion"), c("/")}),
                           v("revision"),
                           c("/"),
                           v("type"),
                           c("s/"),
                           v("artifact"),
                           opt({c("-"), v("classifier")}),
                           c("."),
                           v("ext")};
  EXPECT_EQ(layout.chunks(), expected);
  // The text is checked as well as the chunks because printing loses the chunk borders: the
  // constants "a" and "b" print just like one constant "ab".
  EXPECT_EQ(layout.string(),
            "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/"
            "[type]s/[artifact](-[classifier]).[ext]");
  // Equal addresses show that repeated calls hand out one shared object.
  EXPECT_EQ(&layout, &Pattern::defaultLayout());
}

TEST(Pattern, PrintedFormsEscapeNothing) {
  EXPECT_EQ(Pattern().string(), "");
  // The constant a[b](c) prints like the constant a, a variable b and a group holding c, so a
  // printed form does not tell which chunks it came from.
  EXPECT_EQ(Pattern({c("a[b](c)"), v("x"), opt({c("-"), opt({v("y")})})}).string(),
            "a[b](c)[x](-([y]))");
  EXPECT_EQ(Pattern({c("a"), v("b"), opt({c("-"), v("c")})}).toString(),
            "Pattern(List(Const(a), Var(b), Opt(List(Const(-), Var(c)))))");
}

TEST(Pattern, SubstituteVariablesTable) {
  // There is no classifier, scalaVersion or sbtVersion here, so the three optional groups of the
  // default layout drop out unless a case adds one of them.
  const Pattern::Variables full = {{"organisation", "acme"}, {"module", "widget"},
                                   {"revision", "1.0"},      {"type", "jar"},
                                   {"artifact", "widget"},   {"ext", "jar"}};
  Pattern::Variables withClassifier = full;
  withClassifier["classifier"] = "sources";
  Pattern::Variables partial = full;
  partial.erase("revision");
  partial.erase("organisation");
  Pattern::Variables emptyScala = full;
  // An empty value differs from an absent key: the group stays and prints "scala_/", while without
  // the key it would vanish.
  emptyScala["scalaVersion"] = "";

  struct Case {
    std::string label;
    Pattern pattern;
    Pattern::Variables variables;
    util::Either<std::string, std::string> expected;
  };
  // Both sides of the result are strings, so a plain text in the table means success and an error
  // has to be wrapped.
  const auto error = [](std::string text) { return std::unexpected(std::move(text)); };
  // A name missing at the top level is an error; one missing inside a group silently drops that
  // group. For a, x and an inner group of b and y: with x=1 alone the inner group goes and "a1" is
  // left; with y=2 alone the outer group goes and takes the inner one with it, which leaves "".
  const std::vector<Case> cases = {
      {"worked example", Pattern::defaultLayout(), full, "acme/widget/1.0/jars/widget.jar"},
      {"with a classifier", Pattern::defaultLayout(), withClassifier,
       "acme/widget/1.0/jars/widget-sources.jar"},
      {"missing names in pattern order", Pattern::defaultLayout(), partial,
       error("Variables not found: organisation, revision")},
      {"an empty value counts as present", Pattern::defaultLayout(), emptyScala,
       "acme/widget/scala_/1.0/jars/widget.jar"},
      {"no chunks", Pattern(), {}, ""},
      {"a group without variables", Pattern({c("a"), opt({c("-b")})}), {}, "a-b"},
      {"a name missing twice is listed twice",
       Pattern({v("x"), c("/"), v("x")}),
       {},
       error("Variables not found: x, x")},
      {"names missing inside groups are not listed",
       Pattern({opt({c("-"), v("inner")}), v("outer")}),
       {},
       error("Variables not found: outer")},
      {"a missing nested name drops the nested group only",
       Pattern({opt({c("a"), v("x"), opt({c("b"), v("y")})})}),
       {{"x", "1"}},
       "a1"},
      {"a missing outer name drops both groups",
       Pattern({opt({c("a"), v("x"), opt({c("b"), v("y")})})}),
       {{"y", "2"}},
       ""},
      {"both names present",
       Pattern({opt({c("a"), v("x"), opt({c("b"), v("y")})})}),
       {{"x", "1"}, {"y", "2"}},
       "a1b2"},
      {"unused entries are ignored, nothing is normalised",
       Pattern({v("p"), c("//x")}),
       {{"p", "../a"}, {"unused", "z"}},
       "../a//x"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    EXPECT_EQ(t.pattern.substituteVariables(t.variables), t.expected);
  }
}

TEST(Pattern, SubstituteReplacesAtAnyDepthAndOnlyOnce) {
  const Pattern pattern({c("a/"), v("x"), opt({c("-"), v("x")}), v("y")});
  // The replacement contains x itself, so expanding the inserted chunks again would never end.
  // Each x of the original is expanded once, at the top level and inside the group.
  EXPECT_EQ(pattern.substitute("x", {v("x"), c("!")}),
            Pattern({c("a/"), v("x"), c("!"), opt({c("-"), v("x"), c("!")}), v("y")}));
  // Names are case-sensitive, and a name that does not occur leaves the pattern equal to what it
  // was.
  EXPECT_EQ(pattern.substitute("X", {c("?")}), pattern);
  // An empty replacement removes the variable and leaves no empty constant in its place.
  EXPECT_EQ(pattern.substitute("y", {}), Pattern({c("a/"), v("x"), opt({c("-"), v("x")})}));

  const Pattern repo({c("repo/"), v("defaultPattern")});
  EXPECT_EQ(repo.substituteDefault().string(), "repo/" + Pattern::defaultLayout().string());
  // One constant plus the layout's 14 chunks makes 15: the layout is spliced in flat, not nested
  // as a group.
  EXPECT_EQ(repo.substituteDefault().chunks().size(), 15u);
  EXPECT_EQ(pattern.substituteDefault(), pattern);
}

TEST(Pattern, PrefixOperationsTable) {
  struct Case {
    std::string label;
    Pattern pattern;
    std::string text;
    std::string constStart;
    bool startsWith;
    Pattern stripped;
  };
  const std::vector<Case> cases = {
      {"no chunks", Pattern(), "", "", true, Pattern({c("")})},
      {"no chunks, a text", Pattern(), "a", "", false, Pattern({c("")})},
      {"leading constants merge", Pattern({c("http://"), c("host/"), v("x"), c("/y")}), "http://",
       "http://host/", true, Pattern({c("host/"), v("x"), c("/y")})},
      {"a text the start lacks keeps the printed form", Pattern({c("a/"), c("b/"), v("x")}), "z",
       "a/b/", false, Pattern({c("a/b/"), v("x")})},
      {"removed once, only at the start", Pattern({c("abab"), v("x")}), "ab", "abab", true,
       Pattern({c("ab"), v("x")})},
      {"the whole start", Pattern({c("ab"), v("x")}), "ab", "ab", true, Pattern({c(""), v("x")})},
      {"no leading constant", Pattern({v("x"), c("a")}), "", "", true,
       Pattern({c(""), v("x"), c("a")})},
      {"a group ends the start", Pattern({c("a"), opt({c("b")}), c("c")}), "a", "a", true,
       Pattern({c(""), opt({c("b")}), c("c")})},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    EXPECT_EQ(t.pattern.constStart(), t.constStart);
    EXPECT_EQ(t.pattern.startsWith(t.text), t.startsWith);
    EXPECT_EQ(t.pattern.stripPrefix(t.text), t.stripped);
    if (!t.startsWith) {
      // If the text is not a prefix nothing is cut, but the chunks may still change: "a/" and "b/"
      // come back as "a/b/". Only the printed form is sure to stay the same.
      EXPECT_EQ(t.pattern.stripPrefix(t.text).string(), t.pattern.string());
    }
  }
}

TEST(Pattern, PrependingNeverMerges) {
  const Pattern pattern({c("b"), v("x")});
  EXPECT_EQ(pattern.addPrefix("a").chunks(), (Chunks{c("a"), c("b"), v("x")}));
  EXPECT_EQ(pattern.addPrefix("").chunks(), (Chunks{c(""), c("b"), v("x")}));
  EXPECT_EQ((v("y") + pattern).chunks(), (Chunks{v("y"), c("b"), v("x")}));
  // The added prefix stays a chunk of its own, yet constStart reads across the border and joins
  // "a" and "b".
  EXPECT_EQ(pattern.addPrefix("a").constStart(), "ab");
  // Moving a repository to another base address.
  const Pattern moved = Pattern({c("https://old/repo/"), v("x")})
                            .stripPrefix("https://old/")
                            .addPrefix("https://new/");
  // Stripping leaves "repo/" before the variable, and the new base then goes in front of it.
  EXPECT_EQ(moved.string(), "https://new/repo/[x]");
}

TEST(Pattern, EqualityAndHashAreStructural) {
  const Pattern a({c("a"), opt({v("b")})});
  const Pattern b({c("a"), opt({v("b")})});
  (void)a.constStart();
  // Only a has had constStart called on it, and that must not show in equality or hash.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // Each entry differs from a in one respect: the kind of the inner chunk, the group around it,
  // the group's presence, or the case of a letter.
  const std::vector<Pattern> different = {Pattern({c("a"), opt({c("b")})}),
                                          Pattern({c("a"), v("b")}), Pattern({c("a")}),
                                          Pattern({c("A"), opt({v("b")})})};
  for (const Pattern& other : different) {
    SCOPED_TRACE(other.toString());
    EXPECT_NE(a, other);
    // Unequal values may share a hash in general; this only pins down that these do not collide
    // with a.
    EXPECT_NE(a.hashCode(), other.hashCode());
  }
}

}  // namespace
}  // namespace darezeva::ivy
