#include "darezeva/core/overrides_pruner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Overrides managing version 1 of org:<name> for each name, in order.
Overrides managing(const std::vector<std::string>& names) {
  DmMap::Entries entries;
  for (const std::string& name : names) entries.emplace(key("org", name), values("", "1"));
  return Overrides::apply(DmMap(std::move(entries)));
}

Module m(const std::string& name) { return mod("org", name); }

std::set<std::string> namesOf(const Overrides& overrides) {
  std::set<std::string> out;
  for (const auto& [key, values] : overrides) out.insert(key.name().value());
  return out;
}

// An armed pruner of a chain that prunes from its first run.
struct Armed {
  Armed() { pruner.arm(true, true); }
  OverridesPruner pruner;
};

// The same module asked again with the same overrides, other modules with those overrides
// (some keeping as many entries, others), and other overrides for the same module.
TEST(OverridesPruner, EachModuleAndOverridesValueKeepTheKeysItsOwnSubGraphReaches) {
  Armed armed;
  OverridesPruner& pruner = armed.pruner;
  pruner.addProject(m("a"), {m("b"), m("c")}, false);
  pruner.addProject(m("b"), {m("x")}, false);
  pruner.addProject(m("c"), {m("y")}, false);
  const Overrides all = managing({"b", "c", "x", "y", "z"});
  const Overrides few = managing({"x", "z"});
  const struct {
    const char* module;
    const Overrides& overrides;
    std::set<std::string> expected;
  } cases[] = {
      {"a", all, {"b", "c", "x", "y"}},
      {"b", all, {"x"}},
      {"c", all, {"y"}},
      {"a", all, {"b", "c", "x", "y"}},
      {"b", few, {"x"}},
      {"c", few, {}},
      {"z", all, {}},
      {"b", all, {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(pruner.prune(m(c.module), c.overrides)), c.expected)
        << c.module << " with " << c.overrides;
  }
  const Overrides reached = managing({"b", "y"});
  EXPECT_TRUE(pruner.prune(m("a"), reached).isSameInstance(reached));
  EXPECT_FALSE(pruner.needsReplay());
  // Asked again once the graph grew, the module keeps what it reaches now.
  pruner.addEdge(m("c"), m("z"));
  EXPECT_EQ(namesOf(pruner.prune(m("c"), few)), (std::set<std::string>{"z"}));
  EXPECT_EQ(namesOf(pruner.prune(m("a"), all)), (std::set<std::string>{"b", "c", "x", "y", "z"}));
  EXPECT_TRUE(pruner.needsReplay());
}

TEST(OverridesPruner, WhatWasPrunedIsKeptOnceTheGraphReachesIt) {
  Armed armed;
  OverridesPruner& pruner = armed.pruner;
  pruner.addProject(m("a"), {m("b")}, false);
  const Overrides all = managing({"b", "c", "d"});
  ASSERT_EQ(namesOf(pruner.prune(m("a"), all)), (std::set<std::string>{"b"}));
  ASSERT_EQ(namesOf(pruner.prune(m("b"), all)), (std::set<std::string>{}));
  pruner.addEdge(m("b"), m("c"));
  EXPECT_TRUE(pruner.needsReplay());
  pruner.addEdge(m("c"), m("d"));
  // A run found stale prunes on with the reach it had when it was found so.
  EXPECT_EQ(namesOf(pruner.prune(m("a"), all)), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(namesOf(pruner.prune(m("b"), all)), (std::set<std::string>{"c"}));
  pruner.nextRun();
  const struct {
    const char* module;
    std::set<std::string> expected;
  } cases[] = {{"a", {"b", "c", "d"}}, {"b", {"c", "d"}}, {"c", {"d"}}, {"d", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(pruner.prune(m(c.module), all)), c.expected) << c.module;
  }
  EXPECT_FALSE(pruner.needsReplay());
}

// Each run records what it prunes, even what an earlier run pruned alike: an edge learnt in
// the later run then finds it stale.
TEST(OverridesPruner, APruningRepeatedInALaterRunIsCheckedInThatRun) {
  Armed armed;
  OverridesPruner& pruner = armed.pruner;
  pruner.addProject(m("a"), {m("b")}, false);
  const Overrides all = managing({"b", "c"});
  ASSERT_EQ(namesOf(pruner.prune(m("a"), all)), (std::set<std::string>{"b"}));
  ASSERT_FALSE(pruner.needsReplay());
  pruner.nextRun();
  ASSERT_EQ(namesOf(pruner.prune(m("a"), all)), (std::set<std::string>{"b"}));
  pruner.addEdge(m("b"), m("c"));
  EXPECT_TRUE(pruner.needsReplay());
}

TEST(OverridesPruner, GlobalEntriesAndKeysWithReferencesAreNeverPruned) {
  Armed armed;
  OverridesPruner& pruner = armed.pruner;
  pruner.addProject(m("a"), {}, false);
  const Overrides written = Overrides::apply(DmMap{{key("org", "far"), values("", "1", false, true)},
                                                   {key("org", "${name}"), values("", "1")},
                                                   {key("org", "other"), values("", "1")}});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(namesOf(pruner.prune(m("a"), written)), (std::set<std::string>{"far", "${name}"}));
  }
  pruner.addProject(m("a"), {}, true);
  EXPECT_TRUE(pruner.needsReplay());
  pruner.nextRun();
  EXPECT_TRUE(pruner.prune(m("a"), written).isSameInstance(written));
}

}  // namespace
}  // namespace darezeva::core
