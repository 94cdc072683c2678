/*
 * Checks Profile as a value: its printed form, equality and hash, what copies share, and access to
 * its fields by index. The tests start from sample(), which builds an equal profile anew on each
 * call, and compare it with variations of itself or with what its accessors return.
 */
#include "darezeva/core/profile.h"

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "model_values.h"

namespace darezeva::core {
namespace {

using version::Version;

Dependency dep(const std::string& name, const std::string& version) {
  return testing::dep("org.example", name, version);
}

const Configuration kCompile("compile");
const Configuration kTest("test");

// The two dependencies differ in configuration, name and version, so swapping them or changing one
// gives a different profile.
Profile sample() {
  return Profile(
      "ci", true,
      Activation({{"env", "ci"}}, Activation::Os::empty(), std::vector<Version>{Version("17")}),
      {{kCompile, dep("a", "1.0")}, {kTest, dep("b", "2.0")}}, {{kCompile, dep("c", "3.0")}},
      {{"x", "1"}, {"y", "2"}});
}

TEST(Profile, PrintedForm) {
  // The dependency texts come from Dependency::toString, so the test fixes the layout that Profile
  // puts around them and not the form of a dependency.
  const std::string a = dep("a", "1.0").toString();
  const std::string b = dep("b", "2.0").toString();
  const std::string c = dep("c", "3.0").toString();
  EXPECT_EQ(sample().toString(),
            "Profile(ci, Some(true), Activation(List((env,Some(ci))), Os(None, Set(), None, "
            "None), Some(Right(List(Version(17))))), List((Configuration(compile)," +
                a + "), (Configuration(test)," + b + ")), List((Configuration(compile)," + c +
                ")), Map(x -> 1, y -> 2))");
  EXPECT_EQ(Profile("p", std::nullopt, Activation::empty(), {}, {}, {}).toString(),
            "Profile(p, None, Activation(List(), Os(None, Set(), None, None), None), List(), "
            "List(), Map())");
}

TEST(Profile, EqualityAndHashCompareEveryField) {
  const Profile base = sample();
  EXPECT_EQ(base, sample());
  EXPECT_EQ(base.hashCode(), sample().hashCode());
  const Activation& act = base.activation();
  const auto& deps = base.dependencies();
  const auto& mgmt = base.dependencyManagement();
  const auto& props = base.properties();
  // Apart from the swapped row, each row changes a single field, so a field left out of the
  // comparison or the hash fails under its own name.
  const std::vector<std::pair<std::string, Profile>> others = {
      {"id", Profile("other", true, act, deps, mgmt, props)},
      {"activeByDefault false", Profile("ci", false, act, deps, mgmt, props)},
      {"activeByDefault absent", Profile("ci", std::nullopt, act, deps, mgmt, props)},
      {"activation", Profile("ci", true, Activation::empty(), deps, mgmt, props)},
      {"dependency order", Profile("ci", true, act, {deps[1], deps[0]}, mgmt, props)},
      {"dependency configuration",
       Profile("ci", true, act, {{kTest, deps[0].second}, deps[1]}, mgmt, props)},
      {"dependency management", Profile("ci", true, act, deps, {}, props)},
      {"management and dependencies swapped", Profile("ci", true, act, mgmt, deps, props)},
      {"property value", Profile("ci", true, act, deps, mgmt, {{"x", "1"}, {"y", "3"}})},
      {"no properties", Profile("ci", true, act, deps, mgmt, {})},
  };
  for (const auto& [name, other] : others) {
    SCOPED_TRACE(name);
    EXPECT_NE(base, other);
    // Unequal values may share a hash in general; these fixed inputs must not, which shows that
    // the changed field reaches the hash.
    EXPECT_NE(base.hashCode(), other.hashCode());
  }
}

TEST(Profile, CopiesShareTheirContainers) {
  const Profile base = sample();
  const Profile copy = base;  // NOLINT(performance-unnecessary-copy-initialization)
  // Compares addresses, not contents: a deep copy would still be equal to base but would fail
  // here.
  EXPECT_EQ(&copy.dependencies(), &base.dependencies());
  EXPECT_EQ(&copy.dependencyManagement(), &base.dependencyManagement());
  EXPECT_EQ(&copy.properties(), &base.properties());
  EXPECT_EQ(copy, base);
}

TEST(Profile, RecordView) {
  const Profile p = sample();
  EXPECT_EQ(Profile::productPrefix(), "Profile");
  ASSERT_EQ(Profile::productArity(), 6);
  // any_cast throws unless the stored type matches exactly, so these lines also fix the type in
  // which an element is handed out.
  EXPECT_EQ(std::any_cast<std::string>(p.productElement(0)), "ci");
  EXPECT_EQ(std::any_cast<std::optional<bool>>(p.productElement(1)), true);
  EXPECT_EQ(std::any_cast<Activation>(p.productElement(2)), p.activation());
  EXPECT_EQ(std::any_cast<Profile::Dependencies>(p.productElement(4)), p.dependencyManagement());
  // Six fields take the indices 0 to 5, so 6 is the first one out of range.
  EXPECT_THROW((void)p.productElement(6), std::out_of_range);
}

}  // namespace
}  // namespace darezeva::core
