/*
 * Runs the version lookup of Repository against an in-memory repository whose fetch log shows
 * which calls were made and in what order, then checks the helpers that add checksum and signature
 * entries to an artifact. A lookup is first built, then turned into a task by run() and executed
 * on a thread pool by unsafeRun(); building alone fetches nothing. The fetch function handed in
 * always fails with the URL it was asked for, so the in-memory repository has to answer from its
 * own data. The log grows with each call, so each table case has a repository of its own.
 */
#include "darezeva/core/repository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_values.h"
#include "platform/thread_pool.h"
#include "tests/support/concurrency.h"
#include "tests/support/in_memory_repository.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using namespace std::chrono_literals;
using test_support::emptyProject;
using test_support::InMemoryRepository;
using version::Latest;
using version::Version;
using version::VersionConstraint;
using version::VersionInterval;

// The module is created on the first call and then shared, so the returned reference stays valid
// for the rest of the run.
const Module& lib() {
  static const Module m = test_support::module("org", "lib");
  return m;
}

Project at(const std::string& version) { return emptyProject(lib(), version); }

// The available versions keep the order given here, and nothing requires the latest or release
// version to be among them. That lets a case describe a listing whose markers and contents
// disagree.
Versions listing(const std::string& latest, const std::string& release,
                 const std::vector<std::string>& available) {
  std::vector<Version> versions;
  for (const std::string& v : available) versions.emplace_back(v);
  return Versions::apply(Version(latest), Version(release), versions, std::nullopt);
}

// An absent bound leaves that side of the interval open, while the two flags say whether a present
// bound belongs to it. For example, ("2.0", "3.0", true, false) is [2.0,3.0).
VersionInterval interval(std::optional<std::string> from, std::optional<std::string> to,
                         bool fromIncluded, bool toIncluded) {
  return VersionInterval(from ? std::optional(Version(*from)) : std::nullopt,
                         to ? std::optional(Version(*to)) : std::nullopt, fromIncluded, toIncluded);
}

// A call to this function becomes an ordinary error that names the URL, so it shows up in the
// compared result instead of going unnoticed.
Repository::Fetch noFetch() {
  return [](const util::Artifact& artifact) {
    return util::EitherT<std::string, std::string>::FromEither::apply(
        std::unexpected("unexpected fetch of " + artifact.url()));
  };
}

class FindFromVersionConstraint : public ::testing::Test {
 protected:
  Repository::ProjectLookup::Result run(const Repository& repository,
                                        const VersionConstraint& constraint) {
    return repository.findFromVersionConstraint(lib(), constraint, noFetch())
        .run()
        .unsafeRun(pool_);
  }

  // The pool belongs to the fixture, and since the test framework builds a new fixture object for
  // each test, no two tests share threads.
  platform::ThreadPool pool_{4, platform::ThreadFactory("repository-test"), 1min};
};

// One row of the lookup table. When found is set the lookup must succeed with that version and
// message is not compared; the log is checked in both cases.
struct LookupCase {
  std::string label;
  // Shared ownership keeps the repository alive as long as the row, and its address is later
  // compared with the source that the lookup returns.
  std::shared_ptr<const InMemoryRepository> repository;
  VersionConstraint constraint;
  std::optional<std::string> found;  // else the message below
  std::string message;
  std::vector<std::string> log;
};

