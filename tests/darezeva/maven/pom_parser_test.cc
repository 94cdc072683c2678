// The streaming POM reader: path keys, the handler table, and how element paths reach
// their handlers.
#include "darezeva/maven/pom_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "platform/utf16.h"
#include "tests/support/expect_error.h"

namespace darezeva::maven {
namespace {

using CustomList = PomParser::CustomList;
using State = PomParser::State;
using ::testing::ElementsAre;
using ::testing::Pair;

// Stops at the reader's raw state and never asks for a project, so documents without complete
// coordinates can be used here: the checks that would reject them run later, in project().
State stateAfter(std::string_view document) {
  PomParser parser;
  core::compatibility::xmlParseSax(document, parser);
  return parser.state();
}

TEST(PomPathKey, HashesFromTheStoredHashOfTheTail) {
  // The empty path supplies the seed from which longer paths are hashed.
  EXPECT_EQ(CustomList().hashCode(), 78321);
  // The definition written out over the whole path, innermost name first.
  const std::vector<std::string> names = {"groupId", "parent", "project"};
  std::uint32_t expected = 78321;
  // Runs from the outermost name inwards, because the hash of a path is built on the hash of its
  // tail: first project, then parent, then groupId.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // Each name adds 31 * 31 = 961 plus 31 times its own hash to the hash of the tail. The sum is
    // unsigned, so it wraps on overflow, where signed arithmetic would be undefined.
    expected = 31u * (31u + static_cast<std::uint32_t>(platform::textHash(*it))) + expected;
  }
  const CustomList path = CustomList::of(names);
  EXPECT_EQ(path.hashCode(), static_cast<std::int32_t>(expected));
  EXPECT_EQ(path.tail().hashCode(), CustomList::of({names.begin() + 1, names.end()}).hashCode());
  // The hash of a longer path follows from the new name and the stored hash of the tail alone,
  // without building the list.
  EXPECT_EQ(CustomList::consHash("groupId", path.tail().hashCode()), path.hashCode());
}

TEST(PomPathKey, KeepsTheOrderOfItsList) {
  const CustomList path = CustomList::of(std::vector<std::string>{"groupId", "parent", "project"});
  EXPECT_EQ(path.head(), "groupId");
  EXPECT_EQ(path.tail().head(), "parent");
  EXPECT_EQ(path.tail().tail().head(), "project");
  EXPECT_TRUE(path.tail().tail().tail().isNil());
  EXPECT_EQ(path.size(), 3u);
  EXPECT_TRUE(CustomList::of(std::vector<std::string>{}).isNil());
}

// The paths a and b are built separately and share no tail, so their equality must come from the
// names. The unequal pairs differ in length, in letter case, or by one more name in front.
TEST(PomPathKey, EqualityIsByLengthAndNames) {
  const CustomList project("project", CustomList());
  const CustomList a("groupId", project);
  const CustomList b("groupId", CustomList("project", CustomList()));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CustomList("groupId", CustomList()));
  EXPECT_NE(a, CustomList("GroupId", project));
  EXPECT_NE(a, CustomList("x", a));
  EXPECT_EQ(CustomList(), CustomList());
  EXPECT_NE(CustomList(), project);
}

// A fresh parser has no open element, so an end without a start tries to leave the empty path and
// raises the same error as tail().
TEST(PomPathKey, TheEmptyPathHasNoTail) {
  EXPECT_THROW_MESSAGE((void)CustomList().tail(), std::out_of_range, "tail of empty list");
  PomParser parser;
  EXPECT_THROW_MESSAGE(parser.endElement("project"), std::out_of_range, "tail of empty list");
}

TEST(PomHandlerTable, HoldsSeventyEightHandlersUnderDistinctPaths) {
  const PomParser::Handlers& all = PomParser::handlers();
  // Fatal, because fixed positions up to 73 are read below.
  ASSERT_EQ(all.size(), 78u);
  std::set<std::vector<std::string>> paths;
  for (const auto& handler : all) {
    SCOPED_TRACE(::testing::PrintToString(handler->path()));
    // The second member is false when the path is already in the set, which would mean two
    // handlers compete for one element.
    EXPECT_TRUE(paths.insert(handler->path()).second);
    // Looks every handler up by its own path and expects the very same object back, so the lookup
    // and the list cannot drift apart.
    EXPECT_EQ(PomParser::handlerAt(CustomList::of(handler->path())), handler.get());
  }
  // The positions follow from the block sizes. Dependencies start at 12, and two blocks of 11 lead
  // to the properties at 34. Profiles start at 35 and take 34 places, up to 68; scm takes 4 from
  // 69, and licences take 5 from 73, which ends at 77 and makes 78. Adding a handler to a block
  // shifts all the positions after it.
  EXPECT_EQ(all.front()->path(), PomParser::pathOf("project/groupId"));
  EXPECT_EQ(all[11]->path(),
            PomParser::pathOf("project/distributionManagement/relocation/version"));
  EXPECT_EQ(all[12]->path(), PomParser::pathOf("project/dependencies/dependency"));
  EXPECT_EQ(all[34]->path(), PomParser::pathOf("project/properties/*"));
  EXPECT_EQ(all[34]->kind(), PomParser::Handler::Kind::kProperty);
  EXPECT_EQ(all[35]->path(), PomParser::pathOf("project/profiles/profile"));
  EXPECT_EQ(all[69]->path(), PomParser::pathOf("project/scm"));
  EXPECT_EQ(all[73]->path(), PomParser::pathOf("project/licenses/license"));
  // The root element has no handler of its own, so its lookup gives a null pointer, which is the
  // normal answer for an unlisted path.
  EXPECT_EQ(PomParser::handlerAt(CustomList::of(PomParser::pathOf("project"))), nullptr);
}

