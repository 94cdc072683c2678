// Property look-ups in a program that counts allocations: finding a value by a name cut
// out of a text builds no key, however long the name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/info.h"
#include "darezeva/core/module.h"
#include "darezeva/core/parent_chain.h"
#include "darezeva/core/project.h"
#include "darezeva/core/resolution.h"
#include "darezeva/version/version.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

// Allocations of one substitution of `text` over `properties`, its result checked.
long substitutionAllocations(const std::string& text, const Resolution::PropertyMap& properties,
                             const std::string& expected) {
  const long before = test_support::allocationCount();
  const std::string out = Resolution::substituteProps(text, properties, false);
  const long made = test_support::allocationCount() - before;
  EXPECT_EQ(out, expected);
  return made;
}

TEST(PropertiesWithCountedAllocation, ALongNameIsLookedUpWithoutACopy) {
  const std::string longName = "maven.compiler.plugin.release.version";
  const Resolution::PropertyMap properties = {{"v", "1.0"}, {longName, "2.0"}};
  // The same text shape with a name short enough for the string's own buffer: what
  // a substitution costs without any key copy.
  const long shortCost = substitutionAllocations("a-${v}-b-padding-to-be-long", properties,
                                                 "a-1.0-b-padding-to-be-long");
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a long name found", "a-${" + longName + "}-b-padding-to-be-long",
       "a-2.0-b-padding-to-be-long"},
      {"a long name missing", "a-${" + longName + ".missing}-b",
       "a-${" + longName + ".missing}-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(substitutionAllocations(c.text, properties, c.expected), shortCost);
  }
}