TEST_F(FindFromVersionConstraint, PathsAndMessagesTable) {
  using Builder = InMemoryRepository::Builder;
  // The rows follow the order of decisions: a latest marker first, then a preferred version, then
  // the interval. A preferred version is fetched directly, so its log has no listing entry. In an
  // interval the release version goes first and the rest follow from high to low: with release 1.5
  // and [1.0,2.5), 3.0 is outside, 1.5 is tried and fails, 2.0 is found and 1.0 is never asked
  // for. A latest pick gets no such second chance: 2.0 is not in [1.0,2.0), and 1.5 is not tried
  // in its place.
  const std::vector<LookupCase> cases = {
      {"a latest marker wins over a preferred version",
       Builder("r")
           .versions(lib(), listing("2.0", "2.0", {"1.0", "2.0"}))
           .project(at("1.0"))
           .project(at("2.0"))
           .build(),
       VersionConstraint::from(VersionInterval::zero(), Version("1.0"), Latest::Release),
       "2.0",
       "",
       {"versions org:lib", "find0 org:lib:2.0"}},
      {"a preferred version outside its own interval is still the one fetched",
       Builder("r").project(at("1.0")).project(at("2.5")).build(),
       VersionConstraint::from(interval("2.0", "3.0", true, false), Version("1.0"), std::nullopt),
       "1.0",
       "",
       {"find0 org:lib:1.0"}},
      {"the failure of a preferred version is the result unchanged",
       Builder("r").projectError(lib(), "1.0", "no such file: lib-1.0.pom").build(),
       VersionConstraint::Lazy("1.0"),
       std::nullopt,
       "no such file: lib-1.0.pom",
       {"find0 org:lib:1.0"}},
      {"no version of the listing in the interval",
       Builder("r").project(at("1.0")).project(at("2.0")).build(),
       VersionConstraint::Lazy("[3.0,4.0)"),
       std::nullopt,
       "No version available in [3.0,4.0)",
       {"versions org:lib"}},
      {"a failed listing on the interval path is the result unchanged",
       Builder("r").versionsError(lib(), "listing: 404").project(at("1.0")).build(),
       VersionConstraint::Lazy("[1.0,2.0)"),
       std::nullopt,
       "listing: 404",
       {"versions org:lib"}},
      {"a failed listing on the latest path is the result unchanged",
       Builder("r").versionsError(lib(), "listing: 404").project(at("1.0")).build(),
       VersionConstraint::Lazy("latest.integration"),
       std::nullopt,
       "listing: 404",
       {"versions org:lib"}},
      {"every candidate failing: their messages, the last tried first",
       Builder("r")
           .projectError(lib(), "1.0", "T1")
           .projectError(lib(), "2.0", "T2")
           .projectError(lib(), "3.0", "T3")
           .build(),
       VersionConstraint::Lazy("[1.0,4.0)"),
       std::nullopt,
       "T1\nT2\nT3",
       {"versions org:lib", "find0 org:lib:3.0", "find0 org:lib:2.0", "find0 org:lib:1.0"}},
      {"the second candidate found: the third never fetched, the first's message dropped",
       Builder("r").project(at("1.0")).project(at("2.0")).projectError(lib(), "3.0", "T3").build(),
       VersionConstraint::Lazy("[1.0,4.0)"),
       "2.0",
       "",
       {"versions org:lib", "find0 org:lib:3.0", "find0 org:lib:2.0"}},
      {"the release version in the interval is tried first",
       Builder("r")
           .versions(lib(), listing("3.0", "1.5", {"1.0", "3.0", "1.5", "2.0"}))
           .project(at("1.0"))
           .projectError(lib(), "1.5", "T1.5")
           .project(at("2.0"))
           .build(),
       VersionConstraint::Lazy("[1.0,2.5)"),
       "2.0",
       "",
       {"versions org:lib", "find0 org:lib:1.5", "find0 org:lib:2.0"}},
      {"a latest pick outside the interval fails though a lower version lies inside",
       Builder("r").versions(lib(), listing("2.0", "2.0", {"1.0", "1.5", "2.0"})).build(),
       VersionConstraint::from(interval("1.0", "2.0", true, false), std::nullopt, Latest::Release),
       std::nullopt,
       "No version for latest.release available in [1.0,2.0)",
       {"versions org:lib"}},
      {"a latest marker the listing has no version for",
       Builder("r").versions(lib(), listing("", "", {})).build(),
       VersionConstraint::Lazy("latest.stable"),
       std::nullopt,
       "No version for latest.stable available in (,)",
       {"versions org:lib"}},
      {"a latest pick that cannot be fetched fails alone",
       Builder("r")
           .versions(lib(), listing("2.0", "2.0", {"1.0", "2.0"}))
           .project(at("1.0"))
           .projectError(lib(), "2.0", "T2")
           .build(),
       VersionConstraint::Lazy("latest.release"),
       std::nullopt,
       "T2",
       {"versions org:lib", "find0 org:lib:2.0"}},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = run(*c.repository, c.constraint);
    if (c.found) {
      // The assertion guards the dereferences below, and the error text is read just when it
      // fails, which is when an error exists. A failed assertion here also ends the whole test, so
      // later rows do not run.
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->second.version0(), Version(*c.found));
      // The source must be the same object that was asked, not an equal copy.
      EXPECT_EQ(result->first.get(), c.repository.get());
    } else {
      ASSERT_FALSE(result.has_value()) << result->second.version0();
      EXPECT_EQ(result.error(), c.message);
    }
    // Comparing the whole log also catches extra calls, such as a fetch made after a candidate was
    // already found.
    EXPECT_EQ(c.repository->fetchLog(), c.log);
  }
}

