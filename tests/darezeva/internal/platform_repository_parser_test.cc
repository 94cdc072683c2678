#include "darezeva/internal/platform_repository_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/internal/shared_repository_parser.h"
#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/local_repositories.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/repositories.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::internal {
namespace {

namespace fs = std::filesystem;
using RepositoryPtr = PlatformRepositoryParser::RepositoryPtr;

RepositoryPtr parsed(std::string_view text) {
  auto result = PlatformRepositoryParser::repository(text);
  if (!result) ADD_FAILURE() << text << ": " << result.error();
  return result ? *result : nullptr;
}

std::string error(std::string_view text) {
  auto result = PlatformRepositoryParser::repository(text);
  if (result) {
    ADD_FAILURE() << text << " gave " << (*result)->toString();
    return "";
  }
  return result.error();
}

const maven::MavenRepository& asMaven(const RepositoryPtr& repository) {
  return dynamic_cast<const maven::MavenRepository&>(*repository);
}
const ivy::IvyRepository& asIvy(const RepositoryPtr& repository) {
  return dynamic_cast<const ivy::IvyRepository&>(*repository);
}

std::shared_ptr<const maven::MavenRepository> mavenAt(std::string root) {
  return maven::MavenRepository::apply(root);
}

TEST(RepositoryStrings, LocalNamesGiveTheLocalRepositories) {
  EXPECT_EQ(parsed("ivy2local").get(), LocalRepositories::ivy2Local().get());
  EXPECT_EQ(parsed("ivy2Local").get(), LocalRepositories::ivy2Local().get());
  EXPECT_EQ(parsed("ivy2cache").get(), LocalRepositories::Dangerous::ivy2Cache().get());
  EXPECT_EQ(parsed("ivy2Cache").get(), LocalRepositories::Dangerous::ivy2Cache().get());
  EXPECT_EQ(parsed("m2Local").get(), LocalRepositories::Dangerous::maven2Local().get());
  EXPECT_EQ(parsed("m2local").get(), LocalRepositories::Dangerous::maven2Local().get());
  for (const char* other : {"IVY2LOCAL", "Ivy2local", "M2Local", "ivy2CACHE"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(error(other),
              std::string("Error parsing URL ") + other + " (no protocol: " + other + ")");
  }
}

TEST(RepositoryStrings, NamedFormsInTableOrder) {
  struct Case {
    std::string text;
    RepositoryPtr expected;
  };
  const std::vector<Case> cases = {
      {"central", mavenAt("https://repo1.maven.org/maven2")},
      {"central:maven-snapshots", Repositories::centralRepository("maven-snapshots")},
      {"sonatype:releases", Repositories::sonatype("releases")},
      {"sonatype-s01:releases", Repositories::sonatypeS01("releases")},
      {"bintray:scalacenter", Repositories::bintray("scalacenter/maven")},
      {"bintray:owner/repo", Repositories::bintray("owner/repo")},
      {"bintray-ivy:sbt/sbt-plugin-releases", Repositories::bintrayIvy("sbt/sbt-plugin-releases")},
      {"typesafe:ivy-releases", Repositories::typesafeIvy("releases")},
      {"typesafe:releases", Repositories::typesafe("releases")},
      {"sbt-maven:releases", Repositories::sbtMaven("releases")},
      {"sbt-plugin:releases", Repositories::sbtPlugin("releases")},
      {"scala-integration", mavenAt("https://scala-ci.typesafe.com/artifactory/scala-integration")},
      {"scala-nightlies", mavenAt("https://scala-ci.typesafe.com/artifactory/scala-integration")},
      {"jitpack", mavenAt("https://jitpack.io")},
      {"clojars", mavenAt("https://repo.clojars.org")},
      {"jcenter", mavenAt("https://jcenter.bintray.com")},
      {"google", mavenAt("https://maven.google.com")},
      {"gcs", mavenAt("https://maven-central.storage-download.googleapis.com/maven2")},
      {"gcs-eu", mavenAt("https://maven-central-eu.storage-download.googleapis.com/maven2")},
      {"gcs-asia", mavenAt("https://maven-central-asia.storage-download.googleapis.com/maven2")},
      {"apache:snapshots", Repositories::apache("snapshots")},
      {"https://repo.example.com/maven/", mavenAt("https://repo.example.com/maven")},
      {"http://repo.example.com//",
       maven::MavenRepository::apply("http://repo.example.com/", std::nullopt, std::nullopt, true,
                                     false)},
      {"file:///srv/repo", mavenAt("file:///srv/repo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RepositoryPtr repository = parsed(c.text);
    ASSERT_NE(repository, nullptr);
    EXPECT_TRUE(repository->equals(*c.expected)) << repository->toString();
    const auto shared = SharedRepositoryParser::repository(c.text);
    ASSERT_TRUE(shared);
    EXPECT_TRUE((*shared)->equals(*c.expected));
  }
}

TEST(RepositoryStrings, IvyForm) {
  const RepositoryPtr plain = parsed("ivy:https://repo.example.com/ivy/[defaultPattern]");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(asIvy(plain).pattern(), ivy::Pattern::Chunk::Const{"https://repo.example.com/ivy/"} +
                                        ivy::Pattern::defaultLayout());
  EXPECT_EQ(asIvy(plain).metadataPatternOpt(), std::nullopt);
  EXPECT_TRUE(asIvy(plain).withChecksums());
  EXPECT_TRUE(asIvy(plain).withSignatures());
  EXPECT_TRUE(asIvy(plain).withArtifacts());
  EXPECT_FALSE(asIvy(plain).dropInfoAttributes());
  EXPECT_EQ(asIvy(plain).authentication(), std::nullopt);

  const RepositoryPtr three = parsed("ivy:https://h/[module]|https://m/[module]|tail");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(asIvy(three).pattern().string(), "https://h/[module]");
  ASSERT_TRUE(asIvy(three).metadataPatternOpt());
  EXPECT_EQ(asIvy(three).metadataPatternOpt()->string(), "https://m/[module]|tail");

  const RepositoryPtr emptyMetadata = parsed("ivy:https://h/[module]|");
  ASSERT_NE(emptyMetadata, nullptr);
  ASSERT_TRUE(asIvy(emptyMetadata).metadataPatternOpt());
  EXPECT_EQ(asIvy(emptyMetadata).metadataPatternOpt()->string(), "");

  EXPECT_EQ(error("ivy:[organisation]/[module]"), "Error parsing URL  (no protocol: )");
  EXPECT_EQ(error("ivy:https://h/${missing}/[module]"), "Property(ies) not found: missing");
}

TEST(RepositoryStrings, LocationErrors) {
  test_support::ScopedTempDir dir;
  const std::string file = dir.file("plain-file");
  test_support::writeFile(file, "x");
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Central", "Error parsing URL Central (no protocol: Central)"},
      {"default", "Error parsing URL default (no protocol: default)"},
      {"/", "Error parsing URL  (no protocol: )"},
      {"ftp:repo", "Error parsing URL ftp:repo (unknown protocol: ftp)"},
      {file, "Error parsing URL " + file + " (no protocol: " + file + "), and " + file +
                 " not a directory"},
      {"ftp:user:secret@host", "Error parsing URL ftp:****@host (unknown protocol: ftp)"},
      {"user:secret@host", "Error parsing URL user:****@host (unknown protocol: user)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error(c.text), c.message);
  }
}

TEST(RepositoryStrings, PathsThatCanBeFoldersStayAsWritten) {
  test_support::ScopedTempDir dir;
  const std::string folder = dir.path().string();
  struct Case {
    std::string text;
    std::string root;
  };
  const std::vector<Case> cases = {
      {folder, folder},
      {folder + "/", folder},
      {folder + "/not-yet", folder + "/not-yet"},
      {"relative/path", "relative/path"},
      // Not a URL the cache serves, but a path that names nothing yet.
      {"ftp://host/repo", "ftp://host/repo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RepositoryPtr repository = parsed(c.text);
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(asMaven(repository).root(), c.root);
    EXPECT_EQ(asMaven(repository).authentication(), std::nullopt);
  }
}

TEST(RepositoryStrings, UserInformationMovesIntoTheCredentials) {
  struct Case {
    std::string text;
    std::string root;
    std::string user;
    std::optional<std::string> password;
    bool httpsOnly;
  };
  const std::vector<Case> cases = {
      {"https://alice:s3cret@repo.example.com/maven/", "https://repo.example.com/maven", "alice",
       "s3cret", true},
      {"http://alice:s3cret@repo.example.com:8080/m?x=1#frag", "http://repo.example.com:8080/m?x=1",
       "alice", "s3cret", false},
      {"https://alice@repo.example.com/m", "https://repo.example.com/m", "alice", std::nullopt,
       true},
      {"https://alice:@repo.example.com/m", "https://repo.example.com/m", "alice", "", true},
      // Escapes are decoded: how a "/", "?", "#", "@" or ":" is written in user information.
      {"https://a%40b:p:q@repo.example.com/m", "https://repo.example.com/m", "a@b", "p:q", true},
      {"https://alice:pa%2FSE%3fC%23R%3AE%25T%zz@repo.example.com/m", "https://repo.example.com/m",
       "alice", "pa/SE?C#R:E%T%zz", true},
      {"HTTP://alice:pw@repo.example.com/m", "http://repo.example.com/m", "alice", "pw", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RepositoryPtr repository = parsed(c.text);
    ASSERT_NE(repository, nullptr);
    const maven::MavenRepository& maven = asMaven(repository);
    EXPECT_EQ(maven.root(), c.root);
    ASSERT_TRUE(maven.authentication());
    EXPECT_EQ(maven.authentication()->userOpt(), c.user);
    EXPECT_EQ(maven.authentication()->passwordOpt(), c.password);
    EXPECT_EQ(maven.authentication()->httpsOnly(), c.httpsOnly);
    EXPECT_FALSE(maven.authentication()->optional());
    EXPECT_FALSE(maven.authentication()->passOnRedirect());
    EXPECT_EQ(maven.authentication()->realmOpt(), std::nullopt);
    EXPECT_TRUE(maven.authentication()->httpHeaders().empty());
    EXPECT_TRUE(maven.versionsCheckHasModule());
    if (c.password && !c.password->empty()) {
      EXPECT_EQ(repository->toString().find(*c.password), std::string::npos)
          << repository->toString();
    }
  }
}

// Without its escape, a "/", "?" or "#" of a password ends the host part early: the
// secret would become part of the host, the path or the fragment, and be shown and kept in
// folder names. Such a string is refused, and the refusal shows no part of the user
// information.
TEST(RepositoryStrings, UserInformationWithUnescapedDelimitersIsRefused) {
  const std::string advice =
      " (its user information holds a \"/\", \"?\" or \"#\" that is not percent-encoded: "
      "write them as %2F, %3F and %23, and an \"@\" of the path as %40)";
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      // A Maven root loses its trailing "/".
      {"https://alice:pa/SECRET@host/", "https://****@host"},
      {"https://alice:pa?SECRET@host/maven", "https://****@host/maven"},
      {"https://alice:pa#SECRET@host/maven", "https://****@host/maven"},
      {"https://alice:pa/SE/CRET@host/maven", "https://****@host/maven"},
      {"http://alice:12/SECRET@host:8080/maven", "http://****@host:8080/maven"},
      {"https://alice:pa/x@y/SECRET@host/m", "https://****@host/m"},
      {"ivy:https://alice:pa/SECRET@host/ivy/[organisation]/[module]/[revision]/[artifact].[ext]",
       "https://****@host/ivy/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = error(c.text);
    EXPECT_EQ(message, "Error parsing URL " + c.shown + advice);
    for (const char* secret : {"alice", "SECRET", "CRET", "pa/", "pa?", "pa#", "12/"}) {
      EXPECT_EQ(message.find(secret), std::string::npos) << secret;
    }
  }
  // An "@" in a path is no user information when the host part has no ":".
  const RepositoryPtr scoped = parsed("https://repo.example.com/maven/@scope");
  ASSERT_NE(scoped, nullptr);
  EXPECT_EQ(asMaven(scoped).root(), "https://repo.example.com/maven/@scope");
  EXPECT_EQ(asMaven(scoped).authentication(), std::nullopt);
}

TEST(RepositoryStrings, IvyUserInformationLeavesTheMetadataPattern) {
  const RepositoryPtr repository = parsed(
      "ivy:https://alice:s3cret@host/ivy/[organisation]/[module]/[revision]/[artifact].[ext]"
      "|https://alice:s3cret@host/meta/[module].xml");
  ASSERT_NE(repository, nullptr);
  const ivy::IvyRepository& ivy = asIvy(repository);
  EXPECT_EQ(ivy.pattern().string(),
            "https://host/ivy/[organisation]/[module]/[revision]/[artifact].[ext]");
  EXPECT_EQ(ivy.pattern().chunks().front(),
            ivy::Pattern::Chunk(ivy::Pattern::Chunk::Const{"https://host/ivy/"}));
  ASSERT_TRUE(ivy.metadataPatternOpt());
  // Sent as it stands, so the metadata pattern keeps its user information.
  EXPECT_EQ(ivy.metadataPatternOpt()->string(), "https://alice:s3cret@host/meta/[module].xml");
  ASSERT_TRUE(ivy.authentication());
  EXPECT_EQ(ivy.authentication()->userOpt(), "alice");
  EXPECT_EQ(ivy.authentication()->passwordOpt(), "s3cret");
  EXPECT_TRUE(ivy.authentication()->httpsOnly());
  // Only what is printed is masked.
  const std::string printed = repository->toString();
  EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
  EXPECT_NE(printed.find("https://alice:****@host/meta/"), std::string::npos) << printed;
}

}  // namespace
}  // namespace darezeva::internal
