// The version listing of Maven modules: folder pages first, the module's
// "maven-metadata.xml" otherwise, with the exact requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/maven/maven_repository.h"
#include "tests/darezeva/maven/recording_fetch.h"
#include "tests/support/projects.h"

namespace darezeva::maven {
namespace {

using testing::LookupRunner;
using testing::RecordingFetch;
using version::Version;

// No slash at the end: every address below adds its own, and the exact request checks would fail
// on a doubled one.
constexpr std::string_view kRoot = "https://repo.example/m2";

// A folder page of the tests: one entry per line, folders ending with "/"; a page
// starting with "!" cannot be read.
util::Either<std::string, FolderEntries> linesPage(std::string_view, std::string_view page) {
  // The failure travels back as the error side of the Either, and the listing test expects the
  // metadata file to be asked for next instead of this text being reported.
  if (page.starts_with("!")) return std::unexpected(std::string("unreadable page"));
  FolderEntries entries;
  std::size_t start = 0;
  // With "1.0/\nreadme.txt" the first newline is at 4, so the line is "1.0/" and the next start is
  // 5. No newline follows, so the end becomes the page size and the start after it lies past the
  // page, which ends the loop. An empty page gives no entries at all.
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string_view::npos) end = page.size();
    const std::string_view line = page.substr(start, end - start);
    if (line.ends_with("/")) {
      // The slash goes because the listed versions are bare names: "1.0/" must come out as "1.0".
      entries.directories.emplace_back(line.substr(0, line.size() - 1));
    } else if (!line.empty()) {
      entries.files.emplace_back(line);
    }
    start = end + 1;
  }
  return entries;
}

std::vector<std::string> texts(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.repr());
  return out;
}

// These three are built at start-up in the order they stand here, so the folder has to stay above
// the metadata address made from it.
const std::string kFolder = std::string(kRoot) + "/org/example/lib/";
const std::string kMetadata = kFolder + "maven-metadata.xml";
// The third version, "../x", is there to be dropped: every case that reads this text expects only
// 1.9 and 2.0.
const std::string kMetadataText =
    "<metadata><groupId>org.example</groupId><artifactId>lib</artifactId><versioning>"
    "<latest>2.0</latest><release>2.0</release><versions><version>1.9</version>"
    "<version>2.0</version><version>../x</version></versions>"
    "<lastUpdated>20240131235959</lastUpdated></versioning></metadata>";

TEST(MavenVersionListing, SourcesAndResults) {
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    // Compared as a whole list, so the order and the number of requests count, not just which
    // addresses were asked for.
    std::vector<std::string> requests;
    // When set, the lookup must fail with exactly this text and the four fields below are not
    // looked at.
    std::optional<std::string> error;
    std::string latest;
    std::string release;
    std::vector<std::string> available;
    // The address the listing was read from: the folder itself or its metadata file.
    std::string origin;
  };
  // For folder pages the latest and release versions are worked out from the names. With 1.0 and
  // 1.1-RC1 the release is 1.0, but when all are pre-releases it falls back to the latest,
  // 1.1-beta. A checksum file such as maven-metadata.xml.sha1 does not send the lookup to the
  // metadata; the file maven-metadata.xml itself does, even beside version folders.
  const std::vector<Case> cases = {
      {"folders of a page",
       {{kFolder, "1.0/\n1.1-RC1/\nmaven-metadata.xml.sha1\n"}},
       {kFolder},
       std::nullopt,
       "1.1-RC1",
       "1.0",
       {"1.0", "1.1-RC1"},
       kFolder},
      {"only pre-releases",
       {{kFolder, "1.0-RC1/\n1.1-beta/\n"}},
       {kFolder},
       std::nullopt,
       "1.1-beta",
       "1.1-beta",
       {"1.0-RC1", "1.1-beta"},
       kFolder},
      {"a documentation folder is a version too",
       {{kFolder, "1.0/\ndocs/\n"}},
       {kFolder},
       std::nullopt,
       "1.0",
       "1.0",
       {"1.0", "docs"},
       kFolder},
      {"a page showing maven-metadata.xml",
       {{kFolder, "1.0/\nmaven-metadata.xml\n"}, {kMetadata, kMetadataText}},
       {kFolder, kMetadata},
       std::nullopt,
       "2.0",
       "2.0",
       {"1.9", "2.0"},
       kMetadata},
      {"a page without folders",
       {{kFolder, "readme.txt\n"}, {kMetadata, kMetadataText}},
       {kFolder, kMetadata},
       std::nullopt,
       "2.0",
       "2.0",
       {"1.9", "2.0"},
       kMetadata},
      {"an unreadable page",
       {{kFolder, "!"}, {kMetadata, kMetadataText}},
       {kFolder, kMetadata},
       std::nullopt,
       "2.0",
       "2.0",
       {"1.9", "2.0"},
       kMetadata},
      {"no page, no metadata", {}, {kFolder, kMetadata}, "not found: " + kMetadata, "", "", {}, ""},
      {"metadata that is an HTML page",
       {{kMetadata, "<html><body/></html>"}},
       {kFolder, kMetadata},
       "Metadata not found",
       "",
       "",
       {},
       ""},
      {"metadata that is not well-formed",
       {{kMetadata, "<metadata>"}},
       {kFolder, kMetadata},
       "XmlParseError: line 1, column 11: no element found (no element found)",
       "",
       "",
       {},
       ""},
      {"metadata without versioning",
       {{kMetadata, "<metadata><groupId>g</groupId><artifactId>a</artifactId></metadata>"}},
       {kFolder, kMetadata},
       "Versioning info not found in metadata",
       "",
       "",
       {},
       ""},
  };
  const auto repository = MavenRepository::apply(kRoot)->withFolderPageReader(linesPage);
  LookupRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new recorder for each case, since the requests are compared in full and those of an
    // earlier case would spoil the comparison.
    RecordingFetch files(c.files);
    const auto listing =
        runner.run(repository->versions(test_support::module("org.example", "lib"), files.fetch()));
    // Checked before the branch on the error, so that failing lookups have their requests verified
    // too.
    EXPECT_EQ(files.requests(), c.requests);
    if (c.error) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->first.latest0().repr(), c.latest);
    EXPECT_EQ(listing->first.release0().repr(), c.release);
    EXPECT_EQ(texts(listing->first.available0()), c.available);
    EXPECT_EQ(listing->second, c.origin);
    // Only the metadata text carries a date; a listing made from folder names has none.
    EXPECT_EQ(listing->first.lastUpdated().has_value(), c.origin == kMetadata);
  }
}

