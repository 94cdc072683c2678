/*
 * Checks how a DependencySet groups dependencies that differ only in their exclusions, and how one
 * member of a group can cover others with more exclusions. Placement depends on the order of
 * additions, so the tests compare content and order of two views: set(), with the members held,
 * and minimizedSet(), with those nothing covers. Dependencies go through add, removeNoCheck and
 * setValues, which return the receiver itself when nothing changes. Later tests compare values
 * reached through chains of changes with the same values rebuilt by withoutBasis(), and with a
 * model that keeps one Sets structure per group.
 */
#include "darezeva/core/dependency_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model_values.h"
#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using namespace testing;

using Deps = std::vector<Dependency>;

// A dependency on o:n at 1.0 with the given exclusions.
Dependency lib(const MinimizedExclusions& exclusions = MinimizedExclusions::empty()) {
  return dep("o", "n", "1.0", "compile", exclusions);
}

// Renders the members in iteration order, so comparing two results checks their order as well as
// their text.
std::vector<std::string> printed(const DependencySet::Set& set) {
  std::vector<std::string> out;
  for (const Dependency& d : set) out.push_back(d.toString());
  return out;
}

// Vectors compare position by position, so an EXPECT_EQ on two results also pins the iteration
// order of the sets they came from.
Deps members(const DependencySet::Set& set) { return Deps(set.begin(), set.end()); }

// The empty set is one shared instance, which a default-constructed value also refers to. With no
// groups, covers has nothing to compare with and answers false, even for a dependency without
// exclusions.
TEST(DependencySet, Empty) {
  const DependencySet& e = DependencySet::empty();
  EXPECT_TRUE(DependencySet().isSameInstance(e));
  EXPECT_TRUE(e.grouped().empty());
  EXPECT_EQ(e.toString(), "DependencySet(Set(), 0 groups)");
  EXPECT_FALSE(e.covers(lib()));
  EXPECT_TRUE(e.minimizedSet().empty());
  // Only the name and the hash of an empty set of members go into the expected hash. The groups
  // have no part in it, just as equality ignores them.
  EXPECT_EQ(e.hashCode(),
            platform::RecordHash("darezeva.core.DependencySet")
                .add(platform::murmur3::UnorderedHash().result(platform::murmur3::kSetSeed))
                .result());
}

// Fewer exclusions let more through, so plain, which has none, covers the same dependency
// excluding x:*. Both stay in set(), while minimizedSet() lists plain alone.
TEST(DependencySet, FewerExclusionsAddedFirstCoverLaterOnes) {
  const Dependency plain = lib();
  const Dependency excluding = lib(excl({{"x", "*"}}));
  const DependencySet s = DependencySet::empty().add(Deps{plain, excluding});
  EXPECT_EQ(s.set().size(), 2u);
  ASSERT_EQ(s.grouped().size(), 1u);
  // A group is keyed by its dependency with the exclusions cleared. For plain that is plain
  // itself, hence the check for the same instance.
  EXPECT_TRUE(s.grouped().begin()->first.isSameInstance(plain));
  // parents() maps a covered member to the member that covers it.
  EXPECT_EQ(s.grouped().begin()->second.parents().at(excluding), plain);
  EXPECT_TRUE(s.covers(excluding));
  EXPECT_EQ(members(s.minimizedSet()), Deps{plain});
  EXPECT_EQ(s.toString(),
            "DependencySet(Set(" + plain.toString() + ", " + excluding.toString() + "), 1 groups)");
  // A dependency with still more exclusions that the set does not hold is covered.
  EXPECT_TRUE(s.covers(lib(excl({{"x", "*"}, {"y", "*"}}))));
  // The version is part of the group key, so a dependency at 2.0 finds no group here, although it
  // has no exclusions at all.
  EXPECT_FALSE(s.covers(lib().withVersionConstraint(vc("2.0"))));
}

