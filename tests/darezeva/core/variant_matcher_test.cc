/*
 * Pins how VariantMatcher is parsed from an attribute name and value, how it scores a value, and
 * how it prints, compares and hashes. M::fromString returns the name without its "!" marker
 * together with a matcher, and matches then gives a score, or nothing when the value is rejected.
 * The tests are mostly tables whose rows run through one loop, with SCOPED_TRACE naming the row
 * that failed. Api and Runtime are shared singletons and stay distinct from an Equals on the same
 * word, which the parsing, identity and equality tests rely on.
 */
#include "darezeva/core/variant_matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using M = VariantMatcher;

M equals(const std::string& text) { return M::Equals(text); }
M endsWith(const std::string& suffix) { return M::EndsWith(suffix); }
M minimum(const std::string& text) { return M::MinimumVersion(version::Version(text)); }
// Takes the list by value and moves it on, so the braced lists in the tables are not copied a
// second time here.
M anyOf(std::vector<M> alternatives) { return M::AnyOf(std::move(alternatives)); }

// One parse: name and value go in; expectedName, printed (from toString) and repr come out.
// Printed tells the cases apart where repr cannot: Api and Equals(api) both have the repr "api".
struct FromStringCase {
  std::string name;
  std::string value;
  std::string expectedName;
  std::string printed;
  std::string repr;
};

