#include "darezeva/params/mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/util/authentication.h"

namespace darezeva::params {
namespace {

using RepositoryPtr = Mirror::RepositoryPtr;
using Sources = std::vector<std::string>;

RepositoryPtr maven(std::string root) { return maven::MavenRepository::apply(root); }

RepositoryPtr mavenWithCredentials(std::string root) {
  return maven::MavenRepository::apply(root)->withAuthentication(
      util::Authentication::apply("alice", "s3cret"));
}

RepositoryPtr ivyAt(std::string artifacts, std::optional<std::string> metadata = std::nullopt) {
  auto parsed = ivy::IvyRepository::parse(
      artifacts,
      {.metadataPatternOpt = metadata, .authentication = util::Authentication::apply("bob", "pw")});
  EXPECT_TRUE(parsed) << parsed.error();
  return *parsed;
}

TEST(MirrorStrings, KindsAndBodies) {
  struct Case {
    std::string text;
    Mirror::Ptr expected;
  };
  const std::vector<Case> cases = {
      {"https://m.example.com/maven2=https://repo1.maven.org/maven2;https://repo.example.com",
       MavenMirror::apply({"https://repo1.maven.org/maven2", "https://repo.example.com"},
                          "https://m.example.com/maven2")},
      {"maven:https://m.example.com/maven2=https://repo1.maven.org/maven2;https://repo.example.com",
       MavenMirror::apply({"https://repo1.maven.org/maven2", "https://repo.example.com"},
                          "https://m.example.com/maven2")},
      {"tree:https://m.example.com=https://repo.example.com",
       TreeMirror::apply({"https://repo.example.com"}, "https://m.example.com")},
      {"  dest/ \t= a ; ;\tb/ ;", MavenMirror::apply({"a", "b/"}, "dest/")},
      {"dest=;", MavenMirror::apply({}, "dest")},
      {"=", MavenMirror::apply({}, "")},
      {"dest=a=b;c", MavenMirror::apply({"a=b", "c"}, "dest")},
      {"Tree:x=y", MavenMirror::apply({"y"}, "Tree:x")},
      {"tree:maven:x=y", TreeMirror::apply({"y"}, "maven:x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Mirror::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(**parsed, *c.expected) << (*parsed)->toString();
  }
}

TEST(MirrorStrings, BodyWithoutEqualsIsAnError) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"tree:", "Invalid mirror definition '', expected 'dest=source1;source2;...'"},
      {"maven:a;b", "Invalid mirror definition 'a;b', expected 'dest=source1;source2;...'"},
      {"just-text", "Invalid mirror definition 'just-text', expected 'dest=source1;source2;...'"},
      {"tree:https://u:pw@m.example.com;https://v:pw2@n",
       "Invalid mirror definition 'https://u:****@m.example.com;https://v:****@n', expected "
       "'dest=source1;source2;...'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = Mirror::parse(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(MirrorStrings, PrintedFormsMaskPasswords) {
  EXPECT_EQ(MavenMirror({"a", "b"}, "c").toString(), "MavenMirror(List(a, b), c)");
  EXPECT_EQ(TreeMirror({}, "c").toString(), "TreeMirror(List(), c)");
  EXPECT_EQ(MavenMirror({"https://u:pw@src/m"}, "https://alice:s3cret@dest/m").toString(),
            "MavenMirror(List(https://u:****@src/m), https://alice:****@dest/m)");
  EXPECT_EQ(TreeMirror({"https://bob@src"}, "https://alice:@dest").toString(),
            "TreeMirror(List(https://bob@src), https://alice:****@dest)");
}

TEST(MirrorStrings, EqualityAndHash) {
  EXPECT_EQ(MavenMirror({"a"}, "b"), MavenMirror({"a"}, "b"));
  EXPECT_EQ(MavenMirror({"a"}, "b").hashCode(), MavenMirror({"a"}, "b").hashCode());
  EXPECT_FALSE(MavenMirror({"a"}, "b") == TreeMirror({"a"}, "b"));
  EXPECT_FALSE(TreeMirror({"a"}, "b") == TreeMirror({"a"}, "c"));
  EXPECT_NE(MavenMirror({"a"}, "b").hashCode(), TreeMirror({"a"}, "b").hashCode());
}

// What a mirror makes of a repository: the printed replacement, or "-" for no match.
std::string outcome(const Mirror& mirror, const RepositoryPtr& repository) {
  const auto replacement = mirror.matches(repository);
  return replacement ? (*replacement)->toString() : "-";
}

TEST(MirrorMatching, MavenMirrors) {
  const MavenMirror exact({"https://repo1.maven.org/maven2", "https://other/"}, "https://m/");
  const MavenMirror all({"x", "*"}, "https://all");
  const MavenMirror empty({""}, "https://e");
  const MavenMirror none({}, "https://n");
  struct Case {
    std::string name;
    const Mirror* mirror;
    RepositoryPtr repository;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"exact root", &exact, mavenWithCredentials("https://repo1.maven.org/maven2"),
       "MavenRepository(https://m/, None, None, false, false)"},
      {"root with slash never matches", &exact, maven("https://other/"), "-"},
      {"other root", &exact, maven("https://repo1.maven.org/maven2/sub"), "-"},
      {"case matters", &exact, maven("https://REPO1.maven.org/maven2"), "-"},
      {"star matches any maven", &all, maven("https://anything"),
       "MavenRepository(https://all, None, None, false, false)"},
      {"star leaves ivy", &all, ivyAt("https://anything/[module]"), "-"},
      {"empty source matches empty root", &empty, maven(""),
       "MavenRepository(https://e, None, None, false, false)"},
      {"empty source only empty root", &empty, maven("/abs"), "-"},
      {"no sources match nothing", &none, maven("https://repo"), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(*c.mirror, c.repository), c.expected);
  }
  const auto changing =
      maven::MavenRepository::apply("https://other", std::nullopt, true, true, true);
  const auto kept = all.matches(changing);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)->toString(), "MavenRepository(https://all, None, Some(true), false, true)");
}

