// The Maven repository value, its layout, and the lookup of projects through a fetch
// function that records every request.
#include "darezeva/maven/maven_repository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/darezeva/maven/maven_repo.h"
#include "tests/darezeva/maven/recording_fetch.h"
#include "tests/support/concurrency.h"
#include "tests/support/files.h"
#include "tests/support/projects.h"
#include "tests/support/temp_dir.h"

namespace darezeva::maven {
namespace {

using core::Module;
using core::Project;
using testing::LookupRunner;
using testing::pomOf;
using testing::RecordingFetch;
using version::Version;
using Repository = core::Repository;

// The root has no trailing slash, so expected URLs are built by appending "/org/..." to it, and a
// doubled slash in an expectation comes from the case being tested.
constexpr std::string_view kRoot = "https://repo.example/maven2";

Module mod(std::string_view organization, std::string_view name) {
  return test_support::module(organization, name);
}

TEST(MavenRepositoryValue, RootsLoseOneTrailingSlash) {
  struct Case {
    std::string given;
    std::string root;
  };
  const std::vector<Case> cases = {{"https://r/m2/", "https://r/m2"},
                                   {"https://r/m2//", "https://r/m2/"},
                                   {"https://r/m2", "https://r/m2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(MavenRepository::apply(c.given)->root(), c.root);
  }
  const auto twoSlashes = MavenRepository::apply("https://r/m2//");
  EXPECT_EQ(twoSlashes->internal().urlFor({"a", "b"}), "https://r/m2//a/b");
}

// A repository compares by value: two separately made ones with the same fields are equal and hash
// alike, while a difference in one field, here versionsCheckHasModule, checkModule or root, makes
// them unequal.
TEST(MavenRepositoryValue, FieldsEqualityAndPrintedForm) {
  const auto repository = MavenRepository::apply(kRoot);
  EXPECT_EQ(repository->authentication(), std::nullopt);
  EXPECT_EQ(repository->changing(), std::nullopt);
  EXPECT_TRUE(repository->versionsCheckHasModule());
  EXPECT_FALSE(repository->checkModule());
  // The printed fields follow the order of the full apply call: root, authentication, changing,
  // versionsCheckHasModule, checkModule. Absent optionals print as None.
  EXPECT_EQ(repository->toString(),
            "MavenRepository(https://repo.example/maven2, None, None, true, false)");
  EXPECT_TRUE(*repository == *MavenRepository::apply(kRoot));
  EXPECT_EQ(repository->hashCode(), MavenRepository::apply(kRoot)->hashCode());
  // The with... methods answer with a changed copy. If they altered the repository in place, it
  // would compare equal to the result, and the later comparisons would no longer start from the
  // default fields.
  const auto mirror = repository->withVersionsCheckHasModule(false);
  EXPECT_FALSE(*repository == *mirror);
  EXPECT_FALSE(*repository == *repository->withCheckModule(true));
  EXPECT_FALSE(*repository == *repository->withRoot("https://other"));
  // The copy's internal part has to follow the new root. Sharing the one built for the old root
  // would keep making URLs under kRoot.
  EXPECT_EQ(repository->withRoot("https://other")->internal().root(), "https://other");
}

TEST(MavenRepositoryLayout, PathsAndUrlsOfCoordinates) {
  struct Case {
    std::string organization;
    std::string version;
    std::string pomUrl;
    bool changing;
  };
  const std::string r(kRoot);
  // The organization is split at its dots, with a trailing empty part dropped but leading and
  // inner ones kept: "org.example." gives org/example, ".org" gives "//org", and "org..example"
  // gives "org//example". For a timestamped snapshot the folder and the file name differ:
  // 1.0-20240131.235959-3 lies in the folder 1.0-SNAPSHOT, while the file name keeps the full
  // timestamp.
  const std::vector<Case> cases = {
      {"org.example", "1.2", r + "/org/example/lib/1.2/lib-1.2.pom", false},
      {"example", "1.2", r + "/example/lib/1.2/lib-1.2.pom", false},
      {"org.example.", "1.2", r + "/org/example/lib/1.2/lib-1.2.pom", false},
      {".org", "1.2", r + "//org/lib/1.2/lib-1.2.pom", false},
      {"org..example", "1.2", r + "/org//example/lib/1.2/lib-1.2.pom", false},
      {"org.example", "1.0-SNAPSHOT", r + "/org/example/lib/1.0-SNAPSHOT/lib-1.0-SNAPSHOT.pom",
       true},
      {"org.example", "1.0-20240131.235959-3",
       r + "/org/example/lib/1.0-SNAPSHOT/lib-1.0-20240131.235959-3.pom", true},
  };
  const auto repository = MavenRepository::apply(kRoot);
  LookupRunner runner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.organization + " " + c.version);
    // No file is added, so the lookups find nothing and their results are dropped. What counts is
    // the recorded request, and a fresh recorder per case keeps front() from returning the URL of
    // an earlier case.
    RecordingFetch files;
    const Version version(c.version);
    // A snapshot's plain lookup is followed by its metadata lookup; the first request is
    // the POM of the requested version in every case.
    (void)runner.run(repository->find0(mod(c.organization, "lib"), version, files.fetch()));
    // Has to be an ASSERT, since front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(files.requests().empty());
    EXPECT_EQ(files.requests().front(), c.pomUrl);
    // This repository leaves changing() unset, so the flag is decided by the version: 1.2 is not
    // changing, while 1.0-SNAPSHOT and its timestamped form are.
    const util::Artifact artifact = repository->internal().projectArtifact(c.pomUrl, version);
    EXPECT_EQ(artifact.changing(), c.changing);
  }
}

TEST(MavenRepositoryLayout, DescriptorArtifact) {
  const auto repository = MavenRepository::apply(kRoot);
  const std::string url = std::string(kRoot) + "/org/example/lib/1.2/lib-1.2.pom";
  const util::Artifact pom = repository->internal().projectArtifact(url, Version("1.2"));
  EXPECT_EQ(pom.url(), url);
  // Checksum URLs are the complete file URL with a suffix appended, so ".pom" stays in them:
  // lib-1.2.pom.md5 and not lib-1.2.md5. The signature below follows the same rule one step
  // further, with lib-1.2.pom.asc.sha1.
  EXPECT_EQ(pom.checksumUrls(),
            (util::Artifact::ChecksumUrls{
                {"MD5", url + ".md5"}, {"SHA-1", url + ".sha1"}, {"SHA-256", url + ".sha256"}}));
  ASSERT_EQ(pom.extra().size(), 1u);
  const util::Artifact& sig = pom.extra().at("sig");
  EXPECT_EQ(sig.url(), url + ".asc");
  EXPECT_EQ(sig.checksumUrls().at("SHA-1"), url + ".asc.sha1");
  // The signature may be missing without failing the POM, while the POM itself is required. Mixing
  // up the two flags would either reject unsigned projects or hide a missing descriptor.
  EXPECT_TRUE(sig.optional());
  EXPECT_FALSE(pom.optional());
  EXPECT_FALSE(pom.changing());
  // The third argument sets changing explicitly, and it wins over the version: 1.2 was reported as
  // not changing just above and is reported as changing here.
  const auto changing = MavenRepository::apply(std::string(kRoot), std::nullopt, true, true, false);
  EXPECT_TRUE(changing->internal().projectArtifact(url, Version("1.2")).changing());
}

// Fixture for lookups through find0. GoogleTest makes a new instance per test, so files and
// requests do not leak between tests, but within one test files_ collects the requests of all
// lookups that go through it. Tests that compare requests case by case therefore use a local
// RecordingFetch.
class MavenFind : public ::testing::Test {
 protected:
  Repository::ProjectLookup::Result find(const MavenRepository& repository, const Module& module,
                                         std::string_view version) {
    return runner_.run(repository.find0(module, Version(version), files_.fetch()));
  }

