// The streaming POM reader takes characters only inside the elements whose text it keeps:
// every POM reads to the same project (or the same failure) as when the parse hands it
// every piece of character data.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/core/validation.h"
#include "darezeva/maven/pom_parser.h"
#include "platform/text_file.h"
#include "tests/darezeva/maven/maven_repo.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

// Hands every event to a reader: its own takesCharacters stays on, so the parse delivers
// all character data, and the reader receives it whatever it declared.
class EveryCharacter final : public util::SaxHandler {
 public:
  explicit EveryCharacter(PomParser& reader) : reader_(reader) {}
  void startElement(std::string_view name) override { reader_.startElement(name); }
  void characters(std::string_view text) override { reader_.characters(text); }
  void endElement(std::string_view name) override { reader_.endElement(name); }

 private:
  PomParser& reader_;
};

// The project printed, or the failure the read raised, from a reader fed directly or
// through EveryCharacter.
std::string readingOf(std::string_view text, bool everyCharacter) {
  PomParser reader;
  EveryCharacter all(reader);
  try {
    if (everyCharacter) {
      core::compatibility::xmlParseSax(text, all);
    } else {
      core::compatibility::xmlParseSax(text, reader);
    }
  } catch (const core::compatibility::XmlParseError& e) {
    return "parse: " + e.toString();
  } catch (const PomParser::MissingValueError& e) {
    return std::string("missing: ") + e.what();
  } catch (const core::AssertionError& e) {
    return std::string("invalid: ") + e.what();
  }
  const auto project = reader.state().project();
  return project ? "project: " + project->toString() : "error: " + project.error();
}

void expectReadAlike(std::string_view text) {
  ::testing::internal::CaptureStderr();
  const std::string every = readingOf(text, true);
  const std::string direct = readingOf(text, false);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(direct, every);
}

TEST(PomParserCharacters, HandWrittenPomsReadAsWithEveryCharacter) {
  const std::string documents[] = {
      testing::withCoordinates(""),
      // Indentation everywhere, and texts split by references, CDATA and comments.
      "<project>\n  <groupId>\n    g&amp;h\n  </groupId>\n  <artifactId>a<!-- c -->b</artifactId>"
      "\n  <version><![CDATA[1.0]]>-x</version>\n  <description>  one\n  two </description>\n"
      "  <url>u&#32;v</url>\n</project>",
      // Mixed content: text after a child closes is kept, text of the child is not.
      testing::withCoordinates("<description>d<b>bold</b>e</description><url>u<i/>v</url>"),
      // Properties: the text of a property with children, around and inside them.
      testing::withCoordinates(
          "<properties>\n  <p1> spaced </p1>\n  <p2>x<inner>y</inner>z</p2>\n  <p3/>\n"
          "  <p4><![CDATA[ c ]]></p4>\n</properties>"),
      // Dependencies with exclusions, text between every element, and unknown children.
      testing::withCoordinates(
          "<dependencies>\n  text\n  <dependency>\n    <groupId>g1</groupId>\n"
          "    <artifactId>a1</artifactId>\n    <version>[1,2)</version>\n"
          "    <scope> test </scope>\n    <optional>true</optional>\n"
          "    <unknown>u<groupId>not this</groupId></unknown>\n"
          "    <exclusions>\n      <exclusion>\n        <groupId>x</groupId>\n"
          "        <artifactId>y</artifactId>\n      </exclusion>\n      <exclusion/>\n"
          "    </exclusions>\n  </dependency>\n</dependencies>"
          "<dependencyManagement><dependencies><dependency><groupId>m</groupId>"
          "<artifactId>n</artifactId><type>pom</type><classifier>c</classifier>"
          "</dependency></dependencies></dependencyManagement>"),
      // Parent, relocation, packaging, licences, source control and a profile.
      "<project><parent>\n<groupId>pg</groupId>\n<artifactId>pa</artifactId>\n"
      "<version>2</version>\n</parent><artifactId>a</artifactId><packaging> jar </packaging>"
      "<distributionManagement><relocation><groupId>rg</groupId><artifactId>ra</artifactId>"
      "<version>3</version></relocation></distributionManagement>"
      "<licenses>\n<license>\n<name>L</name>\n<url>lu</url>\n<distribution>repo</distribution>"
      "\n<comments>c</comments>\n</license>\n</licenses>"
      "<scm>\n<url>su</url>\n<connection>sc</connection>\n"
      "<developerConnection>sd</developerConnection>\n</scm>"
      "<profiles>\n<profile>\n<id>p</id>\n<activation>\n<activeByDefault>true</activeByDefault>"
      "\n<property>\n<name>n</name>\n<value>v</value>\n</property>\n<os><arch>x</arch>"
      "<family>f</family><name>on</name><version>ov</version></os>\n<jdk>[1.8,)</jdk>\n"
      "</activation>\n<properties><pp>pv</pp></properties>\n<dependencies><dependency>"
      "<groupId>pg</groupId><artifactId>pa</artifactId></dependency></dependencies>\n"
      "</profile>\n</profiles></project>",
      // Failures the handlers raise, and a document that does not parse.
      testing::withCoordinates("<dependencies><dependency>\n<artifactId>a</artifactId>"
                               "</dependency></dependencies>"),
      testing::withCoordinates("<profiles><profile><activation><property>\n<value>v</value>"
                               "</property></activation></profile></profiles>"),
      testing::withCoordinates("<dependencies><dependency><groupId>g</groupId><artifactId>a"
                               "</artifactId><version>1/2</version></dependency></dependencies>"),
      "<project><groupId>g</groupId>\n  <artifactId>a & b</artifactId></project>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    expectReadAlike(document);
  }
}

// Every POM of Debian's repository, and damaged copies of a sample of them.
TEST(PomParserCharacters, RealPomsAndTheirDamagedCopiesReadAsWithEveryCharacter) {
  const auto files =
      testing::mavenRepositoryFiles([](const std::string& name) { return name.ends_with(".pom"); });
  if (files.empty()) GTEST_SKIP() << "no POM file under " << testing::kMavenRepository;
  std::mt19937 random(20261228);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    const std::string text = platform::readFileBytes(files[i]);
    expectReadAlike(text);
    if (i % 50 == 0) {
      testing::forEachDamagedCopy(text, random, {"<", "&", "]]>", "&#0;", ""},
                                  [](const std::string& copy) { expectReadAlike(copy); });
    }
  }
}

}  // namespace
}  // namespace darezeva::maven
