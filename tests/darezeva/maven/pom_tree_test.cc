// The tree POM reader: the project's coordinates, parent and checks, then its
// information and relocation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "darezeva/core/publication.h"
#include "darezeva/core/variant_selector.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::projectOf;
using testing::readTree;

// The least content that makes a valid project. Because it comes first in the body, a later
// groupId or version in the same body is a repeated element and is ignored.
const std::string kCoordinates =
    "<groupId>g</groupId><artifactId>a</artifactId><version>1</version>";
// Every value differs from those in kCoordinates, so a result such as "pg:a" shows which part came
// from the parent and which from the project.
const std::string kParent =
    "<parent><groupId>pg</groupId><artifactId>pa</artifactId><version>2</version></parent>";
// Lacks only the name, so it fails with "Name not found". A parent without a groupId fails with
// "Organization not found", and the two messages tell which of them was read first.
const std::string kBadDependency =
    "<dependencies><dependency><groupId>o</groupId></dependency></dependencies>";

std::string project(std::string_view body) {
  return "<project>" + std::string(body) + "</project>";
}

// Many documents here have more than one fault, and the expected message fixes which check runs
// first. Moving a check in the reader changes the reported error even when each check still works,
// and these cases are there to catch that.
TEST(PomTreeProject, ReportsTheFirstFailureInItsOwnOrder) {
  struct Case {
    std::string document;
    std::string_view error;
  };
  // An invalid artifactId is quoted in its message, but an invalid groupId of the project counts
  // as absent and ends as "No organization found", because a parent could still supply one. An
  // empty artifactId is missing, whereas one of blanks is accepted, as the next test shows. A
  // version of blanks is trimmed to nothing and counts as missing.
  const Case cases[] = {
      {"<metadata/>", "Project definition not found"},
      {project("<version>1</version>"), "Name not found"},
      {project("<groupId>g</groupId><artifactId/><version>1</version>"), "Name not found"},
      {project("<groupId>g</groupId><artifactId>x\\y</artifactId>"),
       "artifactId x\\y contains invalid '\\'"},
      {project("<groupId>g</groupId><artifactId>x\\/y</artifactId>"),
       "artifactId x\\/y contains invalid '/'"},
      {project("<artifactId>a</artifactId><version>1</version>"), "No organization found"},
      {project("<groupId>a/b</groupId><artifactId>a</artifactId><version>1</version>"),
       "No organization found"},
      {project("<groupId>g</groupId><artifactId>a</artifactId><version> </version>"),
       "No version found"},
      {project(kCoordinates + "<parent><artifactId>pa</artifactId></parent>"),
       "Organization not found"},
      {project(kCoordinates + "<parent/>"), "Organization not found"},
      {project(kCoordinates + "<parent><groupId>pg</groupId></parent>"), "Name not found"},
      {project(kCoordinates + "<parent><groupId>p/g</groupId><artifactId>pa</artifactId></parent>"),
       "groupId p/g contains invalid '/'"},
      {project(kCoordinates +
               "<parent><groupId>pg</groupId><artifactId>p\\a</artifactId></parent>"),
       "artifactId p\\a contains invalid '\\'"},
      // The parent's coordinates come before the dependencies, which come before the
      // organization and version checks.
      {project(kCoordinates + kBadDependency + "<parent><artifactId>pa</artifactId></parent>"),
       "Organization not found"},
      {project("<artifactId>a</artifactId>" + kBadDependency), "Name not found"},
      {project("<artifactId>a</artifactId><dependencies><dependency><artifactId>n</artifactId>"
               "</dependency></dependencies>"),
       "Organization not found"},
      {project(kCoordinates + "<parent><groupId>pg</groupId><artifactId>pa</artifactId></parent>"),
       "Parent version missing"},
      {project("<groupId>g</groupId><artifactId>a</artifactId>"
               "<parent><groupId>pg</groupId><artifactId>pa</artifactId></parent>"),
       "No version found"},
      {project(kCoordinates + "<parent><groupId> </groupId><artifactId>pa</artifactId>"
                              "<version>2</version></parent>"),
       "Parent organization missing"},
      // The version is tested before the organization of the parent.
      {project(kCoordinates + "<parent><groupId> </groupId><artifactId>pa</artifactId></parent>"),
       "Parent version missing"},
      {project("<artifactId>a</artifactId><version>1</version>"
               "<parent><groupId> </groupId><artifactId>pa</artifactId></parent>"),
       "No organization found"},
      {project(kCoordinates + "<dependencies><dependency><groupId>o</groupId>"
                              "<artifactId>n</artifactId></dependency>"
                              "<dependency><groupId>o</groupId></dependency>"
                              "<dependency><artifactId>n</artifactId></dependency></dependencies>"),
       "Name not found"},
      {project(kCoordinates + "<dependencyManagement><dependencies><dependency><groupId>o</groupId>"
                              "<artifactId>n</artifactId><version>1/2</version></dependency>"
                              "</dependencies></dependencyManagement>"),
       "version 1/2 contains invalid '/'"},
      {project(kCoordinates + "<profiles><profile><dependencies><dependency/></dependencies>"
                              "</profile></profiles>"),
       "Organization not found"},
      // Relocation coordinates are checked rather than left to the factories' assertion.
      {project(kCoordinates +
               "<distributionManagement><relocation><groupId>r/s</groupId></relocation>"
               "</distributionManagement>"),
       "relocation groupId r/s contains invalid '/'"},
      {project(kCoordinates +
               "<distributionManagement><relocation><artifactId>r\\s</artifactId></relocation>"
               "</distributionManagement>"),
       "relocation artifactId r\\s contains invalid '\\'"},
      {project(kCoordinates +
               "<distributionManagement><relocation><version>2/3</version></relocation>"
               "</distributionManagement>"),
       "relocation version 2/3 contains invalid '/'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const auto read = readTree(c.document);
    // Prints the project when a faulty document was read without error, which shows what the
    // reader made of it.
    ASSERT_FALSE(read.has_value()) << read->toString();
    EXPECT_EQ(read.error(), c.error);
  }
}

// The project's groupId and version fall back to those of the parent, but the artifactId has to be
// its own. With only artifactId a and the parent pg:pa:2, the result is pg:a in version 2.
TEST(PomTreeProject, SettlesCoordinatesVersionsAndParent) {
  struct Case {
    std::string document;
    std::string_view module;
    std::string_view version;
    // The parent's module as organization:name, then its version; unset when the project must have
    // no parent.
    std::optional<std::pair<std::string_view, std::string_view>> parent;
  };
  // An own groupId of a/b is passed over in favour of the parent's pg, so it fails only when there
  // is no parent. Names are trimmed, and an artifactId of blanks gives an empty name, "g:" for the
  // project or "pg:" for the parent, not an error.
  const Case cases[] = {
      {project("<groupId>org.a</groupId><artifactId>lib</artifactId><version>1.0</version>"),
       "org.a:lib", "1.0", std::nullopt},
      {project("<artifactId>a</artifactId>" + kParent), "pg:a", "2", std::pair{"pg:pa", "2"}},
      {project("<groupId>a/b</groupId><artifactId>a</artifactId>" + kParent), "pg:a", "2",
       std::pair{"pg:pa", "2"}},
      {project(
           "<groupId>\n    org.a\n  </groupId><artifactId> a </artifactId><version>1</version>"),
       "org.a:a", "1", std::nullopt},
      {project("<groupId>g</groupId><artifactId>a</artifactId><parent><groupId>pg</groupId>"
               "<artifactId>pa</artifactId><version> 2.0 </version></parent>"),
       "g:a", "2.0", std::pair{"pg:pa", "2.0"}},
      {project("<groupId>g</groupId><artifactId> </artifactId><version>1</version>"), "g:", "1",
       std::nullopt},
      {project(
           "<groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
           "<parent><groupId>pg</groupId><artifactId> </artifactId><version>2</version></parent>"),
       "g:a", "1", std::pair{"pg:", "2"}},
      // Versions are not checked here.
      {project("<groupId>g</groupId><artifactId>a</artifactId><version>1/0</version>"), "g:a",
       "1/0", std::nullopt},
      // The first of repeated elements counts.
      {project(kCoordinates + "<groupId>h</groupId><version>9</version>"), "g:a", "1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const core::Project read = projectOf(readTree(c.document));
    EXPECT_EQ(read.module().repr(), c.module);
    EXPECT_EQ(read.version0().repr(), c.version);
    // Has to end the test on a mismatch, since the block below dereferences the parent whenever
    // the case expects one.
    ASSERT_EQ(read.parent0().has_value(), c.parent.has_value());
    if (c.parent) {
      EXPECT_EQ(read.parent0()->first.repr(), c.parent->first);
      EXPECT_EQ(read.parent0()->second.repr(), c.parent->second);
    }
  }
}

// A second dependencies or properties list is ignored, not merged, so neither d2 nor c may appear
// in the result.
TEST(PomTreeProject, ReadsTheFirstListsAndTheElementProperties) {
  const core::Project read = projectOf(readTree(project(kCoordinates + R"(
    <dependencies><dependency><groupId>o</groupId><artifactId>d1</artifactId></dependency></dependencies>
    <dependencies><dependency><groupId>o</groupId><artifactId>d2</artifactId></dependency></dependencies>
    <properties>text<!-- c --><a> 1 </a><?pi x?><b/></properties>
    <properties><c>3</c></properties>
    <packaging> jar </packaging>)")));
  ASSERT_EQ(read.dependencies0().size(), 1u);
  EXPECT_EQ(read.dependencies0()[0].second.module().repr(), "o:d1");
  // The text, the comment and the processing instruction between the properties are skipped
  // without an error, though Pom::property refuses a text node when it is handed one directly.
  EXPECT_THAT(read.properties(), ElementsAre(Pair("a", "1"), Pair("b", "")));
  // Packaging keeps its blanks, while the property value just above is trimmed. Code that compares
  // the packaging with jar has to allow for that.
  EXPECT_EQ(read.packagingOpt(), core::Type(" jar "));

  // An empty packaging element gives the same result as none: unset, not a type with empty text.
  EXPECT_EQ(projectOf(readTree(project(kCoordinates + "<packaging/>"))).packagingOpt(),
            std::nullopt);
  // With nothing but coordinates, each part checked here must come out empty without an error,
  // including the information and the configurations.
  const core::Project bare = projectOf(readTree(project(kCoordinates)));
  EXPECT_TRUE(bare.dependencies0().empty() && bare.dependencyManagement0().empty() &&
              bare.properties().empty() && bare.profiles().empty());
  EXPECT_EQ(bare.packagingOpt(), std::nullopt);
  EXPECT_FALSE(bare.relocated());
  EXPECT_EQ(bare.info(), core::Info::empty());
  EXPECT_TRUE(bare.configurations().empty());
}

TEST(PomTreeInfo, ReadsTheDescriptiveElements) {
  const core::Project read = projectOf(readTree(project(kCoordinates + R"(
    <description>  one <b>two</b> three  </description><description>later</description>
    <url> u </url>
    <licenses>
      <license><url>only-url</url></license>
      <license><name>Apache</name><distribution>repo</distribution><comments>c</comments></license>
      <license><name> MIT </name><url>m</url></license>
    </licenses>
    <developers>
      <developer><id>i</id><name>n</name></developer>
      <developer><id>j</id><name>m</name><url>v</url></developer>
    </developers>
    <developers><developer><id>k</id><name>o</name><url>w</url></developer></developers>
    <scm><connection>c</connection></scm>)")));
  // The description joins the text of nested elements in document order, so the b element adds
  // "two" between its neighbours. Blanks at both ends stay, and the second description is ignored.
  EXPECT_EQ(read.info().description(), "  one two three  ");
  EXPECT_EQ(read.info().homePage(), " u ");
  // A license needs a name, so the one with only a url is dropped, while a missing url is
  // accepted. The distribution and comments of the Apache license are not carried over, which is
  // why its remaining fields are empty.
  EXPECT_THAT(read.info().licenseInfo(),
              ElementsAre(core::Info::License("Apache", std::nullopt, std::nullopt, std::nullopt),
                          core::Info::License(" MIT ", "m", std::nullopt, std::nullopt)));
  // The developer without a url is dropped, and the second developers list is not read, so one of
  // the three remains.
  EXPECT_THAT(read.info().developers(), ElementsAre(core::Info::Developer("j", "m", "v")));
  // A single known element is enough for an scm entry; the two others stay unset.
  EXPECT_EQ(read.info().scm(), core::Info::Scm(std::nullopt, "c", std::nullopt));
  EXPECT_EQ(read.info().publication(), std::nullopt);

  // None of these gives a usable text: no content, only a tag, or an empty url. The result is then
  // no scm at all, not one with three unset fields.
  for (const char* scm : {"<scm/>", "<scm><tag>t</tag></scm>", "<scm><url/></scm>"}) {
    SCOPED_TRACE(scm);
    EXPECT_EQ(projectOf(readTree(project(kCoordinates + scm))).info().scm(), std::nullopt);
  }
}

// A relocation is turned into an extra dependency on the new coordinates, and whatever it leaves
// out or empty is taken from the project. For g:a:1, a relocation that names only b points to g:b
// in version 1, and an empty relocation element still counts and points back to g:a:1.
TEST(PomTreeInfo, RelocatesForEveryRelocationElement) {
  struct Case {
    std::string management;
    std::optional<std::pair<std::string_view, std::string_view>> relocation;
  };
  const Case cases[] = {
      {"<distributionManagement><relocation><version>2.0</version></relocation>"
       "</distributionManagement>",
       std::pair{"g:a", "2.0"}},
      {"<distributionManagement><relocation><groupId/><artifactId>b</artifactId></relocation>"
       "</distributionManagement>",
       std::pair{"g:b", "1"}},
      {"<distributionManagement><relocation/></distributionManagement>", std::pair{"g:a", "1"}},
      {"<distributionManagement><relocation><groupId>r</groupId><artifactId>b</artifactId>"
       "<version>[3,4)</version></relocation></distributionManagement>",
       std::pair{"r:b", "[3,4)"}},
      {"<distributionManagement><site/></distributionManagement>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.management);
    const core::Project read = projectOf(
        readTree(project(kCoordinates + c.management +
                         "<dependencies><dependency><groupId>o</groupId><artifactId>n</artifactId>"
                         "<scope>test</scope></dependency></dependencies>")));
    EXPECT_EQ(read.relocated(), c.relocation.has_value());
    // The relocation is added to the declared dependencies and does not replace them, hence two
    // instead of one. The check also guards the front and back calls that follow.
    ASSERT_EQ(read.dependencies0().size(), c.relocation ? 2u : 1u);
    // Only the variant is being compared: the expected pair borrows the dependency from the value
    // under test. The declared dependency must stay last and keep its test scope.
    EXPECT_EQ(read.dependencies0().back(),
              (std::pair{core::Variant(core::Variant::Configuration(core::Configuration("test"))),
                         read.dependencies0().back().second}));
    if (!c.relocation) continue;
    // The relocation comes first in the list. It must carry no scope, exclusions or publication of
    // its own and must be transitive, so that resolving the old coordinates leads on to the
    // dependencies of the new ones.
    const auto& [variant, dependency] = read.dependencies0().front();
    EXPECT_EQ(variant, core::Variant::emptyConfiguration());
    EXPECT_EQ(dependency.module().repr(), c.relocation->first);
    EXPECT_EQ(dependency.versionConstraint().asString(), c.relocation->second);
    // One exact version, whatever its text.
    EXPECT_EQ(dependency.versionConstraint().preferred(), version::Version(c.relocation->second));
    EXPECT_FALSE(dependency.optional());
    EXPECT_TRUE(dependency.transitive());
    EXPECT_EQ(dependency.minimizedExclusions(), core::MinimizedExclusions::empty());
    EXPECT_EQ(dependency.variantSelector(), core::VariantSelector::emptyConfiguration());
    EXPECT_EQ(dependency.publication(), core::Publication::empty());
  }
}

// Code that recurses once per level, whether it parses, collects the text or frees the tree, could
// run out of stack at this depth. The test therefore guards the whole life of the document and not
// just the reading of the description.
TEST(PomTreeProject, ReadsDeeplyNestedDocuments) {
  constexpr int kDepth = 100000;
  std::string description = "<description>a";
  for (int i = 0; i < kDepth; ++i) description += "<x>";
  // Text is placed before, inside and after the nesting, so "abc" shows that the order survives
  // the way down and back up.
  description += "b";
  for (int i = 0; i < kDepth; ++i) description += "</x>";
  description += "c</description>";
  const core::Project read = projectOf(readTree(project(kCoordinates + description)));
  EXPECT_EQ(read.info().description(), "abc");
}

}  // namespace
}  // namespace darezeva::maven