  // The common stem of the descriptor URLs, without an extension: tests append ".pom" or ".module"
  // to it.
  const std::string lib12_ = std::string(kRoot) + "/org/example/lib/1.2/lib-1.2";
  std::shared_ptr<const MavenRepository> repository_ = MavenRepository::apply(kRoot);
  RecordingFetch files_;
  LookupRunner runner_;
};

// The POM's own version text stays in version0, and the requested text goes to actualVersionOpt0
// when the two differ. A request for 1.2 answered by a POM that says 1.2.0 is thus a success that
// remembers both.
TEST_F(MavenFind, ProjectOfAnotherVersionTextAnswersForTheRequestedOne) {
  files_.add(lib12_ + ".pom", pomOf("org.example", "lib", "1.2.0"));
  const auto found = find(*repository_, mod("org.example", "lib"), "1.2");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->second.version0(), Version("1.2.0"));
  EXPECT_EQ(found->second.actualVersionOpt0(), Version("1.2"));
  // The first half of a found pair is the repository that gave the answer, compared here by value.
  EXPECT_TRUE(*found->first == *repository_);
  EXPECT_EQ(files_.requests(), std::vector<std::string>{lib12_ + ".pom"});

  // The same URL gets a new text, and the second lookup must read this one. With the POM now
  // saying 1.2 itself, there is no differing version to remember, so actualVersionOpt0 is empty.
  files_.add(lib12_ + ".pom", pomOf("org.example", "lib", "1.2"));
  const auto same = find(*repository_, mod("org.example", "lib"), "1.2");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->second.actualVersionOpt0(), std::nullopt);
}

