/*
 * Writes small Gradle module documents as JSON text, decodes them, turns them into a core Project
 * and compares its dependencies, constraints, variants and files with literal values. The tests
 * share documentWith, which puts a list of variants into a fixed header;
 * projectWithDependencyVersion narrows that to one dependency whose version is the only moving
 * part. The last test needs no document: it hands a folder URL and a file reference straight to
 * the static URL resolver.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "darezeva/core/project.h"
#include "darezeva/core/variant_matcher.h"
#include "darezeva/maven/gradle_module.h"
#include "darezeva/version/version_constraint.h"

namespace darezeva::maven {
namespace {

using core::Project;
using version::VersionConstraint;

// The version differs from the 1.0 in the document header, so a result shows which component was
// used. It also appears in the failure messages below as org.acme:lib:2.0.
const GradleModule::Component kExpected{"org.acme", "lib", "2.0", {}};

// The argument is pasted unescaped between the brackets, so it must be JSON objects separated by
// commas; an empty string gives an empty array.
GradleModule documentWith(const std::string& variants) {
  return GradleModule::decode(
      R"({"formatVersion": "1.1", "component": {"group": "org.acme", "module": "lib",
      "version": "1.0"}, "variants": [)" +
      variants + "]}");
}

// The version is raw JSON, not the text of a version: an object such as {"requires": "1.0"} or the
// bare word null. A plain version would need its own quotes.
Project projectWithDependencyVersion(const std::string& version) {
  return documentWith(R"({"name": "api", "dependencies": [{"group": "g", "module": "m",
      "version": )" + version +
                      "}]}")
      .project(kExpected);
}

TEST(GradleModuleProject, WithoutVariants) {
  // With no expected component the project takes its module and version from the document, hence
  // 1.0 here and 2.0 in the last check.
  const Project project = documentWith("").project(std::nullopt);
  EXPECT_EQ(project.module().organization().value(), "org.acme");
  EXPECT_EQ(project.version0().repr(), "1.0");
  EXPECT_TRUE(project.dependencies0().empty());
  EXPECT_TRUE(project.dependencyManagement0().empty());
  EXPECT_TRUE(project.variants().empty());
  EXPECT_TRUE(project.variantPublications().empty());
  EXPECT_FALSE(project.relocated());
  // The three configurations are there even with no variants. Each names only its direct parent:
  // test leads to runtime, and runtime to compile.
  EXPECT_EQ(
      project.configurations(),
      (Project::Configurations{{core::Configuration("compile"), {}},
                               {core::Configuration("runtime"), {core::Configuration("compile")}},
                               {core::Configuration("test"), {core::Configuration("runtime")}}}));
  // The expected component wins over the document's own.
  EXPECT_EQ(documentWith("").project(kExpected).version0().repr(), "2.0");
}

TEST(GradleModuleProject, Relocation) {
  // The variant has no dependencies of its own, only a pointer to another module. Its "$relocated"
  // attribute starts as "no" to show below that the input value does not survive.
  const std::string relocatedVariant =
      R"({"name": "apiElements", "attributes": {"org.gradle.usage": "java-api",
      "$relocated": "no"}, "available-at": {"url": "../../other/3.0/other-3.0.module",
      "group": "org.other", "module": "other", "version": "3.0"}})";
  const Project one = documentWith(relocatedVariant).project(kExpected);
  EXPECT_TRUE(one.relocated());
  // The target of available-at becomes a dependency of the variant. The size is asserted first
  // because the next line indexes the list.
  ASSERT_EQ(one.dependencies0().size(), 1U);
  const auto& [variant, dependency] = one.dependencies0()[0];
  EXPECT_EQ(variant, core::Variant(core::Variant::Attributes("apiElements")));
  EXPECT_EQ(dependency.module().organization().value(), "org.other");
  EXPECT_EQ(dependency.module().name().value(), "other");
  EXPECT_EQ(dependency.versionConstraint().asString(), "3.0");
  EXPECT_EQ(dependency.versionConstraint().preferred(), version::Version("3.0"));
  // The projection overwrites "no" with "true" and keeps the other attributes as they were.
  EXPECT_EQ(one.variants().at(core::Variant::Attributes("apiElements")),
            (Project::VariantAttributes{{"org.gradle.usage", "java-api"}, {"$relocated", "true"}}));

  // One ordinary variant beside the redirecting one is enough to make the project not relocated,
  // yet the redirect still contributes its single dependency.
  const Project two = documentWith(relocatedVariant + R"(, {"name": "runtimeElements",
      "attributes": {"org.gradle.usage": "java-runtime"}})")
                          .project(kExpected);
  EXPECT_FALSE(two.relocated());
  EXPECT_EQ(two.dependencies0().size(), 1U);
  // A variant without available-at gets no "$relocated" entry.
  EXPECT_EQ(two.variants().at(core::Variant::Attributes("runtimeElements")),
            (Project::VariantAttributes{{"org.gradle.usage", "java-runtime"}}));
}

TEST(GradleModuleProject, VersionShapes) {
  struct Case {
    const char* version;
    const char* constraint;  // the constraint's text, or the failure message
    bool fails;
  };
  // A strictly value wins over requires and reject: [1.0,2.0) is the result although 1.5 and 1.7
  // are given too. A reject is tolerated beside prefers, or as an array beside requires, but as a
  // plain string beside requires it fails. Null gives an empty constraint. An interval in prefers
  // fails, as does a reversed one in requires. Raw strings holding an interval that ends in a
  // parenthesis and a quote need the j delimiter, or the literal would end there.
  const Case cases[] = {
      {R"({"requires": "1.0"})", "1.0", false},
      {R"j({"strictly": "[1.0,2.0)", "requires": "1.5", "reject": "1.7"})j", "[1.0,2.0)", false},
      {R"({"prefers": "1.2"})", "1.2", false},
      {R"({"prefers": "1.2", "reject": "1.1"})", "1.2", false},
      {R"({"requires": "1.0", "reject": ["1.1"]})", "1.0", false},
      {R"({"requires": null})", "", false},
      {"null", "", false},
      {R"({"requires": "1.0", "reject": "1.1"})",
       "Unrecognized dependency version shape for g:m in org.acme:lib:2.0: "
       "Map(requires -> 1.0, reject -> 1.1)",
       true},
      {R"({"reject": "1.1"})",
       "Unrecognized dependency version shape for g:m in org.acme:lib:2.0: Map(reject -> 1.1)",
       true},
      {R"j({"prefers": "[1.0,2.0)"})j",
       "Unrecognized dependency version shape for g:m in org.acme:lib:2.0: "
       "Map(prefers -> [1.0,2.0))",
       true},
      {R"({"other": "1"})",
       "Unrecognized dependency version shape for g:m in org.acme:lib:2.0: Map(other -> 1)", true},
      {R"j({"requires": "[2.0,1.0]", "prefers": "1.0"})j",
       "Invalid version specification: Map(requires -> [2.0,1.0])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    if (c.fails) {
      // The message is compared in full, which EXPECT_THROW alone would not do. ADD_FAILURE is
      // reached only when nothing was thrown.
      try {
        (void)projectWithDependencyVersion(c.version);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.constraint);
      }
      continue;
    }
    const Project project = projectWithDependencyVersion(c.version);
    ASSERT_EQ(project.dependencies0().size(), 1U);
    EXPECT_EQ(project.dependencies0()[0].second.versionConstraint().asString(), c.constraint);
  }
  // requires merged with a plain prefers, in that order.
  const VersionConstraint merged =
      projectWithDependencyVersion(R"j({"requires": "[1.0,2.0)", "prefers": "1.5"})j")
          .dependencies0()[0]
          .second.versionConstraint();
  EXPECT_EQ(merged, *VersionConstraint::merge(
                        {VersionConstraint::Lazy("[1.0,2.0)"), VersionConstraint::Lazy("1.5")}));
  // The preferred version comes from the second constraint; 1.5 lies inside [1.0,2.0).
  EXPECT_EQ(merged.preferred(), version::Version("1.5"));
}

TEST(GradleModuleProject, DependenciesConstraintsAndFiles) {
  // Three variants that differ in capabilities: the first declares none, the second names
  // lib-extra rather than lib, the third names lib with an empty version.
  const Project project = documentWith(R"(
      {"name": "runtimeElements",
       "dependencies": [
         {"group": "g", "module": "a", "version": {"requires": "1"},
          "attributes": {"org.gradle.jvm.version": 8}, "endorseStrictVersions": true},
         {"group": "g", "module": "b", "endorseStrictVersions": false}],
       "dependencyConstraints": [{"group": "g", "module": "c", "version": {"strictly": "2"}}],
       "files": [{"name": "lib-1.0.jar", "url": "lib-1.0.jar", "size": 3}]},
      {"name": "other", "capabilities": [{"group": "org.acme", "name": "lib-extra",
       "version": "2.0"}], "dependencies": [{"group": "g", "module": "d"}],
       "files": [{"name": "extra.jar", "url": "extra.jar"}]},
      {"name": "anyVersion", "capabilities": [{"group": "org.acme", "name": "lib",
       "version": ""}]})")
                              .project(kExpected);
  // Two dependencies come from runtimeElements and one from other; anyVersion has none.
  ASSERT_EQ(project.dependencies0().size(), 3U);
  const core::Dependency& a = project.dependencies0()[0].second;
  EXPECT_TRUE(a.endorseStrictVersions());
  EXPECT_FALSE(project.dependencies0()[1].second.endorseStrictVersions());
  EXPECT_EQ(project.dependencies0()[1].second.versionConstraint().asString(), "");
  const auto* selector =
      std::get_if<core::VariantSelector::AttributesBased>(&a.variantSelector().data());
  ASSERT_NE(selector, nullptr);
  // The pair holds the key to look up and the matcher expected under it. The document gives the
  // number 8, which must compare equal to a matcher made from the text "8".
  const auto expectedMatcher = core::VariantMatcher::fromString("org.gradle.jvm.version", "8");
  ASSERT_NE(selector->matcher(expectedMatcher.first), nullptr);
  EXPECT_EQ(*selector->matcher(expectedMatcher.first), expectedMatcher.second);
  // A dependency without attributes still selects by attributes.
  EXPECT_NE(std::get_if<core::VariantSelector::AttributesBased>(
                &project.dependencies0()[1].second.variantSelector().data()),
            nullptr);
  // The filtered-out variant keeps its dependency and its files.
  EXPECT_EQ(project.dependencies0()[2].first, core::Variant(core::Variant::Attributes("other")));
  // A dependency constraint lands in dependency management and is not counted among the
  // dependencies above.
  ASSERT_EQ(project.dependencyManagement0().size(), 1U);
  EXPECT_EQ(project.dependencyManagement0()[0].second.versionConstraint().asString(), "2");
  // Only other is dropped from the variants, as its capability is not the module itself. An empty
  // capability version does not exclude a variant.
  EXPECT_EQ(project.variants().size(), 2U);
  EXPECT_FALSE(project.variants().contains(core::Variant::Attributes("other")));
  EXPECT_TRUE(project.variants().contains(core::Variant::Attributes("anyVersion")));
  // A publication keeps the file's name and URL; the size in the document plays no part in the
  // comparison.
  EXPECT_EQ(project.variantPublications().at(core::Variant::Attributes("runtimeElements")),
            (std::vector<core::VariantPublication>{{"lib-1.0.jar", "lib-1.0.jar"}}));
  EXPECT_EQ(project.variantPublications().at(core::Variant::Attributes("other")),
            (std::vector<core::VariantPublication>{{"extra.jar", "extra.jar"}}));
}

TEST(GradleModuleVariantFileUrl, AcceptedAndRefused) {
  const std::string folder = "https://repo.example.org/maven2/org/acme/lib/1.0/";
  struct Case {
    const char* fileUrl;
    const char* url;  // nullptr: refused
  };
  // Accepted are references that stay below the folder once dot segments are resolved, and http or
  // https URLs on the repository's host, whose case is ignored but kept in the result. Refused are
  // other hosts and schemes, rooted paths, encoded dots or slashes, backslashes, semicolon
  // parameters, control characters and references that name no file. For instance sub/../../x.jar
  // goes one level down and two up, so it ends above the folder.
  const Case cases[] = {
      {"lib-1.0.jar", "https://repo.example.org/maven2/org/acme/lib/1.0/lib-1.0.jar"},
      {"./sub/../lib-1.0.jar", "https://repo.example.org/maven2/org/acme/lib/1.0/lib-1.0.jar"},
      {"https://REPO.example.org/other/x.jar", "https://REPO.example.org/other/x.jar"},
      {"http://repo.example.org/x.jar", "http://repo.example.org/x.jar"},
      {"../1.1/lib-1.1.jar", nullptr},
      {"../../../../../../tmp/evil.jar", nullptr},
      {"sub/../../x.jar", nullptr},
      {"/etc/passwd", nullptr},
      {"//evil.example.org/x.jar", nullptr},
      {"file:/tmp/evil.jar", nullptr},
      {"file:///tmp/evil.jar", nullptr},
      {"FILE:lib.jar", nullptr},
      {"https://evil.example.org/x.jar", nullptr},
      {"ftp://repo.example.org/x.jar", nullptr},
      {"%2e%2e/x.jar", nullptr},
      {"..%2Fx.jar", nullptr},
      {"..\\x.jar", nullptr},
      {"..;/x.jar", nullptr},
      {"sub/..;jsessionid=1/../x.jar", nullptr},
      {"sub/.;/lib-1.0.jar", nullptr},
      {"a\nb.jar", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"sub/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileUrl);
    const auto url = GradleModule::variantFileUrl(folder, c.fileUrl);
    if (c.url == nullptr) {
      // The streamed value is evaluated only when the assertion fails, that is, when there is a
      // URL to dereference; the mirrored check below reads the error on the same terms.
      ASSERT_FALSE(url.has_value()) << *url;
      EXPECT_TRUE(url.error().starts_with("refused variant file URL ")) << url.error();
    } else {
      ASSERT_TRUE(url.has_value()) << url.error();
      EXPECT_EQ(*url, c.url);
    }
  }
  // A file: repository takes relative references only: no remote URL reaches it.
  EXPECT_EQ(GradleModule::variantFileUrl("file:/srv/repo/org/acme/lib/1.0/", "lib-1.0.jar"),
            std::string("file:/srv/repo/org/acme/lib/1.0/lib-1.0.jar"));
  EXPECT_FALSE(
      GradleModule::variantFileUrl("file:/srv/repo/org/acme/lib/1.0/", "http://localhost/x.jar")
          .has_value());
}

}  // namespace
}  // namespace darezeva::maven