TEST(VariantMatcher, FromStringTable) {
  // The rows follow the order of the decisions. A name ending in "!" loses one such mark and gives
  // Equals on the whole value. Otherwise the value is split at each unescaped "|", and each part
  // is read under the rules of its name, so "11|17" under the jvm version name becomes two
  // MinimumVersion alternatives. A value without a split yields the bare matcher, not an AnyOf of
  // one.
  const std::vector<FromStringCase> cases = {
      {"org.gradle.usage", "api", "org.gradle.usage", "Api", "api"},
      {"org.gradle.usage", "runtime", "org.gradle.usage", "Runtime", "runtime"},
      {"org.gradle.usage", "java-api", "org.gradle.usage", "Equals(java-api)", "java-api"},
      {"org.gradle.usage", "API", "org.gradle.usage", "Equals(API)", "API"},
      {"org.gradle.usage", "api|runtime", "org.gradle.usage", "AnyOf(List(Api, Runtime))",
       "api | runtime"},
      // The usage words only mean Api and Runtime under the exact attribute name.
      {"Org.gradle.usage", "api", "Org.gradle.usage", "Equals(api)", "api"},
      {"org.gradle.category", "api", "org.gradle.category", "Equals(api)", "api"},
      // "!" forces an exact comparison of the whole value, "|" included.
      {"org.gradle.usage!", "api", "org.gradle.usage", "Equals(api)", "api"},
      {"org.gradle.usage!", "api|runtime", "org.gradle.usage", "Equals(api|runtime)",
       "api|runtime"},
      {"org.gradle.jvm.version!", "17", "org.gradle.jvm.version", "Equals(17)", "17"},
      {"!", "v", "", "Equals(v)", "v"},
      {"a!!", "v", "a!", "Equals(v)", "v"},
      {"org.gradle.category", "library|platform", "org.gradle.category",
       "AnyOf(List(Equals(library), Equals(platform)))", "library | platform"},
      {"org.gradle.jvm.version", "17", "org.gradle.jvm.version", "MinimumVersion(Version(17))",
       ">= 17"},
      {"org.gradle.jvm.version", "1.8", "org.gradle.jvm.version", "Equals(1.8)", "1.8"},
      {"org.gradle.jvm.version", "11|17", "org.gradle.jvm.version",
       "AnyOf(List(MinimumVersion(Version(11)), MinimumVersion(Version(17))))", ">= 11 | >= 17"},
      {"org.gradle.jvm.version", "", "org.gradle.jvm.version", "Equals()", ""},
      {"org.gradle.jvm.version", "17 ", "org.gradle.jvm.version", "Equals(17 )", "17 "},
      // Any decimal digit counts (ARABIC-INDIC ONE, SEVEN), but not a digit outside the
      // basic plane (MATHEMATICAL BOLD DIGIT ONE): each of its two units is a surrogate.
      {"org.gradle.jvm.version", "\u0661\u0667", "org.gradle.jvm.version",
       "MinimumVersion(Version(\u0661\u0667))", ">= \u0661\u0667"},
      {"org.gradle.jvm.version", "\U0001D7CF", "org.gradle.jvm.version", "Equals(\U0001D7CF)",
       "\U0001D7CF"},
      {"org.gradle.usage", "", "org.gradle.usage", "Equals()", ""},
      {"x", "", "x", "Equals()", ""},
      {"x", "|", "x", "AnyOf(List(Equals(), Equals()))", " | "},
      {"x", "a||b", "x", "AnyOf(List(Equals(a), Equals(), Equals(b)))", "a |  | b"},
      {"x", "a|", "x", "AnyOf(List(Equals(a), Equals()))", "a | "},
      {"x", " a | b ", "x", "AnyOf(List(Equals( a ), Equals( b )))", " a  |  b "},
      // An escaped "|" stays, with its backslash, inside the alternative.
      {"x", "a\\|b", "x", "Equals(a\\|b)", "a\\|b"},
      {"x", "a\\|b|c", "x", "AnyOf(List(Equals(a\\|b), Equals(c)))", "a\\|b | c"},
      // An escaped backslash does not escape the "|" after it.
      {"x", "a\\\\|b", "x", "AnyOf(List(Equals(a\\\\), Equals(b)))", "a\\\\ | b"},
      // A trailing backslash ends the scan.
      {"x", "a\\", "x", "Equals(a\\)", "a\\"},
      {"x", "a|b\\", "x", "AnyOf(List(Equals(a), Equals(b\\)))", "a | b\\"},
      // A backslash before a multi-byte character skips all of it.
      {"x", "\\\u00E9|b", "x", "AnyOf(List(Equals(\\\u00E9), Equals(b)))", "\\\u00E9 | b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    // The returned name is the one to look attributes up by, so it must come back without the
    // marker: "a!!" gives "a!", and "!" gives an empty name.
    const auto [name, matcher] = M::fromString(c.name, c.value);
    EXPECT_EQ(name, c.expectedName);
    EXPECT_EQ(matcher.toString(), c.printed);
    EXPECT_EQ(matcher.repr(), c.repr);
  }
}

TEST(VariantMatcher, FromStringGivesTheSharedSingletons) {
  // Compares instances, since an equal but separate Api would pass the printed checks in the table
  // above.
  EXPECT_TRUE(M::fromString("org.gradle.usage", "api").second.isSameInstance(M::api()));
  EXPECT_TRUE(M::fromString("org.gradle.usage", "runtime").second.isSameInstance(M::runtime()));
  const M both = M::fromString("org.gradle.usage", "runtime|api").second;
  // ASSERT stops the test here, because the next lines dereference the pointer that getIf returns
  // for the AnyOf case.
  ASSERT_NE(both.getIf<M::AnyOf>(), nullptr);
  EXPECT_TRUE(both.getIf<M::AnyOf>()->matchers()[0].isSameInstance(M::runtime()));
  EXPECT_TRUE(both.getIf<M::AnyOf>()->matchers()[1].isSameInstance(M::api()));
  // Building a singleton case gives the shared instance too.
  EXPECT_TRUE(M(M::Api()).isSameInstance(M::api()));
  EXPECT_TRUE(M(M::Runtime()).isSameInstance(M::runtime()));
}

// One call of matches. An expected score of nullopt means rejected, while 0 is a full match, so
// the two must not be confused. The label is only for the failure trace.
struct MatchCase {
  std::string label;
  M matcher;
  std::string value;
  std::optional<std::int32_t> score;
};

TEST(VariantMatcher, MatchesTable) {
  // Most matchers here come from fromString, so these rows also check that a parsed matcher
  // behaves like its printed form.
  const M usageApi = M::fromString("org.gradle.usage", "api").second;
  const M exactApi = M::fromString("org.gradle.usage!", "api").second;
  const M category = M::fromString("org.gradle.category", "library|platform").second;
  const M jvm17 = M::fromString("org.gradle.jvm.version", "17").second;
  // An AnyOf scores by place, counted from the end: with n alternatives, the one at index i gives
  // n - 1 - i. Here 17 is already accepted by ">= 11" at index 0 of 2, so it scores 1 and never
  // reaches ">= 17". Earlier alternatives are therefore preferred, and 8 is rejected by both.
  const M jvm11or17 = M::fromString("org.gradle.jvm.version", "11|17").second;
  const std::vector<MatchCase> cases = {
      {"Api", usageApi, "api", 0},
      {"Api", usageApi, "java-api", 0},
      {"Api", usageApi, "kotlin-api", 0},
      {"Api", usageApi, "-api", 0},
      {"Api", usageApi, "runtime", std::nullopt},
      {"Api", usageApi, "API", std::nullopt},
      {"Api", usageApi, "apis", std::nullopt},
      {"Api", usageApi, "", std::nullopt},
      {"Runtime", M::runtime(), "runtime", 0},
      {"Runtime", M::runtime(), "java-runtime", 0},
      {"Runtime", M::runtime(), "api", std::nullopt},
      {"Runtime", M::runtime(), "Runtime", std::nullopt},
      {"exact api", exactApi, "api", 0},
      {"exact api", exactApi, "java-api", std::nullopt},
      {"exact api", exactApi, " api", std::nullopt},
      {"Equals empty", equals(""), "", 0},
      {"Equals empty", equals(""), "x", std::nullopt},
      {"AnyOf category", category, "library", 1},
      {"AnyOf category", category, "platform", 0},
      {"AnyOf category", category, "api", std::nullopt},
      {"MinimumVersion 17", jvm17, "17", 0},
      {"MinimumVersion 17", jvm17, "21", 0},
      {"MinimumVersion 17", jvm17, "17.0.2", 0},
      {"MinimumVersion 17", jvm17, "11", std::nullopt},
      {"MinimumVersion 17", jvm17, "1.8", std::nullopt},
      {"MinimumVersion 17", jvm17, "", std::nullopt},
      // Any text is read as a version: "foo" orders below a number.
      {"MinimumVersion 17", jvm17, "foo", std::nullopt},
      {"AnyOf 11|17", jvm11or17, "21", 1},
      {"AnyOf 11|17", jvm11or17, "17", 1},
      {"AnyOf 11|17", jvm11or17, "11", 1},
      {"AnyOf 11|17", jvm11or17, "8", std::nullopt},
      {"EndsWith -api", endsWith("-api"), "java-api", 0},
      {"EndsWith -api", endsWith("-api"), "api", std::nullopt},
      {"EndsWith empty", endsWith(""), "", 0},
      {"EndsWith empty", endsWith(""), "anything", 0},
      {"AnyOf none", anyOf({}), "", std::nullopt},
      {"AnyOf none", anyOf({}), "x", std::nullopt},
      // The first accepting alternative decides; its own score is not used.
      {"AnyOf repeated", anyOf({equals("a"), equals("b"), equals("a")}), "a", 2},
      {"AnyOf nested", anyOf({anyOf({equals("x"), equals("y")}), equals("z")}), "y", 1},
      {"AnyOf nested", anyOf({anyOf({equals("x"), equals("y")}), equals("z")}), "z", 0},
      {"AnyOf mixed", anyOf({M::api(), endsWith("-runtime"), equals("other")}), "java-runtime", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " / " + c.value);
    // Compares the optionals whole, so a rejection where 0 is expected fails, and so does the
    // reverse.
    EXPECT_EQ(c.matcher.matches(c.value), c.score);
  }
}

struct PrintCase {
  M matcher;
  std::string repr;
  std::string printed;
};

TEST(VariantMatcher, ReprAndPrintedForms) {
  // The repr drops the case name and keeps a hint of the rule: "*" before a suffix, ">= " before a
  // version, " | " between alternatives. It is not unique, as both Equals of an empty text and an
  // empty AnyOf give an empty repr.
  const std::vector<PrintCase> cases = {
      {equals("library"), "library", "Equals(library)"},
      {equals(""), "", "Equals()"},
      {endsWith("-api"), "*-api", "EndsWith(-api)"},
      {endsWith(""), "*", "EndsWith()"},
      {minimum("17"), ">= 17", "MinimumVersion(Version(17))"},
      {M::api(), "api", "Api"},
      {M::runtime(), "runtime", "Runtime"},
      {anyOf({equals("library"), equals("platform")}), "library | platform",
       "AnyOf(List(Equals(library), Equals(platform)))"},
      {anyOf({M::api(), endsWith("-api"), minimum("8")}), "api | *-api | >= 8",
       "AnyOf(List(Api, EndsWith(-api), MinimumVersion(Version(8))))"},
      {anyOf({}), "", "AnyOf(List())"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.matcher.repr(), c.repr);
    EXPECT_EQ(c.matcher.toString(), c.printed);
  }
}

TEST(VariantMatcher, EqualityIsStructuralAndSingletonsAreTheirOwnCase) {
  EXPECT_EQ(equals("library"), M::equalsLibrary());
  // Equal to the shared constant, yet a separate object: unlike Api and Runtime, a newly built
  // Equals is not replaced by the constant.
  EXPECT_FALSE(equals("library").isSameInstance(M::equalsLibrary()));
  EXPECT_EQ(equals("platform"), M::equalsPlatform());
  EXPECT_NE(M::equalsLibrary(), M::equalsPlatform());
  EXPECT_NE(M::api(), equals("api"));
  EXPECT_NE(M::runtime(), equals("runtime"));
  EXPECT_NE(M::api(), M::runtime());
  EXPECT_NE(equals("-api"), endsWith("-api"));
  EXPECT_NE(equals("17"), minimum("17"));
  // Versions are equal only with equal texts.
  EXPECT_EQ(minimum("17"), minimum("17"));
  EXPECT_NE(minimum("1.0"), minimum("1.0.0"));
  EXPECT_EQ(anyOf({equals("a"), M::api()}), anyOf({equals("a"), M::api()}));
  // Order counts in an AnyOf, as it must, because the place of an alternative sets its score.
  EXPECT_NE(anyOf({equals("a"), equals("b")}), anyOf({equals("b"), equals("a")}));
  EXPECT_NE(anyOf({equals("a")}), equals("a"));
  EXPECT_NE(anyOf({}), anyOf({equals("")}));

  // Six words of input but three distinct values: the two Equals(a) collapse, M(M::Api())
  // collapses into M::api(), and the AnyOf of one stays apart from its only alternative.
  const std::unordered_set<M> set = {equals("a"), equals("a"), M::api(), M(M::Api()),
                                     anyOf({equals("a")})};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(equals("a")));
}