TEST_F(MavenFind, ProjectsGetTheDefaultConfigurationsAndOptionalCopies) {
  // The POM holds one optional dependency without a scope, one test dependency and a profile. The
  // profile is there to show that it adds no configuration: "p" is not among the expected names.
  files_.add(lib12_ + ".pom",
             pomOf("org.example", "lib", "1.2",
                   "<dependencies><dependency><groupId>o</groupId><artifactId>opt</artifactId>"
                   "<version>1</version><optional>true</optional></dependency>"
                   "<dependency><groupId>o</groupId><artifactId>plain</artifactId>"
                   "<version>1</version><scope>test</scope></dependency></dependencies>"
                   "<profiles><profile><id>p</id></profile></profiles>"));
  const auto found = find(*repository_, mod("org.example", "lib"), "1.2");
  ASSERT_TRUE(found) << found.error();
  const Project& project = found->second;
  std::vector<std::string> configurations;
  for (const auto& [configuration, parents] : project.configurations()) {
    configurations.push_back(configuration.value());
  }
  // The list is compared as iterated, so the alphabetical order of configurations() is part of the
  // expectation as well as the five names.
  EXPECT_EQ(configurations,
            (std::vector<std::string>{"compile", "default", "optional", "runtime", "test"}));
  EXPECT_EQ(project.configurations().at(core::Configuration::optional()),
            std::vector<core::Configuration>{core::Configuration::default_()});
  std::vector<std::string> entries;
  for (const auto& [variant, dependency] : project.dependencies0()) {
    entries.push_back(variant.toString() + " " + dependency.module().name().value() +
                      (dependency.optional() ? " optional" : ""));
  }
  // The optional dependency appears twice: first where its missing scope puts it, under the empty
  // configuration and flagged optional, then as a copy under the "optional" configuration with the
  // flag cleared. The copy comes after all the declared dependencies, so "plain" stands between
  // the two.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "Configuration(Configuration()) opt optional",
                         "Configuration(Configuration(test)) plain",
                         "Configuration(Configuration(optional)) opt",
                     }));
}