TEST(PomHandlerTable, BuildersBindTheirHandlersUnderTheirPrefix) {
  const PomParser::Path prefix = PomParser::pathOf("x/y");
  // Accepts any arguments, so one lambda fits the callbacks of all the builders; the handlers are
  // only inspected here, never run.
  const auto noop = [](auto&&...) {};
  struct Case {
    std::string_view builder;
    PomParser::Handlers handlers;
    std::vector<std::string_view> relative;
  };
  // The empty relative path stands for the prefix itself, the section element that comes first in
  // each of these blocks.
  const Case cases[] = {
      {"dependency",
       PomParser::dependencyHandlers(prefix, noop),
       {"", "groupId", "artifactId", "version", "optional", "scope", "type", "classifier",
        "exclusions/exclusion", "exclusions/exclusion/groupId", "exclusions/exclusion/artifactId"}},
      {"licence",
       PomParser::licenseHandlers(prefix, noop),
       {"", "name", "url", "distribution", "comments"}},
      {"scm",
       PomParser::scmHandlers(prefix, noop),
       {"", "url", "connection", "developerConnection"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.builder);
    ASSERT_EQ(c.handlers.size(), c.relative.size());
    for (std::size_t i = 0; i < c.relative.size(); ++i) {
      EXPECT_EQ(c.handlers[i]->path(), PomParser::under(prefix, c.relative[i]));
    }
    EXPECT_EQ(c.handlers.front()->kind(), PomParser::Handler::Kind::kSection);
  }
  const PomParser::Handlers profile = PomParser::profileHandlers(prefix, noop);
  // The two dependency blocks of 11 start at 11 and 22, so the properties entry lands at 33 as the
  // last of 34.
  ASSERT_EQ(profile.size(), 34u);
  EXPECT_EQ(profile[3]->path(), PomParser::under(prefix, "activation/property"));
  EXPECT_EQ(profile[11]->path(), PomParser::under(prefix, "dependencies/dependency"));
  EXPECT_EQ(profile[22]->path(),
            PomParser::under(prefix, "dependencyManagement/dependencies/dependency"));
  EXPECT_EQ(profile[33]->path(), PomParser::under(prefix, "properties/*"));
}

// Each check receives the state after the whole document has been read, so it sees the stored
// values and not the sequence of events.
TEST(PomPaths, ElementsReachTheHandlersOfTheirCompletePath) {
  struct Case {
    std::string_view name;
    std::string_view document;
    std::function<void(const State&)> check;
  };
  const Case cases[] = {
      {"content is trimmed, a property is not",
       "<project><groupId> g </groupId><properties><p> g </p></properties></project>",
       [](const State& s) {
         EXPECT_EQ(s.groupId, "g");
         EXPECT_THAT(s.properties, ElementsAre(Pair("p", " g ")));
       }},
      {"a properties child named like a coordinate is a property",
       "<project><properties><groupId>x</groupId></properties></project>",
       [](const State& s) {
         EXPECT_EQ(s.groupId, "");
         // The complete path decides, not the element name: a groupId below properties is stored
         // as a property and leaves the coordinate alone.
         EXPECT_THAT(s.properties, ElementsAre(Pair("groupId", "x")));
       }},
      {"a property takes the text after its last child",
       "<project><properties><a>1<b>2</b>3</a><c><d>4</d></c></properties></project>",
       [](const State& s) {
         // A child discards the text collected before it. For a, the "1" and the child's "2" are
         // gone and "3" remains; c has no text after its child d, so it gets the empty text.
         EXPECT_THAT(s.properties, ElementsAre(Pair("a", "3"), Pair("c", "")));
       }},
      {"the last single value wins, properties repeat",
       "<project><version>1</version><version>2</version>"
       "<properties><p>a</p><p>b</p></properties></project>",
       [](const State& s) {
         EXPECT_EQ(s.version, "2");
         EXPECT_THAT(s.properties, ElementsAre(Pair("p", "a"), Pair("p", "b")));
       }},
      {"an unlisted element hides its children",
       "<project><foo><groupId>x</groupId></foo><parent><foo><version>3</version></foo>"
       "</parent></project>",
       [](const State& s) {
         // The path project/foo/groupId is not in the table, so the inner groupId cannot be
         // mistaken for the project's.
         EXPECT_EQ(s.groupId, "");
         EXPECT_EQ(s.parentVersion, "");
       }},
      {"unlisted parents of listed paths pass their children through",
       "<project><parent><groupId>p</groupId><version>2</version></parent>"
       "<distributionManagement><relocation><artifactId>r</artifactId></relocation>"
       "</distributionManagement></project>",
       [](const State& s) {
         EXPECT_EQ(s.parentGroupIdOpt, "p");
         EXPECT_EQ(s.parentVersion, "2");
         EXPECT_EQ(s.relocationArtifactIdOpt, core::ModuleName("r"));
       }},
      {"text inside a section or the project is dropped",
       "<project>g<dependencies><dependency>x<groupId>o</groupId>y<artifactId>n</artifactId>z"
       "<foo>w</foo></dependency></dependencies></project>",
       [](const State& s) {
         // The stray g directly below project must not end up in the groupId.
         EXPECT_EQ(s.groupId, "");
         ASSERT_EQ(s.dependencies.size(), 1u);
         EXPECT_EQ(s.dependencies[0].second.module().repr(), "o:n");
       }},
      {"trimming stops at U+0020 and below",
       "<project><groupId>\n\t </groupId><artifactId>&#160;a&#160;</artifactId></project>",
       [](const State& s) {
         EXPECT_EQ(s.groupId, "");
         // The no-break space U+00A0 lies above U+0020 and therefore survives trimming.
         EXPECT_EQ(s.artifactIdOpt, "\u00A0a\u00A0");
       }},
      {"text in several events is joined before trimming",
       "<project><groupId> a&amp;<![CDATA[b ]]>&#32;</groupId><url> &nbsp;x</url></project>",
       [](const State& s) {
         // The pieces " a", "&", "b " and " " join to " a&b  " and are trimmed once at the end.
         EXPECT_EQ(s.groupId, "a&b");
         // XML itself predefines only five entities and nbsp is not among them, yet the reader
         // resolves it here.
         EXPECT_EQ(s.url, "\u00A0x");
       }},
      {"a prefixed name matches nothing",
       "<p:project xmlns:p=\"u\"><p:groupId>g</p:groupId></p:project>",
       [](const State& s) { EXPECT_EQ(s.groupId, ""); }},
      {"another root runs no handler",
       "<metadata><groupId>g</groupId><properties><a>1</a></properties></metadata>",
       [](const State& s) {
         // The paths start with metadata instead of project, so no handler matches; the read
         // itself raises nothing, and the error appears only when a project is requested.
         EXPECT_EQ(s.groupId, "");
         EXPECT_TRUE(s.properties.empty());
       }},
      {"an empty element stores the empty text",
       "<project><packaging/><artifactId></artifactId><parent><groupId/></parent></project>",
       [](const State& s) {
         // An element without text still runs its handler, which keeps a present but empty value
         // apart from an absent one.
         EXPECT_EQ(s.packagingOpt, core::Type(""));
         EXPECT_EQ(s.artifactIdOpt, "");
         EXPECT_EQ(s.parentGroupIdOpt, "");
       }},
      {"the reader ends with no property name pending",
       "<project><properties><a>1</a><b/></properties></project>",
       [](const State& s) { EXPECT_FALSE(s.propertyNameOpt.has_value()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(stateAfter(c.document));
  }
}

TEST(PomPaths, ReadsTextsThatAreNotUtf8WithReplacementCharacters) {
  // A POM saved in Latin-1: the malformed bytes become U+FFFD and the rest reads.
  const State s = stateAfter(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<project><groupId>g</groupId><description>caf\xE9 cr\xE8me</description></project>");
  EXPECT_EQ(s.groupId, "g");
  // Each malformed byte turns into one replacement character even though the declaration names
  // Latin-1. In the input literal the hex escape must be followed by a character that is not a hex
  // digit, or it would swallow that character.
  EXPECT_EQ(s.description, "caf\uFFFD cr\uFFFDme");
}

// Guards against recursion per open element, which could exhaust the stack at a depth of 100000.
// The x elements have no handler, and the text v after the last of them is what the property
// keeps.
TEST(PomPaths, ReadsDeeplyNestedDocuments) {
  constexpr int kDepth = 100000;
  std::string document = "<project><groupId>g</groupId><properties><p>";
  for (int i = 0; i < kDepth; ++i) document += "<x>";
  for (int i = 0; i < kDepth; ++i) document += "</x>";
  document += "v</p></properties></project>";
  const State s = stateAfter(document);
  EXPECT_EQ(s.groupId, "g");
  EXPECT_THAT(s.properties, ElementsAre(Pair("p", "v")));
}

}  // namespace
}  // namespace darezeva::maven
