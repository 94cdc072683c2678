// The tree POM reader's coordinates, dependencies, profiles, activations and properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/core/publication.h"
#include "darezeva/core/variant_selector.h"
#include "darezeva/maven/pom.h"
#include "darezeva/version/version_parse.h"

namespace darezeva::maven {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using util::Xml;

// Failures go through ADD_FAILURE and a throw because the ASSERT macros only work in functions
// that return void. The throw also keeps callers from dereferencing a document that was not
// parsed.
Xml::NodePtr parse(std::string_view text) {
  auto root = core::compatibility::xmlParseDom(text);
  if (!root) {
    ADD_FAILURE() << root.error();
    throw std::runtime_error(root.error());
  }
  return *root;
}

// Wraps the inner text in a dependency element and hands back the raw result, so callers can check
// either the error or the pair. An empty string is valid input and reads an empty element. The
// scope ends up in the pair's first member, not in the dependency.
util::Either<std::string, std::pair<core::Configuration, core::Dependency>> dependencyOf(
    std::string_view inner) {
  return Pom::dependency(*parse("<dependency>" + std::string(inner) + "</dependency>"));
}

// For inputs that must read well: an error is recorded and thrown, as in parse. The configuration
// read from the scope is dropped here, so a test of the scope has to use dependencyOf.
core::Dependency readDependency(std::string_view inner) {
  const auto read = dependencyOf(inner);
  if (!read) {
    ADD_FAILURE() << read.error();
    throw std::runtime_error(read.error());
  }
  return read->second;
}

// Goes through a set first, so neither the order of the pairs nor a repeated pair changes the
// value that is compared. A name of "*" is passed on as plain text.
core::MinimizedExclusions exclusionsOf(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
  core::ExclusionSet set;
  for (const auto& [org, name] : pairs)
    set.emplace(core::Organization(org), core::ModuleName(name));
  return core::MinimizedExclusions::apply(set);
}

// The smallest content that reads without error, since both elements are required. The cases
// append to it, which works with + because it is a std::string and not a literal.
const std::string kOn = "<groupId>o</groupId><artifactId>n</artifactId>";

// A default steps in both when the element is missing and when its text is invalid: a/b as groupId
// is an error without a default but gives ":n" with an empty one. Without defaults the
// organization is checked before the name, so an empty element reports the organization.
TEST(PomTreeModule, TakesDefaultsInPlaceOfErrors) {
  struct Case {
    std::string_view element;
    std::optional<core::Organization> defaultOrganization;
    std::optional<core::ModuleName> defaultName;
    std::string_view result;  // the module's repr, or the error
  };
  // An empty organization is still a default. It differs from no default at all: the same input
  // gives ":n" with the first and "Organization not found" with the second.
  const core::Organization empty("");
  const core::ModuleName star("*");
  // Surrounding blanks, tabs and line breaks are trimmed from both names. CDATA content does not
  // count as text, and an empty first groupId hides a filled second one, so both of those cases
  // end in a missing organization.
  const Case cases[] = {
      {"<x><groupId> o </groupId><artifactId>\tn\n</artifactId></x>", {}, {}, "o:n"},
      {"<x><artifactId>n</artifactId></x>", {}, {}, "Organization not found"},
      {"<x/>", {}, {}, "Organization not found"},
      {"<x><groupId>o</groupId></x>", {}, {}, "Name not found"},
      {"<x><groupId>o/p\\q</groupId><artifactId>n</artifactId></x>",
       {},
       {},
       "groupId o/p\\q contains invalid '/'"},
      {"<x><groupId>o</groupId><artifactId>n\\m</artifactId></x>",
       {},
       {},
       "artifactId n\\m contains invalid '\\'"},
      {"<x><groupId><![CDATA[o]]></groupId><artifactId>n</artifactId></x>",
       {},
       {},
       "Organization not found"},
      {"<x><groupId/><groupId>o</groupId><artifactId>n</artifactId></x>",
       {},
       {},
       "Organization not found"},
      {"<x><artifactId>n</artifactId></x>", empty, {}, ":n"},
      {"<x><groupId>a/b</groupId><artifactId>n</artifactId></x>", empty, {}, ":n"},
      {"<x><groupId>o</groupId></x>", {}, star, "o:*"},
      {"<x><groupId>o</groupId><artifactId>a/b</artifactId></x>", {}, star, "o:*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const auto read = Pom::module(*parse(c.element), c.defaultOrganization, c.defaultName);
    // The case holds one text for both outcomes, so an unexpected error shows up as its message in
    // place of the coordinates.
    EXPECT_EQ(read ? read->repr() : read.error(), c.result);
  }
}

TEST(PomTreeDependency, ABareDependencyTakesEveryDefault) {
  const auto read = dependencyOf(kOn);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->first, core::Configuration(""));
  // Compares the whole dependency instead of chosen fields, so a changed default in any part that
  // equality covers fails here. The version is an unparsed constraint of empty text, not a missing
  // one.
  EXPECT_EQ(read->second,
            core::Dependency::apply(
                core::Module::apply(core::Organization("o"), core::ModuleName("n")),
                version::VersionConstraint::Lazy(""), core::VariantSelector::emptyConfiguration(),
                core::ExclusionSet(), core::Attributes::empty(), false, true));
}

// Only the version is trimmed. A scope of " test " keeps its blanks and becomes a different
// configuration from "test", and optional is set by the exact text "true" alone, so " true " and
// "TRUE" both leave it false.
TEST(PomTreeDependency, TakesTextsAsTheyStandButTheVersion) {
  struct Case {
    std::string more;
    std::string_view version;
    std::string_view scope;
    bool optional;
  };
  // The first of repeated elements counts even when it is empty: an empty scope followed by test
  // gives the empty configuration. A version written as CDATA reads as empty, the same as an empty
  // element.
  const Case cases[] = {
      {"<version> 1.0 </version>", "1.0", "", false},
      {"<version/>", "", "", false},
      {"<version><![CDATA[1.0]]></version>", "", "", false},
      {"<version>1</version><version>2</version>", "1", "", false},
      {"<scope> test </scope>", "", " test ", false},
      {"<scope/><scope>test</scope>", "", "", false},
      {"<optional>true</optional>", "", "", true},
      {"<optional> true </optional>", "", "", false},
      {"<optional>TRUE</optional>", "", "", false},
      {"<optional/>", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    const auto read = dependencyOf(kOn + c.more);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->second.versionConstraint().asString(), c.version);
    // Checked after asString on purpose: neither reading the POM nor asking for the text may
    // trigger the parsing of the constraint.
    EXPECT_FALSE(read->second.versionConstraint().isParsed());
    EXPECT_EQ(read->first, core::Configuration(c.scope));
    EXPECT_EQ(read->second.optional(), c.optional);
  }
  // The type and classifier keep their blanks too. The type does not fill in the extension, and
  // the publication's name stays empty, so the expected value has empty texts for both.
  const core::Dependency typed =
      readDependency(kOn + "<type> test-jar</type><classifier>tests </classifier>");
  EXPECT_EQ(typed.publication(),
            core::Publication::apply("", core::Type(" test-jar"), core::Extension(""),
                                     core::Classifier("tests ")));
}

// An exclusion's name falls back to "*" when it is missing or invalid, so a/b widens the exclusion
// instead of failing. Its organization has no such fallback; ReportsTheFirstFault covers that
// error.
TEST(PomTreeDependency, ReadsExclusionsOfTheFirstList) {
  struct Case {
    std::string exclusions;
    core::MinimizedExclusions expected;
  };
  // Exclusion names are trimmed before they are collected, so " x " with " y " and x with y become
  // one entry. A second exclusions list is ignored, and so is an exclusion placed directly under
  // the dependency.
  const Case cases[] = {
      {"<exclusions><exclusion><groupId>x</groupId></exclusion></exclusions>",
       exclusionsOf({{"x", "*"}})},
      {"<exclusions><exclusion><groupId>x</groupId><artifactId>a/b</artifactId></exclusion>"
       "</exclusions>",
       exclusionsOf({{"x", "*"}})},
      {"<exclusions><exclusion><groupId> x </groupId><artifactId> y </artifactId></exclusion>"
       "<exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion></exclusions>",
       exclusionsOf({{"x", "y"}})},
      {"<exclusions><exclusion><groupId>x</groupId></exclusion></exclusions>"
       "<exclusions><exclusion><groupId>z</groupId></exclusion></exclusions>",
       exclusionsOf({{"x", "*"}})},
      {"<exclusion><groupId>x</groupId></exclusion>", core::MinimizedExclusions::empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusions);
    EXPECT_EQ(readDependency(kOn + c.exclusions).minimizedExclusions(), c.expected);
  }
}

// Faults are reported in the order organization, name, exclusions, version, whatever their order
// in the text. A version of 1/0 followed by an exclusion with groupId a/b therefore reports the
// groupId.
TEST(PomTreeDependency, ReportsTheFirstFault) {
  struct Case {
    std::string dependency;
    std::string_view error;
  };
  // The message quotes the trimmed version, so " 1/0 " is reported as 1/0. When both characters
  // occur, the slash is named even if the backslash comes first, as in a\b/c.
  const Case cases[] = {
      {"", "Organization not found"},
      {"<version>1/0</version>", "Organization not found"},
      {"<groupId>o</groupId><version>1/0</version>", "Name not found"},
      {kOn + "<version> 1/0 </version>", "version 1/0 contains invalid '/'"},
      {kOn + "<version>a\\b/c</version>", "version a\\b/c contains invalid '/'"},
      {kOn + "<exclusions><exclusion><artifactId>y</artifactId></exclusion></exclusions>",
       "Organization not found"},
      {kOn + "<version>1/0</version><exclusions><exclusion><groupId>a/b</groupId></exclusion>"
             "</exclusions>",
       "groupId a/b contains invalid '/'"},
      {"<groupId><![CDATA[o]]></groupId><artifactId>n</artifactId>", "Organization not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dependency);
    const auto read = dependencyOf(c.dependency);
    // Ends the test on an unexpected success, because the next line asks for an error that would
    // not be there.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// Returns the raw result as dependencyOf does, so the same helper serves the tests of good
// profiles and of failing ones.
util::Either<std::string, core::Profile> profileOf(std::string_view inner) {
  return Pom::profile(*parse("<profile>" + std::string(inner) + "</profile>"));
}

TEST(PomTreeProfile, ReadsItsIdActivationListsAndProperties) {
  const auto empty = profileOf("");
  ASSERT_TRUE(empty.has_value());
  // A profile without any content is valid. Its id is the empty text rather than an error, and
  // activeByDefault is unset, which is not the same as false.
  EXPECT_EQ(*empty, core::Profile("", std::nullopt, core::Activation::empty(), {}, {}, {}));
  EXPECT_EQ(profileOf("<id> x </id><activation/>").value(),
            core::Profile(" x ", std::nullopt, core::Activation::empty(), {}, {}, {}));

  // The blanks and line breaks between the elements are part of the input: the lists and the
  // properties have to skip them, and the comment among the properties as well.
  const auto full = profileOf(R"(<id>p</id>
    <activation><activeByDefault>false</activeByDefault></activation>
    <dependencies><dependency><groupId>o</groupId><artifactId>d</artifactId><scope>test</scope>
    </dependency></dependencies>
    <dependencyManagement><dependencies><dependency><groupId>o</groupId><artifactId>m</artifactId>
    </dependency></dependencies></dependencyManagement>
    <properties><a> x </a><!-- c --><b/><c>1</c><c>2</c></properties>)");
  ASSERT_TRUE(full.has_value()) << full.error();
  // Holds only for a flag that is set and false, since an unset optional does not compare equal to
  // false.
  EXPECT_EQ(full->activeByDefault(), false);
  ASSERT_EQ(full->dependencies().size(), 1u);
  EXPECT_EQ(full->dependencies()[0].first, core::Configuration("test"));
  EXPECT_EQ(full->dependencies()[0].second.module().repr(), "o:d");
  ASSERT_EQ(full->dependencyManagement().size(), 1u);
  EXPECT_EQ(full->dependencyManagement()[0].second.module().repr(), "o:m");
  // For properties the last of repeated elements wins, so c is 2 and not 1, unlike the
  // first-element rule for scopes and versions. Values are trimmed, and an empty element gives an
  // empty value instead of being left out.
  EXPECT_THAT(full->properties(), ElementsAre(Pair("a", "x"), Pair("b", ""), Pair("c", "2")));
}

// The plain dependencies are read before the managed ones. The second plain dependency lacks a
// name and the managed one lacks everything, so "Name not found" shows that the plain list was
// reported first.
TEST(PomTreeProfile, ReportsItsFirstFailingDependency) {
  EXPECT_EQ(profileOf("<dependencies><dependency><groupId>o</groupId><artifactId>a</artifactId>"
                      "</dependency><dependency><groupId>o</groupId></dependency></dependencies>"
                      "<dependencyManagement><dependencies><dependency/></dependencies>"
                      "</dependencyManagement>")
                .error(),
            "Name not found");
  EXPECT_EQ(profileOf("<dependencyManagement><dependencies><dependency><groupId>o</groupId>"
                      "<artifactId>a</artifactId><version>1\\2</version></dependency>"
                      "</dependencies></dependencyManagement>")
                .error(),
            "version 1\\2 contains invalid '\\'");
}

// Flags, property names and values and the os fields are taken as they stand. For the flag this
// means that " true" and "TRUE" leave it unset instead of making it true or false.
TEST(PomTreeActivation, ReadsItsConditionsUntrimmed) {
  const auto activation = [](std::string_view inner) {
    return Pom::profileActivation(*parse("<activation>" + std::string(inner) + "</activation>"));
  };
  struct FlagCase {
    std::string_view text;
    std::optional<bool> flag;
  };
  for (const FlagCase& c : {FlagCase{"true", true}, FlagCase{"false", false},
                            FlagCase{" true", std::nullopt}, FlagCase{"TRUE", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(activation("<activeByDefault>" + std::string(c.text) + "</activeByDefault>").first,
              c.flag);
  }
  EXPECT_EQ(activation(""), (std::pair{std::optional<bool>(), core::Activation::empty()}));

  // A property without a name is dropped, while one without a value is kept with no value. Only
  // the first os element and the first family in it count, so mac and the name ignored must not
  // appear.
  const auto conditions = activation(R"(
    <property><name> a </name><value> 1 </value></property>
    <property><value>2</value></property>
    <property><name>b</name></property>
    <os><family>unix</family><family>mac</family><arch> x </arch></os>
    <os><name>ignored</name></os>)");
  EXPECT_THAT(conditions.second.properties(),
              ElementsAre(Pair(" a ", " 1 "), Pair("b", std::nullopt)));
  EXPECT_EQ(conditions.second.os(),
            core::Activation::Os(" x ", {"unix"}, std::nullopt, std::nullopt));

  using Jdk = core::Activation::Jdk;
  struct JdkCase {
    std::string_view text;
    std::optional<Jdk> jdk;
  };
  // Of several intervals the last one is kept: "[1,2),[3,4)" gives [3,4). Blanks around a single
  // version do no harm, but blanks around an interval leave no jdk condition at all, and neither
  // does "!1.8" give one. None of these is an error.
  const JdkCase jdkCases[] = {
      {"[1.8,)", Jdk(*version::VersionParse::versionInterval("[1.8,)"))},
      {"[1,2),[3,4)", Jdk(*version::VersionParse::versionInterval("[3,4)"))},
      {"1.8", Jdk(std::vector{version::Version("1.8")})},
      {" 1.8 ", Jdk(std::vector{version::Version("1.8")})},
      {" [1.8,) ", std::nullopt},
      {"!1.8", std::nullopt},
  };
  for (const JdkCase& c : jdkCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(activation("<jdk>" + std::string(c.text) + "</jdk>").second.jdk(), c.jdk);
  }
}

TEST(PomTreeProperty, ReadsElementsOnly) {
  const Xml::NodePtr root = parse("<properties>t<a> 1 </a></properties>");
  const auto children = root->children();
  // The text t counts as a child, so it is child 0 and the element a is child 1. The check must
  // end the test on failure because both are accessed by index below.
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(Pom::property(*children[1]).value(), (std::pair{std::string("a"), std::string("1")}));
  EXPECT_EQ(Pom::property(*children[0]).error(), "Can't parse property " + children[0]->toString());
  // The line above builds its expected text with the same toString call and would also pass if
  // that returned nothing. This check makes sure that the message really shows the node.
  EXPECT_NE(Pom::property(*children[0]).error(), "Can't parse property ");
}

}  // namespace
}  // namespace darezeva::maven