TEST_F(FindFromVersionConstraint, ALookupThatIsOnlyBuiltFetchesNothing) {
  const auto repository = InMemoryRepository::Builder("r").project(at("1.0")).build();
  // One text for each path of the lookup: a preferred version, an interval and a latest marker.
  // The results are dropped without being run.
  for (const char* text : {"1.0", "[1.0,2.0)", "latest.release"}) {
    SCOPED_TRACE(text);
    (void)repository->findFromVersionConstraint(lib(), VersionConstraint::Lazy(text), noFetch());
  }
  EXPECT_TRUE(repository->fetchLog().empty());
}

TEST_F(FindFromVersionConstraint, EachRunGathersItsOwnMessages) {
  const auto repository = InMemoryRepository::Builder("r")
                              .projectError(lib(), "1.0", "T1")
                              .projectError(lib(), "2.0", "T2")
                              .build();
  // One lookup value is used for all the runs below. If its messages were kept in the lookup
  // rather than in the run, a second run would report more than "T1\nT2".
  const auto lookup =
      repository->findFromVersionConstraint(lib(), VersionConstraint::Lazy("[1.0,)"), noFetch());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup.run().unsafeRun(pool_).error(), "T1\nT2");
  constexpr int kThreads = 8;
  // The vector has its full size before the threads start, and thread i writes just to slot i, so
  // no lock is needed.
  std::vector<std::string> messages(kThreads);
  test_support::runConcurrently(
      kThreads, [&](int i) { messages[i] = lookup.run().unsafeRun(pool_).error(); });
  for (const std::string& m : messages) EXPECT_EQ(m, "T1\nT2");
}

// A run of 2000 failures also exercises the depth of the chain of attempts, which a handful of
// candidates would not.
TEST_F(FindFromVersionConstraint, ManyFailingCandidatesAreTriedOneAfterAnother) {
  constexpr int kCandidates = 2000;
  InMemoryRepository::Builder builder("r");
  std::string expected;
  std::vector<std::string> log = {"versions org:lib"};
  // Messages are expected in ascending order and the fetches in descending order, as the last
  // candidate tried comes first in the text. The versions must compare as numbers: 10 has to be
  // tried before 9, which a comparison of plain text would reverse.
  for (int i = 1; i <= kCandidates; ++i) {
    builder.projectError(lib(), std::to_string(i), "T" + std::to_string(i));
    if (i > 1) expected += '\n';
    expected += "T" + std::to_string(i);
  }
  for (int i = kCandidates; i >= 1; --i) log.push_back("find0 org:lib:" + std::to_string(i));
  const auto repository = builder.build();
  EXPECT_EQ(run(*repository, VersionConstraint::Lazy("[1,)")).error(), expected);
  EXPECT_EQ(repository->fetchLog(), log);
}

