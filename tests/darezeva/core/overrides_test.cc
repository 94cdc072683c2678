/*
 * Pins down Overrides, an interned and ordered map from dependency keys to values, by comparing it
 * with plain DmMap operations and by checking which instance comes back. Values start in
 * Overrides::apply, which drops entries with empty values, and others are derived from them
 * through add, filter, map, mapMap and mapValues. Equality and hash ignore the order of entries
 * while instance identity does not, so order is checked apart, through the listed keys or the
 * printed entries. The live count and the table of interned values are shared by the whole
 * process, so the lifetime tests measure against a figure taken at their start.
 */
#include "darezeva/core/overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "model_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Gives the names in iteration order, which lets a test tell apart two values that are equal but
// were built in another order. Organisation, type and classifier are left out, so keys differing
// only in those look the same here.
std::vector<std::string> keysOf(const Overrides& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.toMap()) out.push_back(k.name().value());
  return out;
}

TEST(Overrides, ApplyDropsEmptyValuesAndGivesTheSharedEmpty) {
  EXPECT_TRUE(Overrides::apply(DmMap()).isSameInstance(Overrides::empty()));
  // The global flag alone does not make values count as non-empty: b sets nothing else, so it is
  // dropped along with a and the shared empty value is left.
  EXPECT_TRUE(Overrides::apply(DmMap{{key("o", "a"), values("", "")},
                                     {key("o", "b"), values("", "", false, true)}})
                  .isSameInstance(Overrides::empty()));
  const Overrides one =
      Overrides::apply(DmMap{{key("o", "a"), values("", "")}, {key("o", "b"), values("", "1")}});
  EXPECT_EQ(keysOf(one), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(Overrides().isSameInstance(Overrides::empty()));
  EXPECT_TRUE(Overrides::empty().isEmpty());
  EXPECT_FALSE(Overrides::empty().nonEmpty());
  EXPECT_EQ(Overrides::empty().get(key("o", "a")), std::nullopt);
  EXPECT_FALSE(Overrides::empty().contains(key("o", "a")));
  EXPECT_TRUE(one.nonEmpty());
  EXPECT_TRUE(one.contains(key("o", "b")));
  EXPECT_EQ(one.get(key("o", "b")), values("", "1"));
}

TEST(Overrides, AddKeepsASingleNonEmptyArgumentItself) {
  const Overrides a = Overrides::apply(DmMap{{key("o", "a"), values("", "1")}});
  EXPECT_TRUE(Overrides::add({}).isSameInstance(Overrides::empty()));
  EXPECT_TRUE(
      Overrides::add({Overrides::empty(), Overrides::empty()}).isSameInstance(Overrides::empty()));
  // An empty argument adds nothing wherever it stands, so the one value with entries comes back as
  // the same instance.
  EXPECT_TRUE(Overrides::add({Overrides::empty(), a, Overrides::empty()}).isSameInstance(a));
}

TEST(Overrides, AddMergesFirstWins) {
  const Overrides first = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1.0")},
                                                 {key("o", "b"), values("", "1", false, true)}});
  const Overrides second = Overrides::apply(DmMap{{key("o", "c"), values("", "3")},
                                                  {key("o", "a"), values("", "2.0", true)},
                                                  {key("o", "b"), values("", "2", false, true)}});
  // For a, the configuration compile and version 1.0 of the first argument stand, and only the
  // optional flag is taken from the later entry. For b, version 1 wins over 2. The new key c goes
  // behind the keys of the first argument, although the later one lists it at the front.
  const Overrides merged = Overrides::add({first, second});
  EXPECT_EQ(keysOf(merged), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(merged.get(key("o", "a")), values("compile", "1.0", true, false));
  // An entry the later argument does not change keeps its global flag.
  EXPECT_EQ(merged.get(key("o", "b")), values("", "1", false, true));
  EXPECT_EQ(merged.get(key("o", "c")), values("", "3"));
}