TEST_F(MavenFind, FetchAndReaderErrorsAreLookupErrors) {
  // An empty error means that some error text is required but its wording is left open; otherwise
  // the text must match exactly. An absent content leaves the POM out of the repository.
  struct Case {
    std::string label;
    std::optional<std::string> content;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "not found: " + lib12_ + ".pom"},
      {"no organization", "<project><artifactId>lib</artifactId><version>1.2</version></project>",
       "No organization found"},
      {"not well-formed", "<project><groupId>", ""},
      {"dependency without artifactId",
       pomOf("org.example", "lib", "1.2",
             "<dependencies><dependency><groupId>o</groupId></dependency></dependencies>"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFetch files;
    if (c.content) files.add(lib12_ + ".pom", *c.content);
    const auto found =
        runner_.run(repository_->find0(mod("org.example", "lib"), Version("1.2"), files.fetch()));
    ASSERT_FALSE(found);
    if (!c.error.empty()) {
      EXPECT_EQ(found.error(), c.error);
    } else {
      EXPECT_FALSE(found.error().empty());
    }
    // The request list is the same for a missing POM and an unreadable one. A failure on a release
    // version such as 1.2 makes the lookup try no other URL in this repository.
    EXPECT_EQ(files.requests(), std::vector<std::string>{lib12_ + ".pom"});
  }
}

TEST_F(MavenFind, BadPomInTheFirstRepositoryGoodPomInTheSecond) {
  const auto first = MavenRepository::apply("https://one.example/m2");
  const auto second = MavenRepository::apply("https://two.example/m2");
  // The first repository does have the file, but its text breaks off after two opening tags. The
  // fallback is thus triggered by a reader error and not by a failed fetch.
  files_.add("https://one.example/m2/org/example/lib/1.2/lib-1.2.pom", "<project><groupId>");
  files_.add("https://two.example/m2/org/example/lib/1.2/lib-1.2.pom",
             pomOf("org.example", "lib", "1.2"));
  // What the resolution does with its repositories: the next one on an error text.
  const Repository::ProjectLookup lookup =
      first->find0(mod("org.example", "lib"), Version("1.2"), files_.fetch()).orElse([&] {
        // The second lookup is passed as a function, so it can be built after the first one has
        // given its error. The request order checked below shows that the first repository is
        // asked before the second.
        return second->find0(mod("org.example", "lib"), Version("1.2"), files_.fetch());
      });
  const auto found = runner_.run(lookup);
  ASSERT_TRUE(found) << found.error();
  // The pair must name the repository that really answered, not the one the chain began with.
  EXPECT_TRUE(*found->first == *second);
  EXPECT_EQ(found->second.module(), mod("org.example", "lib"));
  EXPECT_EQ(files_.requests(), (std::vector<std::string>{
                                   "https://one.example/m2/org/example/lib/1.2/lib-1.2.pom",
                                   "https://two.example/m2/org/example/lib/1.2/lib-1.2.pom",
                               }));
  const auto firstAlone =
      runner_.run(first->find0(mod("org.example", "lib"), Version("1.2"), files_.fetch()));
  ASSERT_FALSE(firstAlone);
  // The position is where the text ends, counted from one: "<project>" and "<groupId>" are 9
  // characters each, so the 18 characters are read and the end is met at column 19.
  EXPECT_EQ(firstAlone.error(), "line 1, column 19: no element found");
}

TEST_F(MavenFind, ModuleCheck) {
  // A stub reader replaces the real one, so that the order of descriptors can be tested without
  // valid module metadata. It accepts exactly the text "module" and reports an error for other
  // content, such as "garbage" in the third case.
  const auto checking = repository_->withCheckModule(true)->withModuleReader(
      [](const Module& module, std::string_view version, std::string_view content,
         std::string_view) -> util::Either<std::string, Project> {
        if (content != "module") return std::unexpected(std::string("bad module"));
        return test_support::emptyProject(module, version);
      });
  struct Case {
    std::string label;
    std::optional<std::string> module;
    std::optional<std::string> pom;
    std::optional<std::string> error;
    std::vector<std::string> requests;
  };
  // With checkModule on, the ".module" file is asked for first, and a good one ends the lookup
  // without touching the POM. A missing file and an unreadable one both fall back to the POM. When
  // both fail, the two errors are joined by a newline, module first.
  const std::vector<Case> cases = {
      {"both present",
       "module",
       pomOf("org.example", "lib", "1.2"),
       std::nullopt,
       {lib12_ + ".module"}},
      {"module missing",
       std::nullopt,
       pomOf("org.example", "lib", "1.2"),
       std::nullopt,
       {lib12_ + ".module", lib12_ + ".pom"}},
      {"module unreadable",
       "garbage",
       pomOf("org.example", "lib", "1.2"),
       std::nullopt,
       {lib12_ + ".module", lib12_ + ".pom"}},
      {"both missing",
       std::nullopt,
       std::nullopt,
       "not found: " + lib12_ + ".module\nnot found: " + lib12_ + ".pom",
       {lib12_ + ".module", lib12_ + ".pom"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFetch files;
    if (c.module) files.add(lib12_ + ".module", *c.module);
    if (c.pom) files.add(lib12_ + ".pom", *c.pom);
    const auto found =
        runner_.run(checking->find0(mod("org.example", "lib"), Version("1.2"), files.fetch()));
    if (c.error) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), *c.error);
    } else {
      EXPECT_TRUE(found) << found.error();
    }
    // The exact list is compared, so both an unneeded POM request after a good module and a
    // reversed order would fail.
    EXPECT_EQ(files.requests(), c.requests);
  }
}

