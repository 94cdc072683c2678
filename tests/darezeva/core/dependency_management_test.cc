/*
 * Checks the dependency management model from its parts up to its merges. Keys and values come
 * first, with their printed forms, hashes and text mapping, then the insertion-ordered map that
 * pairs them, and last add and addAll, which build on orElse to combine entries. Two rules run
 * through the merge tests: what is set first wins, and an operation that changes nothing hands
 * back the very map it was given. Expected hashes are rebuilt field by field with RecordHash, so
 * the order of fields is fixed too.
 */
#include "darezeva/core/dependency_management.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/validation.h"
#include "model_values.h"
#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Changes ASCII letters only, by subtracting 32 ('a' is 97, 'A' is 65). Characters such as '$',
// '{' and '*' pass through, so "${g}" becomes "${G}".
std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}
// The identity function drives the paths where a mapping runs but finds nothing to change.
std::string same(const std::string& s) { return s; }

TEST(DependencyManagementKey, PrintedFormHashAndEquality) {
  const Key k = key("org", "lib", "test-jar", "tests");
  EXPECT_EQ(k.toString(),
            "Key(Organization(org), ModuleName(lib), Type(test-jar), Classifier(tests))");
  // The record name goes in first, then the four texts in declaration order. Swapping two of them
  // would change the hash.
  EXPECT_EQ(k.hashCode(), platform::RecordHash("Key")
                              .addText("org")
                              .addText("lib")
                              .addText("test-jar")
                              .addText("tests")
                              .result());
  EXPECT_EQ(k, key("org", "lib", "test-jar", "tests"));
  EXPECT_NE(k, key("org", "lib", "test-jar", ""));
  EXPECT_NE(k, key("org", "lib", "jar", "tests"));
  EXPECT_NE(k, key("org2", "lib", "test-jar", "tests"));
  EXPECT_EQ(Key::productPrefix(), "Key");
  // Elements count from zero, so 2 is the type. The any_cast succeeds only if the element is
  // stored as a Type; a bare string would throw.
  EXPECT_EQ(std::any_cast<Type>(k.productElement(2)), Type("test-jar"));
}

TEST(DependencyManagementKey, MapRewritesAllFourTexts) {
  const Key k = key("${g}", "lib", "jar", "");
  EXPECT_EQ(k.map(same), k);
  EXPECT_EQ(k.map(upper), key("${G}", "LIB", "JAR", ""));
  // Recording the calls fixes both their order and their number: the empty classifier is handed to
  // the function too, so a mapping may fill it in.
  std::vector<std::string> seen;
  (void)k.map([&](const std::string& s) {
    seen.push_back(s);
    return s;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"${g}", "lib", "jar", ""}));
}

TEST(DependencyManagementKey, FakeModuleIsTheInternedModule) {
  // The type and classifier are set to unusual values to show that they do not reach the module,
  // which is built from organization and name alone.
  const Module m = key("org", "lib", "pom", "x").fakeModule();
  EXPECT_TRUE(m.isSameInstance(mod("org", "lib")));
  EXPECT_TRUE(m.attributes().empty());
  try {
    (void)key("org", "a/b").fakeModule();
    // Without this line the test would pass silently if no exception were thrown.
    FAIL() << "no failure";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "module name a/b contains invalid '/'");
  }
}

TEST(DependencyManagementValues, PrintedFormsHaveAFifthItemOnlyWhenGlobal) {
  const Values plain = values("compile", "1.0");
  // The constraint's own printed form is taken from the value, so this test depends only on the
  // text around it.
  const std::string constraint = plain.versionConstraint().toString();
  EXPECT_EQ(plain.toString(), "Values(Configuration(compile), " + constraint +
                                  ", MinimizedExclusions(ExcludeNone), false)");
  // The fourth item is the optional flag and the fifth the global flag. The fifth is left out when
  // false, so the two forms differ in length and not just in a word.
  EXPECT_EQ(plain.withGlobal(true).toString(),
            "Values(Configuration(compile), " + constraint +
                ", MinimizedExclusions(ExcludeNone), false, true)");
  EXPECT_EQ(values("", "", true).toString(), "Values(Configuration(), " +
                                                 VersionConstraint::Lazy("").toString() +
                                                 ", MinimizedExclusions(ExcludeNone), true)");
}