TEST(Overrides, FilterMapAndMapMapReturnTheReceiverWhenNothingChanges) {
  const Overrides o = Overrides::apply(
      DmMap{{key("o", "a"), values("compile", "1")}, {key("o", "b"), values("", "2", true)}});
  // Callers can tell that nothing changed by comparing instances, so a filter that keeps every
  // entry must give back the receiver, as must a map that rebuilds each pair unchanged.
  EXPECT_TRUE(o.filter([](const Key&, const Values&) { return true; }).isSameInstance(o));
  EXPECT_TRUE(
      o.filter([](const Key&, const Values&) { return false; }).isSameInstance(Overrides::empty()));
  EXPECT_EQ(keysOf(o.filter([](const Key& k, const Values&) { return k.name().value() == "b"; })),
            (std::vector<std::string>{"b"}));

  EXPECT_TRUE(
      o.map([](const Key& k, const Values& v) { return std::pair(k, v); }).isSameInstance(o));
  // A mapping to empty values is normalised away.
  EXPECT_TRUE(o.map([](const Key& k, const Values&) {
                 return std::pair(k, values("", ""));
               }).isSameInstance(Overrides::empty()));

  // No map at all means that the receiver stays as it is. An empty map inside the optional is a
  // different answer and gives the shared empty value, as the last check of this test shows.
  EXPECT_TRUE(o.mapMap([](const DmMap&) { return std::optional<DmMap>(); }).isSameInstance(o));
  const Overrides replaced = o.mapMap([](const DmMap&) {
    return std::optional(DmMap{{key("o", "z"), values("", "9")}});
  });
  EXPECT_EQ(keysOf(replaced), (std::vector<std::string>{"z"}));
  EXPECT_TRUE(o.mapMap([](const DmMap&) {
                 return std::optional(DmMap());
               }).isSameInstance(Overrides::empty()));
}