TEST_F(MavenFind, ModuleCheckArtifactsCarryCheckAndCacheErrors) {
  std::vector<util::Artifact> asked;
  // This fetch answers with a failure each time, which forces the lookup through both descriptors
  // and lets the test see the artifacts themselves rather than just their URLs. It holds `asked`
  // by reference, so the vector has to outlive the run.
  const core::Repository::Fetch recording = [&asked](const util::Artifact& artifact) {
    asked.push_back(artifact);
    return util::EitherT<std::string, std::string>::FromEither::apply(std::unexpected("missing"));
  };
  const auto checking = repository_->withCheckModule(true);
  (void)runner_.run(checking->find0(mod("org.example", "lib"), Version("1.2"), recording));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].url(), lib12_ + ".module");
  // The size check matters as much as the key: the module artifact sent to the fetch carries
  // "cache-errors" and no "sig".
  ASSERT_EQ(asked[0].extra().size(), 1u);
  EXPECT_EQ(asked[0].extra().at("cache-errors"), util::Artifact::apply(""));
  EXPECT_EQ(asked[1].url(), lib12_ + ".pom");
  // The POM artifact has "check" as its sole extra, unlike the one from projectArtifact in
  // DescriptorArtifact, which carries "sig". The module artifact nested under "check" is in turn
  // not the one requested first: it has a signature and lacks "cache-errors".
  ASSERT_EQ(asked[1].extra().size(), 1u);
  const util::Artifact& check = asked[1].extra().at("check");
  EXPECT_EQ(check.url(), lib12_ + ".module");
  EXPECT_EQ(check.extra().count("sig"), 1u);
  EXPECT_EQ(check.extra().count("cache-errors"), 0u);
}

// Here the repository's own module reader is at work, in contrast to the stub in ModuleCheck. No
// POM is added, so the success can come from the module file alone.
TEST_F(MavenFind, GradleModuleMetadataIsReadFirstWhenChecked) {
  files_.add(lib12_ + ".module",
             R"({"formatVersion": "1.1", "component": {"group": "org.example", "module": "lib",
             "version": "1.2"}, "variants": [{"name": "runtimeElements", "attributes":
             {"org.gradle.usage": "java-runtime"}, "files": [{"name": "lib-1.2.jar",
             "url": "lib-1.2.jar"}]}]})");
  const auto checking = repository_->withCheckModule(true);
  const auto found = find(*checking, mod("org.example", "lib"), "1.2");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->second.variants().size(), 1u);
  EXPECT_EQ(found->second.module(), mod("org.example", "lib"));
  EXPECT_EQ(files_.requests(), std::vector<std::string>{lib12_ + ".module"});

  // The module text is cut off after its first brace and there is no POM, so both halves of the
  // joined error appear. The start and the end are checked, which leaves the JSON parser's wording
  // in the middle free.
  RecordingFetch broken({{lib12_ + ".module", "{"}});
  const auto failed =
      runner_.run(checking->find0(mod("org.example", "lib"), Version("1.2"), broken.fetch()));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Error reading " + lib12_ + ".module: "))
      << failed.error();
  EXPECT_TRUE(failed.error().ends_with("\nnot found: " + lib12_ + ".pom")) << failed.error();
}

