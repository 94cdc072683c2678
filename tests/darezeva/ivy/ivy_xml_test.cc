/*
 * Checks how a complete Ivy descriptor is turned into a project: coordinates, properties,
 * configurations, publications, descriptive information and dependencies. Each test passes the
 * inside of an ivy-module element to a helper that adds the root, parses the XML and runs the
 * project reader. One helper returns the error, for the table of refused descriptors; the other
 * insists on success and hands back the project. Many cases concern elements that are absent,
 * empty or repeated, since those select the reader's defaults.
 */
#include "darezeva/ivy/ivy_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_dom.h"

namespace darezeva::ivy {
namespace {

using core::Configuration;
using core::Project;
using core::Publication;
using util::Xml;

// Only the opening tag, with the e prefix bound for extra attributes; read() appends the closing
// one.
constexpr std::string_view kOpen =
    R"(<ivy-module version="2.0" xmlns:e="http://ant.apache.org/ivy/extra">)";

util::Either<std::string, Project> read(std::string_view body) {
  const auto root =
      core::compatibility::xmlParseDom(std::string(kOpen) + std::string(body) + "</ivy-module>");
  // The prefix keeps a malformed fragment apart from an error of the project reader, so a typing
  // mistake in a test cannot pass for an expected refusal.
  if (!root) return std::unexpected("XML: " + root.error());
  return IvyXml::project(**root);
}

// ADD_FAILURE records the error but does not stop the function, and there is no project to return,
// so the exception ends the test.
Project readOk(std::string_view body) {
  auto project = read(body);
  if (!project) {
    ADD_FAILURE() << project.error();
    throw std::runtime_error(project.error());
  }
  return *project;
}

// The extension defaults to jar whatever the type is. The XML reader instead takes the type, so an
// expected publication of another type must spell out both.
Publication pub(std::string name, std::string type = "jar", std::string ext = "jar",
                std::string classifier = "") {
  return Publication::apply(name, core::Type(type), core::Extension(ext),
                            core::Classifier(classifier));
}

// "config:name/type/ext/classifier" for each publication, in order.
std::vector<std::string> publications(const Project& project) {
  std::vector<std::string> out;
  for (const auto& [config, p] : project.publications0()) {
    out.push_back(config.value() + ":" + p.name() + "/" + p.type().value() + "/" + p.ext().value() +
                  "/" + p.classifier().value());
  }
  return out;
}

TEST(IvyXmlProject, TheDescriptorWithOnlyAnInfoElement) {
  const Project project = readOk(R"(<info organisation="myorg" module="lib" revision="1.0"/>)");
  const core::Module lib =
      core::Module::apply(core::Organization("myorg"), core::ModuleName("lib"));
  // Shows the defaults side by side: without a configurations element there is one, "default",
  // extending nothing; without a publications element there is one jar named after the module,
  // under "*".
  const Project expected =
      Project::apply(lib, version::Version("1.0"), {}, {{Configuration("default"), {}}},
                     std::nullopt, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt, false,
                     std::nullopt, {{Configuration("*"), pub("lib")}},
                     core::Info::apply("", "", std::vector<core::Info::NameAndUrl>{}, {},
                                       std::nullopt, std::nullopt),
                     core::Overrides::empty(), {}, {});
  EXPECT_EQ(project, expected);
  EXPECT_EQ(project.toString(), expected.toString());
}

TEST(IvyXmlProject, ErrorsTable) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The order of the checks is visible here: with both module and revision missing, module is
  // reported. Element names are case-sensitive, so "Info" is not found. In these raw strings a
  // backslash is a literal character, so "m\n" holds a backslash and an n, not a line break. For
  // "a/b\c" the message names the slash.
  const std::vector<Case> cases = {
      {"", "Info not found"},
      {R"(<dependencies/><publications/>)", "Info not found"},
      {R"(<Info organisation="o" module="m" revision="1"/>)", "Info not found"},
      {R"(<info organisation="o" module="m"/>)", "Missing attribute revision"},
      {R"(<info organisation="o"/>)", "Missing attribute module"},
      {R"(<info module="m" revision="1"/>)", "Missing attribute organisation"},
      {R"(<info organisation="a/b\c" module="m" revision="1"/>)",
       "organisation a/b\\c contains invalid '/'"},
      {R"(<info organisation="o" module="m\n" revision="1"/>)",
       "module m\\n contains invalid '\\'"},
      {R"(<info organisation="o" module="m" revision="1/2"/>)",
       "revision 1/2 contains invalid '/'"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.body);
    EXPECT_EQ(read(t.body), (std::unexpected(t.error)));
  }
}

TEST(IvyXmlProject, InfoAttributesBecomeProperties) {
  const Project project = readOk(
      R"(<info organisation="o" module="m" revision="1" e:info.apiURL="http://x" e:platform="p")"
      R"( e:info="i" e:info.b="2" plain="no"/>)");
  // The prefix that counts is "info." with the dot, so e:info stays a module attribute. The
  // attribute without a namespace appears nowhere, and the module prints its attributes sorted,
  // not in document order.
  EXPECT_EQ(project.module().repr(), "o:m;info=i;platform=p");
  // Property keys keep the "info." prefix. This holds for the info element; on a dependency the
  // same attributes become part of the module.
  EXPECT_EQ(project.properties(),
            (Project::Properties{{"info.apiURL", "http://x"}, {"info.b", "2"}}));
  EXPECT_EQ(readOk(R"(<info organisation="o" module="m" revision="1" e:x="y"/>)").properties(),
            Project::Properties{});
}

TEST(IvyXmlProject, PublicationsTable) {
  const std::string info = R"(<info organisation="o" module="m" revision="1"/>)";
  const std::string compileTest =
      R"(<configurations><conf name="compile"/><conf name="test"/></configurations>)";
  struct Case {
    std::string label;
    std::string body;
    std::vector<std::string> expected;
  };
  // For each configuration in turn come its own artifacts, then those without a conf: compile gets
  // b and all, test gets all. Without a configurations element the one configuration is "default",
  // so an artifact for "test" has nowhere to go. An absent publications element yields the default
  // jar, while a present but empty one yields none. In the row with a named twice, "a," counts as
  // one name, and the repeated configuration is what doubles the publication.
  const std::vector<Case> cases = {
      {"no publications element: the default jar", info, {"*:m/jar/jar/"}},
      {"an empty publications element: none", info + "<publications/>", {}},
      {"general artifacts follow those of each configuration",
       info + compileTest +
           R"(<publications><artifact name="b" conf="compile"/><artifact name="all"/></publications>)",
       {"compile:b/jar/jar/", "compile:all/jar/jar/", "test:all/jar/jar/"}},
      {"without configurations an unconfigured artifact is under default",
       info +
           R"(<publications><artifact name="x"/><artifact name="t" conf="test"/></publications>)",
       {"default:x/jar/jar/"}},
      {"no usable conf: no configuration and no publication",
       info + R"(<configurations><conf/></configurations><publications><artifact/></publications>)",
       {}},
      {"no usable conf and no publications element: still the default jar",
       info + R"(<configurations><conf/></configurations>)",
       {"*:m/jar/jar/"}},
      {"a configuration named twice contributes twice",
       info + R"(<configurations><conf name="a"/><conf name="a"/></configurations>)"
              R"(<publications><artifact name="x" conf="a,"/></publications>)",
       {"a:x/jar/jar/", "a:x/jar/jar/"}},
      {"artifact attributes",
       info + compileTest +
           R"(<publications><artifact name="s" type="src" conf="test" classifier="sources"/></publications>)",
       {"test:s/src/src/sources"}},
      {"an empty conf names the empty configuration",
       info + R"(<configurations><conf name=""/></configurations>)"
              R"(<publications><artifact name="e" conf=""/></publications>)",
       {":e/jar/jar/"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    EXPECT_EQ(publications(readOk(t.body)), t.expected);
  }
}

TEST(IvyXmlProject, Configurations) {
  const Project project =
      readOk(R"(<info organisation="o" module="m" revision="1"/><configurations>)"
             R"(<conf name="a" extends="b,c"/><conf extends="x"/><conf name="b" extends=""/>)"
             R"(<conf name="c"/><conf name="a" extends="c"/></configurations>)"
             R"(<configurations><conf name="ignored"/></configurations>)");
  // A conf without a name is skipped, a repeated name replaces the earlier entry, so a extends
  // just c, and a second configurations element is not read. An empty extends gives one empty
  // parent, whereas a missing one gives none.
  EXPECT_EQ(project.configurations(),
            (Project::Configurations{{Configuration("a"), {Configuration("c")}},
                                     {Configuration("b"), {Configuration("")}},
                                     {Configuration("c"), {}}}));
  // The element reader on its own returns a list. The parsed document is a temporary that lives
  // until the end of this statement, long enough for the call.
  const auto list = IvyXml::configurations(
      *core::compatibility::xmlParseDom(
           R"(<configurations><conf name="a" extends="b,c"/></configurations>)")
           .value());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].second, (std::vector<Configuration>{Configuration("b"), Configuration("c")}));
}

TEST(IvyXmlProject, DescriptiveInformation) {
  const Project project = readOk(
      R"(<info organisation="o" module="m" revision="1" publication="20240102030405">)"
      R"(<description homepage="https://home">  Some <b>bold</b> text
</description><description>second</description>)"
      R"(<license name="Apache-2.0" url="https://license"/><license url="x"/><license name="MIT"/>)"
      R"(<homepage>not read</homepage></info>)");
  const core::Info& info = project.info();
  // Nested tags are dropped, their text is kept, and the surrounding whitespace is trimmed. The
  // second description is ignored.
  EXPECT_EQ(info.description(), "Some bold text");
  // The home page comes from the attribute of description, not from the homepage element.
  EXPECT_EQ(info.homePage(), "https://home");
  // Of the three license elements, the one without a name is skipped; a missing url is allowed, as
  // with MIT.
  ASSERT_EQ(info.licenseInfo().size(), 2u);
  EXPECT_EQ(info.licenseInfo()[0],
            core::Info::License("Apache-2.0", "https://license", std::nullopt, std::nullopt));
  EXPECT_EQ(info.licenseInfo()[1],
            core::Info::License("MIT", std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(info.publication());
  // The time is fourteen digits, from year to second: 2024 01 02 03 04 05.
  EXPECT_EQ(*info.publication(), util::DateTime(2024, 1, 2, 3, 4, 5));
  EXPECT_TRUE(info.developers().empty());
  EXPECT_FALSE(info.scm());

  const std::string base = R"(<info organisation="o" module="m" revision="1" )";
  // One digit too few, one too many, and the right length with a letter at the end. None gives a
  // date, but the project is still read.
  for (const std::string time : {"2024010203040", "202401020304050", "2024010203040x"}) {
    SCOPED_TRACE(time);
    EXPECT_FALSE(readOk(base + "publication=\"" + time + "\"/>").info().publication());
  }
  const core::Info empty = readOk(base + R"(><description homepage="h"/></info>)").info();
  EXPECT_EQ(empty.description(), "");
  EXPECT_EQ(empty.homePage(), "h");
}

TEST(IvyXmlProject, ReadsTheDependencySection) {
  const Project project =
      readOk(R"(<info organisation="o" module="m" revision="1"/><dependencies>)"
             R"(<dependency org="a" name="b" rev="2" conf="compile->default"/></dependencies>)"
             R"(<dependencies><dependency org="x" name="y" rev="3" conf="c"/></dependencies>)");
  // Only the first dependencies element is used, so x:y does not appear.
  ASSERT_EQ(project.dependencies0().size(), 1u);
  EXPECT_EQ(project.dependencies0()[0].second.module().repr(), "a:b");
  // The section has no override elements, so the project carries none.
  EXPECT_TRUE(project.overrides().isEmpty());
  EXPECT_FALSE(project.actualVersionOpt0());
}

}  // namespace
}  // namespace darezeva::ivy