TEST(DependencyManagementValues, HashCoversAllFiveFields) {
  // The flags are passed as optional, then global. They differ here, so a hash that mixed them up
  // would not match.
  const Values v = values("compile", "1.0", true, false, excl({{"o", "n"}}));
  EXPECT_EQ(v.hashCode(), platform::RecordHash("Values")
                              .addText("compile")
                              .add(v.versionConstraint().hashCode())
                              .add(v.minimizedExclusions().hashCode())
                              .addBool(true)
                              .addBool(false)
                              .result());
  EXPECT_NE(v.hashCode(), v.withGlobal(true).hashCode());
  EXPECT_NE(v, v.withGlobal(true));
  // Leaving out the last argument of apply means not global, which is why the result equals v.
  EXPECT_EQ(Values::apply(Configuration("compile"), vc("1.0"), excl({{"o", "n"}}), true), v);
}

// Global alone carries no setting that a merge could fill in, so values with nothing else still
// count as empty.
TEST(DependencyManagementValues, IsEmptyIgnoresGlobal) {
  struct Case {
    const char* name;
    Values value;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"nothing set", values("", ""), true},
      {"only global", values("", "", false, true), true},
      {"configuration", values("compile", ""), false},
      {"version", values("", "1.0"), false},
      {"optional", values("", "", true), false},
      {"exclusions", values("", "", false, false, excl({{"o", "*"}})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.isEmpty(), c.empty);
  }
}

TEST(DependencyManagementValues, OrElseCompletesAndReturnsTheReceiverWhenNothingChanges) {
  const Values first = values("compile", "1.0", false, true, excl({{"o", "*"}}));
  // Nothing new: the receiver itself, global included, sharing its constraint and
  // exclusions.
  const Values same = first.orElse(values("runtime", "2.0", false, false, excl({{"o", "*"}})));
  // The other side offers "runtime" and "2.0", but both fields are already set, and its exclusions
  // add nothing. Equality alone would not show that the parts are reused, hence the identity
  // checks that follow.
  EXPECT_EQ(same, first);
  EXPECT_TRUE(same.global());
  EXPECT_TRUE(same.versionConstraint().isSameInstance(first.versionConstraint()));
  EXPECT_TRUE(same.minimizedExclusions().isSameInstance(first.minimizedExclusions()));

  struct Case {
    const char* name;
    Values receiver;
    Values other;
    Values expected;
  };
  // Once something is filled in, the result is no longer global, whichever side had the flag. In
  // the first row "compile" with no version takes "1.2" from the other and loses its global flag;
  // in the last row the configuration is taken but the flag is not.
  const std::vector<Case> cases = {
      {"global first, version filled: global dropped", values("compile", "", false, true),
       values("", "1.2"), values("compile", "1.2")},
      {"configuration filled", values("", "1.0"), values("runtime", "2.0"),
       values("runtime", "1.0")},
      {"optional from either", values("compile", "1.0"), values("", "", true),
       values("compile", "1.0", true)},
      {"exclusions joined", values("compile", "1.0", false, false, excl({{"a", "*"}})),
       values("", "", false, false, excl({{"b", "*"}})),
       values("compile", "1.0", false, false, excl({{"a", "*"}, {"b", "*"}}))},
      {"global of the other does not reach the result", values("", ""),
       values("compile", "", false, true), values("compile", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.receiver.orElse(c.other), c.expected);
  }
}

TEST(DependencyManagementValues, MapVersionKeepsGlobalMapButVersionDropsIt) {
  const Values v = values("${scope}", "${v}", true, true, excl({{"${o}", "*"}}));
  const Values unchanged = v.mapVersion(same);
  EXPECT_EQ(unchanged, v);
  // When the text comes back the same, the constraint object is kept, so nothing it has already
  // worked out is lost.
  EXPECT_TRUE(unchanged.versionConstraint().isSameInstance(v.versionConstraint()));
  EXPECT_EQ(v.mapButVersion(same), v);
  EXPECT_TRUE(v.mapButVersion(same).global());

  const Values version = v.mapVersion(upper);
  EXPECT_EQ(version.versionConstraint().asString(), "${V}");
  // The rewritten version stays unparsed even after its text has been read: asString must not
  // trigger parsing.
  EXPECT_TRUE(version.versionConstraint().isLazy());
  EXPECT_FALSE(version.versionConstraint().isParsed());
  EXPECT_TRUE(version.global());
  EXPECT_EQ(version.config(), Configuration("${scope}"));
  EXPECT_TRUE(version.optional());

  // The mirror image of the case above: configuration and exclusions are rewritten and the version
  // text is left alone. Global is dropped because something changed, while optional survives.
  const Values rest = v.mapButVersion(upper);
  EXPECT_EQ(rest.config(), Configuration("${SCOPE}"));
  EXPECT_EQ(rest.minimizedExclusions(), excl({{"${O}", "*"}}));
  EXPECT_EQ(rest.versionConstraint().asString(), "${v}");
  EXPECT_TRUE(rest.optional());
  EXPECT_FALSE(rest.global());
}

TEST(DependencyManagementMap, EqualityIgnoresOrderAndPrintingFollowsIt) {
  // Both maps hold the same entries, inserted in opposite order. Hash and equality must agree on
  // that, while iteration and printing follow insertion.
  const DmMap ab{{key("o", "a"), values("compile", "1")}, {key("o", "b"), values("", "2")}};
  const DmMap ba{{key("o", "b"), values("", "2")}, {key("o", "a"), values("compile", "1")}};
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.hashCode(), ba.hashCode());
  EXPECT_NE(ab, (DmMap{{key("o", "a"), values("compile", "1")}}));
  EXPECT_NE(ab, (DmMap{{key("o", "a"), values("compile", "1")}, {key("o", "b"), values("", "3")}}));
  EXPECT_EQ(ab.toString(), "Map(" + key("o", "a").toString() + " -> " +
                               values("compile", "1").toString() + ", " + key("o", "b").toString() +
                               " -> " + values("", "2").toString() + ")");
  EXPECT_EQ(DmMap().toString(), "Map()");
  // Empty maps built in different ways are one shared instance, which lets identity checks work
  // for them as well.
  EXPECT_TRUE(DmMap().isSameInstance(DmMap::empty()));
  EXPECT_TRUE(DmMap(DmMap::Entries()).isSameInstance(DmMap::empty()));
  // The lookup gives a pointer into the map, so it may be dereferenced only for a key that is
  // present; an absent key gives null.
  EXPECT_EQ(ab.find(key("o", "b"))->versionConstraint().asString(), "2");
  EXPECT_EQ(ab.find(key("o", "c")), nullptr);
}

