// The streaming POM reader's dependency elements: fields, exclusions, the places they
// are listed in, and the failures that end a read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/validation.h"
#include "darezeva/core/variant_selector.h"
#include "tests/darezeva/maven/pom_reading.h"
#include "tests/support/expect_error.h"

namespace darezeva::maven {
namespace {

using testing::projectOf;
using testing::readStreaming;
using testing::withCoordinates;

// The tests feed small POM texts to the streaming reader and compare the dependencies of the
// resulting project with expected values. Most wrap their markup with this helper; those that
// concern dependency management or profiles write the surrounding elements themselves. Tables of
// cases cover one field at a time, while tests with several dependencies in one document check
// that state gathered for one element does not carry over to the next. The final two tests expect
// the read itself to throw, so no project comes back from them.
std::string dependencies(std::string_view inner) {
  return withCoordinates("<dependencies>" + std::string(inner) + "</dependencies>");
}

// The only dependency of a project whose dependencies element holds `inner`.
core::Dependency onlyDependency(std::string_view inner) {
  const core::Project project = projectOf(readStreaming(dependencies(inner)));
  // A wrong count is reported without stopping; the checked access below then throws if the list
  // is empty.
  EXPECT_EQ(project.dependencies0().size(), 1u);
  return project.dependencies0().at(0).second;
}

// Expected values go through the same minimised form that a dependency holds, so the two can be
// compared directly. "*" stands for any organisation or any name.
core::MinimizedExclusions exclusionsOf(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
  core::ExclusionSet set;
  for (const auto& [org, name] : pairs)
    set.emplace(core::Organization(org), core::ModuleName(name));
  return core::MinimizedExclusions::apply(set);
}

TEST(PomParserDependency, ReadsTheOptionalFlagFromTheExactWordTrue) {
  struct Case {
    std::string_view element;
    bool optional;
  };
  // Surrounding whitespace is dropped before the comparison, but case matters, so " true" with a
  // line break counts and "TRUE" does not. When the element is repeated the last one decides: true
  // followed by false gives false.
  const Case cases[] = {
      {"<optional>true</optional>", true},
      {"<optional> true\n</optional>", true},
      {"<optional>TRUE</optional>", false},
      {"<optional>yes</optional>", false},
      {"<optional>1</optional>", false},
      {"<optional/>", false},
      {"", false},
      {"<optional>true</optional><optional>false</optional>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(onlyDependency("<dependency><groupId>o</groupId><artifactId>n</artifactId>" +
                             std::string(c.element) + "</dependency>")
                  .optional(),
              c.optional);
  }
}

// Covers a dependency with only its coordinates and one with nearly every field. The spaces around
// "o" and "[1,2)" are gone after the read, and the unknown element foo has no effect.
TEST(PomParserDependency, TakesItsFieldsAsRead) {
  const core::Project project = projectOf(readStreaming(dependencies(R"(
    <dependency><groupId> o </groupId><artifactId>n</artifactId></dependency>
    <dependency><groupId>o</groupId><artifactId>m</artifactId><version> [1,2) </version>
      <scope>test</scope><type>test-jar</type><classifier>tests</classifier><foo>x</foo>
    </dependency>)")));
  // The bindings below refer to entries by index, so a wrong count has to end the test here.
  ASSERT_EQ(project.dependencies0().size(), 2u);
  const auto& [firstScope, first] = project.dependencies0()[0];
  EXPECT_EQ(firstScope, core::Variant(core::Variant::Configuration(core::Configuration(""))));
  EXPECT_EQ(first.module().repr(), "o:n");
  EXPECT_EQ(first.versionConstraint().asString(), "");
  // A dependency without a version still has a constraint, one with empty text that has not been
  // evaluated.
  EXPECT_TRUE(first.versionConstraint().isLazy());
  EXPECT_EQ(first.publication(), core::Publication::empty());
  EXPECT_EQ(first.minimizedExclusions(), core::MinimizedExclusions::empty());
  EXPECT_EQ(first.variantSelector(), core::VariantSelector::emptyConfiguration());
  EXPECT_TRUE(first.transitive());

  // Nothing of the first reaches the second, and the second starts from nothing either.
  const auto& [secondScope, second] = project.dependencies0()[1];
  EXPECT_EQ(secondScope, core::Variant(core::Variant::Configuration(core::Configuration("test"))));
  EXPECT_EQ(second.versionConstraint().asString(), "[1,2)");
  // Reading only stores the text of the constraint: "[1,2)" is available as a string, but its
  // interval has not been parsed yet.
  EXPECT_FALSE(second.versionConstraint().isParsed());
  EXPECT_EQ(second.publication().type(), core::Type("test-jar"));
  EXPECT_EQ(second.publication().classifier(), core::Classifier("tests"));
  // The type and the classifier are the only parts of the publication taken from the POM; its name
  // and extension stay empty.
  EXPECT_EQ(second.publication().name(), "");
  EXPECT_EQ(second.publication().ext(), core::Extension(""));
}

// Each dependency has the publication of its own type and classifier, whatever the one
// before it had: in the project's list, in its management and in a profile's.
TEST(PomParserDependency, EachHasThePublicationOfItsOwnTypeAndClassifier) {
  // The order matters, as neighbours cover each kind of step: an exact repeat, a change of the
  // classifier alone (test-jar with and without tests), a change of the type alone (sources, then
  // pom with sources) and a return to neither. A value left over from the previous dependency
  // would show up at one of these steps.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"", ""}, {"", ""},        {"test-jar", "tests"}, {"test-jar", "tests"}, {"test-jar", ""},
      {"", ""}, {"", "sources"}, {"pom", "sources"},    {"jar", ""},           {"jar", ""},
      {"", ""},
  };
  std::string list;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto& [type, classifier] = written[i];
    // The index makes each artifact distinct, from n0 to n10. An empty type or classifier leaves
    // its element out altogether, so these rows test absence and not an empty element.
    list += "<dependency><groupId>o</groupId><artifactId>n" + std::to_string(i) + "</artifactId>" +
            (type.empty() ? "" : "<type>" + type + "</type>") +
            (classifier.empty() ? "" : "<classifier>" + classifier + "</classifier>") +
            "</dependency>";
  }
  // The same list is written in three places, so one table of expected values serves them all.
  const core::Project project = projectOf(readStreaming(withCoordinates(
      "<dependencies>" + list + "</dependencies><dependencyManagement><dependencies>" + list +
      "</dependencies></dependencyManagement><profiles><profile><id>p</id><dependencies>" + list +
      "</dependencies></profile></profiles>")));
  ASSERT_EQ(project.profiles().size(), 1u);
  // The project's lists are keyed by variant and the profile's by configuration. Dropping the keys
  // gives three plain lists in document order that one loop can check.
  const std::vector<std::vector<core::Dependency>> read = [&] {
    std::vector<std::vector<core::Dependency>> out(3);
    for (const auto& [variant, dependency] : project.dependencies0()) out[0].push_back(dependency);
    for (const auto& [variant, dependency] : project.dependencyManagement0()) {
      out[1].push_back(dependency);
    }
    for (const auto& [scope, dependency] : project.profiles()[0].dependencies()) {
      out[2].push_back(dependency);
    }
    return out;
  }();
  for (const std::vector<core::Dependency>& dependencies : read) {
    // Guards the indexing below, which pairs the i-th dependency read with the i-th row written.
    ASSERT_EQ(dependencies.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE(i);
      const core::Publication expected = core::Publication::apply(
          "", core::Type(written[i].first), core::Extension(), core::Classifier(written[i].second));
      // Requires the shared instance for these values and not merely an equal one, so equal
      // publications are one object wherever they were read.
      EXPECT_TRUE(dependencies[i].publication().isSameInstance(expected));
      // Compared with the written text as well, so the check does not rest only on how Publication
      // builds its instances.
      EXPECT_EQ(dependencies[i].publication().type().value(), written[i].first);
      EXPECT_EQ(dependencies[i].publication().classifier().value(), written[i].second);
    }
  }
}

TEST(PomParserDependency, CollectsExclusions) {
  struct Case {
    std::string_view exclusions;
    core::MinimizedExclusions expected;
  };
  // A half that is not given becomes "*", so an exclusion with no children excludes everything.
  // Identical exclusions collapse into one, and a second exclusions element adds to the first: x:y
  // and then z give x:y and z:*. An exclusion placed directly in the dependency, outside
  // exclusions, is ignored.
  const Case cases[] = {
      {"<exclusions><exclusion><groupId>x</groupId></exclusion></exclusions>",
       exclusionsOf({{"x", "*"}})},
      {"<exclusions><exclusion><artifactId>y</artifactId></exclusion></exclusions>",
       exclusionsOf({{"*", "y"}})},
      {"<exclusions><exclusion/></exclusions>", exclusionsOf({{"*", "*"}})},
      {"<exclusions><exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion>"
       "<exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion></exclusions>",
       exclusionsOf({{"x", "y"}})},
      {"<exclusions><exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion>"
       "</exclusions><exclusions><exclusion><groupId>z</groupId></exclusion></exclusions>",
       exclusionsOf({{"x", "y"}, {"z", "*"}})},
      // Each exclusion starts from "*": a name does not leak into the next exclusion.
      {"<exclusions><exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion>"
       "<exclusion><groupId>z</groupId></exclusion></exclusions>",
       exclusionsOf({{"x", "y"}, {"z", "*"}})},
      {"<exclusions/>", core::MinimizedExclusions::empty()},
      {"<exclusion><groupId>x</groupId></exclusion>", core::MinimizedExclusions::empty()},
      // Exclusion values are not checked.
      {"<exclusions><exclusion><groupId>a/b</groupId></exclusion></exclusions>",
       exclusionsOf({{"a/b", "*"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusions);
    EXPECT_EQ(onlyDependency("<dependency><groupId>o</groupId><artifactId>n</artifactId>" +
                             std::string(c.exclusions) + "</dependency>")
                  .minimizedExclusions(),
              c.expected);
  }
  // The exclusions of one dependency never reach the next.
  const core::Project project = projectOf(readStreaming(dependencies(
      "<dependency><groupId>o</groupId><artifactId>n</artifactId><exclusions><exclusion>"
      "<groupId>x</groupId></exclusion></exclusions><optional>true</optional><scope>test</scope>"
      "</dependency><dependency><groupId>o</groupId><artifactId>m</artifactId></dependency>")));
  // The first dependency sets exclusions, the optional flag and a scope, and the second sets none
  // of them, so any value left over from the first would appear here.
  const core::Dependency& second = project.dependencies0().at(1).second;
  EXPECT_EQ(second.minimizedExclusions(), core::MinimizedExclusions::empty());
  EXPECT_FALSE(second.optional());
  EXPECT_EQ(project.dependencies0().at(1).first,
            core::Variant(core::Variant::Configuration(core::Configuration(""))));
}

// Four places can declare dependencies, and each must fill its own list with its scope as the key.
// The scope "import" gets no special treatment in the read: m1 is listed under it like any other.
TEST(PomParserDependency, ListsEachDependencyWhereItIsDeclared) {
  const core::Project project = projectOf(readStreaming(withCoordinates(R"(
    <dependencies>
      <dependency><groupId>o</groupId><artifactId>d1</artifactId><scope>runtime</scope></dependency>
      <dependency><groupId>o</groupId><artifactId>d2</artifactId></dependency>
    </dependencies>
    <dependencyManagement><dependencies>
      <dependency><groupId>o</groupId><artifactId>m1</artifactId><scope>import</scope></dependency>
    </dependencies></dependencyManagement>
    <profiles><profile>
      <dependencies><dependency><groupId>o</groupId><artifactId>p1</artifactId><scope>test</scope>
      </dependency></dependencies>
      <dependencyManagement><dependencies><dependency><groupId>o</groupId><artifactId>pm1</artifactId>
      </dependency></dependencies></dependencyManagement>
    </profile></profiles>)")));
  // The prefix "o:" matches the printed module, as all the dependencies in this document share
  // that organisation.
  const auto entry = [](const char* scope, const char* name) {
    return std::pair{std::string(scope), "o:" + std::string(name)};
  };
  // Reduces a list to pairs of scope and module in order, whichever of the two key types it uses.
  const auto entries = [](const auto& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, dependency] : list) {
      // The test must happen at compile time, because the two key types offer different accessors
      // and only the chosen branch is compiled for each list. The decay removes the const from the
      // type of the bound key.
      if constexpr (std::is_same_v<std::decay_t<decltype(key)>, core::Variant>) {
        out.emplace_back(key.asConfiguration()->value(), dependency.module().repr());
      } else {
        out.emplace_back(key.value(), dependency.module().repr());
      }
    }
    return out;
  };
  EXPECT_THAT(entries(project.dependencies0()),
              ::testing::ElementsAre(entry("runtime", "d1"), entry("", "d2")));
  EXPECT_THAT(entries(project.dependencyManagement0()),
              ::testing::ElementsAre(entry("import", "m1")));
  // The profile is indexed below, so its absence must stop the test.
  ASSERT_EQ(project.profiles().size(), 1u);
  EXPECT_THAT(entries(project.profiles()[0].dependencies()),
              ::testing::ElementsAre(entry("test", "p1")));
  EXPECT_THAT(entries(project.profiles()[0].dependencyManagement()),
              ::testing::ElementsAre(entry("", "pm1")));
}

TEST(PomParserDependency, EndsTheReadWhenACoordinateIsMissing) {
  struct Case {
    std::string_view dependency;
    std::string_view message;
  };
  // The groupId is checked first: with both coordinates missing, or with only an artifactId
  // present, the message names groupId. artifactId is reported only once a groupId was found.
  const Case cases[] = {
      {"<dependency/>", "Dependency without groupId"},
      {"<dependency><version>1</version></dependency>", "Dependency without groupId"},
      {"<dependency><artifactId>n</artifactId></dependency>", "Dependency without groupId"},
      {"<dependency><groupId>o</groupId></dependency>", "Dependency without artifactId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dependency);
    EXPECT_THROW_MESSAGE((void)readStreaming(dependencies(c.dependency)),
                         PomParser::MissingValueError, std::string(c.message));
  }
  // Also in the dependency management and in profiles, and before any other check.
  EXPECT_THROW((void)readStreaming("<project><dependencyManagement><dependencies><dependency/>"
                                   "</dependencies></dependencyManagement></project>"),
               PomParser::MissingValueError);
  // Here the groupId is present and the artifactId is not, so the profile's list applies the
  // second check as well as the first.
  EXPECT_THROW((void)readStreaming("<project><profiles><profile><dependencies><dependency>"
                                   "<groupId>o</groupId></dependency></dependencies></profile>"
                                   "</profiles></project>"),
               PomParser::MissingValueError);
}

// Coordinates that are present but hold a forbidden character raise a different exception from
// missing ones, and it leaves the read in the same way.
TEST(PomParserDependency, EndsTheReadOnAnInvalidCoordinate) {
  struct Case {
    std::string_view dependency;
    std::string_view message;
  };
  // When several values are wrong only one is reported: the organisation comes before the module
  // name, so o/p hides the bad name beside it. Within one value the slash is reported before the
  // backslash, even in the version, where the backslash comes first in the text.
  const Case cases[] = {
      {"<dependency><groupId>o/p</groupId><artifactId>n\\m</artifactId></dependency>",
       "organization o/p contains invalid '/'"},
      {"<dependency><groupId>o</groupId><artifactId>n\\m</artifactId></dependency>",
       "module name n\\m contains invalid '\\'"},
      {"<dependency><groupId>o</groupId><artifactId>n</artifactId><version>1\\/2</version>"
       "</dependency>",
       "version 1\\/2 contains invalid '/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dependency);
    // The whole message is compared, so the kind of coordinate, its full value and the offending
    // character all have to match.
    EXPECT_THROW_MESSAGE((void)readStreaming(dependencies(c.dependency)), core::AssertionError,
                         std::string(c.message));
  }
}

}  // namespace
}  // namespace darezeva::maven