TEST(Overrides, MapKeepsTheFirstEntryOfAKeyProducedTwice) {
  const Overrides o = Overrides::apply(DmMap{{key("o", "a"), values("", "1")},
                                             {key("o", "b"), values("", "2")},
                                             {key("o", "c"), values("", "3")}});
  // Both b and c are renamed to bc. The pair made from b comes first in the order of entries, so
  // its version 2 is kept and version 3 from c is dropped.
  const Overrides merged = o.map([](const Key& k, const Values& v) {
    return std::pair(k.name().value() == "a" ? k : key("o", "bc"), v);
  });
  EXPECT_EQ(keysOf(merged), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(merged.get(key("o", "bc")), values("", "2"));
}

TEST(Overrides, MapValuesIsMapOfAFunctionThatKeepsTheKeys) {
  const Overrides o = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1")},
                                             {key("o", "b"), values("", "2", true)},
                                             {key("o", "c"), values("", "3", false, true)},
                                             {key("o", "d"), values("test", "4")}});
  using Change = std::function<std::optional<Values>(const Key&, const Values&)>;
  // One function under test; the name is traced when a check fails. A function answers nullopt to
  // keep the values of an entry, or gives new values to put in their place.
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"nothing given", [](const Key&, const Values&) { return std::nullopt; }},
      {"equal values given", [](const Key&, const Values& v) { return v; }},
      {"one value changed after unchanged ones",
       [](const Key& k, const Values&) -> std::optional<Values> {
         // The values given replace the old ones whole, they are not merged with them: c loses its
         // global flag together with version 3.
         if (k.name().value() == "c") return values("runtime", "3.1");
         return std::nullopt;
       }},
      {"the first value changed",
       [](const Key& k, const Values& v) -> std::optional<Values> {
         if (k.name().value() == "a") return v.withVersionConstraint(vc("9"));
         return std::nullopt;
       }},
      {"values made empty leave",
       [](const Key& k, const Values&) -> std::optional<Values> {
         // One entry leaves between two others and one leaves at the end, so a and c have to close
         // up in their old order.
         if (k.name().value() == "b" || k.name().value() == "d") return values("", "");
         return std::nullopt;
       }},
      {"every value made empty", [](const Key&, const Values&) { return values("", ""); }},
      {"every value changed",
       [](const Key&, const Values& v) { return values("", v.versionConstraint().asString()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Overrides mapped = o.mapValues(c.change);
    // The general map is the reference here, with value_or(v) turning a nullopt into the old
    // values. Equality would pass a result with its entries in the wrong order, and would not show
    // whether the receiver or the shared empty value itself came back, so those are compared
    // separately.
    const Overrides expected = o.map(
        [&](const Key& k, const Values& v) { return std::pair(k, c.change(k, v).value_or(v)); });
    EXPECT_EQ(mapped, expected);
    EXPECT_EQ(mapped.toMap(), expected.toMap());
    EXPECT_EQ(keysOf(mapped), keysOf(expected));
    EXPECT_EQ(mapped.isSameInstance(o), expected.isSameInstance(o));
    EXPECT_EQ(mapped.isSameInstance(Overrides::empty()),
              expected.isSameInstance(Overrides::empty()));
  }
  // Each entry is asked once, in order.
  std::vector<std::string> asked;
  (void)o.mapValues([&](const Key& k, const Values&) -> std::optional<Values> {
    asked.push_back(k.name().value());
    // Changing every entry makes this strict: an implementation that looked for the first change
    // and then started over from the front would ask about a twice.
    return values("", "0");
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Overrides, GlobalAndEnforceGlobalStrictVersions) {
  const Overrides none = Overrides::apply(DmMap{{key("o", "a"), values("", "1")}});
  const Overrides all = Overrides::apply(DmMap{{key("o", "a"), values("", "1", false, true)},
                                               {key("o", "b"), values("", "2", false, true)}});
  // The three values have none, all and some of their entries global. In turn, global() answers
  // with the shared empty value, the receiver itself, and a subset holding b alone.
  const Overrides mixed = Overrides::apply(
      DmMap{{key("o", "a"), values("", "1")}, {key("o", "b"), values("", "2", false, true)}});

  EXPECT_TRUE(none.global().isSameInstance(Overrides::empty()));
  EXPECT_TRUE(all.global().isSameInstance(all));
  EXPECT_TRUE(Overrides::empty().global().isSameInstance(Overrides::empty()));
  EXPECT_EQ(keysOf(mixed.global()), (std::vector<std::string>{"b"}));
  // Computed once: the same instance on every call.
  EXPECT_TRUE(mixed.global().isSameInstance(mixed.global()));

  // With each entry already global there is nothing to set, so the receiver comes back.
  EXPECT_TRUE(all.enforceGlobalStrictVersions().isSameInstance(all));
  // Only the flag of a changes; its version, the entry b and the order stay as they were. The
  // second call has to give the very instance that this one gave.
  const Overrides enforced = mixed.enforceGlobalStrictVersions();
  EXPECT_TRUE(enforced.isSameInstance(mixed.enforceGlobalStrictVersions()));
  EXPECT_EQ(enforced.get(key("o", "a")), values("", "1", false, true));
  EXPECT_EQ(enforced.get(key("o", "b")), values("", "2", false, true));
  EXPECT_EQ(keysOf(enforced), (std::vector<std::string>{"a", "b"}));
}

TEST(Overrides, HasPropertiesLooksAtEveryKeyAndValueText) {
  struct Case {
    const char* name;
    Key k;
    Values v;
    bool expected;
  };
  // Each case but the first puts the marker into one field only, so a field that the check forgets
  // fails under its own name. The name case holds a bare dollar sign without braces, which is
  // already enough to count.
  const std::vector<Case> cases = {
      {"plain", key("o", "a", "jar", "c"), values("compile", "1.0"), false},
      {"version", key("o", "a"), values("", "${v}"), true},
      {"configuration", key("o", "a"), values("${scope}", "1"), true},
      {"organisation", key("${g}", "a"), values("", "1"), true},
      {"name", key("o", "a$"), values("", "1"), true},
      {"type", key("o", "a", "${t}"), values("", "1"), true},
      {"classifier", key("o", "a", "jar", "${c}"), values("", "1"), true},
      {"exclusions", key("o", "a"), values("", "1", false, false, excl({{"${o}", "*"}})), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Overrides::apply(DmMap{{c.k, c.v}}).hasProperties(), c.expected);
  }
  EXPECT_FALSE(Overrides::empty().hasProperties());
}

// Printed entries in order, so that a merge is checked for its order as well as its values.
std::string entriesOf(const DmMap& map) {
  std::string out;
  for (const auto& [k, v] : map) out += k.toString() + " -> " + v.toString() + "; ";
  return out;
}

TEST(Overrides, AddEqualsTheFirstWinsMergeOfTheMapsWhateverTheLaterOnesChange) {
  // The three entries differ in what a later one can fill: a has a configuration and a version, b
  // is global without a configuration, and c carries nothing but exclusions. Exclusions alone keep
  // values from being empty, so c survives apply.
  const Overrides first =
      Overrides::apply(DmMap{{key("o", "a"), values("compile", "1.0")},
                             {key("o", "b"), values("", "1", false, true)},
                             {key("o", "c"), values("", "", false, false, excl({{"x", "y"}}))}});
  struct Case {
    const char* name;
    std::vector<DmMap> later;
    bool isFirst;  // the merge is the first argument itself
  };
  // The merge is the first argument itself unless some blank gets filled or something is added. In
  // the case that says less, version 2.0 for a is ignored because 1.0 is there, but c has no
  // version and takes 3, so another value results.
  const Case cases[] = {
      {"the first itself", {first.toMap()}, true},
      {"a later entry saying the same", {DmMap{{key("o", "b"), values("", "1")}}}, true},
      {"a later entry saying less",
       {DmMap{{key("o", "a"), values("", "2.0")}, {key("o", "c"), values("", "3")}}},
       false},
      {"a later entry with nothing to fill",
       {DmMap{{key("o", "a"), values("runtime", "2.0")}}},
       true},
      {"a later optional entry", {DmMap{{key("o", "a"), values("", "", true)}}}, false},
      {"later exclusions already there",
       {DmMap{{key("o", "c"), values("", "", false, false, excl({{"x", "y"}}))}}},
       true},
      {"later exclusions to join",
       {DmMap{{key("o", "c"), values("", "", false, false, excl({{"x", "z"}}))}}},
       false},
      {"a new key", {DmMap{{key("o", "d"), values("", "4")}}}, false},
      {"a new key of another type", {DmMap{{key("o", "a", "pom"), values("", "4")}}}, false},
      {"the first absorbing one, not the next",
       {DmMap{{key("o", "b"), values("", "1")}}, DmMap{{key("o", "e"), values("", "5")}}},
       false},
      {"the first absorbing both",
       {DmMap{{key("o", "b"), values("", "")}, {key("o", "a"), values("", "9")}},
        DmMap{{key("o", "c"), values("", "", false, false, excl({{"x", "y"}}))}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Overrides> args = {first};
    std::vector<DmMap> maps = {first.toMap()};
    for (const DmMap& m : c.later) {
      args.push_back(Overrides::apply(m));
      maps.push_back(m);
    }
    const Overrides merged = Overrides::add(args);
    // The merge of plain maps is the reference. The later maps go in as written, without the
    // normalising that apply does. The one empty entry among them, for b, meets a key that the
    // first map already has, so it makes no difference.
    const DmMap expected = DependencyManagement::addAll(DmMap::empty(), maps, true);
    EXPECT_EQ(entriesOf(merged.toMap()), entriesOf(expected));
    EXPECT_EQ(merged, Overrides::apply(expected));
    EXPECT_EQ(merged.isSameInstance(first), c.isFirst);
  }
}

TEST(Overrides, AMergeMadeAgainAfterItsValuesWentIsMadeAfresh) {
  const auto firstMap = [] { return DmMap{{key("m", "a"), values("compile", "1.0")}}; };
  const auto secondMap = [] {
    return DmMap{{key("m", "a"), values("", "2.0", true)}, {key("m", "b"), values("", "2")}};
  };
  // The count covers values held anywhere in the process, so only its difference from this start
  // says something about the values made below. The organisation m appears in no other test here,
  // which keeps these values apart from theirs.
  const std::size_t liveBefore = Overrides::liveCount();
  std::string printed;
  {
    const Overrides first = Overrides::apply(firstMap());
    const Overrides second = Overrides::apply(secondMap());
    // The merge is a temporary that goes at the end of this statement; only its text is kept, to
    // be compared with later merges of the same two arguments.
    printed = Overrides::add({first, second}).toString();
    // Only the two arguments stay alive: the merge is not kept by them.
    EXPECT_EQ(Overrides::liveCount(), liveBefore + 2);
    const Overrides kept = Overrides::add({first, second});
    EXPECT_EQ(kept.toString(), printed);
    // A later value that went is never taken for a new one made in its place.
    for (int i = 0; i < 20; ++i) {
      // This value goes at the end of each round, so the next one may be given the same address. A
      // merge remembered by the bare address of its later argument would then answer with the key
      // of an earlier round, which the checks on this round's key would catch.
      const Overrides other =
          Overrides::apply(DmMap{{key("m", "c" + std::to_string(i)), values("", "3")}});
      const Overrides merged = Overrides::add({first, other});
      EXPECT_TRUE(merged.contains(key("m", "c" + std::to_string(i))));
      EXPECT_TRUE(merged.contains(key("m", "a")));
      EXPECT_EQ(merged.toMap().size(), 2u);
    }
  }
  // The merges have gone together with their arguments: whatever is remembered about a merge must
  // not own it.
  EXPECT_EQ(Overrides::liveCount(), liveBefore);
  const Overrides first = Overrides::apply(firstMap());
  const Overrides second = Overrides::apply(secondMap());
  EXPECT_EQ(Overrides::add({first, second}).toString(), printed);
}

TEST(Overrides, ValuesEqualInAnotherOrderStayEqualWhicheverIsMadeFirstOrGoes) {
  const auto x = [] { return std::pair(key("q", "x"), values("", "1")); };
  const auto y = [] { return std::pair(key("q", "y"), values("compile", "2")); };
  const auto z = [] { return std::pair(key("q", "z"), values("", "3")); };
  const std::size_t liveBefore = Overrides::liveCount();
  {
    // Held in an optional so that it can be dropped in the middle of the block, while yx, equal to
    // it in the other order, lives on.
    std::optional<Overrides> xy = Overrides::apply(DmMap{x(), y()});
    const Overrides yx = Overrides::apply(DmMap{y(), x()});
    const Overrides zyx = Overrides::apply(DmMap{z(), y(), x()});
    // Order takes part in choosing the instance but not in equality, so the same two entries give
    // two instances that compare equal in both directions.
    EXPECT_FALSE(xy->isSameInstance(yx));
    EXPECT_EQ(keysOf(yx), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(*xy, yx);
    EXPECT_EQ(yx, *xy);
    EXPECT_NE(*xy, zyx);
    EXPECT_NE(zyx, yx);
    // Values differing in one field are unequal in any order.
    const Overrides yxOther = Overrides::apply(DmMap{y(), {key("q", "x"), values("", "1", true)}});
    EXPECT_NE(yxOther, *xy);
    EXPECT_NE(yxOther, yx);
    // The first made goes; values made later in either order are equal to what is left.
    xy.reset();
    // The value first made in this order is gone, so this one is made while only its counterpart
    // in the other order is alive. It must keep its own order, x before y, and not take over that
    // of yx.
    const Overrides again = Overrides::apply(DmMap{x(), y()});
    EXPECT_EQ(keysOf(again), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(again, yx);
    const Overrides xzy = Overrides::apply(DmMap{x(), z(), y()});
    EXPECT_EQ(xzy, zyx);
    EXPECT_NE(xzy, again);
    // Dependencies carrying them intern as one.
    const Dependency d = dep("q", "d", "1").withOverridesMap(yx);
    EXPECT_TRUE(dep("q", "d", "1").withOverridesMap(again).isSameInstance(d));
  }
  // No value keeps another alive once both went.
  EXPECT_EQ(Overrides::liveCount(), liveBefore);
}

TEST(Overrides, AValueMadeAgainAfterItWentTakesTheSlotItLeftInTheTable) {
  // The value of one map made and dropped over and over, as each resolve of one graph
  // does: the table holds one slot for it, not one per value made, and a value that
  // lives meanwhile is still found.
  const auto map = [](int i) {
    return DmMap{{key("t", "a" + std::to_string(i)), values("", "1")},
                 {key("t", "b"), values("compile", "2", true)}};
  };
  // Lives through all the rounds under the key a-1, which no round makes, so the reuse of slots by
  // other values must neither evict nor replace it.
  const Overrides kept = Overrides::apply(map(-1));
  const std::size_t slotsBefore = Overrides::internedSlots();
  std::size_t most = 0;
  for (int i = 0; i < 3000; ++i) {
    const Overrides made = Overrides::apply(map(i % 2));
    // A slot used again must not hand back the entries of the value that held it before, so the
    // content is checked in each round.
    EXPECT_EQ(entriesOf(made.toMap()), entriesOf(map(i % 2)));
    most = std::max(most, Overrides::internedSlots());
  }
  // The rounds alternate between the keys a0 and a1, so two slots beyond the start are the limit.
  // A table that kept one slot for each value made would grow by thousands here.
  EXPECT_LE(most, slotsBefore + 2);
  EXPECT_TRUE(Overrides::apply(map(-1)).isSameInstance(kept));
}

TEST(Overrides, EqualityHashPrintedFormAndFlatten) {
  const Overrides a = Overrides::apply(
      DmMap{{key("o", "a"), values("compile", "1")}, {key("o", "b"), values("", "2")}});
  // Merging b before a gives the entries of the value above in the opposite order. That makes it
  // another instance, while equality and hash must still agree.
  const Overrides b =
      Overrides::add({Overrides::apply(DmMap{{key("o", "b"), values("", "2")}}),
                      Overrides::apply(DmMap{{key("o", "a"), values("compile", "1")}})});
  EXPECT_FALSE(a.isSameInstance(b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(a.hashCode(), a.toMap().hashCode());
  EXPECT_NE(a, Overrides::empty());
  const std::unordered_set<Overrides> set = {a, b, Overrides::empty()};
  // The two orders count as one member beside the empty value. That takes equal hashes as well as
  // equality, since an unordered set compares only elements whose hashes lead it to the same
  // bucket.
  EXPECT_EQ(set.size(), 2u);

  EXPECT_EQ(a.toString(), "Impl(" + a.toMap().toString() + ")");
  EXPECT_EQ(Overrides::empty().toString(), "Impl(Map())");
  EXPECT_EQ(Overrides::productPrefix(), "Impl");

  EXPECT_EQ(a.flatten(), a.toMap());
  EXPECT_TRUE(Overrides::empty().flatten().isEmpty());
  ASSERT_EQ(a.maps().size(), 1u);
  EXPECT_EQ(a.maps()[0], a.toMap());
}

// Random maps over a pool of keys large enough that long values look keys up through their
// index and short ones by scanning, with values that complete one another in every way.
class RandomMaps {
 public:
  explicit RandomMaps(unsigned seed) : random_(seed) {
    // The steps 3, 7 and 11 vary organisation, type and classifier separately: m0 is in p with
    // type pom and classifier tests, while m1 is a plain jar in o. The running number in the name
    // keeps the 40 keys distinct.
    for (int i = 0; i < 40; ++i) {
      pool_.push_back(key(i % 3 == 0 ? "p" : "o", "m" + std::to_string(i),
                          i % 7 == 0 ? "pom" : "jar", i % 11 == 0 ? "tests" : ""));
    }
  }
  const std::vector<Key>& pool() const { return pool_; }

  // Up to `most` entries, some of them with empty values.
  DmMap next(int most) {
    DmMap::Entries entries;
    // The count runs from 0 to most, both included, so empty maps turn up as well.
    const int count = pick(most + 1);
    for (int i = 0; i < count; ++i) {
      // Half of the configurations are blank and a quarter of the versions, which leaves later
      // maps something to fill. Values are empty when optional flag and exclusions are missing
      // too: 1/2 * 1/4 * 4/5 * 3/4 is 0.075, about one entry in thirteen.
      static const char* const configs[] = {"", "", "compile", "runtime"};
      static const char* const versions[] = {"", "1.0", "2.0", "[1,2)"};
      const MinimizedExclusions exclusions =
          pick(4) == 0 ? excl({{"x", pick(2) == 0 ? "y" : "*"}}) : MinimizedExclusions::empty();
      // The same key may be drawn more than once, so a map can end up with fewer entries than were
      // drawn. The order in which the arguments call pick is left to the compiler, so one seed can
      // give other maps on another platform.
      entries.emplace(
          pool_[static_cast<std::size_t>(pick(static_cast<int>(pool_.size())))],
          values(configs[pick(4)], versions[pick(4)], pick(5) == 0, pick(4) == 0, exclusions));
    }
    return DmMap(std::move(entries));
  }
  // The distribution includes both of its ends, hence bound - 1: pick(4) gives 0 to 3. The bound
  // must be at least 1.
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

 private:
  std::mt19937 random_;
  std::vector<Key> pool_;
};

// The map without its entries whose values are empty, as Overrides::apply normalises.
DmMap normalised(const DmMap& map) {
  DmMap::Entries kept;
  for (const auto& [k, v] : map) {
    // Written out here instead of calling apply, so that apply is compared with something
    // independent of it. The order of the entries that stay is kept.
    if (!v.isEmpty()) kept.emplace(k, v);
  }
  return DmMap(std::move(kept));
}

TEST(Overrides, ValuesOfEveryLengthMergeFilterAndFindAsTheirMapsDo) {
  RandomMaps random(20261227);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Every third round draws short maps of up to 6 entries and the others up to 30, so that both
    // ways of looking up a key are used.
    const int most = round % 3 == 0 ? 6 : 30;
    const DmMap maps[] = {random.next(most), random.next(most), random.next(most)};
    const Overrides given[] = {Overrides::apply(maps[0]), Overrides::apply(maps[1]),
                               Overrides::apply(maps[2])};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(entriesOf(given[i].toMap()), entriesOf(normalised(maps[i])));
      EXPECT_EQ(given[i].hashCode(), normalised(maps[i]).hashCode());
    }
    const Overrides two = Overrides::add({given[0], given[1]});
    const Overrides three = Overrides::add({given[0], given[1], given[2]});
    // The reference needs normalised maps here: an empty entry may belong to a key that no other
    // map has, and apply has dropped it from the values being merged.
    const DmMap expectedTwo = DependencyManagement::addAll(
        DmMap::empty(), {normalised(maps[0]), normalised(maps[1])}, true);
    const DmMap expectedThree = DependencyManagement::addAll(
        DmMap::empty(), {normalised(maps[0]), normalised(maps[1]), normalised(maps[2])}, true);
    EXPECT_EQ(entriesOf(two.toMap()), entriesOf(expectedTwo));
    EXPECT_EQ(entriesOf(three.toMap()), entriesOf(expectedThree));
    EXPECT_EQ(two.size(), expectedTwo.size());
    EXPECT_EQ(three.hashCode(), expectedThree.hashCode());
    // The whole pool is asked, not just the keys of the merge, so that lookups of absent keys are
    // compared as well.
    for (const Key& k : random.pool()) {
      const Values* found = three.find(k);
      const Values* expected = expectedThree.find(k);
      // Stops the test when only one side has the key, so expected is never null where it is
      // dereferenced below.
      ASSERT_EQ(found == nullptr, expected == nullptr) << k;
      if (found != nullptr) {
        EXPECT_EQ(*found, *expected) << k;
      }
      EXPECT_EQ(three.contains(k), expected != nullptr) << k;
    }
    // A subset, in order, and the same entries in reverse order: equal, hashed alike.
    const Overrides odd =
        three.filter([](const Key& k, const Values&) { return k.name().value().size() % 2 == 1; });
    // The names m0 to m9 have two characters and m10 to m39 have three, so the filter keeps the
    // keys from m10 on.
    DmMap::Entries oddEntries;
    for (const auto& [k, v] : expectedThree) {
      if (k.name().value().size() % 2 == 1) oddEntries.emplace(k, v);
    }
    EXPECT_EQ(entriesOf(odd.toMap()), entriesOf(DmMap(std::move(oddEntries))));
    std::vector<std::pair<Key, Values>> reversed(expectedThree.begin(), expectedThree.end());
    std::reverse(reversed.begin(), reversed.end());
    DmMap::Entries reversedEntries;
    for (const auto& [k, v] : reversed) reversedEntries.emplace(k, v);
    const Overrides backwards = Overrides::apply(DmMap(std::move(reversedEntries)));
    EXPECT_EQ(backwards, three);
    EXPECT_EQ(backwards.hashCode(), three.hashCode());
    // Whether the third map changes anything is left to chance, so the plain maps decide which
    // answer is right. This checks equality both when it holds and when it does not.
    EXPECT_EQ(three == two, expectedThree == expectedTwo);
  }
}

TEST(Overrides, DerivedValuesShareTheEntriesTheyKeep) {
  RandomMaps random(7);
  DmMap::Entries entries;
  for (std::size_t i = 0; i < 20; ++i) entries.emplace(random.pool()[i], values("", "1"));
  const Overrides all = Overrides::apply(DmMap(std::move(entries)));
  ASSERT_EQ(all.size(), 20u);
  // A subset holds the very entries of the value it comes from.
  const Overrides some =
      all.filter([](const Key& k, const Values&) { return k.name().value() != "m3"; });
  ASSERT_EQ(some.size(), 19u);
  // find gives pointers, so this compares addresses: the subset must point to the same stored
  // values, not to equal copies.
  for (const auto& [k, v] : some) EXPECT_EQ(some.find(k), all.find(k)) << k;
  // A merge shares what neither side changes: the first's untouched entries and the later
  // one's new keys; an entry it completes is a new one.
  const Overrides later = Overrides::apply(
      DmMap{{random.pool()[0], values("compile", "2")}, {random.pool()[30], values("", "3")}});
  const Overrides merged = Overrides::add({all, later});
  ASSERT_EQ(merged.size(), 21u);
  EXPECT_EQ(merged.get(random.pool()[0]), values("compile", "1"));
  // The completed entry needs storage of its own, because writing compile into the shared one
  // would change all as well.
  EXPECT_NE(merged.find(random.pool()[0]), all.find(random.pool()[0]));
  EXPECT_EQ(merged.find(random.pool()[1]), all.find(random.pool()[1]));
  EXPECT_EQ(merged.find(random.pool()[19]), all.find(random.pool()[19]));
  EXPECT_EQ(merged.find(random.pool()[30]), later.find(random.pool()[30]));
}

}  // namespace
}  // namespace darezeva::core