TEST_F(FindFromVersionConstraint, TheInMemoryRepositoryListsItsProjectsAndNamesWhatItLacks) {
  // The type is "src" but the extension is "jar"; the URL expected below ends in ".jar", so the
  // file name follows the extension and not the type.
  const Publication sources =
      Publication::apply("lib", Type("src"), Extension("jar"), Classifier("sources"));
  const Publication jar = Publication::apply("lib", Type("jar"), Extension("jar"), Classifier(""));
  const Project withFiles =
      Project::apply(lib(), Version("2.0"), {}, {}, std::nullopt, {}, {}, {}, std::nullopt,
                     std::nullopt, std::nullopt, false, std::nullopt,
                     {{Configuration("compile"), jar}, {Configuration("sources"), sources}},
                     Info::empty(), Overrides::empty(), {}, {});
  const auto repository =
      InMemoryRepository::Builder("mem").project(at("1.0")).project(withFiles).build();
  // The calls below go through the Repository interface, while the log is read from the concrete
  // object behind it.
  const Repository& asRepository = *repository;

  const auto found = asRepository.versions(lib(), noFetch()).run().unsafeRun(pool_);
  ASSERT_TRUE(found.has_value()) << found.error();
  // A listing derived from the added projects has empty latest and release versions; these have to
  // be set with versions() on the builder when a case needs them.
  EXPECT_EQ(found->first, listing("", "", {"1.0", "2.0"}));
  EXPECT_EQ(found->second, "memory://mem/org/lib/");
  const Module other = test_support::module("org", "other");
  EXPECT_EQ(asRepository.versions(other, noFetch()).run().unsafeRun(pool_).error(),
            "No versions of org:other in mem");
  EXPECT_EQ(asRepository.find0(lib(), Version("3.0"), noFetch()).run().unsafeRun(pool_).error(),
            "org:lib:3.0 not found in mem");

  const Dependency d = testing::dep("org", "lib", "2.0");
  // Without a classifier filter both publications are returned, the one with a classifier
  // included. A classifier is appended to the file name after a dash, giving lib-2.0-sources.jar,
  // and an empty one adds nothing.
  EXPECT_EQ(asRepository.artifacts(d, withFiles, std::nullopt),
            (ArtifactSource::Artifacts{
                {jar, util::Artifact::apply("memory://mem/org/lib/2.0/lib-2.0.jar")},
                {sources, util::Artifact::apply("memory://mem/org/lib/2.0/lib-2.0-sources.jar")}}));
  EXPECT_EQ(asRepository.artifacts(d, withFiles, std::vector{Classifier("sources")}).size(), 1u);
  // Failed calls are logged like successful ones, and each call to artifacts adds one entry
  // whatever its filter.
  EXPECT_EQ(repository->fetchLog(),
            (std::vector<std::string>{"versions org:lib", "versions org:other", "find0 org:lib:3.0",
                                      "artifacts org:lib:2.0", "artifacts org:lib:2.0"}));
  repository->clearFetchLog();
  EXPECT_TRUE(repository->fetchLog().empty());
  EXPECT_EQ(asRepository.toString(), "InMemoryRepository(mem)");
  EXPECT_TRUE(*repository == asRepository);
  // The name alone does not make two repositories equal: this one is also called "mem" but holds
  // no projects.
  EXPECT_FALSE(*repository == *InMemoryRepository::Builder("mem").build());
}

struct ExtensionCase {
  std::string label;
  util::Artifact given;
  util::Artifact::ChecksumUrls checksums;
};

TEST(ArtifactExtensions, WithDefaultChecksumsTable) {
  const std::string url = "https://repo/org/lib/1.0/lib-1.0.jar";
  const util::Artifact plain = util::Artifact::apply(url);
  // The default URLs are the artifact's own URL with a suffix added, one for each algorithm.
  const util::Artifact::ChecksumUrls defaults = {
      {"MD5", url + ".md5"}, {"SHA-1", url + ".sha1"}, {"SHA-256", url + ".sha256"}};
  util::Artifact::ChecksumUrls withOther = defaults;
  withOther["SHA-512"] = url + ".sha512";
  // The defaults overwrite entries under their own three keys and leave other keys alone. The
  // second row feeds in an artifact that already has them, so applying the helper again must
  // change nothing.
  const std::vector<ExtensionCase> cases = {
      {"no checksums", plain, defaults},
      {"applied twice", Repository::ArtifactExtensions::withDefaultChecksums(plain), defaults},
      {"another key stays", plain.withChecksumUrls({{"SHA-512", url + ".sha512"}}), withOther},
      {"an MD5 entry is replaced", plain.withChecksumUrls({{"MD5", "https://elsewhere/x.md5"}}),
       defaults},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const util::Artifact result = Repository::ArtifactExtensions::withDefaultChecksums(c.given);
    EXPECT_EQ(result.checksumUrls(), c.checksums);
    // Putting the original checksum map back must restore the given artifact, which shows that no
    // other field was touched.
    EXPECT_EQ(result.withChecksumUrls(c.given.checksumUrls()), c.given);
  }
}