TEST_F(MavenFind, RefusedElementsFetchNothing) {
  struct Case {
    std::string name;
    std::string version;
  };
  // Both the module name and the version become path elements, so both are covered. An element is
  // refused if it amounts to "." or "..", in plain or escaped form, and also if it holds a
  // separator or a control character: "1.0%2f" has no dot segment but decodes to "1.0/".
  const std::vector<Case> cases = {
      {"lib", "1.0/../../../../tmp/evil"},
      {"lib", ".."},
      {"lib", "."},
      {"lib", "1.0\\..\\x"},
      {"lib", "1.0\n"},
      {"..", "1.0"},
      {".", "1.0"},
      // What a server decodes to a dot segment or a separator is one too.
      {"lib", "%2e%2e"},
      {"lib", "%2E%2e"},
      {"lib", "%2e"},
      {"lib", ".%2E"},
      {"lib", "lib%2F..%2F.."},
      {"lib", "1.0%2f"},
      {"lib", "%5c"},
      {"lib", "1.0%5C..%5C.."},
      {"lib", "..;"},
      {"lib", "..;jsessionid=1"},
      {"lib", ".;x"},
      {"%2e%2e", "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.version);
    RecordingFetch files;
    const auto found = runner_.run(
        repository_->find0(mod("org.example", c.name), Version(c.version), files.fetch()));
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Invalid path element")) << found.error();
    // The refusal has to come before the fetch function is called. An error returned after a
    // request would pass the checks above and fail here.
    EXPECT_TRUE(files.requests().empty());
  }
}

TEST_F(MavenFind, ElementsThatOnlyLookLikeDotsOrSeparatorsAreFetched) {
  // Near misses of the refused forms: "1.0;x" has a parameter but no dot segment before it,
  // "%2e%2e%2e" decodes to three dots, which is an ordinary name, and "1.0%2B" and "1.0%25" decode
  // to a plus and a percent sign rather than a separator.
  for (const std::string version : {"1.0;x", "1.0%2B", "...", "..a", "%2e%2e%2e", "1.0%25"}) {
    SCOPED_TRACE(version);
    RecordingFetch files;
    (void)runner_.run(
        repository_->find0(mod("org.example", "lib"), Version(version), files.fetch()));
    // The version goes into the folder and the file name exactly as written. Decoding is for the
    // check alone: "1.0%2B" must not turn into "1.0+" in the URL.
    EXPECT_EQ(files.requests(), std::vector<std::string>{std::string(kRoot) + "/org/example/lib/" +
                                                         version + "/lib-" + version + ".pom"});
  }
}

TEST(MavenFileRepository, NothingIsReadOutsideTheRoot) {
  test_support::ScopedTempDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  std::filesystem::create_directories(root / "org/example/lib/1.2");
  // The folder is a sibling of the root: it exists on disk within the temporary tree, but not
  // below the repository.
  std::filesystem::create_directories(dir.path() / "secret");
  test_support::writeFile(root / "org/example/lib/1.2/lib-1.2.pom",
                          pomOf("org.example", "lib", "1.2"));
  test_support::writeFile(dir.path() / "secret/lib-1.2.pom", pomOf("evil", "lib", "1.2"));
  const std::string rootUrl = "file://" + root.string();
  const auto repository = MavenRepository::apply(rootUrl);
  RecordingFetch files;
  files.withFileSystem();
  LookupRunner runner;
  // The escapes are decoded by the file fetch, so the check decodes them too.
  const std::vector<std::string> versions = {"../../../secret",
                                             "..",
                                             "1.2/../../..",
                                             "1.2\\..\\..",
                                             "1.2\t",
                                             "%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fsecret",
                                             "%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E"};
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    const auto found =
        runner.run(repository->find0(mod("org.example", "lib"), Version(version), files.fetch()));
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Invalid path element")) << found.error();
  }
  // Has to stand before the lookup of 1.2, which is meant to succeed and adds requests of its own.
  // That later success also shows that the refusals above were not caused by an unusable root.
  EXPECT_TRUE(files.requests().empty());
  const auto found =
      runner.run(repository->find0(mod("org.example", "lib"), Version("1.2"), files.fetch()));
  ASSERT_TRUE(found) << found.error();
  for (const std::string& request : files.requests()) {
    EXPECT_TRUE(request.starts_with(rootUrl + "/")) << request;
  }
  // A root that itself names a parent folder is compared after normalisation.
  const auto climbing = MavenRepository::apply("file://" + (root / "org" / "..").string());
  EXPECT_TRUE(climbing->internal().checkedUrlFor({"org", "example"}));
}

