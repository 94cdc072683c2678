/*
 * Checks how the dependency part of an Ivy descriptor becomes dependency entries, from the conf
 * mapping syntax up to whole sections with excludes and overrides. Most cases wrap an XML fragment
 * in a dependencies element, collect the section-wide rules first and then read the dependencies
 * with those rules applied. The resulting entries are flattened to one line of text each, so a
 * table row can state its expectation as strings, order included. Values that this text leaves
 * out, such as the content of overrides, are compared directly in tests of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/dependency.h"
#include "darezeva/ivy/ivy_xml.h"

namespace darezeva::ivy {
namespace {

using core::Configuration;
using core::Dependency;
using util::Xml;

// On malformed XML it records a test failure and returns null. The callers dereference the result
// straight away, so fragments passed here have to be well formed.
Xml::NodePtr parse(std::string_view text) {
  auto root = core::compatibility::xmlParseDom(text);
  if (!root) ADD_FAILURE() << root.error();
  return root ? *root : nullptr;
}

// The dependency entries of a "dependencies" element, read as the project reader does.
core::Project::DependencyEntries read(std::string_view dependencies) {
  // The wrapper binds the e prefix, without which a fragment using e:scalaVersion would not be
  // namespace-correct XML.
  const Xml::NodePtr node = parse("<dependencies xmlns:e=\"http://ant.apache.org/ivy/extra\">" +
                                  std::string(dependencies) + "</dependencies>");
  // The section is read before its dependencies because its excludes and overrides apply to all of
  // them, wherever they stand among the siblings.
  const IvyXml::Section section = IvyXml::section(*node);
  return IvyXml::dependencies(*node, section.exclusions, section.accepts, section.overrides);
}

// One entry in a line: "from: module:version @to excl(...) pub name/type/ext/classifier",
// with " intransitive" when it is, and " overrides" when it carries some.
std::string line(const std::pair<core::Variant, Dependency>& entry) {
  const Dependency& d = entry.second;
  // Both sides are dereferenced as configurations, so this helper suits only entries made from
  // conf mappings.
  std::string out = entry.first.asConfiguration()->value() + ": " + d.module().repr() + ":" +
                    d.versionConstraint().asString() + " @" +
                    d.variantSelector().asConfiguration()->value() + " excl(";
  bool first = true;
  // Exclusions print in the order of the set, not of the document: with org "a" excluded first and
  // module "b" second, the text is "*:b,a:*".
  for (const auto& [org, name] : d.minimizedExclusions().toSet()) {
    out += (first ? "" : ",") + org.value() + ":" + name.value();
    first = false;
  }
  // An empty publication has four empty fields and prints as "///", which is how a dependency
  // without artifact children shows up in the tables.
  const core::Publication& p = d.publication();
  out += ") pub " + p.name() + "/" + p.type().value() + "/" + p.ext().value() + "/" +
         p.classifier().value();
  if (!d.transitive()) out += " intransitive";
  // Only the presence of overrides is shown; their keys and versions are checked in
  // OverridesOfTheSection.
  if (d.overridesMap().nonEmpty()) out += " overrides";
  return out;
}

std::vector<std::string> lines(const core::Project::DependencyEntries& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(line(entry));
  return out;
}

// Covers the conf syntax on its own: semicolons separate mappings, commas separate names, and an
// arrow leads from the declaring side to the requested one.
TEST(IvyXmlMappings, Table) {
  using M = IvyXml::Mapping;
  // Builds the expected list from plain strings. It is a sequence, so the order of the mappings is
  // part of each expectation.
  const auto m = [](std::vector<std::pair<std::string, std::string>> pairs) {
    M out;
    for (auto& [a, b] : pairs) out.emplace_back(Configuration(a), Configuration(b));
    return out;
  };
  struct Case {
    std::string text;
    M expected;
  };
  // Every left name is paired with every right one, the left varying slowest: "a,b->c,d" gives
  // a-c, a-d, b-c, b-d. A piece without an arrow asks for default(runtime), while "a->" asks for
  // the empty configuration, and only the first arrow splits. Empty pieces at the end are dropped
  // but leading and inner ones stay: "a;" is one mapping, ";a" two, "a;;b" three. So ";" gives
  // nothing, yet the empty text still counts as one empty name.
  const std::vector<Case> cases = {
      {"compile->default", m({{"compile", "default"}})},
      {"compile", m({{"compile", "default(runtime)"}})},
      {"a,b->c,d", m({{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}})},
      {" a , b -> c ; d ", m({{"a", "c"}, {"b", "c"}, {"d", "default(runtime)"}})},
      {"a->", m({{"a", ""}})},
      {"a->b->c", m({{"a", "b->c"}})},
      {"", m({{"", "default(runtime)"}})},
      {";", m({})},
      {"a;", m({{"a", "default(runtime)"}})},
      {";a", m({{"", "default(runtime)"}, {"a", "default(runtime)"}})},
      {"a;;b", m({{"a", "default(runtime)"}, {"", "default(runtime)"}, {"b", "default(runtime)"}})},
      {"a,->b", m({{"a", "b"}})},
      {",a->b", m({{"", "b"}, {"a", "b"}})},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(IvyXml::mappings(t.text), t.expected);
  }
}

TEST(IvyXmlDependencies, OneCompleteDependency) {
  const auto entries =
      read(R"(<dependency org="myorg" name="lib" rev="1.0" conf="compile->default"/>)");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first,
            core::Variant(core::Variant::Configuration(Configuration("compile"))));
  // Compares the whole object, so a field the reader fills in unexpectedly would show. The two
  // flags at the end say not optional and transitive, the defaults for an element that mentions
  // neither.
  const Dependency expected =
      Dependency::apply(core::Module::apply(core::Organization("myorg"), core::ModuleName("lib")),
                        version::VersionConstraint::Lazy("1.0"),
                        core::VariantSelector::ConfigurationBased(Configuration("default")),
                        core::ExclusionSet{}, core::Publication::empty(), false, true);
  EXPECT_EQ(entries[0].second, expected);
  EXPECT_TRUE(entries[0].second.versionConstraint().isLazy());
  EXPECT_FALSE(entries[0].second.optional());
  EXPECT_TRUE(entries[0].second.overridesMap().isEmpty());
}

// Each row is the content of a dependencies element with the lines expected from it. Rows with
// several elements or mappings also fix the order: elements as written, then mappings, then
// artifacts within a mapping.
TEST(IvyXmlDependencies, Table) {
  struct Case {
    std::string label;
    std::string xml;
    std::vector<std::string> expected;
  };
  // The tag is left open on purpose: each row adds its conf attribute and closes the element,
  // either at once or after child elements.
  const std::string d = R"(<dependency org="myorg" name="lib" rev="1.0" )";
  // Some rows turn on small differences. An artifact without ext takes its type as extension, so
  // "src" gives src/src. In the coordinates row, the last but one element is valid but its conf
  // ";" yields no mapping, leaving just revision 2. Mapping names are trimmed but exclusion names
  // are not: "compile, test" excludes for "compile" and " test", so the test entries keep an empty
  // list. An exclude matching the module itself removes the entry, and with a conf it does so for
  // that configuration alone.
  const std::vector<Case> cases = {
      {"without a mapping the dependency is asked for default(runtime)",
       d + R"(conf="compile"/>)",
       {"compile: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"mappings in order",
       d + R"(conf="compile,test->default;runtime->runtime"/>)",
       {"compile: myorg:lib:1.0 @default excl() pub ///",
        "test: myorg:lib:1.0 @default excl() pub ///",
        "runtime: myorg:lib:1.0 @runtime excl() pub ///"}},
      {"one entry per artifact and mapping",
       d + R"(conf="a;b"><artifact name="lib"/><artifact name="lib" type="src" classifier="sources"/></dependency>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub lib/jar/jar/",
        "a: myorg:lib:1.0 @default(runtime) excl() pub lib/src/src/sources",
        "b: myorg:lib:1.0 @default(runtime) excl() pub lib/jar/jar/",
        "b: myorg:lib:1.0 @default(runtime) excl() pub lib/src/src/sources"}},
      {"an explicit extension",
       d + R"(conf="a"><artifact name="n" type="bundle" ext="jar"/></dependency>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub n/bundle/jar/"}},
      {"only false makes it intransitive",
       d + R"(conf="a" transitive="false"/>)" + d + R"(conf="b" transitive="False"/>)" + d +
           R"(conf="c" transitive="no"/>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub /// intransitive",
        "b: myorg:lib:1.0 @default(runtime) excl() pub ///",
        "c: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"no conf, no entry; an empty conf, the empty configuration",
       d + "/>" + d + R"(conf=""/>)",
       {": myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"missing or invalid coordinates skip the element",
       R"(<dependency name="lib" rev="1" conf="a"/><dependency org="o" rev="1" conf="a"/>)"
       R"(<dependency org="o" name="lib" conf="a"/><dependency org="a/b" name="lib" rev="1" conf="a"/>)"
       R"(<dependency org="o" name="l\b" rev="1" conf="a"/><dependency org="o" name="lib" rev="1\0" conf="a"/>)"
       R"(<dependency org="o" name="ok" rev="1" conf=";"/><dependency org="o" name="ok" rev="2" conf="x"/>)",
       {"x: o:ok:2 @default(runtime) excl() pub ///"}},
      {"extra attributes become module attributes, info. ones included",
       R"(<dependency org="o" name="n" rev="1" conf="a" e:scalaVersion="2.13" e:info.x="y" other="z"/>)",
       {"a: o:n;info.x=y;scalaVersion=2.13:1 @default(runtime) excl() pub ///"}},
      {"undeclared from-configurations are used as written",
       d + R"(conf="anything->x"/>)",
       {"anything: myorg:lib:1.0 @x excl() pub ///"}},
      {"a section exclude drops the module and is carried by the others",
       R"(<exclude module="lib"/>)" + d + R"(conf="a"/>)" +
           R"(<dependency org="o" name="other" rev="1" conf="a"/>)",
       {"a: o:other:1 @default(runtime) excl(*:lib) pub ///"}},
      {"a section exclude for one configuration",
       R"(<exclude org="x" conf="test"/>)" + d + R"(conf="compile;test"/>)",
       {"compile: myorg:lib:1.0 @default(runtime) excl() pub ///",
        "test: myorg:lib:1.0 @default(runtime) excl(x:*) pub ///"}},
      {"a section exclude of the module for one configuration",
       R"(<exclude org="myorg" name="lib" conf="test"/>)" + d + R"(conf="compile;test"/>)",
       {"compile: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"local excludes: with conf for that mapping only, without it for all",
       d + R"(conf="compile;test"><exclude org="a" conf="compile"/><exclude module="b"/></dependency>)",
       {"compile: myorg:lib:1.0 @default(runtime) excl(*:b,a:*) pub ///",
        "test: myorg:lib:1.0 @default(runtime) excl(*:b) pub ///"}},
      {"exclusion conf pieces are not trimmed",
       R"(<exclude org="x" conf="compile, test"/>)" + d + R"(conf="compile; test;test"/>)",
       {"compile: myorg:lib:1.0 @default(runtime) excl(x:*) pub ///",
        "test: myorg:lib:1.0 @default(runtime) excl() pub ///",
        "test: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"a conf of a single comma gives no exclusion",
       R"(<exclude org="x" conf=","/>)" + d + R"(conf="a"/>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
      {"section overrides go into every dependency",
       R"(<override org="o" module="m" rev="2"/>)" + d + R"(conf="a"/>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub /// overrides"}},
      {"an override without rev is ignored",
       R"(<override org="o" module="m" rev=""/>)" + d + R"(conf="a"/>)",
       {"a: myorg:lib:1.0 @default(runtime) excl() pub ///"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    // Comparing whole vectors catches extra and missing entries as well as wrong ones.
    EXPECT_EQ(lines(read(t.xml)), t.expected);
  }
}

// Of the four overrides, the first two share the key o:m, the third has neither organisation nor
// module and becomes *:*, and the last has no rev and is ignored. That leaves two keys.
TEST(IvyXmlDependencies, OverridesOfTheSection) {
  const auto entries =
      read(R"(<override org="o" module="m" rev="1"/><override org="o" name="m" rev="2"/>)"
           R"(<override rev="3"/><override module="x"/>)"
           R"(<dependency org="a" name="b" rev="1" conf="c"/>)");
  ASSERT_EQ(entries.size(), 1u);
  const core::Overrides& overrides = entries[0].second.overridesMap();
  // Overrides are stored per organisation, name, type and classifier. An override element names
  // only the first two, so the lookup has to use the jar type and the empty classifier.
  const auto key = [](std::string org, std::string name) {
    return core::DependencyManagement::Key(core::Organization(org), core::ModuleName(name),
                                           core::Type::jar(), core::Classifier::empty());
  };
  EXPECT_EQ(overrides.toMap().size(), 2u);
  const std::optional<core::DependencyManagement::Values> om = overrides.get(key("o", "m"));
  ASSERT_TRUE(om);
  // For a repeated key the later element wins, so revision 2 replaces 1. The name attribute serves
  // as well as module here.
  EXPECT_EQ(om->versionConstraint().asString(), "2");
  // An override contributes a version and nothing else: the configuration and exclusions stay
  // empty and the optional flag stays off.
  EXPECT_EQ(om->config(), Configuration::empty());
  EXPECT_TRUE(om->minimizedExclusions().isEmpty());
  EXPECT_FALSE(om->optional());
  ASSERT_TRUE(overrides.get(key("*", "*")));
  EXPECT_EQ(overrides.get(key("*", "*"))->versionConstraint().asString(), "3");
}

TEST(IvyXmlElements, ExcludeOverrideAndArtifact) {
  const auto exclude = IvyXml::exclude(*parse(R"(<exclude name="n" conf="a,,b,"/>)"));
  // One exclusion entry per conf piece: "a,,b," keeps the empty name in the middle and drops the
  // one after the last comma.
  ASSERT_EQ(exclude.size(), 3u);
  EXPECT_EQ(exclude[0].first, Configuration("a"));
  EXPECT_EQ(exclude[1].first, Configuration(""));
  EXPECT_EQ(exclude[2].first, Configuration("b"));
  // A missing organisation becomes the wildcard "*".
  EXPECT_EQ(exclude[0].second, core::ExclusionPair(core::Organization("*"), core::ModuleName("n")));
  // Two rules in one element: module takes precedence over name, and an empty conf means every
  // configuration, written "*". A conf of a lone comma differs from this and gives no entry at
  // all.
  EXPECT_EQ(IvyXml::exclude(*parse(R"(<exclude org="o" module="m" name="n" conf=""/>)")),
            (std::vector<IvyXml::ExclusionEntry>{
                {Configuration("*"), {core::Organization("o"), core::ModuleName("m")}}}));

  // Without a rev there is nothing to override, so the result is empty rather than a wildcard
  // version.
  EXPECT_FALSE(IvyXml::override0(*parse(R"(<override org="o"/>)")));
  // The raw string needs its own delimiter because the range ends in a parenthesis followed by a
  // quote, which would close a plain one.
  const auto override = IvyXml::override0(*parse(R"x(<override name="n" rev="[1,2)"/>)x"));
  ASSERT_TRUE(override);
  EXPECT_EQ(std::get<0>(*override), core::Organization("*"));
  EXPECT_EQ(std::get<1>(*override), core::ModuleName("n"));
  EXPECT_TRUE(std::get<2>(*override).isLazy());
  EXPECT_EQ(std::get<2>(*override).asString(), "[1,2)");

  // A bare artifact element is valid: the name is empty, the type defaults to jar and the
  // extension follows the type.
  EXPECT_EQ(IvyXml::publication(*parse(R"(<artifact/>)")),
            core::Publication::apply("", core::Type("jar"), core::Extension("jar"),
                                     core::Classifier("")));
  // The conf attribute does not enter the publication; it is used elsewhere, to decide which
  // configurations the artifact belongs to.
  EXPECT_EQ(
      IvyXml::publication(
          *parse(R"(<artifact name="a" type="t" ext="e" classifier="c" conf="x"/>)")),
      core::Publication::apply("a", core::Type("t"), core::Extension("e"), core::Classifier("c")));
}

}  // namespace
}  // namespace darezeva::ivy
