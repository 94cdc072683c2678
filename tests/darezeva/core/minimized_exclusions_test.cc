/*
 * Checks the reduced form of exclusion sets, which is nothing, everything, or three separate sets
 * of organisations, names and exact pairs. Building a value sorts each pair into one of these by
 * where its wildcards stand; joining, mapping and converting back to pairs then work on that form.
 * The tests look at the three sets through their printed text, and use instance identity to check
 * that the two extremes are shared and that operations without effect give back their input.
 */
#include "darezeva/core/minimized_exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

using ME = MinimizedExclusions;

ExclusionPair p(const char* org, const char* name) { return {Organization(org), ModuleName(name)}; }

// Input passes through a set, so repeated pairs merge and the order written in a test does not
// matter.
ME ex(std::initializer_list<ExclusionPair> pairs) { return ME::apply(ExclusionSet(pairs)); }

// Works only on a value holding the three sets; for the none and all values std::get throws, so
// tests of those compare instances or printed forms instead.
const ME::ExcludeSpecific& specificOf(const ME& m) {
  return std::get<ME::ExcludeSpecific>(m.data());
}

// Prints organisations, names and pairs in that order with a space between, which lets one
// expected string pin down both the contents and the set each item landed in.
std::string setsOf(const ME& m) {
  const auto& s = specificOf(m);
  return platform::printed(s.byOrg()) + " " + platform::printed(s.byModule()) + " " +
         platform::printed(s.specific());
}

// A wildcard on both sides means everything, a wildcard on one side leaves the other side's name,
// and no wildcard leaves an exact pair.
TEST(MinimizedExclusions, NormalisationOfPairSets) {
  EXPECT_TRUE(ME::apply({}).isSameInstance(ME::empty()));
  EXPECT_TRUE(ex({p("*", "*")}).isSameInstance(ME::all()));
  // One full wildcard swallows whatever stands beside it, so the result is the shared instance and
  // no sets are kept.
  EXPECT_TRUE(ex({p("a", "b"), p("*", "*"), p("*", "c")}).isSameInstance(ME::all()));
  EXPECT_TRUE(ME().isSameInstance(ME::empty()));

  struct Case {
    ME value;
    std::string sets;
  };
  const std::vector<Case> cases = {
      {ex({p("*", "lib1")}), "Set() Set(ModuleName(lib1)) Set()"},
      {ex({p("org1", "*")}), "Set(Organization(org1)) Set() Set()"},
      {ex({p("org1", "lib1")}), "Set() Set() Set((Organization(org1),ModuleName(lib1)))"},
      // A pair covered by its own side's organisation stays.
      {ex({p("org1", "*"), p("org1", "lib")}),
       "Set(Organization(org1)) Set() Set((Organization(org1),ModuleName(lib)))"},
      // Wildcards are exact texts: no trimming, no case folding.
      {ex({p(" *", "a"), p("b", "* ")}),
       "Set() Set() Set((Organization( *),ModuleName(a)), (Organization(b),ModuleName(* )))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sets);
    EXPECT_EQ(setsOf(c.value), c.sets);
    EXPECT_TRUE(c.value.nonEmpty());
  }
}

// Passing means not excluded: true lets the module through, false drops it.
TEST(MinimizedExclusions, ApplySizeAndToSet) {
  const ME m = ex({p("org1", "*"), p("*", "lib2"), p("org3", "lib3")});
  struct Case {
    const char* org;
    const char* name;
    bool passes;
  };
  // For org3 only the exact pair is excluded, so org3 with lib4 and org4 with lib3 both pass,
  // while org1 and lib2 are excluded whatever the other side is.
  const std::vector<Case> cases = {
      {"org1", "x", false},   {"x", "lib2", false},   {"org3", "lib3", false},
      {"org3", "lib4", true}, {"org4", "lib3", true}, {"x", "y", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.org) + ":" + c.name);
    EXPECT_EQ(m.apply(Organization(c.org), ModuleName(c.name)), c.passes);
    EXPECT_TRUE(ME::empty().apply(Organization(c.org), ModuleName(c.name)));
    EXPECT_FALSE(ME::all().apply(Organization(c.org), ModuleName(c.name)));
  }
  // The size adds up the three sets, one each here. Everything counts as one because it converts
  // back to the single pair of two wildcards.
  EXPECT_EQ(m.size(), 3);
  EXPECT_EQ(ME::empty().size(), 0);
  EXPECT_EQ(ME::all().size(), 1);
  EXPECT_EQ(m.toSet(), ExclusionSet({p("org1", "*"), p("*", "lib2"), p("org3", "lib3")}));
  EXPECT_EQ(ME::empty().toSet(), ExclusionSet());
  EXPECT_EQ(ME::all().toSet(), ExclusionSet({p("*", "*")}));
}

