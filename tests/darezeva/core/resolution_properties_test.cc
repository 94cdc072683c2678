/*
 * Pins how ${name} references are replaced by property values in texts, property lists,
 * dependencies, overrides and management maps. The tests go from a single text to a list resolved
 * in repeated passes, then to a project's final list, where its own pairs come first and built-in
 * ones such as project.version follow. PropertyValues, built from several lists at once, is
 * checked against the map of the joined final list. The last tests apply properties to dependency
 * entries and management data, fixing which fields are trimmed and when the same instance comes
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "darezeva/core/validation.h"
#include "tests/darezeva/core/model_values.h"
#include "tests/support/expect_error.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using testing::excl;
using testing::key;
using testing::mod;
using testing::values;
using testing::vc;
using List = Resolution::PropertyList;
using Map = Resolution::PropertyMap;

TEST(HasProps, FindsAnOpenedAndClosedReference) {
  // A reference needs "${" with a "}" somewhere after it: "}${a" closes too early and "$ {a}"
  // never opens. The name between them may be empty or hold another "${", so "${}" and "${a${b}"
  // both count.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"${a}", true}, {"x${a}y", true}, {"${}", true},     {"$${a}", true},  {"${a${b}", true},
      {"${", false},  {"$", false},     {"", false},       {"a}${", false},  {"}${a", false},
      {"$a}", false}, {"${ab", false},  {"$}{", false},    {"$ {a}", false}, {"a$", false},
      {"$$", false},  {"$x${", false},  {"a$b${c}", true}, {"${$}", true},   {"$$$${}}", true},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Resolution::hasProps(text), expected);
  }
}

TEST(SubstituteProps, ReplacesDefinedReferencesInOnePass) {
  struct Case {
    const char* text;
    Map properties;
    bool trim;
    const char* expected;
  };
  // A name runs from "${" to the first "}", so "${a${b}}" asks for the name "a${b" and leaves the
  // last brace as text: with that name defined as "found" the result is "found}". Inserted text is
  // not scanned again, which is why a value of "${b}" stays as it is even though b is defined.
  // Trimming touches the inserted value alone, so the tabs around "\t${a}\t" survive.
  const std::vector<Case> cases = {
      {"${a}-${b}", {{"a", "1"}}, false, "1-${b}"},
      {"${a}-${b}", {{"a", " 1 "}}, true, "1-${b}"},
      {"${a}-${b}", {{"a", " 1 "}}, false, " 1 -${b}"},
      {"$${a}", {{"a", "x"}}, false, "$x"},
      {"a$", {{"a", "x"}}, false, "a$"},
      {"${", {{"a", "x"}}, false, "${"},
      {"x${y", {{"y", "x"}}, false, "x${y"},
      {"${}", {{"", "empty"}}, false, "empty"},
      {"${a${b}}", {{"b", "1"}}, false, "${a${b}}"},
      {"${a${b}}", {{"a${b", "found"}}, false, "found}"},
      {"${a}", {{"a", "${b}"}, {"b", "no"}}, false, "${b}"},
      {"no dollar", {{"a", "x"}}, true, "no dollar"},
      {"", {}, false, ""},
      {"${ a }", {{" a ", "spaced"}}, false, "spaced"},
      {"\t${a}\t", {{"a", "\t\n1\r "}}, true, "\t1\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Resolution::substituteProps(c.text, c.properties, c.trim), c.expected);
  }
}

TEST(SubstituteProps, AValueThatWouldPassTheLengthCapLeavesItsReference) {
  // Two copies would take 1,228,800 bytes, more than the cap, while one copy fits. The second
  // reference therefore stays as text, and the scan still goes on to fill in the short value after
  // it.
  const std::string big(600 * 1024, 'x');
  const Map properties = {{"big", big}, {"small", "s"}};
  const std::string out = Resolution::substituteProps("${big}${big}${small}", properties, false);
  EXPECT_EQ(out, big + "${big}s");
  // A value of exactly the cap is still inserted.
  const std::string cap(Resolution::kMaxSubstitutedLength, 'y');
  EXPECT_EQ(Resolution::substituteProps("${cap}", {{"cap", cap}}, false), cap);
  // The one byte already written before the reference makes the result a byte longer than the cap,
  // so the same value that fitted above is now refused.
  EXPECT_EQ(Resolution::substituteProps("-${cap}", {{"cap", cap}}, false), "-${cap}");
}

TEST(Substitute, ResolvesOneLevelPerPass) {
  struct Case {
    std::string name;
    List input;
    List expected;
    int passes;
  };
  // The pass count includes the closing pass that finds nothing to change. In the chain of three,
  // pass 1 gives b the value of c, pass 2 gives a the value of b, and pass 3 changes nothing,
  // hence 3. A list that cannot change at all, such as a cycle or an empty list, still counts 1.
  const std::vector<Case> cases = {
      {"a chain of three",
       {{"a", "${b}"}, {"b", "${c}"}, {"c", "1"}},
       {{"a", "1"}, {"b", "1"}, {"c", "1"}},
       3},
      {"a cycle", {{"a", "${b}"}, {"b", "${a}"}}, {{"a", "${b}"}, {"b", "${a}"}}, 1},
      {"the last pair of a name wins",
       {{"v", "1"}, {"v", "2"}, {"x", "${v}"}},
       {{"v", "1"}, {"v", "2"}, {"x", "2"}},
       2},
      {"no references", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}, 1},
      {"an undefined name",
       {{"a", "${missing}-${b}"}, {"b", "x"}},
       {{"a", "${missing}-x"}, {"b", "x"}},
       2},
      {"nested braces", {{"x", "${a${b}}"}, {"b", "1"}}, {{"x", "${a${b}}"}, {"b", "1"}}, 1},
      {"only reference-free values are inserted",
       {{"a", "${b}${c}"}, {"b", "${c}"}, {"c", "z"}},
       {{"a", "zz"}, {"b", "z"}, {"c", "z"}},
       3},
      {"the empty list", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counted form and the plain form must agree on the list; only the former also reports the
    // passes.
    const auto [out, passes] = Resolution::substituteCounted(c.input);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(Resolution::substitute(c.input), c.expected);
  }
}

TEST(Substitute, FewAndManyReferencesOfAPassFindTheSameValues) {
  // A pass looks names up among the values without a reference, the last of a name
  // winning; a later value of that name that holds a reference does not hide it.
  const List defined = {{"v", "1"}, {"v", "${w}"}, {"w", "2"}, {"u", "a"}, {"u", "b"}};
  // The number of values holding references must not affect the result, so the same definitions
  // are read by one property and by as many as forty.
  for (const int readers : {1, 3, 8, 9, 40}) {
    SCOPED_TRACE(readers);
    List input = defined;
    for (int i = 0; i < readers; ++i) {
      input.emplace_back("r" + std::to_string(i), "${v}${u}${missing}");
    }
    const auto [out, passes] = Resolution::substituteCounted(input);
    ASSERT_EQ(out.size(), input.size());
    // The second v turns into "2" in the first pass, the same pass in which the readers take "1"
    // from the first v. They no longer mention v afterwards, so the new value cannot reach them.
    EXPECT_EQ(out[1].second, "2");
    // The readers follow the five defined pairs, hence the offset. The last plain u is "b", and
    // the undefined name stays as a reference.
    for (int i = 0; i < readers; ++i) EXPECT_EQ(out[5 + i].second, "1b${missing}");
    EXPECT_EQ(passes, 2);
  }
}

// p0 holds `seed`; each next property doubles the previous one.
List doublingChain(int length, const std::string& seed, const std::string& prefix = "p") {
  List out = {{prefix + "0", seed}};
  for (int i = 1; i < length; ++i) {
    // With a seed of 1 KiB, p1 is "${p0}${p0}" and grows to 2 KiB, p2 to 4 KiB, and pN to 2^N KiB
    // as long as no cap steps in.
    const std::string previous = "${" + prefix + std::to_string(i - 1) + "}";
    out.emplace_back(prefix + std::to_string(i), previous + previous);
  }
  return out;
}

std::size_t longestValue(const List& list) {
  std::size_t longest = 0;
  for (const auto& [name, value] : list) longest = std::max(longest, value.size());
  return longest;
}

TEST(Substitute, DoublingValuesStopAtTheLengthCap) {
  // Unbounded, p40 would hold 2^40 KiB.
  const auto [out, passes] =
      Resolution::substituteCounted(doublingChain(41, std::string(1024, 'x')));
  ASSERT_EQ(out.size(), 41u);
  // The cap limits what an insertion may produce, but a refused reference stays behind as text. A
  // value can thus exceed the cap by the few bytes of such references, which the 16 allows for.
  EXPECT_LE(longestValue(out), Resolution::kMaxSubstitutedLength + 16);
  // 1 KiB doubled ten times is 1 MiB, which is exactly the cap, so p10 is the last value to be
  // filled in completely.
  EXPECT_EQ(out[10].second.size(), Resolution::kMaxSubstitutedLength);
  EXPECT_EQ(out[11].second, std::string(Resolution::kMaxSubstitutedLength, 'x') + "${p10}");
  // Since p11 keeps a reference for good, it never becomes a plain value that can be inserted.
  // Every later property therefore stays as written.
  EXPECT_EQ(out[40].second, "${p39}${p39}");
  // Once p11 is stuck nothing changes any more, so the passes end by themselves and not by
  // reaching their limit.
  EXPECT_LT(passes, Resolution::kMaxSubstitutionPasses);
}

TEST(Substitute, ALongChainStopsAfterTheLastPass) {
  List chain = {{"p0", "v"}};
  // Each pass reads the values as they stood before it, so a chain written in ascending order
  // still advances by one link a pass: p1 is filled in pass 1 and p64 in pass 64.
  for (int i = 1; i <= 70; ++i) {
    chain.emplace_back("p" + std::to_string(i), "${p" + std::to_string(i - 1) + "}");
  }
  const auto [out, passes] = Resolution::substituteCounted(chain);
  EXPECT_EQ(passes, Resolution::kMaxSubstitutionPasses);
  EXPECT_EQ(out[64].second, "v");
  // p64 became plain in the last pass allowed, too late for p65 to read it. The rest of the chain
  // is left with its references and no error is raised.
  EXPECT_EQ(out[65].second, "${p64}");
  EXPECT_EQ(out[70].second, "${p69}");
}

TEST(Substitute, DoublingValuesFromParentsStopAtTheLengthCapToo) {
  // The final properties of a project are its parents' followed by its own.
  const List parent = doublingChain(40, std::string(4096, 'y'), "parent");
  List own = {{"child", "${parent39}-${parent30}"}, {"version.of.lib", "${parent2}"}};
  List all = parent;
  all.insert(all.end(), own.begin(), own.end());
  const Project child = test_support::emptyProject(mod("org", "child"), "1.0").withProperties(all);
  const List final = Resolution::withFinalProperties(child).properties();
  // The margin is wider than in the test above because the names, and so the references left
  // behind, are longer.
  EXPECT_LE(longestValue(final), Resolution::kMaxSubstitutedLength + 32);
  const Map map = Resolution::propertyMap(final);
  // Neither of its two references can be filled in, so the text is unchanged. The short reference
  // to parent2, two doublings of 4096 bytes, resolves in the same list regardless.
  EXPECT_EQ(map.at("child"), "${parent39}-${parent30}");
  EXPECT_EQ(map.at("version.of.lib"), std::string(4 * 4096, 'y'));
  EXPECT_EQ(map.at("project.artifactId"), "child");
}

TEST(StaticProjectProperties, TenNamesWithoutParentSixteenWithOne) {
  const Project plain = test_support::emptyProject(mod("org.ex", "lib"), "1.0");
  // The order is part of the expectation, because a list equals another only pair by pair. Without
  // a packaging of its own the project reports "jar".
  const List ten = {
      {"pom.groupId", "org.ex"},     {"pom.artifactId", "lib"},     {"pom.version", "1.0"},
      {"groupId", "org.ex"},         {"artifactId", "lib"},         {"version", "1.0"},
      {"project.groupId", "org.ex"}, {"project.artifactId", "lib"}, {"project.version", "1.0"},
      {"project.packaging", "jar"},
  };
  EXPECT_EQ(Resolution::staticProjectProperties(plain), ten);

  // The actual version differs from the declared "1.0" so that the expected list shows which one
  // is used: the three version names all give "1.0-20240101".
  const Project child = plain.withActualVersionOpt0(version::Version("1.0-20240101"))
                            .withPackagingOpt(Type("bundle"));
  const Project withParent =
      Project::apply(child.module(), child.version0(), {}, {},
                     Project::Parent{mod("org.ex", "parent"), version::Version("7")}, {}, {}, {},
                     std::nullopt, std::nullopt, child.packagingOpt(), false,
                     child.actualVersionOpt0(), {}, Info::empty(), Overrides::empty(), {}, {});
  // The first ten names keep their places and the six for the parent are appended, each parent
  // field under both the project.parent and the parent prefix.
  const List sixteen = {
      {"pom.groupId", "org.ex"},
      {"pom.artifactId", "lib"},
      {"pom.version", "1.0-20240101"},
      {"groupId", "org.ex"},
      {"artifactId", "lib"},
      {"version", "1.0-20240101"},
      {"project.groupId", "org.ex"},
      {"project.artifactId", "lib"},
      {"project.version", "1.0-20240101"},
      {"project.packaging", "bundle"},
      {"project.parent.groupId", "org.ex"},
      {"project.parent.artifactId", "parent"},
      {"project.parent.version", "7"},
      {"parent.groupId", "org.ex"},
      {"parent.artifactId", "parent"},
      {"parent.version", "7"},
  };
  EXPECT_EQ(Resolution::staticProjectProperties(withParent), sixteen);
}

TEST(ProjectProperties, BuiltInNamesShadowTheProjectsOwnAndFeedItsValues) {
  const Project project =
      test_support::emptyProject(mod("org", "lib"), "2.5")
          .withProperties(
              {{"version", "other"}, {"lib.version", "${project.version}"}, {"v", "${version}"}});
  const List properties = Resolution::projectProperties(project);
  // Three pairs of the project's own come first, then the ten built-in ones of a project without a
  // parent.
  ASSERT_EQ(properties.size(), 13u);
  // A shadowed pair is kept in the list with its own value; it loses only when the list is turned
  // into a map, where the later pair of a name wins.
  EXPECT_EQ(properties[0], (std::pair<std::string, std::string>("version", "other")));
  const Map map = Resolution::propertyMap(properties);
  EXPECT_EQ(map.at("version"), "2.5");
  EXPECT_EQ(map.at("lib.version"), "2.5");
  // "version" is defined twice; the built-in pair comes last and wins.
  EXPECT_EQ(map.at("v"), "2.5");
  EXPECT_EQ(Resolution::withFinalProperties(project).properties(), properties);
}

TEST(FinalProperties, AreThoseOfTheProjectWithTheListAsItsProperties) {
  const Project plain = test_support::emptyProject(mod("org", "lib"), "2.5");
  // Its own properties give way to the list.
  const Project withParent =
      Project::apply(plain.module(), plain.version0(), {}, {},
                     Project::Parent{mod("org", "parent"), version::Version("7")}, {},
                     {{"own", "dropped"}}, {}, std::nullopt, std::nullopt, Type("bundle"), false,
                     std::nullopt, {}, Info::empty(), Overrides::empty(), {}, {});
  struct Case {
    const char* name;
    List list;
  };
  // Each list is tried on a project with and without a parent, so one list can end differently:
  // "${parent.version}-x" becomes "7-x" with the parent and stays a reference without it. The long
  // name exceeds the inline buffer of common std::string implementations, so moving it differs
  // from copying it.
  const Case cases[] = {
      {"empty", {}},
      {"plain values", {{"a", "1"}, {"b", "2"}}},
      {"a repeated name, the later kept",
       {{"a.property.name.longer.than.a.short.string", "${project.version}"},
        {"a.property.name.longer.than.a.short.string", "${parent.version}-x"}}},
      {"built-in names shadowed and chained",
       {{"version", "other"}, {"v", "${version}"}, {"w", "${v}.${project.packaging}"}}},
      {"an unresolved reference", {{"u", "${missing}"}}},
  };
  for (const Project& project : {plain, withParent}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The reference result takes the long way: put the list into the project, finalize the
      // project, and read the properties back.
      const List expected =
          Resolution::withFinalProperties(project.withProperties(c.list)).properties();
      const List final = Resolution::finalProperties(project, c.list);
      EXPECT_EQ(final, expected);
      // A copy is moved from, so that final stays intact for the other side of the comparison.
      List moved = final;
      EXPECT_EQ(Resolution::propertyMap(std::move(moved)), Resolution::propertyMap(final));
    }
  }
}

// The lists joined in order, as a prepared project's ancestors and its own are read.
List joined(const std::vector<List>& lists) {
  // Plain concatenation with repeated names kept, as both the place of a pair and its repeats
  // matter to the passes.
  List out;
  for (const List& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

TEST(PropertyValues, HoldWhatTheMapOfTheFinalListHolds) {
  const Project plain = test_support::emptyProject(mod("org", "lib"), "2.5");
  const Project withParent =
      Project::apply(plain.module(), plain.version0(), {}, {},
                     Project::Parent{mod("org", "parent"), version::Version("7")}, {},
                     {{"own", "not read"}}, {}, std::nullopt, std::nullopt, Type("bundle"), false,
                     version::Version("2.5-1"), {}, Info::empty(), Overrides::empty(), {}, {});
  const std::string longName = "a.property.name.longer.than.a.short.string";
  const std::string longValue = "a value longer than a short string";
  // Even entries are plain and odd ones read v and u. The case below defines u in a second list
  // and v nowhere, so the odd values end with "${v}-" before the text of u.
  List manyNames;
  for (int i = 0; i < 40; ++i) {
    manyNames.emplace_back(longName + std::to_string(i), i % 2 == 0 ? longValue : "${v}-${u}");
  }
  // All twelve readers take "1" in the first pass, while the later v still holds a reference, and
  // end as "1${missing}".
  List manyReaders = {{"v", "1"}, {"v", "${w}"}, {"w", "2"}};
  for (int i = 0; i < 12; ++i) manyReaders.emplace_back("r" + std::to_string(i), "${v}${missing}");
  List chain = {{"p0", "v"}};
  for (int i = 1; i <= 70; ++i) {
    chain.emplace_back("p" + std::to_string(i), "${p" + std::to_string(i - 1) + "}");
  }
  // Names of every length up to three words, many of them one byte apart (first, middle
  // or last byte) or one the start of another, each value reading the name before it:
  // every pass looks them up through its table.
  List oneByteApart;
  // The first value reads the undefined "none" and each later one a value that still holds a
  // reference, so none of them ever resolves. The last list of the case adds twenty-four n's, one
  // byte away from the longest names here; matching a name too loosely would insert its "last".
  // Lengths 1 and 2 produce some names more than once.
  for (std::size_t length = 1; length <= 24; ++length) {
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      std::string name(length, 'n');
      name[at] = 'm';
      const std::string previous = oneByteApart.empty() ? "none" : oneByteApart.back().first;
      oneByteApart.emplace_back(name, "${" + previous + "}." + std::to_string(length));
    }
  }
  // Lists that begin with others, as the properties of completed projects begin with
  // their parents': the farthest ancestor's own, then a nearer one's, then the project's.
  const List far = {{"x", "1"}, {"y", "${x}"}, {"v", "1"}, {"v", "${w}"}, {"w", "far"}};
  const List near = joined({far, {{"x", "${z}"}, {"z", "near"}, {"w", "${y}"}}});
  // In the first pass o reads the plain x and w of the farthest list, because the later ones still
  // hold references. It becomes "1-far", although x itself ends as "near" and w as "own".
  const List own = joined({near, {{"y", "own"}, {"o", "${x}-${w}"}}});
  // Shares its first six pairs with near and differs at z, so the two have a common start without
  // either being the start of the other.
  const List startsLikeNear = joined({far, {{"x", "${z}"}, {"z", "other"}}});
  struct Case {
    const char* name;
    std::vector<List> lists;
  };
  // The expected values come from joining the lists in full, so lists that share a start, repeat
  // one another or stand in reverse order must give what plain concatenation gives. In the case of
  // a reference made by a substitution, pass 1 turns "${d}{c}" into "${c}" and only the next pass
  // can read c.
  const Case cases[] = {
      {"no list", {}},
      {"empty lists", {{}, {}}},
      {"plain values", {{{"a", "1"}, {"b", "2"}}}},
      {"a name of every list, the last list's kept",
       {{{longName, longValue + " 1"}}, {{longName, "${project.version}"}}, {{longName, "own"}}}},
      {"a later value with a reference hides no earlier plain one in a pass",
       {{{"v", "1"}, {"v", "${w}"}, {"w", "2"}, {"x", "${v}"}}}},
      {"enough readers for a pass's table", {manyReaders}},
      {"many names, half of them references", {manyNames, {{"u", longValue}}}},
      {"built-in names shadowed and chained",
       {{{"version", "other"}, {"v", "${version}"}, {"w", "${v}.${project.packaging}"}}}},
      {"a chain through the lists",
       {{{"a", "${b}"}}, {{"b", "${c}-${parent.version}"}}, {{"c", "${project.artifactId}"}}}},
      {"a reference made by a substitution", {{{"d", "$"}, {"x", "${d}{c}"}, {"c", longValue}}}},
      {"a cycle", {{{"a", "${b}"}, {"b", "${a}"}}}},
      {"an unresolved reference and an empty name", {{{"u", "${missing}"}, {"", "${u}"}}}},
      {"a chain longer than the passes", {chain}},
      {"names one byte apart", {oneByteApart, {{std::string(24, 'n'), "last"}}}},
      {"doubling values at the length cap", {doublingChain(12, std::string(1024, 'x'))}},
      {"each list the start of the next", {far, near, own}},
      {"a list the start of the last only", {far, {{"x", "2"}}, own}},
      {"nearest first, each list the start of the one before", {own, near, far, {{"o", "${y}"}}}},
      {"nearest first, then the project's own list",
       {near, far, {{"y", "own"}, {"o", "${x}-${w}"}}}},
      {"a list the start of one before it only", {near, {{"x", "2"}}, far}},
      {"equal lists", {near, near}},
      {"lists with a common start", {near, startsLikeNear, far}},
      {"a list of one repeated pair",
       {{{"x", "${y}"}, {"x", "${y}"}}, {{"x", "${y}"}}, {{"y", "1"}}}},
  };
  for (const Project& project : {plain, withParent}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Map expected =
          Resolution::propertyMap(Resolution::finalProperties(project, joined(c.lists)));
      // The values are built from pointers into c.lists, which outlives made, so no list goes away
      // while the lookups below run.
      std::vector<const List*> lists;
      for (const List& list : c.lists) lists.push_back(&list);
      const Resolution::PropertyValues made = Resolution::PropertyValues::of(lists, project);
      // Equal sizes together with finding each expected name rule out both missing and surplus
      // names.
      EXPECT_EQ(made.size(), expected.size());
      for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        const auto found = made.find(name);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, value);
      }
      EXPECT_FALSE(made.find("absent").has_value());
      // Begins with a name that is defined, so a lookup that compared only the start of a name
      // would wrongly succeed.
      EXPECT_FALSE(made.find("project.version.absent").has_value());
    }
  }
}

TEST(PropertyValues, SubstituteAsTheMapOfTheSameValuesDoes) {
  const Project project = test_support::emptyProject(mod("org.ex", "lib"), "1.0");
  const List own = {{"g", "org.ex"}, {"v", " 1.2 "}, {"s", "runtime"}, {"t", "${s}-jar"}};
  const std::vector<const List*> lists = {&own};
  const Resolution::PropertyValues made = Resolution::PropertyValues::of(lists, project);
  const Map map = Resolution::propertyMap(Resolution::finalProperties(project, own));
  // The padded v makes the flag visible: the first text ends in " 1.2 " without trimming and in
  // "1.2" with it. The second text adds an undefined name and a lone dollar.
  for (const bool trim : {false, true}) {
    for (const char* text : {"${g}:${project.artifactId}:${v}", "${t}${missing}$", "plain"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Resolution::substituteProps(text, made, trim),
                Resolution::substituteProps(text, map, trim));
    }
  }
  const Dependency d = Dependency::apply(
      mod("${g}", "${project.artifactId}-x"), vc("${v}"),
      VariantSelector::ConfigurationBased(Configuration("${s}")), excl({{"${g}", "*"}}),
      Publication::apply("name", Type("${t}"), Extension("ext"), Classifier("")), true, false);
  // The variant and the dependency both hold references, so the comparison covers each half of the
  // entry.
  const Resolution::DependencyEntry entry{Variant::Configuration(Configuration("${s}")), d};
  EXPECT_EQ(Resolution::withProperties(entry, made), Resolution::withProperties(entry, map));
  EXPECT_EQ(Resolution::withProperties0({entry}, made), Resolution::withProperties0({entry}, map));
  const Overrides overrides = Overrides::apply(
      DependencyManagement::Map({{key("${g}", "${project.artifactId}"), values("${s}", "${v}")}}));
  EXPECT_EQ(Resolution::withProperties(overrides, made),
            Resolution::withProperties(overrides, map));
}

Dependency plainDependency() {
  return Dependency::apply(
      mod("org", "lib"), vc("1.0"), VariantSelector::ConfigurationBased(Configuration("compile")),
      MinimizedExclusions::empty(),
      Publication::apply("lib", Type("jar"), Extension("jar"), Classifier("")), true, false);
}

TEST(WithPropertiesOfAnEntry, ReplacesEveryFieldAndTrimsOnlyTheVersion) {
  // The version, the classifier and the others get distinct values, with padding on v and c, so a
  // field filled from the wrong name or trimmed by mistake shows up.
  const Map p = {{"g", "org.ex"},   {"n", "lib"},     {"v", " 1.2 "}, {"c", " x "},
                 {"t", "test-jar"}, {"s", "runtime"}, {"e", "bad"}};
  const Dependency d = Dependency::apply(
      mod("${g}", "${n}"), vc("${v}"), VariantSelector::ConfigurationBased(Configuration("${s}")),
      excl({{"${e}", "*"}}),
      Publication::apply("name", Type("${t}"), Extension("ext"), Classifier("${c}")), true, false);
  const auto [variant, out] =
      Resolution::withProperties({Variant::Configuration(Configuration("${s}-x")), d}, p);
  EXPECT_EQ(variant, Variant(Variant::Configuration(Configuration("runtime-x"))));
  EXPECT_EQ(out.module(), mod("org.ex", "lib"));
  EXPECT_EQ(out.versionConstraint().asString(), "1.2");
  EXPECT_TRUE(out.versionConstraint().isLazy());
  EXPECT_EQ(out.variantSelector(),
            VariantSelector(VariantSelector::ConfigurationBased(Configuration("runtime"))));
  EXPECT_EQ(out.minimizedExclusions(), excl({{"bad", "*"}}));
  EXPECT_EQ(out.publication().type().value(), "test-jar");
  EXPECT_EQ(out.publication().classifier().value(), " x ");
  // Rewriting the dependency rebuilds its publication from type and classifier alone, so the
  // "name" and "ext" given above come back empty.
  EXPECT_EQ(out.publication().name(), "");
  EXPECT_EQ(out.publication().ext().value(), "");
  EXPECT_TRUE(out.optional());
  EXPECT_FALSE(out.transitive());
}

TEST(WithPropertiesOfAnEntry, AnEntryWithoutReferencesComesBackItself) {
  const Dependency d = plainDependency();
  const Map p = {{"x", "1"}};
  // "api$Elements" holds a dollar but no reference, so it must not cause a rewrite either.
  for (const Variant& v : {Variant(Variant::Configuration(Configuration("compile"))),
                           Variant(Variant::Attributes("api$Elements"))}) {
    SCOPED_TRACE(v.toString());
    const auto [variant, out] = Resolution::withProperties({v, d}, p);
    EXPECT_TRUE(out.isSameInstance(d));
    EXPECT_EQ(variant, v);
  }
  // A variant with a reference is enough to rewrite the entry; the dependency, rebuilt
  // from its own values, loses its publication's name and extension.
  const auto [variant, out] =
      Resolution::withProperties({Variant::Configuration(Configuration("${x}")), d}, p);
  EXPECT_EQ(variant, Variant(Variant::Configuration(Configuration("1"))));
  EXPECT_EQ(out.module(), d.module());
  EXPECT_EQ(out.publication().name(), "");
  EXPECT_TRUE(out.optional());
  EXPECT_FALSE(out.transitive());
  // In the list form an entry without references keeps its publication's name and extension as
  // well; a rebuilt dependency would not equal d.
  EXPECT_EQ(Resolution::withProperties0({{Variant::emptyConfiguration(), d}}, p).front().second, d);
}

TEST(WithPropertiesOfAnEntry, AnInvalidSubstitutedCoordinateFailsAsTheFactoryDoes) {
  const Dependency d = Dependency::apply(mod("${g}", "lib"), vc("1.0"));
  // The "/" arrives only with the property's value, so the check has to run on the substituted
  // organization and not just on the text first given.
  EXPECT_THROW_MESSAGE(static_cast<void>(Resolution::withProperties(
                           {Variant::emptyConfiguration(), d}, {{"g", "a/b"}})),
                       AssertionError, "organization a/b contains invalid '/'");
}

TEST(WithPropertiesOfOverrides, SubstitutesKeysAndValues) {
  const Overrides plain =
      Overrides::apply(DependencyManagement::Map{{key("a", "b"), values("", "1.0")}});
  // Nothing here holds a reference, so the same instance must come back and not merely an equal
  // one.
  EXPECT_TRUE(Resolution::withProperties(plain, {{"x", "1"}}).isSameInstance(plain));

  const Overrides referring =
      Overrides::apply(DependencyManagement::Map{{key("${g}", "b"), values("${s}", "${v}")}});
  const Overrides out =
      Resolution::withProperties(referring, {{"g", "org"}, {"s", " test "}, {"v", " 2.0 "}});
  const auto got = out.get(key("org", "b"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->config().value(), " test ");
  EXPECT_EQ(got->versionConstraint().asString(), "2.0");
  // References to names nobody defines change nothing: the same overrides come back.
  EXPECT_TRUE(Resolution::withProperties(referring, {}).isSameInstance(referring));
}

TEST(WithPropertiesOfAManagementMap, KeysMadeEqualMergeFirstMetFirst) {
  // Once n is "x" the first key equals the second. The merged entry takes "compile" from the
  // first, "2.0" from the second, whose version fills the empty one, and the optional flag from
  // the second.
  const DependencyManagement::Map map{{key("g", "${n}"), values("compile", "")},
                                      {key("g", "x"), values("", "2.0", true)},
                                      {key("h", "y"), values("", "3.0")}};
  const auto out = Resolution::withProperties(map, {{"n", "x"}});
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 2u);
  const auto* merged = out->find(key("g", "x"));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->config().value(), "compile");
  EXPECT_EQ(merged->versionConstraint().asString(), "2.0");
  EXPECT_TRUE(merged->optional());
  // The merged entry stands where the first of the two keys stood, ahead of h:y.
  EXPECT_EQ(out->begin()->first, key("g", "x"));
  // An empty optional means that no key or value changed: "${n}" is there, but nobody defines n.
  EXPECT_FALSE(Resolution::withProperties(map, {{"other", "x"}}).has_value());
}

TEST(WithPropertiesOfAManagementEntry, TrimsOnlyTheVersion) {
  // The padding on the organization, classifier and configuration is kept even where it becomes
  // part of the key, so such a key differs from one without spaces.
  const auto [k, v] = Resolution::withProperties(
      DependencyManagement::Entry(key("${o}", "n", "${t}", "${c}"), values("${s}", "${v}")),
      {{"o", " org "}, {"t", "pom"}, {"c", " cl "}, {"s", " scope "}, {"v", " 1.0 "}});
  EXPECT_EQ(k, key(" org ", "n", "pom", " cl "));
  EXPECT_EQ(v.config().value(), " scope ");
  EXPECT_EQ(v.versionConstraint().asString(), "1.0");
}

}  // namespace
}  // namespace darezeva::core