// Lists the names in iteration order. Organization, type and classifier are dropped, so it tells
// keys apart only where the names differ, as they do in the tests that use it.
std::vector<std::string> keysOf(const DmMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k.name().value());
  return out;
}

TEST(DependencyManagementAdd, NothingToAddReturnsTheVeryMap) {
  const DmMap initial{{key("o", "a"), values("compile", "1")}};
  // The compose flag must make no difference when there are no entries, so both settings are
  // tried.
  EXPECT_TRUE(DependencyManagement::add(initial, {}, true).isSameInstance(initial));
  EXPECT_TRUE(DependencyManagement::add(initial, {}, false).isSameInstance(initial));
}

TEST(DependencyManagementAdd, FirstEntryWinsAndComposeOnlyFills) {
  struct Case {
    const char* name;
    bool compose;
    std::vector<DependencyManagement::Entry> entries;
    Values expected;
  };
  // In the first row even wholly empty values block the later entry, because without compose the
  // presence of the key decides. In the second, "compile" stays, since it was set first, and only
  // the missing version is taken, giving "compile" and "1.2".
  const std::vector<Case> cases = {
      {"without compose the first stays even without a version",
       false,
       {{key("o", "a"), values("", "")}, {key("o", "a"), values("runtime", "1.2")}},
       values("", "")},
      {"with compose the later fills what the first leaves unset",
       true,
       {{key("o", "a"), values("compile", "")}, {key("o", "a"), values("runtime", "1.2")}},
       values("compile", "1.2")},
      {"with compose the later can make it optional",
       true,
       {{key("o", "a"), values("compile", "1.0")}, {key("o", "a"), values("", "", true)}},
       values("compile", "1.0", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty map makes the two entries collide with each other inside one call,
    // not with something already stored.
    const DmMap result = DependencyManagement::add(DmMap::empty(), c.entries, c.compose);
    // The size is asserted first, so the lookup below is not dereferenced on an empty result.
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(*result.find(key("o", "a")), c.expected);
  }
}

TEST(DependencyManagementAdd, KeepsTheInitialEntriesFirstThenNewKeysInOrder) {
  const DmMap initial{{key("o", "x"), values("", "1")}};
  const DmMap result = DependencyManagement::add(initial,
                                                 {{key("o", "c"), values("", "1")},
                                                  {key("o", "a"), values("", "1")},
                                                  {key("o", "x"), values("compile", "2")},
                                                  {key("o", "b"), values("", "1")}},
                                                 true);
  // The key x keeps its place at the front although it turns up third among the additions. New
  // keys follow in the order given and are not sorted.
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"x", "c", "a", "b"}));
  // The stored version "1" beats the new "2", while the configuration was unset and is filled with
  // "compile".
  EXPECT_EQ(*result.find(key("o", "x")), values("compile", "1"));
  // The initial map is not changed.
  EXPECT_EQ(*initial.find(key("o", "x")), values("", "1"));
}