TEST(PropertiesWithCountedAllocation, ANegatedLongConditionIsDecidedWithoutACopy) {
  const std::string longName = "a.property.name.longer.than.a.short.string";
  const Activation::PropertyMap with = {{longName, "x"}};
  const Activation::PropertyMap without = {{"other", "x"}};
  const Activation negated({{"!" + longName, std::nullopt}}, Activation::Os::empty(), std::nullopt);
  const Activation::Os os = Activation::Os::empty();
  struct Case {
    const char* name;
    const Activation::PropertyMap* properties;
    bool active;
  };
  const Case cases[] = {{"name present", &with, false}, {"name absent", &without, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = test_support::allocationCount();
    const bool active = negated.isActive(*c.properties, os, std::nullopt);
    EXPECT_EQ(test_support::allocationCount() - before, 0);
    EXPECT_EQ(active, c.active);
  }
}

// Allocations of the completion of a project of `count` own properties, each name and
// value too long for a string's own buffer, without parent or profile.
long completionAllocations(int count) {
  Project::Properties properties;
  for (int i = 0; i < count; ++i) {
    properties.emplace_back("a.property.name.longer.than.a.short.string." + std::to_string(i),
                            "a value longer than a short string " + std::to_string(i));
  }
  const Project project =
      Project::apply(Module::apply(Organization("org"), ModuleName("name"), {}),
                     version::Version("1.0"), {}, {}, std::nullopt, {}, std::move(properties), {},
                     std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, {},
                     Info::empty(), {}, {}, {});
  const Resolution resolution = Resolution::apply();
  (void)resolution.withDependencyManagement(project);
  const long before = test_support::allocationCount();
  const Project completed = resolution.withDependencyManagement(project);
  const long made = test_support::allocationCount() - before;
  EXPECT_EQ(completed.properties(), project.properties());
  return made;
}

// The completed project's list is made of the project's own: each property is copied
// once, into the list the completion works on, which then becomes the completed list.
TEST(PropertiesWithCountedAllocation, ACompletedProjectCopiesItsOwnPropertiesOnce) {
  constexpr int kMore = 40;
  const long few = completionAllocations(4);
  const long many = completionAllocations(4 + kMore);
  // A copy of a property is two allocations (its name and its value); two copies each
  // before.
  EXPECT_LE(many - few, 2 * kMore + 4) << "few " << few << ", many " << many;
}

// `count` properties whose names (with `prefix`) and values are too long for a string's
// own buffer; every other value refers to the one before it when `references` is set.
Project::Properties longProperties(int count, const std::string& prefix, bool references) {
  Project::Properties properties;
  for (int i = 0; i < count; ++i) {
    const std::string name =
        prefix + ".a.property.name.longer.than.a.short.string." + std::to_string(i);
    std::string value = "a value longer than a short string " + std::to_string(i);
    if (references && i % 2 == 1) value = "${" + properties.back().first + "}-and-more-text";
    properties.emplace_back(name, std::move(value));
  }
  return properties;
}

// Allocations of the preparation of a project of `count` own properties over a parent of
// as many, checked against the map of the final list.
long preparationAllocations(int count, bool references) {
  const Module parentModule = Module::apply(Organization("org"), ModuleName("parent"), {});
  const Project parent =
      Project::apply(parentModule, version::Version("1.0"), {}, {}, std::nullopt, {},
                     longProperties(count, "parent", references), {}, std::nullopt, std::nullopt,
                     std::nullopt, false, std::nullopt, {}, Info::empty(), {}, {}, {});
  const Project project = Project::apply(
      Module::apply(Organization("org"), ModuleName("name"), {}), version::Version("1.0"), {}, {},
      Project::Parent{parentModule, version::Version("1.0")}, {},
      longProperties(count, "own", references), {}, std::nullopt, std::nullopt, std::nullopt, false,
      std::nullopt, {}, Info::empty(), {}, {}, {});
  const Resolution::ProjectLookup lookup =
      [&parent](const ParentChain::Pair& pair) -> std::optional<Project> {
    if (pair.first == parent.module()) return parent;
    return std::nullopt;
  };
  const long before = test_support::allocationCount();
  const auto prepared = Resolution::prepareProject(project, lookup);
  const long made = test_support::allocationCount() - before;
  EXPECT_NE(prepared, nullptr);
  // The values such a preparation holds are those of the map of the final list.
  const std::vector<const Resolution::PropertyList*> lists = {&parent.properties(),
                                                              &project.properties()};
  const Resolution::PropertyValues values = Resolution::PropertyValues::of(lists, project);
  Resolution::PropertyList all = parent.properties();
  all.insert(all.end(), project.properties().begin(), project.properties().end());
  const Resolution::PropertyMap expected =
      Resolution::propertyMap(Resolution::finalProperties(project, std::move(all)));
  EXPECT_EQ(values.size(), expected.size());
  for (const auto& [name, value] : expected) EXPECT_EQ(values.find(name), value) << name;
  return made;
}

// A prepared project reads its ancestors' properties and its own where they are: only a
// value that a reference changes is a new text.
TEST(PropertiesWithCountedAllocation, APreparedProjectCopiesNoPropertyItReads) {
  constexpr int kMore = 40;
  const long few = preparationAllocations(4, false);
  const long many = preparationAllocations(4 + kMore, false);
  // A copy of a property is two allocations, and a map node one more: five per property
  // of the parent and of the project before.
  EXPECT_LE(many - few, 2) << "few " << few << ", many " << many;
  const long fewChanged = preparationAllocations(4, true);
  const long manyChanged = preparationAllocations(4 + kMore, true);
  // Half the values of each list change: one text each, and the list of texts grows.
  EXPECT_LE(manyChanged - fewChanged, kMore + 16)
      << "few " << fewChanged << ", many " << manyChanged;
}

// Allocations of the completion of a project whose packaging reads a property, over a
// cached parent of `count` properties too long for a string's own buffer.
long completionOverParentAllocations(int count) {
  const Module parentModule = Module::apply(Organization("org"), ModuleName("parent"), {});
  const Project parent =
      Project::apply(parentModule, version::Version("1.0"), {}, {}, std::nullopt, {},
                     longProperties(count, "parent", false), {}, std::nullopt, std::nullopt,
                     std::nullopt, false, std::nullopt, {}, Info::empty(), {}, {}, {});
  Project::Properties own = longProperties(4, "own", false);
  own.emplace_back("packaging.of.the.project", "bundle");
  const Project project = Project::apply(
      Module::apply(Organization("org"), ModuleName("name"), {}), version::Version("1.0"), {}, {},
      Project::Parent{parentModule, version::Version("1.0")}, {}, own, {}, std::nullopt,
      std::nullopt, Type("${packaging.of.the.project}"), false, std::nullopt, {}, Info::empty(), {},
      {}, {});
  const Resolution resolution = Resolution::apply().addToProjectCache0(
      {{{parentModule, version::VersionConstraint::Lazy("1.0")}, {nullptr, parent}}});
  (void)resolution.withDependencyManagement(project);
  const long before = test_support::allocationCount();
  const Project completed = resolution.withDependencyManagement(project);
  const long made = test_support::allocationCount() - before;
  EXPECT_EQ(completed.packagingOpt(), std::optional(Type("bundle")));
  EXPECT_EQ(completed.properties().size(), parent.properties().size() + own.size());
  return made;
}

// The parent's properties are read where they are for the final values: the completed
// project's list is the one copy of each.
TEST(PropertiesWithCountedAllocation, ACompletedProjectCopiesItsParentsPropertiesOnce) {
  constexpr int kMore = 40;
  const long few = completionOverParentAllocations(4);
  const long many = completionOverParentAllocations(4 + kMore);
  // A copy of a property is two allocations; a map node one more. Before, three copies
  // and a node for each of the parent's.
  EXPECT_LE(many - few, 2 * kMore + 4) << "few " << few << ", many " << many;
}

}  // namespace
}  // namespace darezeva::core