TEST(VariantMatcher, HashesFollowTheRecordRecipe) {
  // Hand-computed: 37 * (37 * (17 + textHash(case name)) + field hash), wrapping.
  EXPECT_EQ(equals("library").hashCode(), 2104722807);
  EXPECT_EQ(endsWith("-api").hashCode(), 1033483224);
  EXPECT_EQ(minimum("17").hashCode(), -1837854495);
  // A case without fields hashes to its name alone, with no 17/37 steps: "Api" gives 65 * 31 * 31
  // + 112 * 31 + 105 = 66042.
  EXPECT_EQ(M::api().hashCode(), 66042);
  EXPECT_EQ(M::runtime().hashCode(), -1079351368);
  EXPECT_EQ(M::api().hashCode(), platform::textHash("Api"));

  const std::vector<M> alternatives = {equals("library"), M::api()};
  // The alternatives are hashed as a sequence and enter the record as one field, so swapping two
  // of them changes the result.
  const std::int32_t listHash =
      platform::murmur3::seqHash(alternatives, [](const M& m) { return m.hashCode(); });
  EXPECT_EQ(anyOf(alternatives).hashCode(), platform::RecordHash("AnyOf").add(listHash).result());
  EXPECT_NE(anyOf({equals("a"), equals("b")}).hashCode(),
            anyOf({equals("b"), equals("a")}).hashCode());
}

}  // namespace
}  // namespace darezeva::core