TEST(MavenFileRepository, CheckedUrlsOfLocalRootsAsEachRootAndElementGive) {
  const std::string notLocal = "Not a local file URL: ";
  struct Case {
    std::string root;
    std::vector<std::string> path;
    bool isDir;
    std::string expected;  // the URL, or "error: " + the refusal
  };
  // An accepted URL keeps the spelling of its root and elements: "%41" is not turned into "A", and
  // "/org/.." stays in the root. A folder URL ends in a slash, as does a path whose last element
  // is empty. Among the refused ones, "%zz" is no valid escape, and "#" and "?" would start a
  // fragment or a query, so the rest would no longer be part of the path.
  const std::vector<Case> cases = {
      {"file:///r", {"org", "x", "1.0", "x-1.0.pom"}, false, "file:///r/org/x/1.0/x-1.0.pom"},
      {"file:///r", {"org", "x"}, true, "file:///r/org/x/"},
      {"file:///r/", {"org", "x-1.0_b~c.pom"}, false, "file:///r/org/x-1.0_b~c.pom"},
      {"FILE:///r", {"a"}, false, "FILE:///r/a"},
      {"file:///r/org/..", {"org", "a"}, false, "file:///r/org/../org/a"},
      {"file:///a%20b", {"c", "d.pom"}, false, "file:///a%20b/c/d.pom"},
      {"file:///r", {"..."}, false, "file:///r/..."},
      {"file:///r", {"1.0%2B", "a+b;c=d@e!f"}, false, "file:///r/1.0%2B/a+b;c=d@e!f"},
      {"file:///r", {"%41"}, false, "file:///r/%41"},
      {"file:///r", {"\xC3\xA9"}, false, "file:///r/\xC3\xA9"},
      // What is no URI at all names no local file.
      {"file:///r", {"a b"}, false, "error: " + notLocal + "file:///r/a b"},
      {"file:///r", {"a%zz"}, false, "error: " + notLocal + "file:///r/a%zz"},
      {"file:///r", {"a#b"}, false, "error: " + notLocal + "file:///r/a#b"},
      {"file:///r", {"a?b"}, false, "error: " + notLocal + "file:///r/a?b"},
      {"file:///r", {"a", ""}, false, "file:///r/a/"},
      // A root that names no local folder gives no local file either.
      {"file:///r?q", {"a"}, false, "error: " + notLocal + "file:///r?q/a"},
      {"file://host/r", {"a"}, false, "error: " + notLocal + "file://host/r/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + std::to_string(c.path.size()) + " " + c.expected);
    const auto repository = MavenRepository::apply(c.root);
    const auto url = repository->internal().checkedUrlFor(c.path, c.isDir);
    // Both outcomes are folded into one string, so a URL where a refusal was expected shows up in
    // the failure text, and the other way round.
    EXPECT_EQ(url ? *url : "error: " + url.error(), c.expected);
  }
}

// Records of roots made one after another, again and again and in turns, each check the
// URLs against their own root.
TEST(MavenFileRepository, EachRecordChecksAgainstItsOwnRootWhateverWasMadeBefore) {
  const std::string notLocal = "Not a local file URL: ";
  struct Case {
    std::string root;
    std::vector<std::string> path;
    std::string expected;  // the URL, or "error: " + the refusal
  };
  // Elements that are not plain are decoded and compared with the root's own base.
  const std::vector<Case> cases = {
      {"file:///r/x", {"a", "%41"}, "file:///r/x/a/%41"},
      {"file:///s", {"%41"}, "file:///s/%41"},
      {"file:///s?q", {"a"}, "error: " + notLocal + "file:///s?q/a"},
      {"file:///r/x/..", {"x", "%41"}, "file:///r/x/../x/%41"},
      {"file:///r/x/..", {"%2e%2e"}, "error: Invalid path element \"%2e%2e\" in file:///r/x/.."},
      {"https://r", {"%41"}, "https://r/%41"},
      {"file://host/r", {"%41"}, "error: " + notLocal + "file://host/r/%41"},
  };

  // Round 0 goes through the cases in order, round 1 makes two records of each in a row, and round
  // 2 runs backwards, starting at index 6 of the 7 cases. A result kept from an earlier root would
  // therefore meet different neighbours.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // In order, each twice in a row, and in the reverse order.
      const Case& c = cases[round == 2 ? cases.size() - 1 - i : i];
      for (int again = 0; again < (round == 1 ? 2 : 1); ++again) {
        SCOPED_TRACE(std::to_string(round) + " " + c.root + " " + c.expected);
        const auto repository = MavenRepository::apply(c.root);
        const auto url = repository->internal().checkedUrlFor(c.path, false);
        EXPECT_EQ(url ? *url : "error: " + url.error(), c.expected);
      }
    }
  }
}

// Whatever the byte, an element holding it is refused exactly when its own check refuses
// it, with that check's reason, under a local root and under a remote one.
TEST(MavenFileRepository, EveryElementIsRefusedExactlyWhenItsCheckRefusesIt) {
  for (const std::string root : {"file:///r", "https://r"}) {
    const auto repository = MavenRepository::apply(root);
    // Starts at 1, so the zero byte is left out. The cast below keeps the bits of values from 128
    // on, also where char is signed.
    for (int byte = 1; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      // The byte alone, before "2e" (a "%" there escapes a dot), and after two dots.
      for (const std::string& element :
           {std::string(1, c), std::string(1, c) + "2e", std::string("..") + c}) {
        SCOPED_TRACE(root + " " + std::to_string(byte) + " " + element);
        // The element stands between two plain ones, so its spelling and both separators around it
        // can be compared in the resulting URL.
        const auto url = repository->internal().checkedUrlFor({"org", element, "x.pom"});
        const std::optional<std::string> refusal =
            MavenRepositoryInternal::pathElementRefusal(element);
        // pathElementRefusal decides what to expect: its reason, followed by " in " and the root,
        // must be the whole error. If it accepts the element, a remote root must give the URL
        // unchanged, while a local root may still refuse it because the URL names no local file,
        // as the table above shows for "a#b".
        if (refusal) {
          EXPECT_EQ(url ? *url : url.error(), *refusal + " in " + root);
        } else if (url) {
          EXPECT_EQ(*url, root + "/org/" + element + "/x.pom");
        } else {
          // Only a local root refuses more: a URL that names no file below it.
          EXPECT_TRUE(root.starts_with("file:")) << url.error();
        }
      }
    }
  }
}