TEST(MirrorMatching, TreeMirrors) {
  const TreeMirror tree({"https://first", "https://repo.example.com/maven"},
                        "https://mirror.example.com/m");
  const TreeMirror empty({""}, "https://e");
  const TreeMirror star({"*"}, "https://s");
  struct Case {
    std::string name;
    const Mirror* mirror;
    RepositoryPtr repository;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"equal root", &tree, mavenWithCredentials("https://repo.example.com/maven"),
       "MavenRepository(https://mirror.example.com/m, None, None, true, false)"},
      {"under the source", &tree, maven("https://repo.example.com/maven/releases"),
       "MavenRepository(https://mirror.example.com/m/releases, None, None, true, false)"},
      {"mid-segment maven", &tree, maven("https://repo.example.com/maven2"), "-"},
      {"first source wins", &tree, maven("https://first/x"),
       "MavenRepository(https://mirror.example.com/m/x, None, None, true, false)"},
      {"star is a plain prefix", &star, maven("https://repo"), "-"},
      {"empty source and slash root", &empty, maven("/srv/repo"),
       "MavenRepository(https://e/srv/repo, None, None, true, false)"},
      {"empty source and URL root", &empty, maven("https://repo"), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(*c.mirror, c.repository), c.expected);
  }
}

TEST(MirrorMatching, TreeMirrorsOfIvyRepositories) {
  const TreeMirror tree({"https://repo.example.com/maven"}, "https://mirror/m");
  const auto midSegment = tree.matches(ivyAt("https://repo.example.com/maven2/[module]"));
  ASSERT_TRUE(midSegment);
  const auto& moved = dynamic_cast<const ivy::IvyRepository&>(**midSegment);
  EXPECT_EQ(moved.pattern().string(), "https://mirror/m2/[module]");
  EXPECT_EQ(moved.authentication(), std::nullopt);
  EXPECT_TRUE(moved.withChecksums());
  EXPECT_FALSE(moved.dropInfoAttributes());

  const auto both = tree.matches(ivyAt("https://repo.example.com/maven/[module]",
                                       "https://repo.example.com/maven/meta/[module].xml"));
  ASSERT_TRUE(both);
  const auto& movedBoth = dynamic_cast<const ivy::IvyRepository&>(**both);
  EXPECT_EQ(movedBoth.pattern().string(), "https://mirror/m/[module]");
  ASSERT_TRUE(movedBoth.metadataPatternOpt());
  EXPECT_EQ(movedBoth.metadataPatternOpt()->string(), "https://mirror/m/meta/[module].xml");

  EXPECT_FALSE(tree.matches(
      ivyAt("https://repo.example.com/maven/[module]", "https://elsewhere/[module].xml")));
  EXPECT_TRUE(TreeMirror({""}, "x").matches(ivyAt("https://anything/[module]")));
}

TEST(MirrorReplace, FirstMatchWinsAndDuplicatesGo) {
  const std::vector<Mirror::Ptr> mirrors = {
      TreeMirror::apply({"https://a"}, "https://first"),
      MavenMirror::apply({"*"}, "https://second"),
      MavenMirror::apply({"https://first"}, "https://never"),
  };
  const std::vector<RepositoryPtr> repositories = {maven("https://a"), maven("https://b"),
                                                   ivyAt("https://i/[module]"), maven("https://c"),
                                                   maven("https://a/x")};
  const std::vector<RepositoryPtr> out = Mirror::replace(repositories, mirrors);
  std::vector<std::string> printed;
  for (const RepositoryPtr& r : out) printed.push_back(r->toString());
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "MavenRepository(https://first, None, None, true, false)",
                         "MavenRepository(https://second, None, None, false, false)",
                         repositories[2]->toString(),
                         "MavenRepository(https://first/x, None, None, true, false)",
                     }));
  EXPECT_EQ(out[2].get(), repositories[2].get());
  EXPECT_TRUE(Mirror::replace({}, mirrors).empty());
  EXPECT_EQ(Mirror::replace(repositories, {}).size(), repositories.size());
}

TEST(MirrorReplace, DestinationPasswordsAreNotPrinted) {
  const auto out = Mirror::replace({maven("https://repo")},
                                   {MavenMirror::apply({"*"}, "https://alice:s3cret@mirror/m")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(dynamic_cast<const maven::MavenRepository&>(*out[0]).root(),
            "https://alice:s3cret@mirror/m");
  EXPECT_EQ(out[0]->toString(),
            "MavenRepository(https://alice:****@mirror/m, None, None, false, false)");
}

}  // namespace
}  // namespace darezeva::params