// Besides the plain dot names, a backslash and a tab, the list holds percent-encoded forms in both
// letter cases: "%2e%2E" stands for "..", "a%2Fb" for "a/b" and "a%5cb" for "a\b". A name is left
// out alone, without failing the listing or its neighbours.
TEST(MavenVersionListing, ListedNamesThatCannotBeFoldersAreLeftOut) {
  const auto repository = MavenRepository::apply(kRoot)->withFolderPageReader(
      [](std::string_view, std::string_view) -> util::Either<std::string, FolderEntries> {
        return FolderEntries{
            {}, {"1.0", "..", ".", "a\\b", "a\tb", "%2e%2E", "..;", "a%2Fb", "a%5cb", "2.0"}};
      });
  // The reader ignores this text, but the folder needs some page for the fetch to succeed. No
  // metadata is offered, so the versions can only come from the folder names.
  RecordingFetch files({{kFolder, "page"}});
  LookupRunner runner;
  const auto listing =
      runner.run(repository->versions(test_support::module("org.example", "lib"), files.fetch()));
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(texts(listing->first.available0()), (std::vector<std::string>{"1.0", "2.0"}));
}

// Uses the repository's own page reader, not the line reader above. The parent link "../" is no
// version, and a full address below the folder is cut down to its last name.
TEST(MavenVersionListing, HtmlFolderPages) {
  struct Case {
    std::string label;
    std::string page;
    std::vector<std::string> available;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"relative links",
       R"(<a href="../">../</a><a href="1.0/">1.0/</a><a href="1.1/">1.1/</a>)",
       {"1.0", "1.1"},
       kFolder},
      {"absolute links",
       "<a href=\"" + kFolder + "1.0/\">1.0</a><a href=\"" + kFolder + "2.0/\">2.0</a>",
       {"1.0", "2.0"},
       kFolder},
      {"a page showing the metadata file",
       R"(<a href="1.0/">1.0/</a><a href="maven-metadata.xml">m</a>)",
       {"1.9", "2.0"},
       kMetadata},
      {"not HTML", "1.0/\n", {"1.9", "2.0"}, kMetadata},
  };
  const auto repository = MavenRepository::apply(kRoot);
  LookupRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both sources are on offer in every case, so the origin shows which one was chosen and not
    // merely which one existed.
    RecordingFetch files({{kFolder, c.page}, {kMetadata, kMetadataText}});
    const auto listing =
        runner.run(repository->versions(test_support::module("org.example", "lib"), files.fetch()));
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(texts(listing->first.available0()), c.available);
    EXPECT_EQ(listing->second, c.origin);
  }
}

TEST(MavenVersionListing, ChangingRepositoriesReadOnlyTheMetadata) {
  const auto repository =
      MavenRepository::apply(std::string(kRoot), std::nullopt, true, true, false)
          ->withFolderPageReader(linesPage);
  // The folder page is readable and would list 1.0, so its absence from the requests shows that it
  // was skipped, not that it failed.
  RecordingFetch files({{kFolder, "1.0/\n"}, {kMetadata, kMetadataText}});
  LookupRunner runner;
  const auto listing =
      runner.run(repository->versions(test_support::module("org.example", "lib"), files.fetch()));
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(files.requests(), std::vector<std::string>{kMetadata});
}

TEST(MavenVersionListing, ArtifactsOfThePageAndTheMetadata) {
  std::vector<util::Artifact> asked;
  // Each fetch fails after being noted, which drives the lookup through both sources in a single
  // run. The list is captured by reference and so has to outlive that run.
  const core::Repository::Fetch recording = [&asked](const util::Artifact& artifact) {
    asked.push_back(artifact);
    return util::EitherT<std::string, std::string>::FromEither::apply(
        util::Either<std::string, std::string>(std::unexpect, "missing"));
  };
  LookupRunner runner;
  (void)runner.run(MavenRepository::apply(kRoot)->versions(
      test_support::module("org.example", "lib"), recording));
  // Stops the test here on a wrong count, before the elements are indexed.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], util::Artifact::apply(kFolder, {}, {}, true, false, std::nullopt));
  EXPECT_EQ(asked[1].url(), kMetadata);
  EXPECT_TRUE(asked[1].changing());
  EXPECT_EQ(asked[1].checksumUrls().at("SHA-256"), kMetadata + ".sha256");
  // The exact size rules out any extra artifact beyond the two looked up by key below.
  ASSERT_EQ(asked[1].extra().size(), 2u);
  EXPECT_EQ(asked[1].extra().at("cache-errors"), util::Artifact::apply(""));
  EXPECT_EQ(asked[1].extra().at("sig").url(), kMetadata + ".asc");
  EXPECT_TRUE(asked[1].extra().at("sig").changing());
}

}  // namespace
}  // namespace darezeva::maven
