// The streaming POM reader's profiles with their activation, licences and source control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "darezeva/version/version_parse.h"
#include "tests/darezeva/maven/pom_reading.h"
#include "tests/support/expect_error.h"

namespace darezeva::maven {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::projectOf;
using testing::readStreaming;
using testing::withCoordinates;

// Puts the profiles inside a project with the coordinates g:a:1, so the project's own coordinate
// checks pass and the outcome depends on the profile text alone. An error result fails the test
// and throws in projectOf; what the parser itself throws passes through unchanged.
std::vector<core::Profile> profilesOf(std::string_view profiles) {
  return projectOf(
             readStreaming(withCoordinates("<profiles>" + std::string(profiles) + "</profiles>")))
      .profiles();
}

// The size check records a failure but does not stop, so the at(0) after it matters: on an empty
// list it throws std::out_of_range instead of reading past the end.
core::Profile onlyProfile(std::string_view profile) {
  const auto profiles = profilesOf(profile);
  EXPECT_EQ(profiles.size(), 1u);
  return profiles.at(0);
}

TEST(PomParserProfile, AProfileWithOnlyAnIdHasNoConditions) {
  // The id is trimmed, so " x " becomes "x".
  EXPECT_EQ(onlyProfile("<profile><id> x </id></profile>"),
            core::Profile("x", std::nullopt, core::Activation::empty(), {}, {}, {}));
  // An empty activation element equals an absent one, and a profile without an id gets the empty
  // text rather than an error.
  EXPECT_EQ(onlyProfile("<profile><activation/></profile>"),
            core::Profile("", std::nullopt, core::Activation::empty(), {}, {}, {}));
}

// Profile a fills the id, the activation, the dependencies and the properties, and b gives only an
// id. Anything the reader fails to reset between two profile elements would show up in b.
TEST(PomParserProfile, NothingOfOneProfileReachesTheNext) {
  const auto profiles = profilesOf(R"(
    <profile><id>a</id>
      <activation><activeByDefault>true</activeByDefault><jdk>1.8</jdk>
        <property><name>p</name></property><os><family>unix</family><arch>x</arch></os>
      </activation>
      <dependencies><dependency><groupId>o</groupId><artifactId>n</artifactId></dependency>
      </dependencies>
      <properties><k>v</k></properties>
    </profile>
    <profile><id>b</id></profile>)");
  // A fatal check, because the lines below index both entries.
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id(), "a");
  EXPECT_EQ(profiles[0].activeByDefault(), true);
  EXPECT_EQ(profiles[0].dependencies().size(), 1u);
  // Compares the whole profile instead of single getters, so a leftover in any compared field
  // fails here.
  EXPECT_EQ(profiles[1], core::Profile("b", std::nullopt, core::Activation::empty(), {}, {}, {}));
}

TEST(PomParserProfile, ReadsTheDefaultActivation) {
  struct Case {
    std::string_view text;
    std::optional<bool> flag;
  };
  // After trimming, only the exact lower-case words count. Other texts, "TRUE" and the empty one
  // among them, give no flag at all, which is different from false.
  const Case cases[] = {{"true", true},     {" true ", true},       {"false", false},
                        {"\nfalse", false}, {"TRUE", std::nullopt}, {"False", std::nullopt},
                        {"", std::nullopt}, {"yes", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(onlyProfile("<profile><activation><activeByDefault>" + std::string(c.text) +
                          "</activeByDefault></activation></profile>")
                  .activeByDefault(),
              c.flag);
  }
  // A later unreadable text replaces an earlier value.
  EXPECT_EQ(onlyProfile("<profile><activation><activeByDefault>true</activeByDefault>"
                        "<activeByDefault>no</activeByDefault></activation></profile>")
                .activeByDefault(),
            std::nullopt);
}

TEST(PomParserProfile, ReadsTheJdkCondition) {
  using Jdk = core::Activation::Jdk;
  // Dereferences the parse result unchecked, so the text passed in must be a valid interval.
  const auto interval = [](std::string_view text) {
    return Jdk(*version::VersionParse::versionInterval(text));
  };
  struct Case {
    std::string_view text;
    std::optional<Jdk> jdk;
  };
  // A plain version becomes a list of one version, while a bracketed text becomes an interval. Of
  // several intervals the last one is kept: "[1.6,1.7),[9,10)" gives [9,10). A negation, a
  // comma-separated list of versions or a version with a space inside gives no condition and no
  // error.
  const Case cases[] = {
      {"1.8", Jdk(std::vector<version::Version>{version::Version("1.8")})},
      {" 1.8 ", Jdk(std::vector<version::Version>{version::Version("1.8")})},
      {"[1.8,)", interval("[1.8,)")},
      {"(,11]", interval("(,11]")},
      {"[1.6,1.7),[9,10)", interval("[9,10)")},
      {"!1.8", std::nullopt},
      {"1.8,1.9", std::nullopt},
      {"1 8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(onlyProfile("<profile><activation><jdk>" + std::string(c.text) +
                          "</jdk></activation></profile>")
                  .activation()
                  .jdk(),
              c.jdk);
  }
}

