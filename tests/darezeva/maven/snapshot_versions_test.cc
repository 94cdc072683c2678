// Snapshot versions of Maven repositories: the snapshot test, base versions, the choice
// of timestamped values and the order of the lookups with their exact requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/maven/maven_repository.h"
#include "tests/darezeva/maven/recording_fetch.h"
#include "tests/support/projects.h"

namespace darezeva::maven {
namespace {

using core::Classifier;
using core::Extension;
using core::SnapshotVersion;
using core::SnapshotVersioning;
using testing::LookupRunner;
using testing::pomOf;
using testing::RecordingFetch;
using version::Version;
using Internal = MavenRepositoryInternal;

// Has no slash at the end, so each expected URL below adds its own after it.
constexpr std::string_view kRoot = "https://repo.example/m2";

// A timestamped version has eight digits, a dot, six digits, a dash and a build number, either
// alone or after a dash. The base version puts SNAPSHOT in place of that part:
// 1.0-20240131.235959-3 becomes 1.0-SNAPSHOT.
TEST(SnapshotVersions, IsSnapshotAndBaseVersion) {
  struct Case {
    std::string version;
    bool snapshot;
    std::string base;
  };
  // Only the last timestamp is replaced when there are two. A missing build number, a date of
  // seven digits, a timestamp joined to the text before it without a dash, or lower-case letters
  // make it an ordinary version, which comes back unchanged as its own base.
  const std::vector<Case> cases = {
      {"1.0-SNAPSHOT", true, "1.0-SNAPSHOT"},
      {"SNAPSHOT", true, "SNAPSHOT"},
      {"1.0-20240131.235959-3", true, "1.0-SNAPSHOT"},
      {"20240131.235959-1", true, "SNAPSHOT"},
      {"a-b-20240131.235959-3", true, "a-b-SNAPSHOT"},
      {"1.0-20240131.235959-20240131.235959-3", true, "1.0-20240131.235959-SNAPSHOT"},
      {"1.0-20240131.235959", false, "1.0-20240131.235959"},
      {"1.0-2024013.235959-3", false, "1.0-2024013.235959-3"},
      {"1.020240131.235959-3", false, "1.020240131.235959-3"},
      {"1.0-snapshot", false, "1.0-snapshot"},
      {"1.0", false, "1.0"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(Internal::isSnapshot(Version(c.version)), c.snapshot);
    EXPECT_EQ(Internal::toBaseVersion(Version(c.version)), c.base);
  }
}

// The choice of values is tested on the entries alone, so the other fields are fixed. The entries
// keep their given order, which matters because the first match decides.
SnapshotVersioning versioningOf(std::vector<SnapshotVersion> entries) {
  return SnapshotVersioning::apply(test_support::module("org.example", "lib"),
                                   Version("1.0-SNAPSHOT"), Version(""), Version(""), "",
                                   std::nullopt, std::nullopt, std::nullopt, std::move(entries));
}

SnapshotVersion entry(std::string classifier, std::string extension, std::string value) {
  return SnapshotVersion::apply(Classifier(std::move(classifier)), Extension(std::move(extension)),
                                Version(std::move(value)), std::nullopt);
}

// An entry has to match both the classifier and the extension, and "*" matches in either place. A
// lone sources jar therefore gives nothing for the empty classifier, even though its extension
// fits.
TEST(SnapshotVersions, ChoiceOfValues) {
  struct Case {
    std::string label;
    std::vector<SnapshotVersion> entries;
    std::string classifier;
    std::string extension;
    std::optional<std::string> value;
  };
  // The first match is final. If its value is empty the result is no value, and the search does
  // not go on to the entry with "later".
  const std::vector<Case> cases = {
      {"the jar entry of the empty classifier",
       {entry("sources", "jar", "s"), entry("", "jar", "j"), entry("", "pom", "p")},
       "",
       "jar",
       "j"},
      {"the pom entry", {entry("sources", "jar", "s"), entry("", "pom", "p")}, "", "pom", "p"},
      {"a star entry", {entry("*", "*", "any")}, "", "jar", "any"},
      {"only sources", {entry("sources", "jar", "s")}, "", "jar", std::nullopt},
      {"an empty first value hides a later match",
       {entry("", "jar", ""), entry("", "jar", "later")},
       "",
       "jar",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Version> value = Internal::mavenVersioning(
        versioningOf(c.entries), Classifier(c.classifier), Extension(c.extension));
    if (c.value) {
      ASSERT_TRUE(value);
      EXPECT_EQ(value->repr(), *c.value);
    } else {
      EXPECT_FALSE(value);
    }
  }
}

// The value becomes part of a file name in a URL, where a slash, a question mark, a hash or a dot
// segment would change which resource is requested. A result that tests true means the value is
// refused.
TEST(SnapshotVersions, RefusedValues) {
  for (const std::string value : {"a/b", "a\\b", "a?b", "a#b", ".", "..", "a\nb"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(Internal::snapshotValueRefusal(value));
  }
  EXPECT_FALSE(Internal::snapshotValueRefusal("1.0-20240131.235959-3"));
}

TEST(SnapshotVersions, MetadataArtifactIsAlwaysChanging) {
  const auto repository =
      MavenRepository::apply(std::string(kRoot), std::nullopt, false, true, false);
  const auto artifact = repository->internal().actualSnapshotVersioningArtifact(
      test_support::module("org.example", "lib"), Version("1.0-SNAPSHOT"));
  ASSERT_TRUE(artifact);
  // The metadata is looked up in the folder of the base version, so the path keeps SNAPSHOT and
  // has no timestamp.
  EXPECT_EQ(artifact->url(),
            std::string(kRoot) + "/org/example/lib/1.0-SNAPSHOT/maven-metadata.xml");
  EXPECT_TRUE(artifact->changing());
  EXPECT_FALSE(artifact->optional());
  EXPECT_EQ(artifact->checksumUrls().size(), 3u);
  // The signature's URL is the metadata's own with .asc added. For a standard map, at throws when
  // the key is absent, so a missing signature entry fails the test too.
  EXPECT_EQ(artifact->extra().at("sig").url(), artifact->url() + ".asc");
}

std::string metadataOf(std::string_view snapshotVersions) {
  return "<metadata><groupId>org.example</groupId><artifactId>lib</artifactId>"
         "<version>1.0-SNAPSHOT</version><versioning><snapshotVersions>" +
         std::string(snapshotVersions) + "</snapshotVersions></versioning></metadata>";
}

// Writes no classifier element. The lookups accept such an entry for the main files, while an
// entry marked sources does not serve them.
std::string snapshotEntry(std::string_view extension, std::string_view value) {
  return "<snapshotVersion><extension>" + std::string(extension) + "</extension><value>" +
         std::string(value) + "</value></snapshotVersion>";
}

// The plain POM is asked for first, the metadata only when that fails, and the timestamped POM
// only when the metadata gives a usable value. If any later step fails, the error of the first
// request is reported, since that is the file that was asked for.
TEST(SnapshotVersions, LookupOrderWithTheExactRequests) {
  const std::string folder = std::string(kRoot) + "/org/example/lib/1.0-SNAPSHOT/";
  const std::string plain = folder + "lib-1.0-SNAPSHOT.pom";
  const std::string metadata = folder + "maven-metadata.xml";
  // The folder keeps the SNAPSHOT version and only the file name carries the timestamp.
  const std::string stamped = folder + "lib-1.0-20240131.235959-3.pom";
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
    std::optional<std::string> error;
    bool withVersioning;
  };
  // The jar entry is preferred even though a POM is being fetched. The pom entry's value x is
  // there to tell them apart: if it were chosen, the last request would be for lib-x.pom.
  const std::string jarAndPom =
      metadataOf(snapshotEntry("jar", "1.0-20240131.235959-3") + snapshotEntry("pom", "x"));
  const std::vector<Case> cases = {
      {"the plain POM exists",
       {{plain, pomOf("org.example", "lib", "1.0-SNAPSHOT")}},
       {plain},
       std::nullopt,
       false},
      {"the timestamped POM",
       {{metadata, jarAndPom}, {stamped, pomOf("org.example", "lib", "1.0-SNAPSHOT")}},
       {plain, metadata, stamped},
       std::nullopt,
       true},
      {"the pom entry when there is no jar entry",
       {{metadata, metadataOf(snapshotEntry("pom", "1.0-20240131.235959-3"))},
        {stamped, pomOf("org.example", "lib", "1.0-SNAPSHOT")}},
       {plain, metadata, stamped},
       std::nullopt,
       true},
      {"no metadata: the plain lookup's error",
       {},
       {plain, metadata},
       "not found: " + plain,
       false},
      {"metadata without a usable value",
       {{metadata, metadataOf(snapshotEntry("zip", "z"))}},
       {plain, metadata},
       "not found: " + plain,
       false},
      {"a root element other than metadata",
       {{metadata, "<project/>"}},
       {plain, metadata},
       "not found: " + plain,
       false},
      {"a refused value fetches no file",
       {{metadata, metadataOf(snapshotEntry("jar", "1.0-20240131.235959-3?x"))}},
       {plain, metadata},
       "not found: " + plain,
       false},
      {"the timestamped POM missing",
       {{metadata, jarAndPom}},
       {plain, metadata, stamped},
       "not found: " + plain,
       false},
  };
  // The repository is shared by the cases while each case gets a fresh RecordingFetch. An answer
  // remembered from an earlier case would show up as a request missing from the list.
  const auto repository = MavenRepository::apply(kRoot);
  LookupRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFetch files(c.files);
    const auto found = runner.run(repository->find0(test_support::module("org.example", "lib"),
                                                    Version("1.0-SNAPSHOT"), files.fetch()));
    // Compared before the branch on the error, so the exact requests are checked for failing
    // lookups as well.
    EXPECT_EQ(files.requests(), c.requests);
    if (c.error) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(found) << found.error();
    // The versioning is attached only when the project was found through the metadata. The actual
    // version stays unset either way, so callers cannot learn the timestamp from it.
    EXPECT_EQ(found->second.snapshotVersioning().has_value(), c.withVersioning);
    EXPECT_EQ(found->second.actualVersionOpt0(), std::nullopt);
  }
}

// Calls the metadata lookup directly, because find0 replaces its errors with that of the plain POM
// and they could not be told apart there.
TEST(SnapshotVersions, ErrorsOfTheSnapshotLookupItself) {
  const std::string metadata =
      std::string(kRoot) + "/org/example/lib/1.0-SNAPSHOT/maven-metadata.xml";
  struct Case {
    std::string label;
    // Unset means that the metadata is not served at all, so the fetch itself answers with its not
    // found error.
    std::optional<std::string> content;
    std::string error;
  };
  // The failures come from successive steps: fetching the metadata, checking its root element,
  // choosing a value and then accepting that value. Only the last one quotes the value.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "not found: " + metadata},
      {"root element project", "<project/>", "Metadata not found"},
      {"only sources",
       metadataOf("<snapshotVersion><classifier>sources</classifier>"
                  "<extension>jar</extension><value>v</value></snapshotVersion>"),
       "No snapshot versioning value found"},
      {"refused value", metadataOf(snapshotEntry("jar", "..")), "Invalid snapshot value \"..\""},
  };
  const auto repository = MavenRepository::apply(kRoot);
  LookupRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFetch files;
    if (c.content) files.add(metadata, *c.content);
    const auto found = runner.run(repository->internal().withSnapshotVersioning(
        test_support::module("org.example", "lib"), Version("1.0-SNAPSHOT"), files.fetch()));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.error);
  }
}

}  // namespace
}  // namespace darezeva::maven
