// The streaming POM reader's project assembly: fallbacks, the order of its checks and
// their messages, the parent and the relocation.
#include "darezeva/maven/pom_parser_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "darezeva/core/overrides.h"
#include "darezeva/core/variant_selector.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::projectOf;
using testing::readStreaming;
using testing::withCoordinates;

// Each document passes the checks before the one it targets, and several carry a later fault as
// well, so swapping two checks changes the reported message. A groupId of a/b with no artifactId,
// for example, must complain about the slash and not about the missing artifactId.
TEST(PomParserProject, ChecksInOrderAndReportsTheFirstFailure) {
  struct Case {
    std::string_view document;
    std::string_view error;
  };
  // The sequence is groupId, artifactId, version, each tested for presence and then for slashes.
  // In a\b/c the slash is reported although the backslash comes first, so the order of the two
  // characters in the text does not decide. A blank parent groupId cannot stand in for a missing
  // project groupId: that still gives "No organization found". With the parent's groupId blank and
  // its version missing, the groupId is reported.
  const Case cases[] = {
      {"<metadata><groupId>g</groupId></metadata>", "No organization found"},
      {"<project/>", "No organization found"},
      {"<project><version>1</version></project>", "No organization found"},
      {"<project><groupId> </groupId><artifactId>a</artifactId><version>1</version></project>",
       "No organization found"},
      {"<project><groupId>a/b</groupId></project>", "groupId a/b contains invalid '/'"},
      {"<project><groupId>a\\b/c</groupId></project>", "groupId a\\b/c contains invalid '/'"},
      {"<project><groupId>g</groupId><version>1</version></project>", "No artifactId found"},
      {"<project><groupId>g</groupId><artifactId>x\\y</artifactId></project>",
       "artifactId x\\y contains invalid '\\'"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId></project>", "No version found"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1/0</version></project>",
       "version 1/0 contains invalid '/'"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId></groupId><artifactId>p</artifactId><version>1</version></parent>"
       "</project>",
       "Parent organization missing"},
      {"<project><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId></groupId><artifactId>p</artifactId><version>1</version></parent>"
       "</project>",
       "No organization found"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId>pg</groupId><artifactId>p</artifactId></parent></project>",
       "No parent version found"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId> </groupId><artifactId>p</artifactId></parent></project>",
       "Parent organization missing"},
      // Relocation coordinates are checked like the others rather than left to the
      // factories' assertion.
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<distributionManagement><relocation><groupId>r/s</groupId></relocation>"
       "</distributionManagement></project>",
       "relocation groupId r/s contains invalid '/'"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<distributionManagement><relocation><artifactId>r\\s</artifactId></relocation>"
       "</distributionManagement></project>",
       "relocation artifactId r\\s contains invalid '\\'"},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<distributionManagement><relocation><version>2/3</version></relocation>"
       "</distributionManagement></project>",
       "relocation version 2/3 contains invalid '/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const auto project = readStreaming(c.document);
    // The streamed toString runs only when the assertion fails, which is exactly when a project is
    // present, so the dereference is valid.
    ASSERT_FALSE(project.has_value()) << project->toString();
    EXPECT_EQ(project.error(), c.error);
  }
}

// The project's own groupId and version win when given, and the parent's fill the gaps. The parent
// is recorded only if it has an artifactId and its coordinates hold no forbidden character.
TEST(PomParserProject, FallsBackToTheParentAndDropsAnIncompleteParent) {
  struct Case {
    std::string_view document;
    std::string_view module;
    std::string_view version;
    // The parent's module as group:name, then its version; nullopt where the parent must be
    // dropped.
    std::optional<std::pair<std::string_view, std::string_view>> parent;
  };
  // In the first case the blank groupId counts as missing, so org.x comes from the parent while
  // version 1 stays the project's own. A parent version 1/2 or groupId p/g removes the parent
  // without an error, although the same characters in the project's own coordinates end in one.
  // The last case shows that an empty artifactId element is accepted and gives "g:", while an
  // absent element is an error.
  const Case cases[] = {
      {"<project><groupId> </groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId>org.x</groupId><artifactId>p</artifactId><version>2</version></parent>"
       "</project>",
       "org.x:a", "1", std::pair{"org.x:p", "2"}},
      {"<project><groupId>g</groupId><artifactId>a</artifactId>"
       "<parent><groupId>pg</groupId><artifactId>p</artifactId><version>1.0</version></parent>"
       "</project>",
       "g:a", "1.0", std::pair{"pg:p", "1.0"}},
      // Without an artifactId the parent is dropped, its group and version still serve.
      {"<project><artifactId>a</artifactId>"
       "<parent><groupId>pg</groupId><version>3</version></parent></project>",
       "pg:a", "3", std::nullopt},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId>pg</groupId><artifactId>p</artifactId><version>1/2</version></parent>"
       "</project>",
       "g:a", "1", std::nullopt},
      {"<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
       "<parent><groupId>p/g</groupId><artifactId>p</artifactId><version>1</version></parent>"
       "</project>",
       "g:a", "1", std::nullopt},
      {"<project><groupId>g</groupId><artifactId></artifactId><version>1</version></project>",
       "g:", "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const core::Project project = projectOf(readStreaming(c.document));
    EXPECT_EQ(project.module().repr(), c.module);
    EXPECT_EQ(project.version0().repr(), c.version);
    // Stops the test if only one side has a parent, so the dereferences below are reached with
    // both present or not at all.
    ASSERT_EQ(project.parent0().has_value(), c.parent.has_value());
    if (c.parent) {
      EXPECT_EQ(project.parent0()->first.repr(), c.parent->first);
      EXPECT_EQ(project.parent0()->second.repr(), c.parent->second);
    }
  }
}

