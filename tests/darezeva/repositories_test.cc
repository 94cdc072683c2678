/*
 * Checks the addresses, layouts and flags of the predefined remote repositories and of the local
 * Ivy and Maven ones. The remote factories are tabled against the exact root or pattern prefix
 * each argument must give. The local ones come in two forms: functions that take a home address or
 * a set of properties, tested on plain values, and functions without arguments, whose results are
 * kept for the life of the process. The last test covers the kept ones through the global
 * properties and compares with its own first reading, so it does not matter whether another test
 * read them earlier.
 */
#include "darezeva/repositories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/local_repositories.h"
#include "platform/system_properties.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using ivy::Pattern;

// The constant text of an Ivy repository's pattern and whether the default layout
// follows it as is.
void expectIvyLayoutAt(const ivy::IvyRepository& repository, const std::string& prefix) {
  // A failed ASSERT returns from this helper only; the calling test goes on with its remaining
  // checks.
  ASSERT_FALSE(repository.pattern().chunks().empty());
  // Compares the complete pattern. No separator is added between the two parts, so the prefix has
  // to bring its own final slash.
  EXPECT_EQ(repository.pattern(), Pattern::Chunk::Const{prefix} + Pattern::defaultLayout());
}

TEST(Repositories, MavenRepositoriesOfTheTable) {
  struct Case {
    std::string name;
    std::shared_ptr<const maven::MavenRepository> repository;
    std::string root;
  };
  // The argument is appended as given, blanks included, but a slash at the end of the root is
  // dropped: " a b/" ends in " a b", and an empty argument leaves ".../content/repositories"
  // without its slash.
  const std::vector<Case> cases = {
      {"central", Repositories::central(), "https://repo1.maven.org/maven2"},
      {"apache", Repositories::apache("snapshots"),
       "https://repository.apache.org/content/repositories/snapshots"},
      {"bintray", Repositories::bintray("owner/repo"), "https://dl.bintray.com/owner/repo"},
      {"centralRepository", Repositories::centralRepository("maven-snapshots"),
       "https://central.sonatype.com/repository/maven-snapshots"},
      {"sbtMaven", Repositories::sbtMaven("releases"),
       "https://repo.scala-sbt.org/scalasbt/maven-releases"},
      {"sonatype", Repositories::sonatype("releases"),
       "https://oss.sonatype.org/content/repositories/releases"},
      {"sonatypeS01", Repositories::sonatypeS01("snapshots"),
       "https://s01.oss.sonatype.org/content/repositories/snapshots"},
      {"typesafe", Repositories::typesafe("releases"),
       "https://repo.typesafe.com/typesafe/releases"},
      {"empty argument", Repositories::sonatype(""),
       "https://oss.sonatype.org/content/repositories"},
      {"argument kept as given", Repositories::typesafe(" a b/"),
       "https://repo.typesafe.com/typesafe/ a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.repository->root(), c.root);
    // The factories set no options of their own: no credentials, changing left undecided, and the
    // two module checks at the same values for each repository.
    EXPECT_EQ(c.repository->authentication(), std::nullopt);
    EXPECT_EQ(c.repository->changing(), std::nullopt);
    EXPECT_TRUE(c.repository->versionsCheckHasModule());
    EXPECT_FALSE(c.repository->checkModule());
  }
}

TEST(Repositories, IvyRepositoriesOfTheTable) {
  struct Case {
    std::string name;
    ivy::IvyRepository::Ptr repository;
    std::string prefix;
  };
  // The prefix always gets a final slash. bintrayIvy first removes one slash from its argument, so
  // "owner/repo/" gives a single slash and "owner/repo//" gives two. sbtPlugin and typesafeIvy
  // remove none, so "releases/" already ends in two.
  const std::vector<Case> cases = {
      {"bintrayIvy", Repositories::bintrayIvy("owner/repo"), "https://dl.bintray.com/owner/repo/"},
      {"bintrayIvy drops one slash", Repositories::bintrayIvy("owner/repo/"),
       "https://dl.bintray.com/owner/repo/"},
      {"bintrayIvy drops only one", Repositories::bintrayIvy("owner/repo//"),
       "https://dl.bintray.com/owner/repo//"},
      {"sbtPlugin", Repositories::sbtPlugin("releases"),
       "https://repo.scala-sbt.org/scalasbt/sbt-plugin-releases/"},
      {"sbtPlugin keeps a slash", Repositories::sbtPlugin("releases/"),
       "https://repo.scala-sbt.org/scalasbt/sbt-plugin-releases//"},
      {"typesafeIvy", Repositories::typesafeIvy("releases"),
       "https://repo.typesafe.com/typesafe/ivy-releases/"},
      {"typesafeIvy keeps a slash", Repositories::typesafeIvy("releases/"),
       "https://repo.typesafe.com/typesafe/ivy-releases//"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectIvyLayoutAt(*c.repository, c.prefix);
    EXPECT_EQ(c.repository->metadataPatternOpt(), std::nullopt);
    EXPECT_EQ(c.repository->changing(), std::nullopt);
    EXPECT_TRUE(c.repository->withChecksums());
    EXPECT_TRUE(c.repository->withSignatures());
    EXPECT_TRUE(c.repository->withArtifacts());
    // Here the local Ivy repositories differ: they drop these attributes, as the tests further
    // down expect.
    EXPECT_FALSE(c.repository->dropInfoAttributes());
    EXPECT_EQ(c.repository->authentication(), std::nullopt);
    EXPECT_TRUE(c.repository->versionsCheckHasModule());
  }
}

TEST(Repositories, EachCallBuildsAnEqualNewValue) {
  const auto first = Repositories::typesafeIvy("releases");
  const auto second = Repositories::typesafeIvy("releases");
  // The pointers must differ while the values behind them are equal, so the comparison of values
  // has to dereference; comparing the pointers themselves would only compare addresses.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(*first, *second);
  const auto a = Repositories::sonatype("x");
  const auto b = Repositories::sonatype("x");
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->equals(*b));
}

TEST(LocalRepositories, IvyHomeOfTheProperties) {
  test_support::ScopedTempDir dir;
  const std::string home = dir.path().string();
  fs::create_directories(dir.path() / "with blank");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> props;
    std::string expected;
  };
  // darezeva.ivy.home comes before ivy.home, and both are used as written, while user.home comes
  // last and gets ".ivy2" added. The result ends in one slash whether or not the folder exists,
  // because callers append "local/" or "cache/" to it. The expected texts contain the temporary
  // and current folders unencoded, so those paths must hold no character that needs encoding.
  const std::vector<Case> cases = {
      {"darezeva.ivy.home wins",
       {{"darezeva.ivy.home", "/opt/a"}, {"ivy.home", "/opt/b"}, {"user.home", "/home/u"}},
       "file:/opt/a/"},
      {"ivy.home next", {{"ivy.home", "/opt/b"}, {"user.home", "/home/u"}}, "file:/opt/b/"},
      {"user.home last", {{"user.home", "/home/u"}}, "file:/home/u/.ivy2/"},
      {"existing folder", {{"ivy.home", home}}, "file:" + home + "/"},
      {"blank encoded", {{"ivy.home", home + "/with blank"}}, "file:" + home + "/with%20blank/"},
      {"relative made absolute",
       {{"ivy.home", "rel/ivy"}},
       "file:" + fs::current_path().string() + "/rel/ivy/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate set of properties for each row keeps one row's homes out of the next and leaves
    // the global ones alone.
    platform::SystemProperties props;
    for (const auto& [key, value] : c.props) props.set(key, value);
    EXPECT_EQ(LocalRepositories::ivy2HomeUriOf(props), c.expected);
  }
}

TEST(LocalRepositories, LocalIvyRepository) {
  const auto repository = LocalRepositories::ivy2LocalAt("file:/home/u/.ivy2/");
  expectIvyLayoutAt(*repository, "file:/home/u/.ivy2/local/");
  // Written out in full to pin the default layout itself, which the helper above only compares
  // with its own definition. Parts in round brackets are optional, and "[type]s" turns the type
  // "jar" into a folder "jars".
  EXPECT_EQ(repository->pattern().string(),
            "file:/home/u/.ivy2/local/[organisation]/[module]/(scala_[scalaVersion]/)"
            "(sbt_[sbtVersion]/)[revision]/[type]s/[artifact](-[classifier]).[ext]");
  EXPECT_EQ(repository->metadataPatternOpt(), std::nullopt);
  EXPECT_TRUE(repository->withChecksums());
  EXPECT_TRUE(repository->withSignatures());
  EXPECT_TRUE(repository->withArtifacts());
  EXPECT_TRUE(repository->dropInfoAttributes());
  EXPECT_EQ(repository->authentication(), std::nullopt);
  EXPECT_TRUE(repository->versionsCheckHasModule());
}

TEST(LocalRepositories, IvyCacheAndLocalMaven) {
  const auto cache = LocalRepositories::Dangerous::ivy2CacheAt("file:/h/.ivy2/");
  // Unlike the local repository, the cache puts the optional Scala and sbt parts before the
  // organisation, and the revision in the file name instead of in a folder.
  EXPECT_EQ(cache->pattern().string(),
            "file:/h/.ivy2/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/"
            "[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]");
  ASSERT_TRUE(cache->metadataPatternOpt());
  // Metadata has a pattern of its own here: the file sits directly in the module's folder and is
  // named by type and revision, without the artifact's name.
  EXPECT_EQ(cache->metadataPatternOpt()->string(),
            "file:/h/.ivy2/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/"
            "[module]/[type]-[revision](-[classifier]).[ext]");
  EXPECT_FALSE(cache->withChecksums());
  EXPECT_FALSE(cache->withSignatures());
  EXPECT_TRUE(cache->withArtifacts());
  EXPECT_TRUE(cache->dropInfoAttributes());
  EXPECT_TRUE(cache->versionsCheckHasModule());

  platform::SystemProperties props;
  props.set("user.home", "/home/u");
  const auto m2 = LocalRepositories::Dangerous::maven2LocalOf(props);
  // The Maven root carries no final slash, in contrast to the Ivy home address.
  EXPECT_EQ(m2->root(), "file:/home/u/.m2/repository");
  EXPECT_TRUE(m2->versionsCheckHasModule());
  EXPECT_EQ(m2->authentication(), std::nullopt);
}

TEST(LocalRepositories, ProcessValuesAreKept) {
  platform::SystemProperties::global().set("darezeva.ivy.home", "/first/ivy");
  const std::string first = LocalRepositories::ivy2HomeUri();
  const auto& local = LocalRepositories::ivy2Local();
  // The second value must have no effect: the address was worked out at the first call at the
  // latest and is not read from the properties again.
  platform::SystemProperties::global().set("darezeva.ivy.home", "/second/ivy");
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), first);
  // Compares addresses, so the same object has to come back, not just an equal one. The cache and
  // the local Maven repository are held to this as well.
  EXPECT_EQ(LocalRepositories::ivy2Local().get(), local.get());
  EXPECT_EQ(local->pattern().constStart(), first + "local/");
  EXPECT_EQ(LocalRepositories::Dangerous::ivy2Cache()->pattern().constStart(), first + "cache/");
  EXPECT_EQ(LocalRepositories::Dangerous::ivy2Cache().get(),
            LocalRepositories::Dangerous::ivy2Cache().get());
  EXPECT_EQ(LocalRepositories::Dangerous::maven2Local().get(),
            LocalRepositories::Dangerous::maven2Local().get());
  // Keeps the setting from reaching other tests that read the global properties; the values
  // already kept stay as they are.
  platform::SystemProperties::global().remove("darezeva.ivy.home");
}

}  // namespace
}  // namespace darezeva
