/*
 * Checks the dependency list that a Resolution state works out for a requester from the projects
 * in its cache: which entries the requested configuration lets through, what selector, version,
 * exclusions and optional flag they come out with, and when a result is stored. The tests build
 * small Project values, put them in a state with cached, and mostly go through finalOf, which
 * calls finalDependencies0 and flattens the answer to strings, so order matters in the
 * comparisons. No fixture is shared; each test makes its own states. Tests on derived states query
 * the base state first, so that there is finished work a copy could wrongly reuse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/support/concurrency.h"

namespace darezeva::core {
namespace {

using namespace testing;
using AttributesBased = VariantSelector::AttributesBased;

constexpr const char* kCategory = "org.gradle.category";
constexpr const char* kUsage = "org.gradle.usage";

// "name:version@selector" of each dependency, in order.
std::vector<std::string> printed(const Resolution::Dependencies& list) {
  std::vector<std::string> out;
  for (const Dependency& d : list) {
    // A selector that is no plain configuration prints as its repr, so text such as a:1@ with
    // nothing after the sign means the dependency still has an empty selector.
    const auto configuration = d.variantSelector().asConfiguration();
    out.push_back(d.module().name().value() + ":" + d.versionConstraint().asString() + "@" +
                  (configuration ? configuration->value() : d.variantSelector().repr()));
  }
  return out;
}

// A failed result becomes a one-element list with the error text, so a comparison against an
// expected list shows the message instead of reading a value that is not there.
std::vector<std::string> finalOf(const Resolution& state, const Dependency& d) {
  const auto result = state.finalDependencies0(d);
  if (!result) return {std::string("error: ") + result.error().what()};
  return printed(**result);
}

// A descriptor-like project: default extends runtime, runtime extends compile.
Project pom() {
  // The entries cover the special cases of the filter: e is filed under an empty configuration
  // name, w under a name no configuration declares, and s already carries its own selector,
  // master. Neither test nor provided is reached from default, whose chain is default, runtime,
  // compile, so t and p stay out of a plain default request.
  return project("org", "lib", "1")
      .withConfigurations({{Configuration("default"), {Configuration("runtime")}},
                           {Configuration("runtime"), {Configuration("compile")}},
                           {Configuration("compile"), {}},
                           {Configuration("test"), {Configuration("runtime")}},
                           {Configuration("provided"), {}}})
      .withDependencies0(
          {entry("compile", dep("org", "c", "1")), entry("runtime", dep("org", "r", "1")),
           entry("", dep("org", "e", "1")), entry("test", dep("org", "t", "1")),
           entry("provided", dep("org", "p", "1")),
           entry("compile", dep("org", "s", "1", "master")), entry("weird", dep("org", "w", "1"))});
}

TEST(FinalDependencies0, ConfigurationFilterCases) {
  struct Case {
    const char* requested;
    // When set, p joins the default list at the place where the project declares it, between e and
    // s, rather than at the end.
    bool keepProvided;
    std::vector<std::string> expected;
  };
  // Compile extends nothing and lets through c, e and s; runtime adds r, and test adds t as well.
  // An empty request gives the same list as default. The entry without a configuration name, e,
  // comes with the declared configurations but not with the undeclared weird, which yields just
  // its own entry, selector untouched. Dependencies without a selector get runtime when runtime or
  // test is requested and default(runtime) for compile or default, while s keeps master.
  const std::vector<Case> cases = {
      {"default",
       false,
       {"c:1@default(runtime)", "r:1@default(runtime)", "e:1@default(runtime)", "s:1@master"}},
      {"default",
       true,
       {"c:1@default(runtime)", "r:1@default(runtime)", "e:1@default(runtime)",
        "p:1@default(runtime)", "s:1@master"}},
      {"",
       false,
       {"c:1@default(runtime)", "r:1@default(runtime)", "e:1@default(runtime)", "s:1@master"}},
      {"test", false, {"c:1@runtime", "r:1@runtime", "e:1@runtime", "t:1@runtime", "s:1@master"}},
      {"runtime", false, {"c:1@runtime", "r:1@runtime", "e:1@runtime", "s:1@master"}},
      {"compile", false, {"c:1@default(runtime)", "e:1@default(runtime)", "s:1@master"}},
      {"weird", false, {"w:1@"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requested) + (c.keepProvided ? " keeping provided" : ""));
    const Resolution state = cached({pom()}).withKeepProvidedDependencies(c.keepProvided);
    EXPECT_EQ(finalOf(state, dep("org", "lib", "1", c.requested)), c.expected);
  }
}

TEST(FinalDependencies0, NotTransitiveOrNotCachedGiveNothingAndOnlyTheFormerIsKept) {
  const Dependency requester = dep("org", "lib", "1", "compile");
  const Resolution withProject = cached({pom()});
  // A non-transitive requester gets an empty list even though its project is cached and has
  // matching entries.
  EXPECT_TRUE(finalOf(withProject, requester.withTransitive(false)).empty());

  const Resolution without = Resolution::apply();
  // A project that is not cached gives an empty list rather than an error, and the check on the
  // next line shows that this answer is not stored.
  EXPECT_TRUE(finalOf(without, requester).empty());
  EXPECT_EQ(without.finalDependenciesCache0().size(), 0u);
  // Once the project is cached, the same call computes the real list.
  EXPECT_EQ(finalOf(withProject, requester).size(), 3u);
  // Two calls were made on this state, the non-transitive one and the full one, and they leave a
  // single entry between them.
  EXPECT_EQ(withProject.finalDependenciesCache0().size(), 1u);
}

// With the default filter, b is dropped because it is optional. An optional requester passes its
// flag on to its dependencies, so a is then dropped too and the list is empty. A filter that
// accepts everything brings both back.
TEST(FinalDependencies0, OptionalFlagsFilterAndMapping) {
  const Project lib =
      project("org", "lib", "1")
          .withDependencies0({entry("compile", dep("org", "a", "1")),
                              entry("compile", dep("org", "b", "1").withOptional(true))});
  const Dependency requester = dep("org", "lib", "1", "compile");
  const Resolution state = cached({lib});
  // The project declares no configuration: entries keep their empty selectors.
  EXPECT_EQ(finalOf(state, requester), (std::vector<std::string>{"a:1@"}));
  EXPECT_TRUE(finalOf(state, requester.withOptional(true)).empty());

  const Resolution everything =
      state.withFilter(Resolution::Filter([](const Dependency&) { return true; }));
  EXPECT_EQ(finalOf(everything, requester.withOptional(true)),
            (std::vector<std::string>{"a:1@", "b:1@"}));
  const auto all = everything.finalDependencies0(requester.withOptional(true));
  // Not only b, which was declared optional, but also a must carry the flag here, since it comes
  // from the requester.
  for (const Dependency& d : **all) EXPECT_TRUE(d.optional());

  // The base state has already answered this requester with a:1, so the derived state must not
  // hand out that list; the mapping turns version 1 into 9. The default filter still applies,
  // which is why b is absent.
  const Resolution mapped = state.withMapDependencies(Resolution::DependencyMapping(
      [](const Dependency& d) { return d.withVersionConstraint(vc("9")); }));
  EXPECT_EQ(finalOf(mapped, requester), (std::vector<std::string>{"a:9@"}));
}

// The requester's exclusions act twice: org:x removes the entry x from the list, and the same
// exclusion is joined to those of the entries that remain. So a, which itself excludes org:z, ends
// up excluding both x and z.
TEST(FinalDependencies0, ExclusionsDropAndHandDown) {
  const Project lib =
      project("org", "lib", "1")
          .withDependencies0({entry("compile", dep("org", "a", "1", "", excl({{"org", "z"}}))),
                              entry("compile", dep("org", "x", "1"))});
  const Dependency requester = dep("org", "lib", "1", "compile", excl({{"org", "x"}}));
  const auto result = cached({lib}).finalDependencies0(requester);
  ASSERT_TRUE(result);
  ASSERT_EQ((*result)->size(), 1u);
  EXPECT_EQ((**result)[0].minimizedExclusions(), excl({{"org", "x"}, {"org", "z"}}));
}

// The version of a is written as a property that only the parent defines, so the value 3 shows
// that properties of cached ancestors are substituted. The two requests differ in configuration
// alone, yet get different lists and must be stored as two entries.
TEST(FinalDependencies0, PropertiesOfCachedAncestorsAndSeparateKeys) {
  const Project parent = project("org", "parent", "1").withProperties({{"a.version", "3"}});
  const Project lib =
      withParent(project("org", "lib", "1"), "org", "parent", "1")
          .withDependencies0({entry("compile", dep("org", "a", "${a.version}")),
                              entry("test", dep("org", "t", "1"))})
          .withConfigurations({{Configuration("compile"), {}},
                               {Configuration("test"), {Configuration("compile")}}});
  const Resolution state = cached({parent, lib});
  EXPECT_EQ(finalOf(state, dep("org", "lib", "1", "compile")),
            (std::vector<std::string>{"a:3@default(runtime)"}));
  EXPECT_EQ(finalOf(state, dep("org", "lib", "1", "test")),
            (std::vector<std::string>{"a:3@runtime", "t:1@runtime"}));
  EXPECT_EQ(state.finalDependenciesCache0().size(), 2u);
}

// States copied from one another share what they have worked out about a project only
// while they hold the very same project and ancestors: a state whose parent, project or
// ancestry was replaced by a setter computes from its own.
TEST(FinalDependencies0, StatesOfOneChainComputeFromTheProjectsTheyHold) {
  const auto parentWith = [](const std::string& version) {
    return project("org", "parent", "1").withProperties({{"a.version", version}});
  };
  const auto libWith = [](const std::string& name) {
    return withParent(project("org", "lib", "1"), "org", "parent", "1")
        .withDependencies0({entry("compile", dep("org", name, "${a.version}"))})
        .withConfigurations({{Configuration("compile"), {}}});
  };
  // The same request is used for all states below, so any difference in the answers comes from the
  // projects each state holds.
  const Dependency request = dep("org", "lib", "1", "compile");
  const Resolution first = cached({parentWith("3"), libWith("a")});
  ASSERT_EQ(finalOf(first, request), (std::vector<std::string>{"a:3@default(runtime)"}));
  // Without the parent in the cache the property reference stays in the version as written; it is
  // not an error. Asking now also means that a parent added later has an earlier result to
  // override.
  const Resolution orphan = cached({libWith("a")});
  ASSERT_EQ(finalOf(orphan, request),
            (std::vector<std::string>{"a:${a.version}@default(runtime)"}));

  // In each of the first three cases one project is put over a copy of a state that has already
  // answered. Replacing lib leaves the old parent in force, hence b with version 3. The last case
  // goes through a setter without changing anything and must give the first answer again.
  const struct {
    const char* what;
    Resolution state;
    std::vector<std::string> expected;
  } cases[] = {
      {"parent replaced", cached(first, {parentWith("4")}), {"a:4@default(runtime)"}},
      {"project replaced", cached(first, {libWith("b")}), {"b:3@default(runtime)"}},
      {"parent added later", cached(orphan, {parentWith("5")}), {"a:5@default(runtime)"}},
      {"nothing replaced", first.withDefaultConfiguration(first.defaultConfiguration()),
       {"a:3@default(runtime)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finalOf(c.state, request), c.expected) << c.what;
  }
}

// The list a state computes, against the same computation over the state's cache through
// the lookup that walks ParentChain, for chains of parents of many shapes: ended by a
// project without a parent reference, by a parent not cached, by a parent that leads back
// to the project or to an ancestor. Each state of the table then changes its cache (the
// missing parent added, an ancestor replaced) and must follow the new chain: the
// preparation a state reuses is the one its own walk would make.
TEST(FinalDependencies0, PreparationsFollowTheWalkOfTheParentsAsTheCacheChanges) {
  enum class End { NoParent, Missing, BackToProject, BackToAncestor };
  // lib -> p1 -> ... -> pN, each ancestor setting "v" to its depth and the farthest one "w".
  const auto chain = [](int depth, End end) {
    // The project lib goes in first and its ancestors follow from nearest to farthest, so the
    // cache holds lib whatever the depth.
    std::vector<Project> out;
    Project lib = project("org", "lib", "1")
                      .withDependencies0({entry("compile", dep("org", "a", "${v}")),
                                          entry("compile", dep("org", "b", "${w}"))})
                      .withConfigurations({{Configuration("compile"), {}}});
    if (depth > 0) lib = withParent(lib, "org", "p1", "1");
    out.push_back(lib);
    for (int i = 1; i <= depth; ++i) {
      const std::string n = std::to_string(i);
      // Each ancestor sets both properties to values of its own, for example v to 2 and w to w2 in
      // p2, so the resolved versions tell which ancestor they were taken from.
      Project parent = project("org", "p" + n, "1").withProperties({{"v", n}, {"w", "w" + n}});
      if (i < depth) {
        parent = withParent(parent, "org", "p" + std::to_string(i + 1), "1");
      } else if (end == End::Missing) {
        // Refers to the next ancestor in number, which is never added to the list: with depth 3,
        // p3 names p4.
        parent = withParent(parent, "org", "p" + std::to_string(i + 1), "1");
      } else if (end == End::BackToProject) {
        parent = withParent(parent, "org", "lib", "1");
      } else if (end == End::BackToAncestor) {
        // Leads back to the middle of the chain, rounding up: depth 3 gives p2 and depth 20 gives
        // p10. With depth 1 the result is p1, a project that is its own parent.
        parent = withParent(parent, "org", "p" + std::to_string((i + 1) / 2), "1");
      }
      out.push_back(parent);
    }
    return out;
  };
  const Dependency request = dep("org", "lib", "1", "compile");
  // The reference answer comes from the static finalDependencies with the state's own settings and
  // project lookup, so it bypasses the lists stored by finalDependencies0. It takes no filter or
  // mapping; the two can be compared because no dependency here is optional and no mapping is set.
  // The state must hold lib, as the found entry is used without a check.
  const auto expected = [&](const Resolution& state) {
    const Resolution::ProjectEntry* lib = state.projectCache0().find(pairOf("org", "lib", "1"));
    const auto result = Resolution::finalDependencies(
        request, lib->second, state.defaultConfiguration(), state.defaultVariantAttributes(),
        state.projectCacheLookup(), state.keepProvidedDependencies(), state.forceDepMgmtVersions(),
        state.enableDependencyOverrides());
    if (!result) return std::vector<std::string>{std::string("error: ") + result.error().what()};
    return printed(*result);
  };
  for (const int depth : {0, 1, 2, 3, 16, 17, 18, 20}) {
    for (const End end : {End::NoParent, End::Missing, End::BackToProject, End::BackToAncestor}) {
      // Without ancestors there is no last parent to vary, so all four endings would build the
      // same single project.
      if (depth == 0 && end != End::NoParent) continue;
      const std::string what = std::to_string(depth) + "/" + std::to_string(static_cast<int>(end));
      const std::vector<Project> projects = chain(depth, end);
      const Resolution state = cached(projects);
      // This check also makes the base state do its work before the changed copies are made, so
      // that they have something to reuse.
      ASSERT_EQ(finalOf(state, request), expected(state)) << what;
      // The extra ancestor is added for every ending, though only chains with a missing parent
      // refer to it. In the others it must leave the result as it was.
      std::vector<Resolution> later;
      // The parent missing at the end of the chain cached afterwards, itself without one.
      later.push_back(cached(state, {project("org", "p" + std::to_string(depth + 1), "1")
                                         .withProperties({{"w", "late"}})}));
      if (depth > 0) {
        // The nearest and the farthest ancestors replaced by ones without a parent.
        later.push_back(cached(state, {project("org", "p1", "1").withProperties({{"v", "new"}})}));
        // The replacement has no parent reference, so it also cuts a cycle that ran through the
        // farthest ancestor. With depth 1 this is the same project as p1 above, but it defines w
        // and not v.
        later.push_back(cached(state, {project("org", "p" + std::to_string(depth), "1")
                                           .withProperties({{"w", "cut"}})}));
      }
      for (std::size_t i = 0; i < later.size(); ++i) {
        EXPECT_EQ(finalOf(later[i], request), expected(later[i])) << what << " change " << i;
      }
      // Asked again, the first state still finds its own chain.
      EXPECT_EQ(finalOf(cached(state, {}), request), expected(state)) << what;
    }
  }
}

// Projects of one chain with the same configuration names but other inheritance each
// keep their own entries; one sharing another's map keeps what that one keeps.
TEST(FinalDependencies0, ProjectsOfOneStateFilterByTheirOwnConfigurationMaps) {
  const auto lib = [](const std::string& name) {
    return project("org", name, "1")
        .withDependencies0({entry("compile", dep("org", name + "-c", "1")),
                            entry("runtime", dep("org", name + "-r", "1")),
                            entry("test", dep("org", name + "-t", "1"))});
  };
  // Held by pointer so that a and c have the very same map object, while b below gets a separate
  // one with equal names.
  const auto chained = std::make_shared<const Project::Configurations>(Project::Configurations{
      {Configuration("compile"), {}},
      {Configuration("runtime"), {Configuration("compile")}},
      {Configuration("test"), {Configuration("runtime")}}});
  const Project a = lib("a").withConfigurations(chained);
  // Here runtime extends nothing and test extends compile directly, so a test request gives b-c
  // and b-t without b-r, whereas a and c also get their runtime entry.
  const Project b = lib("b").withConfigurations({{Configuration("compile"), {}},
                                                 {Configuration("runtime"), {}},
                                                 {Configuration("test"), {Configuration("compile")}}});
  const Project c = lib("c").withConfigurations(chained);
  const Resolution state = cached({a, b, c});
  // The projects are asked in turn for the same configuration name from one state, so an answer
  // kept by name alone would show up as a wrong list for b.
  const struct {
    const char* name;
    const char* requested;
    std::vector<std::string> expected;
  } cases[] = {
      {"a", "test", {"a-c:1@runtime", "a-r:1@runtime", "a-t:1@runtime"}},
      {"b", "test", {"b-c:1@runtime", "b-t:1@runtime"}},
      {"c", "test", {"c-c:1@runtime", "c-r:1@runtime", "c-t:1@runtime"}},
      {"a", "runtime", {"a-c:1@runtime", "a-r:1@runtime"}},
      {"b", "runtime", {"b-r:1@runtime"}},
      {"c", "compile", {"c-c:1@default(runtime)"}},
      {"b", "compile", {"b-c:1@default(runtime)"}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(finalOf(state, dep("org", k.name, "1", k.requested)), k.expected)
        << k.name << " " << k.requested;
  }
}

// When a project has variants, the requested configuration is matched to a variant by its
// attributes: runtime selects runtimeElements, whose usage is java-runtime. The entries of
// apiElements and the one filed under the plain name compile stay out, leaving a and b.
TEST(FinalDependencies0, VariantProjects) {
  Project::Variants variants;
  variants.emplace(Variant::Attributes("runtimeElements"),
                   Project::VariantAttributes{{kCategory, "library"}, {kUsage, "java-runtime"}});
  variants.emplace(Variant::Attributes("apiElements"),
                   Project::VariantAttributes{{kCategory, "library"}, {kUsage, "java-api"}});
  // The empty attribute selector is the one expected to be filled in: a comes out with runtime as
  // its equivalent configuration, while b keeps its explicit selector x.
  const Dependency inherits = dep("org", "a", "1").withVariantSelector(AttributesBased::empty());
  const Project lib =
      project("org", "lib", "1")
          .withVariants(variants)
          .withDependencies0({{Variant::Attributes("runtimeElements"), inherits},
                              {Variant::Attributes("runtimeElements"), dep("org", "b", "1", "x")},
                              {Variant::Attributes("apiElements"), dep("org", "c", "1")},
                              entry("compile", dep("org", "d", "1"))});
  const Resolution state = cached({lib});
  const auto runtime = state.finalDependencies0(dep("org", "lib", "1", "runtime"));
  ASSERT_TRUE(runtime);
  ASSERT_EQ((*runtime)->size(), 2u);
  EXPECT_EQ((**runtime)[0].module().name().value(), "a");
  EXPECT_EQ((**runtime)[0].variantSelector().getIf<AttributesBased>()->equivalentConfiguration(),
            Configuration::runtime());
  EXPECT_EQ((**runtime)[1], dep("org", "b", "1", "x"));

  // No variant here matches test, which is an error naming the configuration and module, not an
  // empty list. The call is repeated below and fails again, and the cache still holds just the
  // runtime result.
  const auto failed = state.finalDependencies0(dep("org", "lib", "1", "test"));
  ASSERT_FALSE(failed);
  EXPECT_STREQ(failed.error().what(),
               "Cannot find equivalent variants for configuration test of org:lib:1");
  EXPECT_FALSE(state.finalDependencies0(dep("org", "lib", "1", "test")));
  EXPECT_EQ(state.finalDependenciesCache0().size(), 1u);
}

TEST(FinalDependencies0, EightThreadsOnOneStateGetEqualLists) {
  std::vector<Project> projects;
  Entries entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(entry("compile", dep("org", "d" + std::to_string(i), "${v}")));
  }
  std::vector<Dependency> requesters;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "lib" + std::to_string(i);
    // All projects share the same 40 entries and differ in the value of v, so a list mixed up
    // between requesters would show a wrong version.
    projects.push_back(project("org", name, "1")
                           .withProperties({{"v", std::to_string(i)}})
                           .withDependencies0(entries));
    requesters.push_back(dep("org", name, "1", "compile"));
  }
  const Resolution state = cached(projects);
  // Sized before the threads start, and each thread appends only to the element at its own index,
  // so no lock is needed.
  std::vector<std::vector<Resolution::Dependencies>> seen(8);
  test_support::runConcurrently(8, [&](int index) {
    for (int round = 0; round < 3; ++round) {
      for (const Dependency& requester : requesters) {
        const auto result = state.finalDependencies0(requester);
        ASSERT_TRUE(result);
        // Only the first round, in which threads can compete to compute the same list, is
        // recorded; later rounds just check that the call still succeeds.
        if (round == 0) seen[index].push_back(**result);
      }
    }
  });
  for (int i = 1; i < 8; ++i) EXPECT_EQ(seen[i], seen[0]);
  // Requester 5 is lib5, where v is 5, so its dependency d7 must have version 5.
  EXPECT_EQ(seen[0][5][7].versionConstraint().asString(), "5");
  // The 8 threads make 3 times 16 calls each, 384 in all, yet one entry per requester remains.
  EXPECT_EQ(state.finalDependenciesCache0().size(), requesters.size());
}

}  // namespace
}  // namespace darezeva::core