// A new member is compared with the uncovered ones already present, but those are not moved under
// it afterwards. Here excluding is already uncovered when plain arrives, and it cannot cover
// plain, which has fewer exclusions, so both end up in minimizedSet().
TEST(DependencySet, UncoveredMembersAreNotReexamined) {
  const Dependency plain = lib();
  const Dependency excluding = lib(excl({{"x", "*"}}));
  const DependencySet s = DependencySet::empty().add(Deps{excluding}).add(Deps{plain});
  EXPECT_EQ(members(s.minimizedSet()), (Deps{excluding, plain}));
  EXPECT_TRUE(s.covers(plain));
  EXPECT_TRUE(s.covers(excluding));
  // Equal sets built in different orders are equal although their groups differ.
  const DependencySet other = DependencySet::empty().add(Deps{plain, excluding});
  EXPECT_EQ(s, other);
  EXPECT_EQ(s.hashCode(), other.hashCode());
  // Two uncovered members against one: the minimized set depends on the order of building and so
  // cannot be derived from equality of the values.
  EXPECT_NE(s.minimizedSet().size(), other.minimizedSet().size());
}

// Excluding everything and excluding just x:y are unrelated for covering, whichever is added
// first, so both stay uncovered. A member without exclusions that is added before them covers
// both.
TEST(DependencySet, ExcludeAllAndSpecificDoNotCoverEachOther) {
  const Dependency all = lib(MinimizedExclusions::all());
  const Dependency specific = lib(excl({{"x", "y"}}));
  struct Case {
    const char* name;
    Deps added;
    Deps minimized;
  };
  const std::vector<Case> cases = {
      {"all first", {all, specific}, {all, specific}},
      {"specific first", {specific, all}, {specific, all}},
      {"plain first covers both", {lib(), all, specific}, {lib()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(members(DependencySet::empty().add(c.added).minimizedSet()), c.minimized);
  }
}

// Each entry of others changes one field besides the exclusions, which must be enough to put the
// dependency into a group of its own.
TEST(DependencySet, OtherFieldsMakeOtherGroups) {
  const Dependency base = lib();
  const Deps others = {
      base.withVersionConstraint(vc("2.0")),
      base.withVariantSelector(configSelector("runtime")),
      base.withPublication(Publication::apply("", Type("pom"), Extension(), Classifier())),
      base.withOptional(true),
      base.withTransitive(false),
      base.withOverridesMap(Overrides::apply(DmMap{{key("o", "a"), values("", "1")}})),
      base.withEndorseStrictVersions(true),
  };
  for (const Dependency& other : others) {
    SCOPED_TRACE(other.toString());
    // The x:* exclusion is what would let base cover the second dependency if the changed field
    // were missing from the group key. The result would then be one group and one minimized member
    // instead of two of each.
    const DependencySet s =
        DependencySet::empty().add(Deps{base, other.withMinimizedExclusions(excl({{"x", "*"}}))});
    EXPECT_EQ(s.grouped().size(), 2u);
    EXPECT_EQ(s.minimizedSet().size(), 2u);
    // In its own group, other meets a member that excludes x:*, and a member with more exclusions
    // does not cover one with none. Only base has few enough, and it sits in a different group.
    EXPECT_FALSE(s.covers(other));
  }
}

// Members keep the position of their first addition, and repeats in the same call are dropped.
TEST(DependencySet, AddSkipsPresentAndRepeatedDependencies) {
  const Dependency a = lib();
  const Dependency b = dep("o", "m", "1");
  const DependencySet s = DependencySet::empty().add(Deps{a, b, a, b});
  EXPECT_EQ(members(s.set()), (Deps{a, b}));
  // Nothing here is new, so the receiver comes back as it is; the different order of the arguments
  // does not reorder the members.
  EXPECT_TRUE(s.add(Deps{b, a}).isSameInstance(s));
  EXPECT_TRUE(s.add(Deps{}).isSameInstance(s));
  EXPECT_TRUE(s.addNoCheck(Deps{}).isSameInstance(s));
  EXPECT_TRUE(s.removeNoCheck(Deps{}).isSameInstance(s));
  EXPECT_EQ(s.toString(),
            "DependencySet(Set(" + a.toString() + ", " + b.toString() + "), 2 groups)");
}

// With plain added first, x, z and xy are all covered by it directly. Taking plain away means that
// each of them must be placed anew among the members that remain.
TEST(DependencySet, RemovingACovererPlacesItsMembersAgain) {
  const Dependency plain = lib();
  const Dependency x = lib(excl({{"x", "*"}}));
  const Dependency xy = lib(excl({{"x", "*"}, {"y", "*"}}));
  const Dependency z = lib(excl({{"z", "*"}}));
  const DependencySet s = DependencySet::empty().add(Deps{plain, x, z, xy});
  EXPECT_EQ(members(s.minimizedSet()), Deps{plain});

  const DependencySet without = s.removeNoCheck(Deps{plain});
  // x and z become uncovered, xy finds x.
  EXPECT_EQ(members(without.minimizedSet()), (Deps{x, z}));
  const auto& group = without.grouped().begin()->second;
  // The new coverer of xy is x, whose exclusions are a subset of its own; z:* is not among the
  // exclusions of xy, so z could not cover it.
  EXPECT_EQ(group.parents().at(xy), x);
  EXPECT_TRUE(without.covers(xy));
  EXPECT_EQ(members(without.set()), (Deps{x, z, xy}));

  // Removing a covered member leaves its coverer alone.
  const DependencySet withoutXy = without.removeNoCheck(Deps{xy});
  EXPECT_EQ(members(withoutXy.minimizedSet()), (Deps{x, z}));
  // An uncovered member keeps its entry in children() even when it covers nothing, so at(x) finds
  // an empty set rather than failing.
  EXPECT_TRUE(withoutXy.grouped().begin()->second.children().at(x).empty());

  // Removing the last members removes the group.
  const DependencySet none = withoutXy.removeNoCheck(Deps{x, z});
  EXPECT_TRUE(none.grouped().empty());
  EXPECT_TRUE(none.set().empty());
  EXPECT_EQ(none, DependencySet::empty());
}

// Removal goes by membership, not by covering. The first argument shares the group of lib() and is
// covered by it, but is not a member; the second has no group at all.
TEST(DependencySet, RemovingAnAbsentDependencyChangesNothing) {
  const DependencySet s = DependencySet::empty().add(Deps{lib()});
  const DependencySet same = s.removeNoCheck(Deps{lib(excl({{"x", "*"}})), dep("p", "q", "1")});
  EXPECT_TRUE(same.isSameInstance(s));
}

TEST(DependencySet, SetValues) {
  const Dependency a = lib();
  const Dependency ax = lib(excl({{"x", "*"}}));
  const Dependency b = dep("o", "m", "1");
  const DependencySet s = DependencySet::empty().add(Deps{a, ax, b});
  EXPECT_TRUE(s.setValues(s.set()).isSameInstance(s));
  // The wanted set is compared by content, so listing the same three members in another order is
  // no change.
  EXPECT_TRUE(s.setValues(DependencySet::Set{b, ax, a}).isSameInstance(s));

  const DependencySet cleared = s.setValues(DependencySet::Set());
  EXPECT_TRUE(cleared.set().empty());
  EXPECT_TRUE(cleared.grouped().empty());

  // The new dependency is added before the old coverer goes, so that coverer's member
  // finds the new one.
  const Dependency ay = lib(excl({{"y", "*"}}));
  const Dependency axy = lib(excl({{"x", "*"}, {"y", "*"}}));
  const DependencySet before = DependencySet::empty().add(Deps{ax, axy});
  EXPECT_EQ(members(before.minimizedSet()), Deps{ax});
  // The order of steps is visible in the result. Adding ay first leaves it uncovered beside ax,
  // and when ax goes, axy moves under ay. Removing ax first would have made axy uncovered, with ay
  // joining it as a second minimized member.
  const DependencySet replaced = before.setValues(DependencySet::Set{axy, ay});
  // The surviving member axy keeps its place ahead of the newly added ay.
  EXPECT_EQ(members(replaced.set()), (Deps{axy, ay}));
  EXPECT_EQ(members(replaced.minimizedSet()), Deps{ay});
  EXPECT_EQ(replaced.grouped().begin()->second.parents().at(axy), ay);
  // Removing the coverer alone leaves its member uncovered.
  EXPECT_EQ(members(before.removeNoCheck(Deps{ax}).minimizedSet()), Deps{axy});
}

// The lookup is by module, so the exclusions of the member play no part, but the attributes of the
// module do: o:n with k=v is a different module from plain o:n.
TEST(DependencySet, ContainsModule) {
  const DependencySet s = DependencySet::empty().add(Deps{lib(excl({{"x", "*"}}))});
  EXPECT_TRUE(s.containsModule(mod("o", "n")));
  EXPECT_FALSE(s.containsModule(mod("o", "m")));
  EXPECT_FALSE(s.containsModule(mod("p", "n")));
  EXPECT_FALSE(s.containsModule(Module::apply(Organization("o"), ModuleName("n"), {{"k", "v"}})));
}

TEST(DependencySet, MinimizedSetIsComputedOnce) {
  const DependencySet s = DependencySet::empty().add(Deps{lib(), dep("o", "m", "1")});
  // Equal addresses show that the second call returns the stored view rather than a new one.
  EXPECT_EQ(&s.minimizedSet(), &s.minimizedSet());
  // The two dependencies belong to different groups, so neither can cover the other and the
  // minimized set lists the same members as the full set.
  EXPECT_EQ(printed(s.minimizedSet()), printed(s.set()));
}

// Values made by changes of values whose views are built (or are not, or only some are)
// build their views from the old ones: each must list what the same value built from its
// own maps lists, in the same order.
TEST(DependencySet, ViewsBuiltFromTheValueChangedAreThoseBuiltFromItsMaps) {
  const Dependency plain = lib();
  const Dependency x = lib(excl({{"x", "*"}}));
  const Dependency y = lib(excl({{"y", "*"}}));
  const Dependency xy = lib(excl({{"x", "*"}, {"y", "*"}}));
  const Dependency b = dep("o", "m", "1");
  const Dependency bx = dep("o", "m", "1", "compile", excl({{"x", "*"}}));
  const Dependency c = dep("o", "c", "2");
  enum class Op { Add, Remove, SetValues };
  struct Change {
    Op op;
    Deps dependencies;
    // Which views of the value changed are built before the change.
    bool setBuilt;
    bool minimizedBuilt;
  };
  struct Case {
    const char* name;
    Deps start;
    std::vector<Change> changes;
  };
  // In the case that removes plain and then x, the first step leaves x and y uncovered, and after
  // the second y is the one covering xy. In the case that removes plain and x together, y ends up
  // with xy, and removing b then leaves bx uncovered.
  const std::vector<Case> cases = {
      {"additions after both views",
       {x, b},
       {{Op::Add, {y, plain, bx}, true, true}, {Op::Add, {xy, c}, true, true}}},
      {"an addition covered by an old member", {plain}, {{Op::Add, {x, xy, b}, true, true}}},
      {"an addition after the set alone", {x}, {{Op::Add, {plain, y}, true, false}}},
      {"an addition after no view", {x}, {{Op::Add, {plain}, false, false}}},
      {"removing a coverer places its members again",
       {plain, x, y, xy, b},
       {{Op::Remove, {plain}, true, true}, {Op::Remove, {x}, true, true}}},
      {"removing a covered member", {plain, x, b}, {{Op::Remove, {x}, true, true}}},
      {"removing a coverer and a member it left uncovered",
       {plain, b, x, y, bx, xy},
       {{Op::Remove, {plain, x}, true, true}, {Op::Remove, {b}, true, true}}},
      {"removing after the set alone", {plain, x, y}, {{Op::Remove, {plain}, true, false}}},
      {"setValues adds then removes",
       {x, xy, b},
       {{Op::SetValues, {xy, y, c}, true, true}, {Op::SetValues, {xy, y, c, plain}, true, true}}},
      {"setValues after the set alone", {x, b}, {{Op::SetValues, {b, plain}, true, false}}},
      {"a chain whose minimized sets are never built first",
       {b},
       {{Op::Add, {x}, true, false},
        {Op::Add, {y}, true, false},
        {Op::SetValues, {y, plain}, true, false},
        {Op::Add, {c}, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is carried from change to change, so a later change starts from one that itself
    // came out of a change.
    DependencySet current = DependencySet::empty().add(c.start);
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
      SCOPED_TRACE("change " + std::to_string(i));
      const Change& change = c.changes[i];
      // The results are discarded; the calls are made so that the view exists before the change.
      if (change.setBuilt) static_cast<void>(current.set());
      if (change.minimizedBuilt) static_cast<void>(current.minimizedSet());
      switch (change.op) {
        case Op::Add:
          current = current.addNoCheck(change.dependencies);
          break;
        case Op::Remove:
          current = current.removeNoCheck(change.dependencies);
          break;
        case Op::SetValues:
          current = current.setValues(
              DependencySet::Set(change.dependencies.begin(), change.dependencies.end()));
          break;
      }
      // Holds the same members and groups without the link to the value it was changed from, so
      // its views have to come from its own maps.
      const DependencySet rebuilt = current.withoutBasis();
      EXPECT_EQ(current, rebuilt);
      // Both orders of building the two views.
      if (i % 2 == 0) {
        EXPECT_EQ(members(current.set()), members(rebuilt.set()));
        EXPECT_EQ(members(current.minimizedSet()), members(rebuilt.minimizedSet()));
      } else {
        EXPECT_EQ(members(current.minimizedSet()), members(rebuilt.minimizedSet()));
        EXPECT_EQ(members(current.set()), members(rebuilt.set()));
      }
    }
  }
}

using IntSets = DependencySet::Sets<Dependency>;

// Random additions, removals and replacements over two groups whose members differ by
// their exclusions, against a model that keeps one covering structure per group: after
// each change every dependency of the pool is covered exactly when its group's structure
// covers it, the uncovered members are those of the structures, and the grouped view
// holds the model's structures. Groups of one member come and go all along.
TEST(DependencySet, GroupsAnswerAsTheirCoveringStructuresThroughRandomChanges) {
  const auto count = [](const Dependency& d) { return DependencySet::count(d); };
  const auto covers = [](const Dependency& a, const Dependency& b) {
    return DependencySet::coversTest(a, b);
  };
  // Six exclusion sets, some of them subsets of others and some unrelated, for two modules: a pool
  // of twelve dependencies in two groups.
  const std::vector<MinimizedExclusions> exclusions = {
      MinimizedExclusions::empty(),   excl({{"x", "*"}}), excl({{"y", "*"}}),
      excl({{"x", "*"}, {"y", "*"}}), excl({{"z", "a"}}), excl({{"x", "*"}, {"z", "a"}})};
  Deps pool;
  for (const MinimizedExclusions& e : exclusions) {
    pool.push_back(lib(e));
    pool.push_back(dep("o", "m", "1", "compile", e));
  }
  // A fixed seed makes a failing round and step come back when the same build runs again.
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    DependencySet current = DependencySet::empty();
    std::map<std::string, IntSets> model;
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      Deps picked;
      for (const Dependency& d : pool) {
        // One in four is taken, so about three of the twelve on average, and sometimes none, which
        // exercises empty changes too.
        if (random() % 4 == 0) picked.push_back(d);
      }
      // Placement depends on the order of additions. In pool order the member without exclusions
      // would come ahead of the others of its group in each pick.
      std::shuffle(picked.begin(), picked.end(), random);
      // Starts from the empty structure when the group does not exist yet. Adding a member already
      // held leaves the structure as it was, so repeats need no check here.
      const auto addToModel = [&](const Dependency& d) {
        const std::string key = d.clearExclusions().toString();
        const auto found = model.find(key);
        const IntSets& sets = found != model.end() ? found->second : IntSets::empty();
        model.insert_or_assign(key, sets.add(d, count, covers));
      };
      const auto removeFromModel = [&](const Dependency& d) {
        const auto found = model.find(d.clearExclusions().toString());
        if (found == model.end()) return;
        const IntSets left = found->second.remove(d, count, covers);
        // An emptied group has to leave the model, or model.size() would exceed groupCount()
        // below.
        if (left.size() == 0) {
          model.erase(found);
        } else {
          found->second = left;
        }
      };
      switch (random() % 3) {
        case 0:
          current = current.add(picked);
          for (const Dependency& d : picked) addToModel(d);
          break;
        case 1:
          current = current.removeNoCheck(picked);
          for (const Dependency& d : picked) removeFromModel(d);
          break;
        default: {
          const DependencySet::Set wanted(picked.begin(), picked.end());
          std::vector<Dependency> gone;
          // Both loops read current as it was before the replacement, so setValues is called only
          // after them. The model adds the new members before removing the old ones, the order
          // setValues follows; the other way round could give different coverers.
          for (const Dependency& d : current.set()) {
            if (!wanted.contains(d)) gone.push_back(d);
          }
          for (const Dependency& d : picked) {
            if (!current.contains(d)) addToModel(d);
          }
          for (const Dependency& d : gone) removeFromModel(d);
          current = current.setValues(wanted);
          break;
        }
      }
      std::set<std::string> uncovered;
      for (const auto& [key, sets] : model) {
        // The keys of children() are the uncovered members; covered ones appear only in the sets
        // they map to.
        for (const auto& [member, covered] : sets.children()) uncovered.insert(member.toString());
      }
      const DependencySet rebuilt = current.withoutBasis();
      // Alternates between the changed value and the rebuilt one, so both ways of getting the
      // minimized set are held against the model.
      const DependencySet::Set& minimized =
          step % 2 == 0 ? current.minimizedSet() : rebuilt.minimizedSet();
      std::set<std::string> listed;
      for (const Dependency& d : minimized) listed.insert(d.toString());
      EXPECT_EQ(listed, uncovered);
      // Asks about the whole pool, so members, covered non-members and dependencies whose group is
      // gone are tested alike.
      for (const Dependency& q : pool) {
        const auto found = model.find(q.clearExclusions().toString());
        EXPECT_EQ(current.covers(q), found != model.end() && found->second.covers(q, count, covers))
            << q.toString();
      }
      // With equal counts, finding each group of the value in the model is enough to show that the
      // model has no further ones.
      ASSERT_EQ(current.groupCount(), model.size());
      for (const auto& [key, sets] : current.grouped()) {
        const auto found = model.find(key.toString());
        ASSERT_NE(found, model.end()) << key.toString();
        EXPECT_EQ(sets, found->second) << key.toString();
      }
    }
  }
}

// Exercises the structure of one group directly, without a DependencySet around it. Covering
// extends to dependencies it does not contain, while adding a present one or removing an absent
// one returns the same instance.
TEST(DependencySetSets, StructureOperations) {
  const auto count = [](const Dependency& d) { return DependencySet::count(d); };
  const auto covers = [](const Dependency& a, const Dependency& b) {
    return DependencySet::coversTest(a, b);
  };
  const Dependency plain = lib();
  const Dependency x = lib(excl({{"x", "*"}}));
  const IntSets one = IntSets::empty().add(plain, count, covers);
  EXPECT_TRUE(one.add(plain, count, covers).isSameInstance(one));
  EXPECT_EQ(one.size(), 1u);
  EXPECT_TRUE(one.contains(plain));
  EXPECT_TRUE(one.covers(x, count, covers));
  EXPECT_FALSE(IntSets::empty().covers(x, count, covers));
  const IntSets two = one.add(x, count, covers);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_TRUE(two.remove(lib(excl({{"q", "*"}})), count, covers).isSameInstance(two));
  // The first map goes from an exclusion count to the uncovered members with that count, so plain
  // stands under 0 and x, being covered, is missing there. The second map leads from a coverer to
  // its members, the third from a member back to its coverer.
  EXPECT_EQ(two.toString(), "Sets(Map(0 -> Set(" + plain.toString() + ")), Map(" +
                                plain.toString() + " -> Set(" + x.toString() + ")), Map(" +
                                x.toString() + " -> " + plain.toString() + "))");
  EXPECT_EQ(IntSets::empty().toString(), "Sets(Map(), Map(), Map())");
  // Equal structures built apart are equal.
  const IntSets again = IntSets::empty().add(plain, count, covers).add(x, count, covers);
  EXPECT_EQ(two, again);
  EXPECT_EQ(two.hashCode(), again.hashCode());
  EXPECT_NE(two, one);
}

}  // namespace
}  // namespace darezeva::core
