/*
 * Checks three table lookups: from a type to its extension, from a type to its default classifier,
 * and from a classifier with an extension back to a type. The lookups are not inverses of each
 * other: the type javadoc keeps its own text as extension, while the classifier javadoc with
 * extension jar leads to the type doc.
 */
#include "darezeva/maven/maven_attributes.h"

#include <gtest/gtest.h>

namespace darezeva::maven {
namespace {

using core::Classifier;
using core::Extension;
using core::Type;

TEST(MavenAttributes, TypeExtension) {
  struct Case {
    const char* type;
    const char* extension;
  };
  const Case cases[] = {
      {"eclipse-plugin", "jar"},
      {"maven-plugin", "jar"},
      {"hk2-jar", "jar"},
      {"orbit", "jar"},
      {"scala-jar", "jar"},
      {"jar", "jar"},
      {"bundle", "jar"},
      {"doc", "jar"},
      {"src", "jar"},
      {"test-jar", "jar"},
      {"ejb", "jar"},
      {"ejb-client", "jar"},
      // Without a row, the type's own text; no case folding.
      {"javadoc", "javadoc"},
      {"java-source", "java-source"},
      {"pom", "pom"},
      {"*", "*"},
      {"", ""},
      {"JAR", "JAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MavenAttributes::typeExtension(Type(c.type)), Extension(c.extension));
  }
}

TEST(MavenAttributes, TypeDefaultClassifier) {
  struct Case {
    const char* type;
    std::optional<const char*> classifier;
  };
  // The types doc and src have no default classifier, and matching is case-sensitive, so Test-Jar
  // finds nothing.
  const Case cases[] = {
      {"test-jar", "tests"},    {"javadoc", "javadoc"}, {"java-source", "sources"},
      {"ejb-client", "client"}, {"jar", std::nullopt},  {"doc", std::nullopt},
      {"src", std::nullopt},    {"", std::nullopt},     {"Test-Jar", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto opt = MavenAttributes::typeDefaultClassifierOpt(Type(c.type));
    EXPECT_EQ(opt.has_value(), c.classifier.has_value());
    // EXPECT_EQ does not stop the test, so both sides are checked before they are dereferenced.
    if (opt && c.classifier) {
      EXPECT_EQ(*opt, Classifier(*c.classifier));
    }
    // The plain form turns a missing classifier into the empty one.
    EXPECT_EQ(MavenAttributes::typeDefaultClassifier(Type(c.type)),
              Classifier(c.classifier.value_or("")));
  }
}

TEST(MavenAttributes, ClassifierExtensionDefaultType) {
  struct Case {
    const char* classifier;
    const char* extension;
    std::optional<const char*> type;
  };
  // Both parts decide: tests with jar gives test-jar, tests with zip gives nothing.
  const Case cases[] = {
      {"tests", "jar", "test-jar"},     {"javadoc", "jar", "doc"},      {"sources", "jar", "src"},
      {"client", "jar", std::nullopt},  {"tests", "zip", std::nullopt}, {"", "jar", std::nullopt},
      {"Sources", "jar", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.classifier) + "/" + c.extension);
    const auto type = MavenAttributes::classifierExtensionDefaultTypeOpt(Classifier(c.classifier),
                                                                         Extension(c.extension));
    EXPECT_EQ(type.has_value(), c.type.has_value());
    if (type && c.type) {
      EXPECT_EQ(*type, Type(*c.type));
    }
  }
}

}  // namespace
}  // namespace darezeva::maven
