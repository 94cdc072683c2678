/*
 * Checks how Resolution decides which profiles of a project apply. profileIsActive0 judges one
 * profile from the properties, the operating system, the JDK version and the user's own choices,
 * and profiles0 applies the same inputs to a whole project and returns the active ones. Most tests
 * are tables that vary one input and hold the others fixed or empty, so a failing row points to a
 * single rule. The last test builds the property map that conditions are judged against from
 * parent and child properties.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using testing::mod;
using Map = Resolution::PropertyMap;
using UserActivations = Resolution::UserActivations;
using Condition = Activation::PropertyCondition;
using version::Version;

// The system on which all profiles here are judged. The two activations below differ only in their
// first field, amd64 or sparc, so one matches this value and the other does not.
const Activation::Os kLinux({"amd64"}, {"unix"}, {"linux"}, {"6.1"});

// Leaves the system and JDK conditions empty, so the verdict depends on the properties alone.
Activation properties(std::vector<Condition> conditions) {
  return Activation(std::move(conditions), Activation::Os::empty(), std::nullopt);
}

// The default flag has three states. Unset and false are separate inputs, although both leave a
// profile without conditions inactive.
Profile profile(const std::string& id, std::optional<bool> activeByDefault, Activation activation) {
  return Profile::apply(id, activeByDefault, std::move(activation), {}, {}, {});
}

const Activation kFailingOs({}, Activation::Os({"sparc"}, {}, std::nullopt, std::nullopt),
                            std::nullopt);
const Activation kHoldingOs({}, Activation::Os({"amd64"}, {}, std::nullopt, std::nullopt),
                            std::nullopt);

TEST(ProfileIsActive0, UserChoiceThenDefaultThenConditions) {
  struct Case {
    std::string name;
    Profile profile;
    std::optional<UserActivations> user;
    bool expected;
  };
  // The rows follow one order of precedence. A user choice that names the profile settles it.
  // Otherwise the default flag can switch it on, but only if no user activations were given at
  // all. After that the conditions decide, and a profile that has none stays off.
  const std::vector<Case> cases = {
      {"active by default although its condition fails", profile("p", true, kFailingOs),
       std::nullopt, true},
      {"not by default, no conditions", profile("p", false, Activation::empty()), std::nullopt,
       false},
      {"no default flag, no conditions", profile("p", std::nullopt, Activation::empty()),
       std::nullopt, false},
      {"not by default, its condition holds", profile("p", false, kHoldingOs), std::nullopt, true},
      {"user activations that do not name it ignore the default flag",
       profile("p", true, Activation::empty()), UserActivations{{"other", true}}, false},
      {"user activations that do not name it leave the conditions", profile("p", true, kHoldingOs),
       UserActivations{{"other", false}}, true},
      {"switched off although its condition holds", profile("p", std::nullopt, kHoldingOs),
       UserActivations{{"p", false}}, false},
      {"switched off although active by default", profile("p", true, Activation::empty()),
       UserActivations{{"p", false}}, false},
      {"switched on although its condition fails", profile("p", false, kFailingOs),
       UserActivations{{"p", true}}, true},
      {"empty user activations still ignore the default flag",
       profile("p", true, Activation::empty()), UserActivations{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The property map is empty and there is no JDK, so the only condition that can hold or fail
    // is the one on the system. An empty set of user activations is not the same as none: it
    // already turns the default flag off.
    EXPECT_EQ(Resolution::profileIsActive0(c.profile, {}, kLinux, std::nullopt, c.user),
              c.expected);
  }
}

TEST(ProfileIsActive0, PropertyConditions) {
  struct Case {
    std::string name;
    Condition condition;
    Map properties;
    bool expected;
  };
  // A name with "!" tests only for absence: skip=false still counts as defined, and a value given
  // with the condition is ignored. A plain name is satisfied by an empty value. "!x" as the value
  // also holds when the property is undefined, and values are compared with case, so "X" does not
  // match "x".
  const std::vector<Case> cases = {
      {"!skip, undefined", {"!skip", std::nullopt}, {}, true},
      {"!skip, defined", {"!skip", std::nullopt}, {{"skip", "false"}}, false},
      {"!skip with a value, defined", {"!skip", "true"}, {{"skip", "no"}}, false},
      {"a name, defined", {"fast", std::nullopt}, {{"fast", ""}}, true},
      {"a name, undefined", {"fast", std::nullopt}, {}, false},
      {"!x, undefined", {"mode", "!x"}, {}, true},
      {"!x, another value", {"mode", "!x"}, {{"mode", "y"}}, true},
      {"!x, that value", {"mode", "!x"}, {{"mode", "x"}}, false},
      {"a value, equal", {"mode", "x"}, {{"mode", "x"}}, true},
      {"a value, different", {"mode", "x"}, {{"mode", "X"}}, false},
      {"a value, undefined", {"mode", "x"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolution::profileIsActive0(profile("p", std::nullopt, properties({c.condition})),
                                           c.properties, kLinux, std::nullopt, std::nullopt),
              c.expected);
  }
}

TEST(ProfileIsActive0, JdkConditions) {
  const Activation onEight({}, Activation::Os::empty(),
                           Activation::Jdk(std::vector<Version>{Version("1.8")}));
  const Profile p = profile("jdk8", std::nullopt, onEight);
  struct Case {
    std::optional<Version> jdk;
    bool expected;
  };
  // The condition 1.8 is matched by version parts, not by text. 1.8.0_292 begins with the parts 1
  // and 8 and fits, while 1.80 has 80 as its second part and does not, although its text starts
  // with "1.8". With no known JDK the condition fails.
  const std::vector<Case> cases = {{Version("1.8"), true},
                                   {Version("1.8.0_292"), true},
                                   {Version("1.80"), false},
                                   {Version("11"), false},
                                   {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jdk ? c.jdk->repr() : "none");
    EXPECT_EQ(Resolution::profileIsActive0(p, {}, kLinux, c.jdk, std::nullopt), c.expected);
  }
}

TEST(Profiles0, EveryActiveProfileInTheProjectsOrder) {
  const Project project =
      test_support::emptyProject(mod("org", "lib"), "1.0").withProperties({{"env", "ci"}});
  // Builds the project anew with the given profiles, taking over only module, version and
  // properties; all other fields are empty or unset.
  const auto withProfiles = [&](std::vector<Profile> profiles) {
    return Project::apply(project.module(), project.version0(), {}, {}, std::nullopt, {},
                          project.properties(), std::move(profiles), std::nullopt, std::nullopt,
                          std::nullopt, false, std::nullopt, {}, Info::empty(), Overrides::empty(),
                          {}, {});
  };
  // The ids are at odds with their positions on purpose: "second" stands before "first", so
  // sorting by id or grouping by kind of activation would show. The profile that is on by default
  // stays active although two others are switched on by their conditions.
  const Project both = withProfiles({profile("second", std::nullopt, kHoldingOs),
                                     profile("never", false, kFailingOs),
                                     profile("default", true, Activation::empty()),
                                     profile("first", std::nullopt, properties({{"env", "ci"}}))});
  std::vector<std::string> ids;
  for (const Profile& p :
       Resolution::profiles0(both, {{"env", "ci"}}, kLinux, std::nullopt, std::nullopt)) {
    ids.push_back(p.id());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"second", "default", "first"}));

  // One fails on the system and the other on env, which is "ci" and not "prod". With no active
  // profile the result is simply empty.
  const Project none = withProfiles(
      {profile("a", false, kFailingOs), profile("b", std::nullopt, properties({{"env", "prod"}}))});
  EXPECT_TRUE(
      Resolution::profiles0(none, {{"env", "ci"}}, kLinux, std::nullopt, std::nullopt).empty());
}

// The properties profile conditions see: the parents' properties overlaid by the
// project's own, resolved against themselves and the built-in ones only.
Map approximateProperties(const Resolution::PropertyList& parents, const Project& project) {
  Map map = Resolution::propertyMap(parents);
  for (auto& [name, value] : Resolution::propertyMap(Resolution::projectProperties(project))) {
    // Assigning over an existing name lets the project win over its parents. With k=1 in the
    // parents and k=2 in the project the map ends with k=2, where a plain insert would keep 1.
    map.insert_or_assign(name, value);
  }
  return map;
}

TEST(ProfileIsActive0, ParentPropertiesActivateButStayUnresolvedInTheChild) {
  const Resolution::PropertyList parents = {{"from.parent", "yes"}, {"flavour", "mint"}};
  // The child refers to a property that only its parents define, which separates seeing a parent
  // property from resolving against it.
  const Project child = test_support::emptyProject(mod("org", "child"), "1.0")
                            .withProperties({{"taste", "${flavour}"}});
  const Map approximate = approximateProperties(parents, child);

  EXPECT_TRUE(
      Resolution::profileIsActive0(profile("p", std::nullopt, properties({{"from.parent", "yes"}})),
                                   approximate, kLinux, std::nullopt, std::nullopt));
  // flavour=mint is in the map, but the child's properties were resolved before the parents' were
  // merged in. taste therefore still has the literal text "${flavour}", and a condition on "mint"
  // fails.
  EXPECT_FALSE(
      Resolution::profileIsActive0(profile("p", std::nullopt, properties({{"taste", "mint"}})),
                                   approximate, kLinux, std::nullopt, std::nullopt));
  // The condition matches because its value is the same unresolved text, which shows that the
  // placeholder was kept and the property not dropped.
  EXPECT_TRUE(Resolution::profileIsActive0(
      profile("p", std::nullopt, properties({{"taste", "${flavour}"}})), approximate, kLinux,
      std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace darezeva::core
