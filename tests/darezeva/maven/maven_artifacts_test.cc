// The files of Maven dependencies: publications, classifiers, their artifacts, and the
// files of variants read from module metadata.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/minimized_exclusions.h"
#include "darezeva/error/variant_error.h"
#include "darezeva/maven/maven_repository.h"
#include "tests/support/projects.h"

namespace darezeva::maven {
namespace {

using core::Classifier;
using core::Configuration;
using core::Dependency;
using core::Extension;
using core::Project;
using core::Publication;
using core::Type;
using core::VariantSelector;
using version::Version;

constexpr std::string_view kRoot = "https://repo.example/m2";
// The version folder of the test module: the dots of the organization become slashes, followed by
// name and version.
const std::string kFolder = std::string(kRoot) + "/org/example/lib/1.0/";

// Module and version constraint are fixed, so tests vary only the publication and the way variants
// are selected.
Dependency dependencyOf(const Publication& publication, const VariantSelector& selector) {
  return Dependency::apply(test_support::module("org.example", "lib"),
                           version::VersionConstraint::Lazy("1.0"), selector,
                           core::MinimizedExclusions::empty(), publication, false, true);
}

// Selects by configuration name. The name matters to the results: "test" can add the tests jar,
// "compile" does not.
Dependency dependencyOf(const Publication& publication, std::string_view configuration = "") {
  return dependencyOf(
      publication, VariantSelector::ConfigurationBased(Configuration(std::string(configuration))));
}

// No packaging is not the same as "jar": without one the default jar comes out optional, with
// "jar" it is required.
Project projectOf(std::optional<std::string> packaging, std::string_view version = "1.0") {
  Project project = test_support::emptyProject(test_support::module("org.example", "lib"), version);
  if (packaging) project = project.withPackagingOpt(Type(*packaging));
  return project;
}

// "type extension classifier optional" per result.
std::vector<std::string> rows(const core::ArtifactSource::Artifacts& artifacts) {
  // Fields are joined by single spaces, so an empty classifier leaves a trailing space, as in "lib
  // jar jar ", and two spaces before "optional".
  std::vector<std::string> out;
  for (const auto& [p, artifact] : artifacts) {
    out.push_back(p.name() + " " + p.type().value() + " " + p.ext().value() + " " +
                  p.classifier().value() + (artifact.optional() ? " optional" : ""));
  }
  return out;
}

const MavenRepositoryInternal& internal() {
  // Built on the first call and kept static, so the returned reference does not depend on a local
  // object.
  static const auto repository = MavenRepository::apply(kRoot);
  return repository->internal();
}

TEST(MavenArtifacts, DefaultPublicationsOfAnEmptyPublication) {
  struct Case {
    std::optional<std::string> packaging;
    bool test;
    std::vector<std::string> rows;
  };
  // Without packaging the jar is only a guess, hence optional. Packaging "pom" gives the pom plus
  // an optional jar, and "bundle" keeps its type but takes the extension jar. The test
  // configuration appends the tests jar, optional in both rows that have it.
  const std::vector<Case> cases = {
      {std::nullopt, false, {"lib jar jar  optional"}},
      {std::nullopt, true, {"lib jar jar  optional", "lib test-jar jar tests optional"}},
      {"jar", false, {"lib jar jar "}},
      {"pom", false, {"lib pom pom ", "lib jar jar  optional"}},
      {"bundle", false, {"lib bundle jar "}},
      {"bundle", true, {"lib bundle jar ", "lib test-jar jar tests optional"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packaging.value_or("none") + (c.test ? " test" : ""));
    // Passing no classifier list leaves the choice to the publication, the packaging and the
    // configuration.
    const auto artifacts =
        internal().artifacts(dependencyOf(Publication::empty(), c.test ? "test" : "compile"),
                             projectOf(c.packaging), std::nullopt);
    EXPECT_EQ(rows(artifacts), c.rows);
  }
}

TEST(MavenArtifacts, RequestedTypesAndClassifiers) {
  struct Case {
    std::string type;
    std::string classifier;
    std::optional<std::string> packaging;
    std::string row;
  };
  // Type and classifier complete each other: type test-jar brings the classifier tests, and
  // classifier sources brings the type src. The classifier client has no type of its own and stays
  // a jar. Rows with the same request and different packaging show that packaging has no say once
  // something is requested.
  const std::vector<Case> cases = {
      {"test-jar", "", std::nullopt, "lib test-jar jar tests"},
      {"test-jar", "", "bundle", "lib test-jar jar tests"},
      {"pom", "", "jar", "lib pom pom "},
      {"bundle", "", std::nullopt, "lib bundle jar "},
      {"ejb-client", "", std::nullopt, "lib ejb-client jar client"},
      {"jar", "", "bundle", "lib jar jar "},
      {"", "sources", "jar", "lib src jar sources"},
      {"", "sources", "bundle", "lib src jar sources"},
      {"", "javadoc", std::nullopt, "lib doc jar javadoc"},
      {"", "tests", std::nullopt, "lib test-jar jar tests"},
      {"", "client", std::nullopt, "lib jar jar client"},
  };
  for (const Case& c : cases) {
    // Both configurations must give the same row: an explicit request turns off the extra tests
    // jar that "test" adds to an empty publication.
    for (const bool test : {false, true}) {
      SCOPED_TRACE(c.type + "/" + c.classifier + "/" + c.packaging.value_or("none") +
                   (test ? " test" : ""));
      const Publication requested =
          Publication::apply("", Type(c.type), Extension::empty(), Classifier(c.classifier));
      const auto artifacts = internal().artifacts(
          dependencyOf(requested, test ? "test" : "compile"), projectOf(c.packaging), std::nullopt);
      EXPECT_EQ(rows(artifacts), std::vector<std::string>{c.row});
    }
  }
}

TEST(MavenArtifacts, OverrideClassifiers) {
  const Dependency dependency = dependencyOf(Publication::empty(), "compile");
  // The list replaces the default choice: one file per classifier, in list order, where the empty
  // classifier stands for the main jar.
  const auto all = internal().artifacts(
      dependency, projectOf(std::nullopt),
      std::vector<Classifier>{Classifier(""), Classifier("sources"), Classifier("javadoc")});
  EXPECT_EQ(rows(all),
            (std::vector<std::string>{"lib jar jar  optional", "lib src jar sources optional",
                                      "lib doc jar javadoc optional"}));
  // An empty list asks for no files, unlike a missing one, which means the defaults.
  EXPECT_TRUE(
      internal().artifacts(dependency, projectOf(std::nullopt), std::vector<Classifier>{}).empty());
  const auto twice =
      internal().artifacts(dependency, projectOf(std::nullopt),
                           std::vector<Classifier>{Classifier("sources"), Classifier("sources")});
  // Repeated classifiers are not merged, so the same file is listed twice.
  EXPECT_EQ(rows(twice).size(), 2u);
  // A publication with just an extension no longer counts as empty: the row loses "optional". Type
  // and extension still come out as jar, not zip.
  const auto extensionOnly = internal().artifacts(
      dependencyOf(Publication::apply("", Type(""), Extension("zip"), Classifier(""))),
      projectOf(std::nullopt), std::nullopt);
  EXPECT_EQ(rows(extensionOnly), std::vector<std::string>{"lib jar jar "});
}

TEST(MavenArtifacts, ArtifactFieldsAndTheSharedPom) {
  const auto artifacts =
      internal().artifacts(dependencyOf(Publication::empty(), "compile"), projectOf("jar"),
                           std::vector<Classifier>{Classifier(""), Classifier("sources")});
  ASSERT_EQ(artifacts.size(), 2u);
  const util::Artifact& jar = artifacts[0].second;
  EXPECT_EQ(jar.url(), kFolder + "lib-1.0.jar");
  // The classifier goes between the version and the extension.
  EXPECT_EQ(artifacts[1].second.url(), kFolder + "lib-1.0-sources.jar");
  EXPECT_EQ(jar.checksumUrls().at("MD5"), kFolder + "lib-1.0.jar.md5");
  EXPECT_FALSE(jar.optional());
  // 1.0 is a fixed version; the snapshot test below expects the opposite.
  EXPECT_FALSE(jar.changing());
  // The signature is an artifact nested under "sig", and optional even though the jar it belongs
  // to is required.
  const util::Artifact& sig = jar.extra().at("sig");
  EXPECT_EQ(sig.url(), kFolder + "lib-1.0.jar.asc");
  EXPECT_TRUE(sig.optional());
  const util::Artifact& pom = jar.extra().at("metadata");
  EXPECT_EQ(pom.url(), kFolder + "lib-1.0.pom");
  EXPECT_TRUE(pom.optional());
  // The pom has its own signature but no metadata entry, so following "metadata" from a jar ends
  // after one step.
  EXPECT_EQ(pom.extra().count("metadata"), 0u);
  EXPECT_EQ(pom.extra().at("sig").url(), kFolder + "lib-1.0.pom.asc");
  // Checks for one shared pom object, not merely an equal one: both files must point to the same
  // instance.
  EXPECT_TRUE(artifacts[1].second.extra().at("metadata").isSameInstance(pom));
}

TEST(MavenArtifacts, SnapshotFilesCarryTheirTimestampedValues) {
  // Each entry gives the value for one pair of classifier and extension, so files of one snapshot
  // can carry different build numbers: 3 for the main jar and 2 for the tests jar.
  const core::SnapshotVersioning versioning = core::SnapshotVersioning::apply(
      test_support::module("org.example", "lib"), Version("1.0-SNAPSHOT"), Version(""), Version(""),
      "", std::nullopt, std::nullopt, std::nullopt,
      {core::SnapshotVersion::apply(Classifier(""), Extension("jar"),
                                    Version("1.0-20240131.235959-3"), std::nullopt),
       core::SnapshotVersion::apply(Classifier("tests"), Extension("jar"),
                                    Version("1.0-20240131.235959-2"), std::nullopt),
       core::SnapshotVersion::apply(Classifier("sources"), Extension("jar"), Version("../x"),
                                    std::nullopt)});
  const Project project =
      projectOf(std::nullopt, "1.0-SNAPSHOT").withSnapshotVersioning(versioning);
  // The list asks for the main jar and the sources, and the test configuration adds the tests jar.
  // Of these three candidates two remain.
  const auto artifacts =
      internal().artifacts(dependencyOf(Publication::empty(), "test"), project,
                           std::vector<Classifier>{Classifier(""), Classifier("sources")});
  // The folder keeps the plain snapshot version; only the file names carry the timestamped value.
  const std::string folder = std::string(kRoot) + "/org/example/lib/1.0-SNAPSHOT/";
  std::vector<std::string> urls;
  for (const auto& [p, artifact] : artifacts) {
    urls.push_back(artifact.url());
    EXPECT_TRUE(artifact.changing());
  }
  // The sources entry names a refused value: that file is left out.
  EXPECT_EQ(urls, (std::vector<std::string>{folder + "lib-1.0-20240131.235959-3.jar",
                                            folder + "lib-1.0-20240131.235959-2-tests.jar"}));
}

TEST(MavenArtifacts, RefusedClassifiersAreLeftOut) {
  // A classifier becomes part of the file name, so one with a slash or backslash yields no
  // artifact. The result is an empty list, not an exception, whether the classifier comes from the
  // publication or from the list.
  const Publication evil =
      Publication::apply("", Type(""), Extension::empty(), Classifier("x/../../../../tmp/evil"));
  EXPECT_TRUE(
      internal().artifacts(dependencyOf(evil), projectOf(std::nullopt), std::nullopt).empty());
  EXPECT_TRUE(internal()
                  .artifacts(dependencyOf(Publication::empty()), projectOf(std::nullopt),
                             std::vector<Classifier>{Classifier("a\\b")})
                  .empty());
}

TEST(MavenArtifacts, RelocatedAndVariantProjects) {
  const Project relocated =
      Project::apply(test_support::module("org.example", "lib"), Version("1.0"), {}, {},
                     std::nullopt, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt, true,
                     std::nullopt, {}, core::Info::empty(), core::Overrides::empty(), {}, {});
  // An empty publication would otherwise give at least the default jar; a relocated project gives
  // nothing.
  EXPECT_TRUE(
      internal().artifacts(dependencyOf(Publication::empty()), relocated, std::nullopt).empty());

  const Project withVariants = projectOf(std::nullopt)
                                   .withVariants({{core::Variant::Attributes("runtime"),
                                                   {{"org.gradle.usage", "java-runtime"}}}});
  const VariantSelector::AttributesBased selector(
      {core::VariantMatcher::fromString("org.gradle.usage", "java-runtime")});
  // With variants in the project and a selector by attributes, this method returns nothing, even
  // though a variant matches. The files of variants come from moduleArtifacts, so returning the
  // jar here too could list it twice.
  EXPECT_TRUE(
      internal()
          .artifacts(dependencyOf(Publication::empty(), selector), withVariants, std::nullopt)
          .empty());
  // The same selector on a project without variants falls back to the default jar.
  EXPECT_EQ(rows(internal().artifacts(dependencyOf(Publication::empty(), selector),
                                      projectOf(std::nullopt), std::nullopt)),
            std::vector<std::string>{"lib jar jar  optional"});
}

// Only the runtime variant gets files; api exists without any, which the selection test relies on.
// The URLs are taken by value so that each can be moved into its publication.
Project variantProject(std::vector<std::string> urls) {
  std::vector<core::VariantPublication> files;
  for (std::string& url : urls) files.emplace_back("f", std::move(url));
  return projectOf(std::nullopt)
      .withVariants({{core::Variant::Attributes("runtime"), {{"org.gradle.usage", "java-runtime"}}},
                     {core::Variant::Attributes("api"), {{"org.gradle.usage", "java-api"}}}})
      .withVariantPublications({{core::Variant(core::Variant::Attributes("runtime")), files}});
}

// Makes a selector with a single matcher: in the project above, "java-runtime" picks the runtime
// variant and "java-api" picks api.
VariantSelector::AttributesBased usage(std::string_view value) {
  return VariantSelector::AttributesBased(
      {core::VariantMatcher::fromString("org.gradle.usage!", value)});
}

TEST(MavenModuleArtifacts, VariantFileUrls) {
  // Four of the eight references survive. An absolute URL on the repository's own host may lie
  // outside the version folder, while a relative one may not climb out of it. The two bytes of the
  // accented letter come back percent-encoded as %C3%A9.
  const Project project = variantProject({
      "lib-1.0.jar",
      "sub/lib-1.0-extra.jar",
      "https://repo.example/elsewhere/lib.jar",
      "https://other.example/lib.jar",
      "file:/etc/passwd",
      "../1.1/lib-1.1.jar",
      "/abs/lib.jar",
      "caf\xc3\xa9.jar",
  });
  const auto artifacts = internal().moduleArtifacts(
      dependencyOf(Publication::empty(), usage("java-runtime")), project, std::nullopt);
  std::vector<std::string> urls;
  for (const auto& [publication, artifact] : artifacts) {
    urls.push_back(artifact.url());
    // Unlike the files from artifacts(), those of a variant come without checksum URLs, signature
    // or pom, and they are required.
    EXPECT_TRUE(artifact.checksumUrls().empty());
    EXPECT_TRUE(artifact.extra().empty());
    EXPECT_FALSE(artifact.changing());
    EXPECT_FALSE(artifact.optional());
  }
  // Files outside the version folder, on another host or on the local disk are left out.
  EXPECT_EQ(urls, (std::vector<std::string>{
                      kFolder + "lib-1.0.jar", kFolder + "sub/lib-1.0-extra.jar",
                      "https://repo.example/elsewhere/lib.jar", kFolder + "caf%C3%A9.jar"}));
}

TEST(MavenModuleArtifacts, SelectionFailuresAndOtherSelectors) {
  const Project project = variantProject({"lib-1.0.jar"});
  const Dependency none = dependencyOf(Publication::empty(), usage("java-none"));
  // A selector that matches none of the project's variants is an error, not an empty result.
  EXPECT_THROW((void)internal().moduleArtifacts(none, project, std::nullopt), error::VariantError);
  // The last argument replaces the dependency's own selector. One without matchers gives an empty
  // list instead of the exception above, and one for java-runtime finds the single file.
  EXPECT_TRUE(
      internal().moduleArtifacts(none, project, VariantSelector::AttributesBased()).empty());
  EXPECT_EQ(internal().moduleArtifacts(none, project, usage("java-runtime")).size(), 1u);
  // A selector by configuration does not reach the variants' files at all.
  EXPECT_TRUE(
      internal()
          .moduleArtifacts(dependencyOf(Publication::empty(), "compile"), project, std::nullopt)
          .empty());
  // With no variants there is nothing to match against, and the result is empty rather than a
  // failure.
  EXPECT_TRUE(internal()
                  .moduleArtifacts(dependencyOf(Publication::empty(), usage("java-runtime")),
                                   projectOf(std::nullopt), std::nullopt)
                  .empty());
  // The api variant is found but has no files, which is not an error either.
  EXPECT_TRUE(internal()
                  .moduleArtifacts(dependencyOf(Publication::empty(), usage("java-api")), project,
                                   std::nullopt)
                  .empty());
}

}  // namespace
}  // namespace darezeva::maven