TEST(ArtifactExtensions, WithDefaultSignatureAddsAnOptionalSignatureWithItsChecksums) {
  const std::string url = "https://repo/org/lib/1.0/lib-1.0.jar";
  const util::Authentication credentials = util::Authentication::apply("user", "secret");
  // The two flags are changing, then optional, as the last two assertions confirm. The old "sig"
  // entry is there to be replaced.
  const util::Artifact given =
      util::Artifact::apply(url, {{"SHA-1", url + ".sha1"}},
                            {{"sig", util::Artifact::apply("old")}}, true, false, credentials);
  const util::Artifact result = Repository::ArtifactExtensions::withDefaultSignature(given);
  // The signature takes over the changing flag and the credentials but is itself optional, unlike
  // the artifact it belongs to. Its checksum URLs build on the ".asc" URL, not on the jar's.
  const util::Artifact expectedSignature = util::Artifact::apply(
      url + ".asc",
      {{"MD5", url + ".asc.md5"}, {"SHA-1", url + ".asc.sha1"}, {"SHA-256", url + ".asc.sha256"}},
      {}, true, true, credentials);
  EXPECT_EQ(result.extra().at("sig"), expectedSignature);
  EXPECT_EQ(result.extra().size(), 1u);
  // With the old extras back the artifact equals the given one, so its single SHA-1 entry was kept
  // and no default checksums were added to the artifact itself.
  EXPECT_EQ(result.withExtra(given.extra()), given);
  EXPECT_FALSE(result.optional());
  EXPECT_TRUE(result.changing());
}

// Made at once, the artifact is the one the two extensions make step by step: equal,
// printed and hashed alike, whatever its URL, changing flag and credentials.
TEST(ArtifactExtensions, SignedWithDefaultChecksumsIsBothExtensionsAtOnce) {
  const std::optional<util::Authentication> none;
  const std::optional<util::Authentication> user = util::Authentication::apply("user", "secret");
  // Suffixes are added to the URL as plain text, without parsing it: a URL ending in x.pom?q=1
  // gives x.pom?q=1.asc.sha1, and the empty URL gives just .asc.sha1.
  const struct {
    std::string url;
    bool changing;
    std::optional<util::Authentication> authentication;
  } cases[] = {
      {"https://repo/org/lib/1.0/lib-1.0.pom", false, none},
      {"https://repo/org/lib/1.0-SNAPSHOT/lib-1.0-SNAPSHOT.pom", true, none},
      {"file:///usr/share/repo/org/lib/1.0/lib-1.0.pom", false, user},
      {"https://bob:pw@repo/a%20b/x.pom?q=1", true, user},
      {"", false, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const util::Artifact stepwise = Repository::ArtifactExtensions::withDefaultSignature(
        Repository::ArtifactExtensions::withDefaultChecksums(
            util::Artifact::apply(c.url, {}, {}, c.changing, false, c.authentication)));
    const util::Artifact atOnce = Repository::ArtifactExtensions::signedWithDefaultChecksums(
        c.url, c.changing, c.authentication);
    // Printing and hashing are compared as well as equality, so a difference in any of the three
    // is reported separately.
    EXPECT_EQ(atOnce, stepwise);
    EXPECT_EQ(atOnce.toString(), stepwise.toString());
    EXPECT_EQ(atOnce.hashCode(), stepwise.hashCode());
    // These two lines compare with literal suffixes, since the checks above would also hold if
    // both ways made the same mistake.
    EXPECT_EQ(atOnce.extra().at("sig").checksumUrls().at("SHA-1"), c.url + ".asc.sha1");
    EXPECT_EQ(atOnce.checksumUrls().at("SHA-256"), c.url + ".sha256");
  }
}

}  // namespace
}  // namespace darezeva::core
