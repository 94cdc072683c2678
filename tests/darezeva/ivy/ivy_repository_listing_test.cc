/*
 * Checks how an Ivy repository lists a module's revisions from a folder listing, and how it turns
 * a project's publications into artifact URLs. The listing tests go through a fixture that serves
 * one canned `.links` text, runs the lookup on a small thread pool and logs requested URLs, so a
 * test can also assert that nothing was fetched. The artifact tests fetch nothing: they build a
 * dependency and a project in memory and compare the result as text lines. Both groups mostly get
 * their repositories from one helper that puts every pattern under the same root, which is why
 * expected URLs are written out from that root.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/ivy/properties_pattern.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/ivy/test_fetch.h"
#include "tests/support/projects.h"

namespace darezeva::ivy {
namespace {

using namespace std::chrono_literals;
using core::Classifier;
using core::Configuration;
using core::Module;
using core::Publication;
using testing::FetchLog;
using version::Version;

// Must end in a slash: patterns and expected URLs are appended to it directly.
constexpr std::string_view kRoot = "https://repo.example/ivy/";

// An empty `metadataPattern` stands for "none given", in which case the repository uses its
// artifact pattern for metadata too. Checksums and signatures are switched off so that the
// resulting artifacts can be compared with bare ones.
IvyRepository::Ptr repository(std::string_view metadataPattern, bool withArtifacts = true,
                              std::optional<bool> changing = std::nullopt) {
  auto parsed = IvyRepository::parse(
      std::string(kRoot) + "[defaultPattern]",
      {.metadataPatternOpt =
           metadataPattern.empty()
               ? std::nullopt
               : std::optional<std::string>(std::string(kRoot) + std::string(metadataPattern)),
       .changing = changing,
       .withChecksums = false,
       .withSignatures = false,
       .withArtifacts = withArtifacts});
  // The value is taken without looking at the error, so callers must pass a pattern that parses.
  return *parsed;
}

class IvyRepositoryVersions : public ::testing::Test {
 protected:
  // Serves `listing` at exactly one address, the `.links` entry of the folder of `lib_`. A pattern
  // that leads to another folder would get the fetcher's "not found" error instead of the text.
  core::Repository::ListingLookup::Result versions(const IvyRepository& repository,
                                                   const std::string& listing) {
    const std::string url = std::string(kRoot) + "org.example/lib/.links";
    return repository.versions(lib_, testing::mapFetch({{url, listing}}, log_))
        .run()
        .unsafeRun(pool_);
  }

  const Module lib_ = test_support::module("org.example", "lib");
  // Shared with the fetch function made on each call, so it accumulates over all lookups of one
  // test; counts asserted late in a test include the earlier calls.
  std::shared_ptr<FetchLog> log_ = std::make_shared<FetchLog>();
  platform::ThreadPool pool_{2, platform::ThreadFactory("ivy-versions-test"), 1min};
};

// Compares by written form because versions such as 1.0 and 1.0.0 are equal as versions; texts
// also show which spelling was kept, in which order and how often.
std::vector<std::string> texts(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(v.repr());
  return out;
}

TEST_F(IvyRepositoryVersions, ListsTheRevisionFolder) {
  // Only lines ending in a slash count as revision folders, so `ivy-1.0.xml` and the blank line
  // are skipped. `bad name/` is a folder, but the inner space keeps it from being read as a
  // version.
  const auto found =
      versions(*repository(""), "1.0/\n1.1/\nivy-1.0.xml\n\n2.0-SNAPSHOT/\nbad name/\n");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(log_->urls(), std::vector<std::string>{std::string(kRoot) + "org.example/lib/.links"});
  EXPECT_EQ(found->second, std::string(kRoot) + "org.example/lib/");
  // The latest version may be a snapshot, while the release is the highest one without the
  // `-SNAPSHOT` suffix: 2.0-SNAPSHOT against 1.1 here.
  EXPECT_EQ(found->first.latest0(), Version("2.0-SNAPSHOT"));
  EXPECT_EQ(found->first.release0(), Version("1.1"));
  EXPECT_EQ(texts(found->first.available0()),
            (std::vector<std::string>{"1.0", "1.1", "2.0-SNAPSHOT"}));
  // The listing has names only, with nothing to take a date from.
  EXPECT_FALSE(found->first.lastUpdated());
}

// Each row gives a raw listing and what must come out of it. An empty `latest` or `release` means
// that no listed version qualified, which the repository reports as the empty version and not as
// an error.
TEST_F(IvyRepositoryVersions, ListingsTable) {
  struct Case {
    std::string label;
    std::string listing;
    std::string latest;
    std::string release;
    std::vector<std::string> available;
  };
  // Lines are split at the line feed alone, so with `\r\n` the entry is `1.0/\r`, which does not
  // end in a slash and is dropped. Available versions keep the listed order and repeats: 2.0, 1.0,
  // 2.0 stays as it is. Among equal versions the first one listed wins, so 1.0.0 is reported and
  // not 1.0. The snapshot suffix is matched by case, which makes 1.0-snapshot a release. Blanks
  // around a name are trimmed, so ` ok /` gives `ok`, while `a b` and the empty name are dropped.
  const std::vector<Case> cases = {
      {"carriage returns hide every folder", "1.0/\r\n1.1/\r\n", "", "", {}},
      {"only snapshots: no release",
       "1-SNAPSHOT/\n2-SNAPSHOT/",
       "2-SNAPSHOT",
       "",
       {"1-SNAPSHOT", "2-SNAPSHOT"}},
      {"unsorted and repeated, as listed",
       "2.0/\n1.0/\n2.0/\n",
       "2.0",
       "2.0",
       {"2.0", "1.0", "2.0"}},
      {"equal versions: the first listed", "1.0.0/\n1.0/", "1.0.0", "1.0.0", {"1.0.0", "1.0"}},
      {"lower-case snapshot is a release",
       "1.0-snapshot/\n0.9/",
       "1.0-snapshot",
       "1.0-snapshot",
       {"1.0-snapshot", "0.9"}},
      {"names that read as no version are dropped", "a b/\n/\n ok /\n", "ok", "ok", {"ok"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    const auto found = versions(*repository(""), t.listing);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->first.latest0(), Version(t.latest));
    EXPECT_EQ(found->first.release0(), Version(t.release));
    EXPECT_EQ(texts(found->first.available0()), t.available);
    EXPECT_EQ(found->second, std::string(kRoot) + "org.example/lib/");
  }
}

// The listing is requested as changing even though the repository itself says `changing = false`,
// because a revision folder gains entries over time. It also carries the cache-errors mark.
TEST_F(IvyRepositoryVersions, ListingArtifactIsChangingAndMarked) {
  std::vector<util::Artifact> fetched;
  // Answers with an empty text as a success, so the lookup runs to its end and each request it
  // makes is recorded.
  const auto recording = [&fetched](const util::Artifact& artifact) {
    fetched.push_back(artifact);
    return util::EitherT<std::string, std::string>::point("");
  };
  const auto complete =
      IvyRepository::apply({.pattern = repository("")->pattern(), .changing = false});
  (void)complete->versions(lib_, recording).run().unsafeRun(pool_);
  // Asserted before indexing, and also proves that the lookup makes one request only.
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], complete->artifactFor(std::string(kRoot) + "org.example/lib/.links", true,
                                              IvyRepository::CacheErrors::kMarked));
}

// Separates three outcomes that are easy to mix up: a pattern that has nothing to list succeeds
// with an empty result, one whose revision is not a whole folder name is an error, and one with an
// unfilled variable is another error.
TEST_F(IvyRepositoryVersions, PatternsThatCannotBeListed) {
  // No top-level revision: nothing listed, nothing fetched.
  for (const std::string pattern :
       {"[organisation]/[module](/[revision])/ivy.xml", "[organisation]/[module]/ivy.xml"}) {
    SCOPED_TRACE(pattern);
    // A revision inside parentheses is optional and does not count as top-level, so both patterns
    // give an empty folder URL and empty versions, although a listing was on offer.
    const auto found = versions(*repository(pattern), "1.0/");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, "");
    EXPECT_EQ(found->first, core::Versions(Version(""), Version(""), {}, std::nullopt));
    EXPECT_EQ(repository(pattern)->revisionListingPatternOpt(), std::nullopt);
  }
  EXPECT_TRUE(log_->urls().empty());

  // Here the text before the revision ends in `[module]-`, not in a slash, so there is no folder
  // whose entries are the revisions.
  const auto joined = repository("[organisation]/[module]/[module]-[revision]/ivy.xml");
  EXPECT_EQ(testing::errorOf(versions(*joined, "")),
            "Don't know how to list revisions of " + std::string(kRoot) +
                "[organisation]/[module]/[module]-[revision]/ivy.xml");
  const auto unfilled = repository("[organisation]/[nothing]/[revision]/ivy.xml");
  EXPECT_EQ(testing::errorOf(versions(*unfilled, "")), "Variables not found: nothing");
  EXPECT_EQ(versions(*repository(""), "").value().second, std::string(kRoot) + "org.example/lib/");
  // The one URL comes from the empty-listing lookup just above. The two failing patterns stopped
  // before fetching, or the shared log would hold more.
  EXPECT_EQ(log_->urls().size(), 1u);

  // With no files in the map the fetch itself fails, and its message must reach the caller
  // unchanged.
  const auto failing = repository("")->versions(lib_, testing::mapFetch({}, log_));
  EXPECT_EQ(testing::errorOf(failing.run().unsafeRun(pool_)),
            "not found: " + std::string(kRoot) + "org.example/lib/.links");
}

// With no metadata pattern of its own, the repository lists from the default layout, cut just
// before the revision; the optional Scala and sbt groups stay in.
TEST(IvyRepositoryListing, ListingPatternIsTheMetadataPatternBeforeTheRevision) {
  const auto repo = repository("");
  const std::optional<Pattern>& listing = repo->revisionListingPatternOpt();
  ASSERT_TRUE(listing);
  EXPECT_EQ(
      listing->string(),
      std::string(kRoot) + "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)");
  // The same address twice shows that the pattern is kept in the repository and handed out by
  // reference, not rebuilt for each call.
  EXPECT_EQ(&repo->revisionListingPatternOpt(), &listing);
  EXPECT_EQ(repo->patternUpTo(Pattern::Chunk::Var{"nothing"}), std::nullopt);
  // The 14 chunks before `[ext]` are the root, organisation, slash, module, slash, the Scala
  // group, the sbt group, revision, slash, type, `s/`, artifact, the classifier group and the dot.
  // An optional group counts as one chunk.
  EXPECT_EQ(repo->patternUpTo(Pattern::Chunk::Var{"ext"})->chunks().size(), 14u);
}

// Artifacts.

Publication pub(std::string name, std::string type, std::string ext, std::string classifier = "") {
  return Publication::apply(name, core::Type(type), core::Extension(ext), Classifier(classifier));
}

// Empty fields in `publication` mean that nothing was asked for there; which of them are filled
// decides how artifacts are selected. The configuration matters only when selection goes through
// the project's publications by configuration.
core::Dependency dependency(Publication publication, std::string configuration = "compile") {
  return core::Dependency::apply(
      test_support::module("org", "lib"), version::VersionConstraint::Lazy("1.0"),
      core::VariantSelector::ConfigurationBased(Configuration(configuration)), core::ExclusionSet{},
      publication, false, true);
}

// The configurations form a chain in which test includes compile and compile includes base, so a
// dependency on test reaches all three. Artifact URLs are filled with the fixed `1.0-requested`,
// while `version` decides whether an artifact counts as changing; keeping them different shows
// which one is used where.
core::Project project(core::Project::Publications publications, std::string version = "1.0",
                      std::optional<core::Type> packaging = std::nullopt) {
  return core::Project::apply(test_support::module("org", "lib"), Version(version), {},
                              {{Configuration("compile"), {Configuration("base")}},
                               {Configuration("base"), {}},
                               {Configuration("test"), {Configuration("compile")}}},
                              std::nullopt, {}, {}, {}, std::nullopt, std::nullopt, packaging,
                              false, Version("1.0-requested"), std::move(publications),
                              core::Info::empty(), core::Overrides::empty(), {}, {});
}

// "name/type/ext/classifier -> URL" for each artifact.
std::vector<std::string> lines(const core::ArtifactSource::Artifacts& artifacts) {
  std::vector<std::string> out;
  for (const auto& [p, artifact] : artifacts) {
    out.push_back(p.name() + "/" + p.type().value() + "/" + p.ext().value() + "/" +
                  p.classifier().value() + " -> " + artifact.url());
  }
  return out;
}

TEST(IvyRepositoryArtifacts, Table) {
  const std::string at = std::string(kRoot) + "org/lib/1.0-requested/";
  // `lib` is declared in both compile and base so that a dependency reaching both must have the
  // repeat removed. `src` and `bnd` have the extension jar but another type, which tells matching
  // by type from matching by extension.
  const core::Project::Publications publications = {
      {Configuration("compile"), pub("lib", "jar", "jar")},
      {Configuration("base"), pub("base", "jar", "jar")},
      {Configuration("*"), pub("all", "jar", "jar")},
      {Configuration("test"), pub("tests", "jar", "jar", "tests")},
      {Configuration("compile"), pub("src", "src", "jar", "sources")},
      {Configuration("compile"), pub("bnd", "bundle", "jar")},
      {Configuration("other"), pub("other", "jar", "jar")},
      {Configuration("base"), pub("lib", "jar", "jar")},
  };
  struct Case {
    std::string label;
    core::Dependency dependency;
    // No value means no override. An empty list is an override that asks for nothing, so it yields
    // no artifacts.
    std::optional<std::vector<Classifier>> classifiers;
    std::optional<core::Type> packaging;
    std::vector<std::string> expected;
  };
  // A named artifact is built from the dependency alone, so `x` gets a URL although no publication
  // has that name; an empty type becomes jar, and an empty extension becomes jar for a bundle but
  // zip for a zip. A classifier, asked for or given as an override, is looked up in all
  // publications: `tests` is found from compile. With packaging bundle, asking for type jar also
  // takes `bnd`, whose extension is jar and whose type equals the packaging; `src` stays out
  // because its type does not.
  const std::vector<Case> cases = {
      {"a named artifact with empty type and extension",
       dependency(pub("x", "", "")),
       {},
       {},
       {"x/jar/jar/ -> " + at + "jars/x.jar"}},
      {"a named artifact of a jar type",
       dependency(pub("x", "bundle", "")),
       {},
       {},
       {"x/bundle/jar/ -> " + at + "bundles/x.jar"}},
      {"a named artifact of another type",
       dependency(pub("x", "zip", "", "c")),
       {},
       {},
       {"x/zip/zip/c -> " + at + "zips/x-c.zip"}},
      {"a classifier whatever the configuration",
       dependency(pub("", "", "", "sources"), "none"),
       {},
       {},
       {"src/src/jar/sources -> " + at + "srcs/src-sources.jar"}},
      {"a type in the included configurations, repeats removed",
       dependency(pub("", "jar", "")),
       {},
       {},
       {"lib/jar/jar/ -> " + at + "jars/lib.jar", "base/jar/jar/ -> " + at + "jars/base.jar",
        "all/jar/jar/ -> " + at + "jars/all.jar"}},
      {"a type matched by extension with that packaging",
       dependency(pub("", "jar", "")),
       {},
       core::Type("bundle"),
       {"lib/jar/jar/ -> " + at + "jars/lib.jar", "base/jar/jar/ -> " + at + "jars/base.jar",
        "all/jar/jar/ -> " + at + "jars/all.jar", "bnd/bundle/jar/ -> " + at + "bundles/bnd.jar"}},
      {"nothing asked: every publication reached",
       dependency(pub("", "", ""), "test"),
       {},
       {},
       {"lib/jar/jar/ -> " + at + "jars/lib.jar", "base/jar/jar/ -> " + at + "jars/base.jar",
        "all/jar/jar/ -> " + at + "jars/all.jar",
        "tests/jar/jar/tests -> " + at + "jars/tests-tests.jar",
        "src/src/jar/sources -> " + at + "srcs/src-sources.jar",
        "bnd/bundle/jar/ -> " + at + "bundles/bnd.jar"}},
      {"an undeclared configuration reaches itself and *",
       dependency(pub("", "", ""), "other"),
       {},
       {},
       {"all/jar/jar/ -> " + at + "jars/all.jar", "other/jar/jar/ -> " + at + "jars/other.jar"}},
      {"override classifiers",
       dependency(pub("x", "", "")),
       std::vector<Classifier>{Classifier("tests"), Classifier("sources")},
       {},
       {"tests/jar/jar/tests -> " + at + "jars/tests-tests.jar",
        "src/src/jar/sources -> " + at + "srcs/src-sources.jar"}},
      {"no override classifiers", dependency(pub("x", "", "")), std::vector<Classifier>{}, {}, {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    EXPECT_EQ(lines(repository("")->artifacts(
                  t.dependency, project(publications, "1.0", t.packaging), t.classifiers)),
              t.expected);
  }
  // Switching artifacts off wins even for a named artifact, which would otherwise need no matching
  // publication.
  EXPECT_TRUE(repository("", false)
                  ->artifacts(dependency(pub("x", "", "")), project(publications), std::nullopt)
                  .empty());
}

TEST(IvyRepositoryArtifacts, ArtifactsAndTheirMarks) {
  const core::Project::Publications publications = {{Configuration("*"), pub("lib", "jar", "jar")}};
  // `at` throws when the list is empty, so a missing artifact fails the test instead of reading
  // past the end.
  const auto first = [&](const IvyRepository& repo, const std::string& version) {
    return repo.artifacts(dependency(pub("", "", "")), project(publications, version), std::nullopt)
        .at(0)
        .second;
  };
  // Without a setting, the project version decides through its `-SNAPSHOT` suffix. An explicit
  // setting overrides it both ways: false for a snapshot and true for a release.
  EXPECT_TRUE(first(*repository(""), "1.0-SNAPSHOT").changing());
  EXPECT_FALSE(first(*repository(""), "1.0").changing());
  EXPECT_FALSE(first(*repository("", true, false), "1.0-SNAPSHOT").changing());
  EXPECT_TRUE(first(*repository("", true, true), "1.0").changing());

  const std::string url = std::string(kRoot) + "org/lib/1.0-requested/jars/lib.jar";
  EXPECT_EQ(first(*repository(""), "1.0"), util::Artifact::apply(url));
  const auto complete = IvyRepository::apply(
      {.pattern = repository("")->pattern(), .authentication = util::Authentication::apply("u")});
  // The nesting matters: checksums are added to the bare artifact first and the signature is put
  // on the result. The credentials must already be on the artifact at that point.
  EXPECT_EQ(first(*complete, "1.0"),
            core::Repository::ArtifactExtensions::withDefaultSignature(
                core::Repository::ArtifactExtensions::withDefaultChecksums(util::Artifact::apply(
                    url, {}, {}, false, false, util::Authentication::apply("u")))));

  // A publication whose URL cannot be filled is left out without an error.
  const auto needsMore = IvyRepository::apply(
      {.pattern = Pattern({Pattern::Chunk::Const{"r/"}, Pattern::Chunk::Var{"missing"}}),
       .withChecksums = false,
       .withSignatures = false});
  EXPECT_TRUE(
      needsMore->artifacts(dependency(pub("x", "", "")), project(publications), std::nullopt)
          .empty());
}

}  // namespace
}  // namespace darezeva::ivy
