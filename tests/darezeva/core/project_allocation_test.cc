// Projects in a program that counts allocations: the fields a project leaves empty cost
// it nothing, when it is made and when one of its fields is replaced.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "darezeva/core/info.h"
#include "darezeva/core/module.h"
#include "darezeva/core/project.h"
#include "darezeva/version/version.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

// Allocations made by `make`, and the project it made.
long allocationsOf(const std::function<Project()>& make, std::optional<Project>& made) {
  const long before = test_support::allocationCount();
  made.emplace(make());
  return test_support::allocationCount() - before;
}

TEST(ProjectWithCountedAllocation, EmptyFieldsCostNoAllocation) {
  const Module module = Module::apply(Organization("org.example.long.organization"),
                                      ModuleName("a-module-name-longer-than-short"), {});
  const version::Version version("1.0");
  const Info info = Info::empty();
  std::optional<Project> made;
  // Made with values built beforehand (an empty variant map allocates its buckets).
  const auto makeEmpty = [&] {
    Project::Variants variants;
    Project::VariantPublications variantPublications;
    Project::Configurations configurations;
    return allocationsOf(
        [&] {
          return Project::apply(module, version, {}, std::move(configurations), std::nullopt, {},
                                {}, {}, std::nullopt, std::nullopt, std::nullopt, false,
                                std::nullopt, {}, info, {}, std::move(variants),
                                std::move(variantPublications));
        },
        made);
  };
  (void)makeEmpty();
  // The record and its reference count, its Info, and the moves of the two variant maps
  // into the parameters (a moved deque allocates a map and a block for what it leaves
  // behind); nothing for the eleven fields, all empty.
  EXPECT_LE(makeEmpty(), 3 + 2 * 2);
  const Project project = *made;
  EXPECT_TRUE(project.dependencies0().empty());
  EXPECT_TRUE(project.profiles().empty());
  EXPECT_FALSE(project.versions().has_value());
  EXPECT_TRUE(project.variants().empty());

  // Replacing a field by an empty value makes the new record only (and the move of a
  // variant map into the parameter).
  struct Case {
    const char* name;
    std::function<Project()> replace;
  };
  Project::Variants variants;
  Project::VariantPublications variantPublications;
  const Case cases[] = {
      {"dependencies", [&] { return project.withDependencies0({}); }},
      {"management", [&] { return project.withDependencyManagement0({}); }},
      {"properties", [&] { return project.withProperties({}); }},
      {"configurations", [&] { return project.withConfigurations(Project::Configurations{}); }},
      {"snapshot versioning", [&] { return project.withSnapshotVersioning(std::nullopt); }},
      {"variants", [&] { return project.withVariants(std::move(variants)); }},
      {"variant publications",
       [&] { return project.withVariantPublications(std::move(variantPublications)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool variantMap = std::string_view(c.name).starts_with("variant");
    EXPECT_EQ(allocationsOf(c.replace, made), variantMap ? 1 + 2 : 1);
    EXPECT_EQ(*made, project);
    EXPECT_EQ(made->hashCode(), project.hashCode());
  }
  // A field that holds something is still its own value.
  const long withProperty = allocationsOf(
      [&] {
        return project.withProperties({{"a.property.name.longer.than.short", "v"}});
      },
      made);
  EXPECT_GE(withProperty, 2);
  EXPECT_EQ(made->properties().size(), 1u);
  EXPECT_TRUE(project.properties().empty());
}

// Projects that share one configurations value (every POM's) work out what each
// configuration inherits once, not once each.
TEST(ProjectWithCountedAllocation, ProjectsSharingConfigurationsShareTheirClosure) {
  const auto configurations = std::make_shared<const Project::Configurations>(
      Project::Configurations{{Configuration("compile"), {}},
                              {Configuration("runtime"), {Configuration("compile")}},
                              {Configuration("test"), {Configuration("runtime")}}});
  const Module module = Module::apply(Organization("org"), ModuleName("name"), {});
  const Project base = Project::apply(module, version::Version("1.0"), {}, {}, std::nullopt, {},
                                      {}, {}, std::nullopt, std::nullopt, std::nullopt, false,
                                      std::nullopt, {}, Info::empty(), {}, {}, {});
  const Project first = base.withConfigurations(configurations);
  const Project second = base.withDependencies0({}).withConfigurations(configurations);
  EXPECT_EQ(first.allConfigurations().size(), 3u);
  const long before = test_support::allocationCount();
  const Project::AllConfigurations& closure = second.allConfigurations();
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_EQ(closure, first.allConfigurations());
}

}  // namespace
}  // namespace darezeva::core
