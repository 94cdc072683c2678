/*
 * Checks how Pom reads Maven metadata documents: the list of a module's versions, the details of a
 * snapshot, and the single version element of a POM. Each test but the last parses a small
 * document into a node tree, hands its root to one of the Pom functions and compares the result,
 * or the exact error text, with a table or a hand-built value. The guessed snapshot version is
 * tested twice, through the snapshot reading that falls back on it and by direct calls. The tests
 * share only the helpers for parsing and for building documents, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/maven/pom.h"

namespace darezeva::maven {
namespace {

using core::Classifier;
using core::DateTime;
using core::Extension;
using core::SnapshotVersion;
using util::Xml;
using version::Version;

// A parse error is recorded with ADD_FAILURE because the fatal assertions of GoogleTest need a
// function returning void. The result is then null while the callers dereference it at once, so
// documents added to these tests have to be well-formed.
Xml::NodePtr parse(std::string_view text) {
  auto root = core::compatibility::xmlParseDom(text);
  if (!root) ADD_FAILURE() << root.error();
  return root ? *root : nullptr;
}

std::vector<std::string> texts(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.repr());
  return out;
}

// The group is looked for first, then the artifact, then the versioning element: the first
// document lacks both coordinates and reports only the organization. An empty groupId counts as a
// missing one. Both readers must give the same text.
TEST(PomVersions, ErrorsInTheirOrder) {
  struct Case {
    std::string_view document;
    std::string_view error;
  };
  const Case cases[] = {
      {"<metadata><versioning/></metadata>", "Organization not found"},
      {"<metadata><artifactId>a</artifactId><versioning/></metadata>", "Organization not found"},
      {"<metadata><groupId/><artifactId>a</artifactId><versioning/></metadata>",
       "Organization not found"},
      {"<metadata><groupId>g</groupId><versioning/></metadata>", "Name not found"},
      {"<metadata><groupId>g</groupId><artifactId>a</artifactId></metadata>",
       "Versioning info not found in metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Xml::NodePtr root = parse(c.document);
    EXPECT_EQ(Pom::versions(*root), std::unexpected<std::string>(std::string(c.error)));
    EXPECT_EQ(Pom::snapshotVersioning(*root).error(), c.error);
  }
}

// The document mixes entries that count with some that don't. An empty version, an element of
// another name and a second versions block are passed over, while the repeated 1.0 and the blanks
// around 1.1 are kept.
TEST(PomVersions, ReadsTheListing) {
  const Xml::NodePtr root = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata>
  <groupId>org.example</groupId>
  <artifactId>lib</artifactId>
  <versioning>
    <latest>2.0-SNAPSHOT</latest>
    <release>1.1</release>
    <versions>
      <version>1.0</version>
      <version/>
      <version>1.0</version>
      <other>9</other>
      <version> 1.1 </version>
    </versions>
    <versions><version>ignored</version></versions>
    <lastUpdated>20240131235959</lastUpdated>
  </versioning>
</metadata>)");
  const auto listing = Pom::versions(*root);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  // Taken from the latest element as written, although 2.0-SNAPSHOT is not among the listed
  // versions.
  EXPECT_EQ(listing->latest0().repr(), "2.0-SNAPSHOT");
  EXPECT_EQ(listing->release0().repr(), "1.1");
  EXPECT_THAT(texts(listing->available0()), ::testing::ElementsAre("1.0", "1.0", " 1.1 "));
  // The fourteen digits split as 2024 01 31 23 59 59.
  EXPECT_EQ(listing->lastUpdated(), DateTime(2024, 1, 31, 23, 59, 59));
}

// Only the versioning element itself is required. A date with a trailing blank or with too few
// digits is dropped without an error, and absent latest and release elements give empty versions.
TEST(PomVersions, MissingPartsFallBack) {
  struct Case {
    std::string_view versioning;
    std::optional<DateTime> lastUpdated;
  };
  const Case cases[] = {
      {"<versioning/>", std::nullopt},
      {"<versioning><lastUpdated>20240131235959 </lastUpdated></versioning>", std::nullopt},
      {"<versioning><lastUpdated>2024</lastUpdated><versions/></versioning>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versioning);
    const Xml::NodePtr root = parse("<metadata><groupId>g</groupId><artifactId>a</artifactId>" +
                                    std::string(c.versioning) + "</metadata>");
    const auto listing = Pom::versions(*root);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(*listing, core::Versions(Version(""), Version(""), {}, c.lastUpdated));
  }
}

// The version goes beside the versioning element and the other two inside it. Each argument is
// complete markup, not a bare value, so an empty one leaves its element out.
std::string snapshotDocument(std::string_view version, std::string_view snapshot,
                             std::string_view rest = "") {
  return "<metadata><groupId>org.example</groupId><artifactId>lib</artifactId>" +
         std::string(version) + "<versioning>" + std::string(snapshot) + std::string(rest) +
         "</versioning></metadata>";
}

TEST(PomSnapshotVersioning, BuildNumberAndLocalCopy) {
  struct Case {
    std::string_view snapshot;
    std::optional<std::int32_t> buildNumber;
    std::optional<bool> localCopy;
  };
  // A build number is made of digits only: a sign, a blank or a letter leaves none, and leading
  // zeros are dropped, so 012 reads as 12. The limit is 2147483647, the largest 32-bit signed
  // value. The bytes D9 A3 are the Arabic-Indic digit three, which counts as a digit. The local
  // copy flag takes exactly "true" or "false", in lower case and without blanks.
  const Case cases[] = {
      {"<snapshot><buildNumber>12</buildNumber></snapshot>", 12, std::nullopt},
      {"<snapshot><buildNumber>012</buildNumber></snapshot>", 12, std::nullopt},
      {"<snapshot><buildNumber>2147483647</buildNumber></snapshot>", 2147483647, std::nullopt},
      // Beyond 32 bits there is no build number.
      {"<snapshot><buildNumber>2147483648</buildNumber></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber>99999999999999999999999</buildNumber></snapshot>", std::nullopt,
       std::nullopt},
      {"<snapshot><buildNumber/></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber>1a</buildNumber></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber>-1</buildNumber></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber>+1</buildNumber></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber> 1</buildNumber></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><buildNumber>\xD9\xA3</buildNumber></snapshot>", 3, std::nullopt},
      {"<snapshot><localCopy>true</localCopy></snapshot>", std::nullopt, true},
      {"<snapshot><localCopy>false</localCopy></snapshot>", std::nullopt, false},
      {"<snapshot><localCopy>TRUE</localCopy></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><localCopy> true</localCopy></snapshot>", std::nullopt, std::nullopt},
      {"<snapshot><localCopy/></snapshot>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    const auto v = Pom::snapshotVersioning(*parse(snapshotDocument("", c.snapshot)));
    // An unusable number or flag leaves its field empty; it does not fail the whole reading.
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->buildNumber(), c.buildNumber);
    EXPECT_EQ(v->localCopy(), c.localCopy);
  }
}

TEST(PomSnapshotVersioning, GuessesTheOnlyBuildWhenNoEntriesAreListed) {
  struct Case {
    std::string_view version;
    std::string_view snapshot;
    std::string_view rest;
    std::vector<SnapshotVersion> entries;
  };
  // A guessed entry stands for every classifier and extension, hence the two stars, and has no
  // update time.
  const auto guessed = [](std::string_view value) {
    return SnapshotVersion(Classifier("*"), Extension("*"), Version(value), std::nullopt);
  };
  // In the first case 1.0-SNAPSHOT loses its last eight characters, leaving "1.0-", and the
  // timestamp, a dash and the build number follow. The third version is trimmed beforehand;
  // cutting eight characters from the blank-padded text would leave " 1.0-S". Its build number 03
  // is written back as 3, and its empty snapshotVersions element counts as no entries.
  const Case cases[] = {
      {"<version>1.0-SNAPSHOT</version>",
       "<snapshot><timestamp>20240131.235959</timestamp><buildNumber>3</buildNumber></snapshot>",
       "",
       {guessed("1.0-20240131.235959-3")}},
      // The last eight characters go, whatever they are.
      {"<version>1.0</version>",
       "<snapshot><timestamp>t</timestamp><buildNumber>3</buildNumber></snapshot>",
       "",
       {guessed("t-3")}},
      {"<version> 1.0-SNAPSHOT </version>",
       "<snapshot><timestamp>t</timestamp><buildNumber>03</buildNumber></snapshot>",
       "<snapshotVersions/>",
       {guessed("1.0-t-3")}},
      // Without a build number there is no entry.
      {"<version>1.0-SNAPSHOT</version>", "<snapshot><timestamp>t</timestamp></snapshot>", "", {}},
      {"<version>1.0-SNAPSHOT</version>", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + std::string(c.snapshot) + std::string(c.rest));
    const auto v = Pom::snapshotVersioning(*parse(snapshotDocument(c.version, c.snapshot, c.rest)));
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->snapshotVersions(), c.entries);
  }
}

// The timestamp and build number would allow a guess, but entries are listed, so no starred one is
// added.
TEST(PomSnapshotVersioning, ReadsTheWholeFile) {
  const Xml::NodePtr root = parse(R"(<metadata modelVersion="1.1.0">
  <groupId>org.example</groupId>
  <artifactId>lib</artifactId>
  <version>1.0-SNAPSHOT</version>
  <versioning>
    <latest>1.0-SNAPSHOT</latest>
    <snapshot>
      <timestamp>20240131.235959</timestamp>
      <buildNumber>7</buildNumber>
      <localCopy>false</localCopy>
    </snapshot>
    <lastUpdated>20240131235959</lastUpdated>
    <snapshotVersions>
      <snapshotVersion>
        <classifier>sources</classifier>
        <extension>jar</extension>
        <value>1.0-20240131.235959-7</value>
        <updated>20240131235959</updated>
      </snapshotVersion>
      <snapshotVersion>
        <extension>pom</extension>
        <value>1.0-20240131.235959-7</value>
        <updated>2024</updated>
      </snapshotVersion>
      <snapshotVersion/>
    </snapshotVersions>
  </versioning>
</metadata>)");
  const auto v = Pom::snapshotVersioning(*root);
  ASSERT_TRUE(v.has_value()) << v.error();
  // The empty third version is the release, which the document does not give. An entry with a
  // malformed update time keeps its other values, and the empty snapshotVersion still yields an
  // entry of empty parts, unlike an empty version in the plain listing.
  const auto expected = core::SnapshotVersioning(
      core::Module::apply(core::Organization("org.example"), core::ModuleName("lib")),
      Version("1.0-SNAPSHOT"), Version("1.0-SNAPSHOT"), Version(""), "20240131.235959", 7, false,
      DateTime(2024, 1, 31, 23, 59, 59),
      {SnapshotVersion(Classifier("sources"), Extension("jar"), Version("1.0-20240131.235959-7"),
                       DateTime(2024, 1, 31, 23, 59, 59)),
       SnapshotVersion(Classifier(""), Extension("pom"), Version("1.0-20240131.235959-7"),
                       std::nullopt),
       SnapshotVersion(Classifier(""), Extension(""), Version(""), std::nullopt)});
  EXPECT_EQ(*v, expected) << v->toString();
}

// An empty versioning element is enough for success. With no build number there is nothing to
// guess from, so the entries stay empty as well.
TEST(PomSnapshotVersioning, WithoutSnapshotEverythingIsEmpty) {
  const auto v = Pom::snapshotVersioning(*parse(snapshotDocument("", "")));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->version0().repr(), "");
  EXPECT_EQ(v->timestamp(), "");
  EXPECT_EQ(v->buildNumber(), std::nullopt);
  EXPECT_EQ(v->localCopy(), std::nullopt);
  EXPECT_THAT(v->snapshotVersions(), ::testing::IsEmpty());
}

// Blanks around the coordinates survive, unlike those around the version. A slash or a backslash
// is refused, and the message tells whether the organization or the module name held it.
TEST(PomSnapshotVersioning, CoordinatesKeepTheirBlanksAndRefusedOnesGiveTheFactorysMessage) {
  const auto blank = Pom::snapshotVersioning(*parse(
      "<metadata><groupId> g </groupId><artifactId>a </artifactId><versioning/></metadata>"));
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->module().organization().value(), " g ");
  EXPECT_EQ(blank->module().name().value(), "a ");

  struct Case {
    std::string_view group;
    std::string_view artifact;
    std::string_view error;
  };
  const Case cases[] = {
      {"org/example", "lib", "organization org/example contains invalid '/'"},
      {"org.example", "a\\b", "module name a\\b contains invalid '\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto v = Pom::snapshotVersioning(
        *parse("<metadata><groupId>" + std::string(c.group) + "</groupId><artifactId>" +
               std::string(c.artifact) + "</artifactId><versioning/></metadata>"));
    // Compares the whole result with an error, so a reading that wrongly succeeds fails the check
    // as well.
    EXPECT_EQ(v, std::unexpected<std::string>(std::string(c.error)));
  }
}

TEST(PomReadVersion, TrimsControlsAndBlanksOnly) {
  struct Case {
    std::string_view element;
    std::string_view version;
  };
  // The bytes C2 A0 are a no-break space, which is not trimmed. Their literal is split before
  // "1.0" because a hex escape would otherwise take the following 1 as one more digit. Of two
  // version elements the first wins, and a missing one reads like an empty one.
  const Case cases[] = {
      {"<p><version>1.0</version></p>", "1.0"},
      {"<p><version>\n\t 1.0 \r</version></p>", "1.0"},
      {"<p><version>\xC2\xA0"
       "1.0</version></p>",
       "\xC2\xA0"
       "1.0"},
      {"<p><version/></p>", ""},
      {"<p/>", ""},
      {"<p><version>1</version><version>2</version></p>", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(Pom::readVersion(*parse(c.element)).repr(), c.version);
  }
}

TEST(PomGuessedSnapshotVersion, DropsEightUnitsAndAppendsTimestampAndBuild) {
  struct Case {
    std::string_view version;
    std::int32_t build;
    std::string_view value;
  };
  // SNAPSHOT is exactly eight characters, so nothing is left before the timestamp, and the same
  // goes for an empty version. A build number of 0 is still written out.
  const Case cases[] = {
      {"1.0-SNAPSHOT", 3, "1.0-T-3"},
      {"SNAPSHOT", 0, "T-0"},
      {"", 12, "T-12"},
      // Characters are UTF-16 units.
      {"\xC3\xA9-SNAPSHOT", 1, "\xC3\xA9-T-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(Pom::guessedSnapshotVersion(c.version, "T", c.build),
              SnapshotVersion(Classifier("*"), Extension("*"), Version(c.value), std::nullopt));
  }
}

}  // namespace
}  // namespace darezeva::maven