// Going to pairs and back must give an equal value. This also holds for the input where a pair is
// covered by its own organisation, since that pair is kept in both directions.
TEST(MinimizedExclusions, ToSetInvertsNormalisation) {
  const std::vector<ExclusionSet> inputs = {
      {},
      {p("*", "*")},
      {p("a", "*"), p("*", "b"), p("c", "d")},
      {p("a", "*"), p("a", "x")},
      {p("c", "d"), p("e", "f")},
  };
  for (const auto& in : inputs) {
    const ME m = ME::apply(in);
    SCOPED_TRACE(m.toString());
    EXPECT_EQ(ME::apply(m.toSet()), m);
  }
}

// Joining gives the exclusions of either side. A pair covered by the other side's organisations or
// names is dropped, although the same pair stays when it is given together with its organisation
// in one set.
TEST(MinimizedExclusions, JoinUnionsAndKeepsIdentityWhenNothingChanges) {
  const ME org1 = ex({p("org1", "*")});
  const ME pairs = ex({p("org1", "a"), p("org2", "b")});
  const ME joined = org1.join(pairs);
  // Organisation org1 on the left covers org1 with a on the right, so only org2 with b is left as
  // a pair.
  EXPECT_EQ(setsOf(joined),
            "Set(Organization(org1)) Set() Set((Organization(org2),ModuleName(b)))");
  EXPECT_EQ(setsOf(pairs.join(org1)), setsOf(joined));
  // Pairs made redundant by the other side's names are dropped too.
  EXPECT_EQ(setsOf(ex({p("*", "b")}).join(pairs)),
            "Set() Set(ModuleName(b)) Set((Organization(org1),ModuleName(a)))");

  const ME& none = ME::empty();
  const ME& all = ME::all();
  struct Case {
    std::string label;
    ME result;
    ME expectedInstance;
  };
  // None is neutral and all absorbs, on either side, and the result has to be the existing
  // instance and not merely an equal value.
  const std::vector<Case> cases = {
      {"empty join x", none.join(pairs), pairs}, {"empty join empty", none.join(none), none},
      {"empty join all", none.join(all), all},   {"x join empty", pairs.join(none), pairs},
      {"x join all", pairs.join(all), all},      {"all join x", all.join(pairs), all},
      {"all join empty", all.join(none), all},   {"all join all", all.join(all), all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.result.isSameInstance(c.expectedInstance));
  }
  // Identity is promised only for the extremes: joining a value with itself gives an equal value
  // in a new instance.
  EXPECT_FALSE(pairs.join(pairs).isSameInstance(pairs));
  EXPECT_EQ(pairs.join(pairs), pairs);
}

// Sets are compared one by one with their counterparts, so true can be relied on, while false does
// not prove that something is excluded outside the other value.
TEST(MinimizedExclusions, SubsetOfIsConservative) {
  const ME& none = ME::empty();
  const ME& all = ME::all();
  const ME small = ex({p("o", "*"), p("x", "y")});
  const ME big = ex({p("o", "*"), p("p", "*"), p("*", "n"), p("x", "y")});
  const ME pairInsideOrg = ex({p("o", "lib")});
  // The members are references, so they must point to values that outlive the table; the named
  // locals above do, a temporary would not.
  struct Case {
    std::string label;
    const ME& a;
    const ME& b;
    bool expected;
  };
  // Specific sets report false even against everything, although everything excludes whatever they
  // do. Code relying on the result has to treat false as unknown.
  const std::vector<Case> cases = {
      {"none in none", none, none, true},
      {"none in all", none, all, true},
      {"none in specific", none, small, true},
      {"all in none", all, none, false},
      {"all in all", all, all, true},
      {"all in specific", all, big, false},
      {"specific in none", small, none, false},
      {"specific in all", small, all, false},
      {"small in big", small, big, true},
      {"big in small", big, small, false},
      {"self", small, small, true},
      // Not looked up across components: the pair is not found inside byOrg.
      {"pair inside org", pairInsideOrg, small, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.a.subsetOf(c.b), c.expected);
  }
}