// Property names and values and the family are written with spaces around them to show that
// activation texts are trimmed, unlike the values in a profile's properties section.
TEST(PomParserProfile, ReadsPropertyAndOperatingSystemConditions) {
  const core::Profile profile = onlyProfile(R"(<profile><activation>
      <property><name> debug </name></property>
      <property><name>env</name><value> ci </value></property>
      <os><family> unix </family><name>linux</name><arch>amd64</arch><version>6</version></os>
    </activation></profile>)");
  // Both property elements are kept in document order, and a property without a value holds
  // nullopt instead of the empty text.
  EXPECT_THAT(profile.activation().properties(),
              ElementsAre(Pair("debug", std::nullopt), Pair("env", "ci")));
  EXPECT_EQ(profile.activation().os(), core::Activation::Os("amd64", {"unix"}, "linux", "6"));

  // One child is enough for an operating system condition; the absent ones stay nullopt, or an
  // empty collection for the family.
  EXPECT_EQ(onlyProfile("<profile><activation><os><name>n</name></os></activation></profile>")
                .activation()
                .os(),
            core::Activation::Os(std::nullopt, {}, "n", std::nullopt));
  // A property's value does not reach the next property.
  EXPECT_THAT(onlyProfile("<profile><activation><property><name>a</name><value>1</value>"
                          "</property><property><name>b</name></property></activation></profile>")
                  .activation()
                  .properties(),
              ElementsAre(Pair("a", "1"), Pair("b", std::nullopt)));
}

// This failure is an exception raised during the read, not an error text in the returned result,
// so it reaches the caller before any project is assembled.
TEST(PomParserProfile, AnActivationPropertyWithoutNameEndsTheRead) {
  EXPECT_THROW_MESSAGE((void)profilesOf("<profile><activation><property><value>1</value></property>"
                                        "</activation></profile>"),
                       PomParser::MissingValueError, "Activation property without name");
}

TEST(PomParserProfile, KeepsPropertyValuesAndTheLaterOfTwo) {
  // Values keep their spaces, and an empty element gives the empty text. The second a replaces the
  // first, leaving one entry "2 ", whereas the properties of the project itself keep both entries
  // of a repeated name.
  EXPECT_THAT(onlyProfile("<profile><properties><a> 1 </a><b/><a>2 </a></properties></profile>")
                  .properties(),
              ElementsAre(Pair("a", "2 "), Pair("b", "")));
}

TEST(PomParserLicence, ReadsEachLicenceOnItsOwn) {
  const core::Project project = projectOf(readStreaming(withCoordinates(R"(<licenses>
      <license><name> Apache </name><url>u</url><distribution>repo</distribution>
        <comments>c</comments></license>
      <license><name>MIT</name></license>
      <license><url>v</url></license>
    </licenses>)")));
  // Each licence starts empty: the second and third get nothing of the first.
  EXPECT_THAT(project.info().licenseInfo(),
              ElementsAre(core::Info::License("Apache", "u", "repo", "c"),
                          core::Info::License("MIT", std::nullopt, std::nullopt, std::nullopt),
                          core::Info::License("", "v", std::nullopt, std::nullopt)));
}

TEST(PomParserScm, ReadsTheSourceControlEntry) {
  struct Case {
    std::string_view scm;
    std::optional<core::Info::Scm> expected;
  };
  // No scm element gives no entry, but an empty one gives an entry with three absent fields; the
  // two must stay distinguishable.
  const Case cases[] = {
      {"", std::nullopt},
      {"<scm><url> s </url></scm>", core::Info::Scm("s", std::nullopt, std::nullopt)},
      {"<scm/>", core::Info::Scm(std::nullopt, std::nullopt, std::nullopt)},
      {"<scm><connection>c</connection><developerConnection>d</developerConnection></scm>",
       core::Info::Scm(std::nullopt, "c", "d")},
      // A second scm element replaces the first and starts empty.
      {"<scm><url>s</url><connection>c</connection></scm><scm><url>t</url></scm>",
       core::Info::Scm("t", std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scm);
    EXPECT_EQ(projectOf(readStreaming(withCoordinates(c.scm))).info().scm(), c.expected);
  }
}

}  // namespace
}  // namespace darezeva::maven
