/*
 * Checks how the launcher chooses its repositories and which archive URLs it then allows. The
 * value of KELV_LOCAL_TEST_REPO is split into file repositories, daemonRepositories puts these
 * ahead of the default list, and indexArchiveUrlRule decides from a repository list whether file
 * URLs are allowed. The environment is passed in as a map, so the tests neither read nor change
 * the variables of the process.
 */
#include "kelv/launcher/darezeva_resolver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/platform_resolve.h"
#include "platform/environment.h"

namespace kelv::launcher {
namespace {

// Reduces the repositories to their root URLs, in the same order, so that a whole list can be
// compared with a table entry at once.
std::vector<std::string> roots(const platform::Environment& env) {
  std::vector<std::string> out;
  for (const auto& repository : localTestRepositories(env)) out.push_back(repository->root());
  return out;
}

// An unset variable is not the same as an empty one: unset gives no repositories, while an empty
// value is refused.
TEST(LocalTestRepositories, UnsetVariableGivesNone) {
  EXPECT_TRUE(localTestRepositories(platform::MapEnvironment{}).empty());
}

// Parts are separated by ":" and empty parts at the end are dropped, so "/r1::" gives one
// repository and "::" none. Paths become URLs by percent-encoding their UTF-8 bytes: a space turns
// into %20, and the two bytes C3 A9 into %C3%A9. The order of the parts is kept, not sorted.
TEST(LocalTestRepositories, PartsBecomeFileRepositoriesInOrder) {
  struct Case {
    std::string value;
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases = {
      {"/r1", {"file:///r1"}},
      {"/r1:", {"file:///r1"}},
      {"/r1::", {"file:///r1"}},
      {"/r1:/r2", {"file:///r1", "file:///r2"}},
      {"/r2:/r1", {"file:///r2", "file:///r1"}},
      {"/r1/", {"file:///r1"}},  // the trailing "/" goes with the repository's rule
      {"/tmp/my repo", {"file:///tmp/my%20repo"}},
      {"/tmp/d\xc3\xa9p\xc3\xb4t", {"file:///tmp/d%C3%A9p%C3%B4t"}},
      {"::", {}},  // only empty parts, all at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(roots(platform::MapEnvironment{{"KELV_LOCAL_TEST_REPO", c.value}}), c.roots);
  }
}

// An empty part before a non-empty one counts as a path and fails, and so does an empty value,
// which is a single empty part; their messages therefore start with the space. One bad part
// refuses the whole value, even after a good one, and the message quotes that part alone.
TEST(LocalTestRepositories, RefusesPartsThatAreNotAbsolutePaths) {
  struct Case {
    std::string value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", " is not an absolute path"},
      {"/r1::/r2", " is not an absolute path"},
      {":/r1", " is not an absolute path"},
      {"/r1:relative/r2", "relative/r2 is not an absolute path"},
      {"./r1", "./r1 is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      (void)localTestRepositories(platform::MapEnvironment{{"KELV_LOCAL_TEST_REPO", c.value}});
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The whole message is compared, so extra text around the offending part would fail too.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Order matters because the test repositories have to come before the defaults, themselves in the
// order of the variable. With two paths the defaults start at index 2.
TEST(DaemonRepositories, TheTestRepositoriesComeBeforeTheDefaults) {
  const auto& defaults = darezeva::PlatformResolve::defaultRepositories();
  const auto unset = daemonRepositories(platform::MapEnvironment{});
  EXPECT_EQ(unset, defaults) << "exactly the default list, the very repositories";
  const auto set =
      daemonRepositories(platform::MapEnvironment{{"KELV_LOCAL_TEST_REPO", "/r1:/r2"}});
  // The size must be right before the elements are indexed, so a mismatch ends the test here.
  ASSERT_EQ(set.size(), defaults.size() + 2);
  // The file repositories are created by the call, so they are compared by their text form with
  // freshly built ones; the defaults are compared directly.
  EXPECT_EQ(set[0]->toString(), darezeva::maven::MavenRepository::apply("file:///r1")->toString());
  EXPECT_EQ(set[1]->toString(), darezeva::maven::MavenRepository::apply("file:///r2")->toString());
  for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(set[i + 2], defaults[i]);
}

// A repository in neither the Maven nor the Ivy layout; it never serves anything.
class OtherLayoutRepository final : public darezeva::core::Repository {
 public:
  ProjectLookup find0(const darezeva::core::Module&, const darezeva::version::Version&,
                      const Fetch&) const override {
    // Both lookups answer with the error "none" without using the Fetch they are given, so no
    // request can start from this class.
    return ProjectLookup::FromEither::apply(std::unexpected("none"));
  }
  ListingLookup versions(const darezeva::core::Module&, const Fetch&) const override {
    return ListingLookup::FromEither::apply(std::unexpected("none"));
  }
  Artifacts artifacts(
      const darezeva::core::Dependency&, const darezeva::core::Project&,
      const std::optional<std::vector<darezeva::core::Classifier>>&) const override {
    return {};
  }
  // The class has no fields to compare, so two separate instances are unequal and an object equals
  // only itself.
  bool equals(const ArtifactSource& other) const override { return this == &other; }
  std::string toString() const override { return "OtherLayoutRepository"; }
};

TEST(IndexArchiveUrlRule, FileArchivesOnlyWhenEveryIndexRepositoryIsAFileOne) {
  // The return type is spelled out so that Maven and Ivy repositories come back as the same base
  // pointer and can share one list.
  const auto maven = [](const char* root) -> std::shared_ptr<const darezeva::core::Repository> {
    return darezeva::maven::MavenRepository::apply(root);
  };
  const auto ivy = [](const char* pattern) -> std::shared_ptr<const darezeva::core::Repository> {
    return darezeva::ivy::IvyRepository::parse(pattern, {.substituteDefault = false}).value();
  };
  struct Case {
    const char* name;
    darezeva::Resolve::Repositories repositories;
    bool allowFile;
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"one file repository", {maven("file:///r1")}, true},
      {"file repositories only",
       {maven("file:///r1"), ivy("file:///ivy/[module]/[revision]")},
       true},
      {"a remote one after a file one",
       {maven("file:///r1"), maven("https://repo.example/m2")},
       false},
      {"a remote one", {maven("https://repo.example/m2")}, false},
      {"scheme in capitals", {maven("FILE:///r1")}, true},
      // A repository of neither layout names no root, so no file scheme.
      {"another layout after a file one",
       {maven("file:///r1"), std::make_shared<const OtherLayoutRepository>()},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indexArchiveUrlRule(c.repositories).allowFile(), c.allowFile);
  }
}

}  // namespace
}  // namespace kelv::launcher