// A dollar sign in an organisation, a name or either half of a pair counts as a property, even
// without braces, as in "lib$".
TEST(MinimizedExclusions, HasPropertiesAndMap) {
  struct Case {
    ME value;
    bool expected;
  };
  const std::vector<Case> cases = {
      {ex({p("${org}", "*")}), true},
      {ex({p("*", "lib$")}), true},
      {ex({p("o", "${name}")}), true},
      {ex({p("${o}", "n")}), true},
      {ex({p("o", "*"), p("a", "b")}), false},
      {ME::empty(), false},
      {ME::all(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toString());
    EXPECT_EQ(c.value.hasProperties(), c.expected);
  }

  // Replaces only a text that is exactly the placeholder and returns others unchanged, so a
  // mapping that alters nothing can be told from one that does.
  const auto substitute = [](const std::string& s) {
    return s == "${v}" ? std::string("resolved") : s;
  };
  struct MapCase {
    ME input;
    std::string sets;
  };
  const std::vector<MapCase> maps = {
      {ex({p("${v}", "*")}), "Set(Organization(resolved)) Set() Set()"},
      {ex({p("*", "${v}")}), "Set() Set(ModuleName(resolved)) Set()"},
      {ex({p("${v}", "${v}")}), "Set() Set() Set((Organization(resolved),ModuleName(resolved)))"},
      {ex({p("o", "${v}"), p("o", "resolved")}),
       "Set() Set() Set((Organization(o),ModuleName(resolved)))"},  // equal results merge
  };
  for (const auto& m : maps) {
    SCOPED_TRACE(m.sets);
    const ME mapped = m.input.map(substitute);
    EXPECT_EQ(setsOf(mapped), m.sets);
    EXPECT_FALSE(mapped.hasProperties());
  }
  EXPECT_TRUE(ME::empty().map(substitute).isSameInstance(ME::empty()));
  EXPECT_TRUE(ME::all().map(substitute).isSameInstance(ME::all()));
  // With no text altered by the mapping the input instance itself comes back.
  const ME unchanged = ex({p("o", "*"), p("a", "b")});
  EXPECT_TRUE(unchanged.map(substitute).isSameInstance(unchanged));
}

// A substituted value may turn out to be a wildcard, so results have to be sorted into the three
// sets anew. Left as plain text, a star in the organisation set would match only an organisation
// spelled that way.
TEST(MinimizedExclusions, MapToTheWildcardIsNormalisedAgain) {
  const auto toStar = [](const std::string& s) { return s == "${v}" ? std::string("*") : s; };
  struct Case {
    std::string label;
    ME input;
    std::string expected;  // printed form of the result
  };
  // The pair org with the placeholder becomes org with a star and so moves to the organisations.
  // The placeholder with lib moves to the names in the same way.
  const std::vector<Case> cases = {
      {"organisation becomes any: everything", ex({p("${v}", "*")}),
       "MinimizedExclusions(ExcludeAll)"},
      {"name becomes any: everything", ex({p("*", "${v}")}), "MinimizedExclusions(ExcludeAll)"},
      {"pair name becomes any: the organisation", ex({p("org", "${v}")}),
       "MinimizedExclusions(ExcludeSpecific(Set(Organization(org)), Set(), Set()))"},
      {"pair organisation becomes any: the name", ex({p("${v}", "lib")}),
       "MinimizedExclusions(ExcludeSpecific(Set(), Set(ModuleName(lib)), Set()))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ME mapped = c.input.map(toStar);
    EXPECT_EQ(mapped.toString(), c.expected);
  }
  EXPECT_TRUE(ex({p("${v}", "*")}).map(toStar).isSameInstance(ME::all()));
  // Checked through behaviour as well: an unrelated module is now excluded.
  EXPECT_FALSE(ex({p("${v}", "*")}).map(toStar).apply(Organization("any"), ModuleName("thing")));
}

// Printed forms and hashes follow fixed recipes, with the extremes hashing as the plain text of
// their names.
TEST(MinimizedExclusions, EqualityHashAndPrintedForms) {
  const ME a = ex({p("org1", "*"), p("*", "lib2"), p("org3", "lib3")});
  const ME b = ex({p("org3", "lib3"), p("*", "lib2"), p("org1", "*")});
  // Equal specific values built apart are separate instances, so they must be compared with
  // equality and not by identity.
  EXPECT_FALSE(a.isSameInstance(b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_NE(a, ex({p("org1", "*")}));
  EXPECT_NE(ME::empty(), ME::all());

  EXPECT_EQ(ME::empty().hashCode(), platform::textHash("ExcludeNone"));
  EXPECT_EQ(ME::all().hashCode(), platform::textHash("ExcludeAll"));
  namespace mm = platform::murmur3;
  const auto text = [](const auto& v) { return v.hashCode(); };
  // The pair set has one element, so its hash is built by hand from that pair and finished with
  // the seed for sets.
  const std::int32_t pairsHash =
      mm::UnorderedHash()
          .add(mm::pairHash(platform::textHash("org3"), platform::textHash("lib3")))
          .result(mm::kSetSeed);
  // Organisations, names and pairs are added in that order, the same order in which they print.
  EXPECT_EQ(a.hashCode(), platform::RecordHash("ExcludeSpecific")
                              .add(mm::setHash(std::set<Organization>{Organization("org1")}, text))
                              .add(mm::setHash(std::set<ModuleName>{ModuleName("lib2")}, text))
                              .add(pairsHash)
                              .result());
  // The wrapper adds nothing of its own: its hash is that of the value it holds.
  EXPECT_EQ(specificOf(a).hashCode(), a.hashCode());

  EXPECT_EQ(ME::empty().toString(), "MinimizedExclusions(ExcludeNone)");
  EXPECT_EQ(ME::all().toString(), "MinimizedExclusions(ExcludeAll)");
  EXPECT_EQ(a.toString(),
            "MinimizedExclusions(ExcludeSpecific(Set(Organization(org1)), Set(ModuleName(lib2)), "
            "Set((Organization(org3),ModuleName(lib3)))))");
}

}  // namespace
}  // namespace darezeva::core