// Builds the expected project by hand and compares it as a whole, so a field that is lost, swapped
// or defaulted differently is noticed even without a check of its own.
TEST(PomParserProject, AssemblesEveryField) {
  // The groupId, the description and the first property are written with spaces around them: the
  // first two must come out trimmed, the property must not. The name p occurs twice, and both
  // entries must survive in document order.
  const core::Project project = projectOf(readStreaming(R"(<project>
  <parent><groupId>pg</groupId><artifactId>pa</artifactId><version>7</version></parent>
  <groupId> org.a </groupId><artifactId>lib</artifactId><version>1.0</version>
  <packaging>bundle</packaging>
  <description> A library </description><url>https://example.org/</url>
  <licenses><license><name>Apache</name><url>u</url><distribution>repo</distribution></license>
    <license><comments>c</comments></license></licenses>
  <scm><url>s</url></scm>
  <properties><p> v </p><p>w</p></properties>
  <dependencies><dependency><groupId>d</groupId><artifactId>e</artifactId>
    <version>2</version><scope>test</scope></dependency></dependencies>
  <dependencyManagement><dependencies><dependency><groupId>m</groupId><artifactId>n</artifactId>
    <version>3</version></dependency></dependencies></dependencyManagement>
  <profiles><profile><id>x</id></profile></profiles>
</project>)"));

  const core::Module self =
      core::Module::apply(core::Organization("org.a"), core::ModuleName("lib"));
  // Holds the values a dependency has when its element gives just coordinates and a scope: not
  // optional, transitive, no exclusions, empty attributes and the empty configuration. The scope
  // is not part of it; it goes into the variant paired with the dependency.
  const auto dependency = [](const char* org, const char* name, const char* version) {
    return core::Dependency::apply(
        core::Module::apply(core::Organization(org), core::ModuleName(name)),
        version::VersionConstraint::Lazy(version), core::VariantSelector::emptyConfiguration(),
        core::ExclusionSet(), core::Attributes::empty(), false, true);
  };
  // The scope test of the plain dependency becomes its variant, while the managed dependency has
  // no scope and gets the empty configuration rather than some default scope. The second licence
  // has only comments, so its name is the empty text.
  const core::Project expected = core::Project::apply(
      self, version::Version("1.0"),
      {{core::Variant::Configuration(core::Configuration("test")), dependency("d", "e", "2")}}, {},
      core::Project::Parent(core::Module::apply(core::Organization("pg"), core::ModuleName("pa")),
                            version::Version("7")),
      {{core::Variant::Configuration(core::Configuration("")), dependency("m", "n", "3")}},
      {{"p", " v "}, {"p", "w"}},
      {core::Profile("x", std::nullopt, core::Activation::empty(), {}, {}, {})}, std::nullopt,
      std::nullopt, core::Type("bundle"), false, std::nullopt, {},
      core::Info("A library", "https://example.org/", {}, std::nullopt,
                 core::Info::Scm("s", std::nullopt, std::nullopt),
                 {core::Info::License("Apache", "u", "repo", std::nullopt),
                  core::Info::License("", std::nullopt, std::nullopt, "c")}),
      core::Overrides::empty(), {}, {});
  // Prints both projects on a mismatch, because a failed comparison of whole objects does not tell
  // which field differs.
  EXPECT_EQ(project, expected) << project.toString() << "\n" << expected.toString();
}

// A relocation is turned into an extra dependency at the front of the list, and the project is
// marked as relocated.
TEST(PomParserProject, PutsTheRelocationFirst) {
  struct Case {
    std::string_view relocation;
    std::string_view module;
    std::string_view constraint;
  };
  // Coordinates left out of the relocation come from the project g:a:1. With only the groupId r
  // the target is r:a at 1; with artifactId b and version [2,3) it is g:b, and the interval is
  // kept as written.
  const Case cases[] = {
      {"<groupId>r</groupId>", "r:a", "1"},
      {"<artifactId>b</artifactId><version>[2,3)</version>", "g:b", "[2,3)"},
      {"<groupId>r</groupId><artifactId>b</artifactId><version>2</version>", "r:b", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relocation);
    // The ordinary dependency stands before the relocation in the document, so finding the
    // relocation at index 0 proves that it is inserted in front and not appended in reading order.
    const core::Project project = projectOf(readStreaming(withCoordinates(
        "<dependencies><dependency><groupId>d</groupId><artifactId>e</artifactId></dependency>"
        "</dependencies><distributionManagement><relocation>" +
        std::string(c.relocation) + "</relocation></distributionManagement>")));
    EXPECT_TRUE(project.relocated());
    // Fatal, because entries 0 and 1 are accessed below.
    ASSERT_EQ(project.dependencies0().size(), 2u);
    const auto& [variant, relocation] = project.dependencies0()[0];
    // The relocation carries no scope, optional flag, classifier or type from the document, so
    // these checks fix its defaults.
    EXPECT_EQ(variant, core::Variant::emptyConfiguration());
    EXPECT_EQ(relocation.module().repr(), c.module);
    EXPECT_EQ(relocation.versionConstraint().asString(), c.constraint);
    EXPECT_FALSE(relocation.optional());
    EXPECT_TRUE(relocation.transitive());
    EXPECT_EQ(relocation.variantSelector(), core::VariantSelector::emptyConfiguration());
    EXPECT_EQ(relocation.publication(), core::Publication::empty());
    // The declared dependency is still there, moved to the second place.
    EXPECT_EQ(project.dependencies0()[1].second.module().repr(), "d:e");
  }
  // The constraint made from the project's own version prefers exactly that version.
  const core::Project own = projectOf(readStreaming(
      withCoordinates("<distributionManagement><relocation><groupId>r</groupId></relocation>"
                      "</distributionManagement>")));
  EXPECT_EQ(own.dependencies0()[0].second.versionConstraint().preferred(), version::Version("1"));

  // A relocation whose only child is an unlisted element sets no coordinate and counts as no
  // relocation: no flag, and no dependency that points from the project to itself.
  const core::Project none = projectOf(
      readStreaming(withCoordinates("<distributionManagement><relocation><foo>x</foo></relocation>"
                                    "</distributionManagement>")));
  EXPECT_FALSE(none.relocated());
  EXPECT_TRUE(none.dependencies0().empty());
}

// Taking the project from a state that is kept must copy and not move. If the first call emptied a
// list, the second project would differ from the first, or the properties checked at the end would
// be gone.
TEST(PomParserProject, ReadsTheStateWithoutChangingIt) {
  PomParser parser;
  core::compatibility::xmlParseSax(withCoordinates("<packaging/><properties><p>1</p></properties>"),
                                   parser);
  const auto first = parser.state().project();
  const auto second = parser.state().project();
  // Both results must hold a project before they are dereferenced.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // An empty packaging element is stored as the empty type, which differs from an absent one.
  EXPECT_EQ(first->packagingOpt(), core::Type(""));
  EXPECT_THAT(parser.state().properties, ElementsAre(Pair("p", "1")));
}

// Taking the project from a state given up moves its lists and texts: the same project,
// or the same error text, as the kept state gives, whatever the document holds.
TEST(PomParserProject, AGivenUpStateGivesTheKeptStatesProject) {
  // Forty characters exceed what the common standard libraries store inside a std::string, so
  // moving such a text really hands over its heap buffer. A short text would be copied and could
  // hide a read after the move.
  const std::string longText(40, 'x');
  // Covers the places where a move could come too early: long texts, repeated properties, both
  // dependency lists, the relocation that goes in front of the existing dependencies, profiles,
  // licences and the fallback to the parent. The last two documents fail, one for its missing
  // artifactId and one for the slash in the relocation's groupId; their error texts must match
  // too.
  const std::string documents[] = {
      withCoordinates(""),
      withCoordinates("<description>" + longText + "</description><url>" + longText +
                      "</url>"
                      "<properties><" +
                      longText + ">" + longText + "</" + longText +
                      "><p>1</p><p>2</p></properties>"),
      withCoordinates("<dependencies><dependency><groupId>d</groupId><artifactId>e</artifactId>"
                      "<version>1</version><scope>test</scope></dependency></dependencies>"
                      "<dependencyManagement><dependencies><dependency><groupId>m</groupId>"
                      "<artifactId>n</artifactId><version>2</version></dependency></dependencies>"
                      "</dependencyManagement>"),
      withCoordinates("<dependencies><dependency><groupId>d</groupId><artifactId>e</artifactId>"
                      "</dependency></dependencies><distributionManagement><relocation><groupId>"
                      "r</groupId></relocation></distributionManagement>"),
      withCoordinates("<profiles><profile><id>a</id><activation><activeByDefault>true"
                      "</activeByDefault></activation><properties><q>3</q></properties>"
                      "</profile></profiles><licenses><license><name>L</name><url>u</url>"
                      "</license></licenses><scm><url>s</url></scm>"),
      "<project><artifactId>a</artifactId><parent><groupId>pg</groupId><artifactId>p"
      "</artifactId><version>3</version></parent><properties><p>1</p></properties></project>",
      "<project><groupId>g</groupId><properties><p>1</p></properties></project>",
      withCoordinates("<distributionManagement><relocation><groupId>r/s</groupId></relocation>"
                      "</distributionManagement><properties><p>1</p></properties>"),
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    // The helper reads from the kept state first and gives it up afterwards; the reverse order
    // would compare against a state already moved from.
    testing::expectAGivenUpStateReadsAsTheKeptOne(document);
  }
}

}  // namespace
}  // namespace darezeva::maven