TEST(MavenDebianRepository, PomTreeOfMavenCore) {
  const std::filesystem::path pom =
      testing::kMavenRepository / "org/apache/maven/maven-core/3.8.7/maven-core-3.8.7.pom";
  if (!std::filesystem::exists(pom)) GTEST_SKIP() << "no " << pom;
  const auto repository = MavenRepository::apply("file://" + testing::kMavenRepository.string());
  RecordingFetch files;
  files.withFileSystem();
  LookupRunner runner;
  // maven-core, then its parents up the tree, each looked up through the fetch function.
  std::vector<std::string> chain;
  std::vector<Project::Parent> pending = {
      {mod("org.apache.maven", "maven-core"), Version("3.8.7")}};
  // Walks from child to parent. A project adds at most one entry, its parent, so the list never
  // holds more than one, and the loop ends at the first project without a parent or at a failed
  // lookup.
  while (!pending.empty()) {
    // Copied and not bound by reference, because pop_back destroys the element while its module
    // and version are still needed for the lookup.
    const Project::Parent current = pending.back();
    pending.pop_back();
    const auto found = runner.run(repository->find0(current.first, current.second, files.fetch()));
    ASSERT_TRUE(found) << found.error();
    const Project& project = found->second;
    chain.push_back(project.module().repr() + ":" + project.version0().repr());
    // True for maven-core alone, the start of the chain. Its parents are not required to have
    // dependencies.
    if (chain.size() == 1) {
      EXPECT_FALSE(project.dependencies0().empty());
      EXPECT_EQ(project.configurations().size(), 5u);
    }
    if (project.parent0()) pending.push_back(*project.parent0());
  }
  // Guards the indexing of chain[0] and chain[1] below.
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain[0], "org.apache.maven:maven-core:3.8.7");
  // The prefix fixes the parent's module but leaves its version open.
  EXPECT_EQ(chain[1].rfind("org.apache.maven:maven:", 0), 0u) << chain[1];
  const std::vector<std::string> requests = files.requests();
  // One request per project: no POM is read twice and no other file is asked for along the way.
  EXPECT_EQ(requests.size(), chain.size());
  EXPECT_EQ(requests[0],
            "file:///usr/share/maven-repo/org/apache/maven/maven-core/3.8.7/"
            "maven-core-3.8.7.pom");
}

}  // namespace
}  // namespace darezeva::maven

namespace darezeva::maven {
namespace {

// The repository, the fetch function's recorder and the runner are all shared by the threads. The
// files are added before the threads start, so during the run the recorder's texts stay fixed
// while its request list grows.
TEST(MavenRepositoryConcurrency, OneRepositoryServesParallelLookups) {
  const auto repository = MavenRepository::apply(kRoot);
  RecordingFetch files;
  for (int i = 0; i < 8; ++i) {
    const std::string v = "1." + std::to_string(i);
    files.add(std::string(kRoot) + "/org/example/lib/" + v + "/lib-" + v + ".pom",
              pomOf("org.example", "lib", v));
  }
  LookupRunner runner;
  test_support::runConcurrently(8, [&](int index) {
    // Each index asks for a version of its own, 1.0 to 1.7, so an answer mixed up between threads
    // shows as a wrong version0.
    const std::string v = "1." + std::to_string(index);
    for (int round = 0; round < 20; ++round) {
      const auto found =
          runner.run(repository->find0(mod("org.example", "lib"), Version(v), files.fetch()));
      // A failed ASSERT returns from this lambda only, ending the remaining rounds of its index
      // while the others go on.
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->second.version0(), Version(v));
    }
  });
  // 8 threads with 20 rounds make 160 requests. A smaller number would mean lost records or
  // lookups answered without a fetch.
  EXPECT_EQ(files.requests().size(), 8u * 20u);
}

}  // namespace
}  // namespace darezeva::maven