TEST(DependencyManagementAddAll, OnlyEmptyMapsReturnTheVeryInitialMap) {
  const DmMap initial{{key("o", "a"), values("compile", "1")}};
  EXPECT_TRUE(DependencyManagement::addAll(initial, {}, true).isSameInstance(initial));
  // A list of maps that are all empty counts as nothing to add, just like an empty list.
  EXPECT_TRUE(DependencyManagement::addAll(initial, {DmMap(), DmMap::empty()}, true)
                  .isSameInstance(initial));
  EXPECT_TRUE(DependencyManagement::addAll(DmMap::empty(), {DmMap()}, false)
                  .isSameInstance(DmMap::empty()));
}

TEST(DependencyManagementAddAll, MergesMapByMapFirstWins) {
  const DmMap first{{key("o", "a"), values("compile", "")}, {key("o", "b"), values("", "1")}};
  const DmMap second{{key("o", "c"), values("", "3")},
                     {key("o", "a"), values("runtime", "1.2", true)},
                     {key("o", "b"), values("test", "2")}};
  const DmMap composed = DependencyManagement::addAll(DmMap::empty(), {first, second}, true);
  // The second map lists c first, but a and b already have their places from the first map, so c
  // goes to the end.
  EXPECT_EQ(keysOf(composed), (std::vector<std::string>{"a", "b", "c"}));
  // Taken field by field: "compile" was set first, "1.2" fills the missing version, and optional
  // holds as soon as either side has it.
  EXPECT_EQ(*composed.find(key("o", "a")), values("compile", "1.2", true));
  EXPECT_EQ(*composed.find(key("o", "b")), values("test", "1"));
  EXPECT_EQ(*composed.find(key("o", "c")), values("", "3"));

  const DmMap kept = DependencyManagement::addAll(DmMap::empty(), {first, second}, false);
  // Without compose the entry for a stays as the first map had it, with no version and not
  // optional. The key c is still added, which makes three entries.
  EXPECT_EQ(*kept.find(key("o", "a")), values("compile", ""));
  EXPECT_EQ(*kept.find(key("o", "b")), values("", "1"));
  EXPECT_EQ(kept.size(), 3u);
}

TEST(DependencyManagementAddAll, ANonEmptyInitialMapKeepsItsUntouchedEntries) {
  const DmMap initial{{key("o", "kept"), values("compile", "1")},
                      {key("o", "merged"), values("", "1")}};
  const DmMap result = DependencyManagement::addAll(
      initial,
      {DmMap{{key("o", "merged"), values("runtime", "")}, {key("o", "new"), values("", "2")}}},
      true);
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"kept", "merged", "new"}));
  EXPECT_EQ(*result.find(key("o", "kept")), values("compile", "1"));
  // The merge works in both directions: the configuration comes from the added map, and its empty
  // version does not erase the stored "1".
  EXPECT_EQ(*result.find(key("o", "merged")), values("runtime", "1"));

  // A merge that writes nothing hands the initial map back.
  const DmMap nothingNew =
      DependencyManagement::addAll(initial, {DmMap{{key("o", "kept"), values("", "9")}}}, true);
  // The version "9" loses to the stored "1" and the added values hold nothing else, so composing
  // them changes no field.
  EXPECT_TRUE(nothingNew.isSameInstance(initial));
  const DmMap notComposed =
      DependencyManagement::addAll(initial, {DmMap{{key("o", "kept"), values("", "9")}}}, false);
  // Here the key is already present, and without compose that alone settles it.
  EXPECT_TRUE(notComposed.isSameInstance(initial));
}

}  // namespace
}  // namespace darezeva::core
