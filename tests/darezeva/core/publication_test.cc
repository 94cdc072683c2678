/*
 * Pins the value behaviour of Publication, Attributes and VariantPublication: instance identity,
 * equality, hash recipes, copy setters, emptiness and printed forms. Publications are built
 * through pub(), so nearly every check also passes through the interning factory
 * Publication::apply. The last test reads the shared count of interned instances before, inside
 * and after a scope, so it needs the number of publications held elsewhere to stay the same while
 * it runs.
 */
#include "darezeva/core/publication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/hashing.h"
#include "tests/support/concurrency.h"

namespace darezeva::core {
namespace {

Publication pub(const std::string& name, const std::string& type, const std::string& ext,
                const std::string& classifier) {
  return Publication::apply(name, Type(type), Extension(ext), Classifier(classifier));
}

TEST(Publication, FactoryInternsAndEmptyIsTheCompanionInstance) {
  const Publication a = pub("core", "jar", "jar", "");
  EXPECT_TRUE(a.isSameInstance(pub("core", "jar", "jar", "")));
  EXPECT_TRUE(pub("", "", "", "").isSameInstance(Publication::empty()));
  EXPECT_TRUE(Publication::empty().isEmpty());
  EXPECT_FALSE(a.isSameInstance(pub("core", "jar", "jar", "sources")));
  // Two of the three initializers are equal, so the set ends up with two keys. This needs hashing
  // and equality to agree.
  const std::unordered_set<Publication> keys = {a, pub("core", "jar", "jar", ""),
                                                Publication::empty()};
  EXPECT_EQ(keys.size(), 2u);
}

TEST(Publication, EqualityComparesAllFourFieldsInOrder) {
  const Publication base = pub("n", "t", "e", "c");
  // Each entry differs from the base in exactly one position, so an equality that skipped a field
  // would fail on the entry for that field.
  const std::vector<Publication> others = {pub("x", "t", "e", "c"), pub("n", "x", "e", "c"),
                                           pub("n", "t", "x", "c"), pub("n", "t", "e", "x")};
  for (const auto& o : others) {
    SCOPED_TRACE(o.toString());
    EXPECT_NE(base, o);
  }
  EXPECT_EQ(base, pub("n", "t", "e", "c"));
}

TEST(Publication, HashIsTheFourTupleRecipe) {
  // The expected value is rebuilt from the parts, with the field hashes in the order name, type,
  // ext, classifier. Changing the constant, the text hash or the order changes every hash and
  // fails here.
  EXPECT_EQ(pub("core", "jar", "jar", "sources").hashCode(),
            platform::murmur3::productHash(
                0xA40BA8D8u, {platform::textHash("core"), platform::textHash("jar"),
                              platform::textHash("jar"), platform::textHash("sources")}));
  EXPECT_EQ(Publication::empty().hashCode(),
            platform::murmur3::productHash(0xA40BA8D8u, {0, 0, 0, 0}));
}

TEST(Publication, CopySettersReturnTheInternedInstance) {
  const Publication p = pub("core", "jar", "jar", "sources");
  // Setting a field to the value it already has must give back the very same instance, not just an
  // equal one. The three calls cover one field each.
  EXPECT_TRUE(p.withClassifier(Classifier("sources")).isSameInstance(p));
  EXPECT_TRUE(p.withType(Type::jar()).isSameInstance(p));
  EXPECT_TRUE(p.withExt(Extension::jar()).isSameInstance(p));
  EXPECT_EQ(p.withType(Type::testJar()).toString(),
            "Publication(core, Type(test-jar), Extension(jar), Classifier(sources))");
  EXPECT_EQ(p.withExt(Extension::pom()).toString(),
            "Publication(core, Type(jar), Extension(pom), Classifier(sources))");
  EXPECT_EQ(p.withClassifier(Classifier::empty()).toString(),
            "Publication(core, Type(jar), Extension(jar), Classifier())");
}

TEST(Publication, EmptinessAndAttributes) {
  struct Case {
    Publication publication;
    bool empty;
  };
  const std::vector<Case> cases = {
      {pub("", "", "", ""), true},     {pub("n", "", "", ""), false}, {pub("", "t", "", ""), false},
      {pub("", "", "jar", ""), false}, {pub("", "", "", "c"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publication.toString());
    EXPECT_EQ(c.publication.isEmpty(), c.empty);
  }
  // The name "n" and the extension "jar" leave no trace in the attributes; just type and
  // classifier are carried over.
  const Attributes attrs = pub("n", "test-jar", "jar", "tests").attributes();
  EXPECT_EQ(attrs, Attributes(Type::testJar(), Classifier::tests()));
}

TEST(Publication, AttributesHavePropertiesLooksAtTypeAndClassifierOnly) {
  struct Case {
    Publication publication;
    bool expected;
  };
  // A lone dollar sign is enough, as "a$b" shows; braces are not required. In the third row both
  // the name and the extension contain one, yet the answer is false because neither is looked at.
  const std::vector<Case> cases = {
      {pub("", "${packaging}", "", ""), true},
      {pub("", "", "", "a$b"), true},
      {pub("$name", "jar", "$ext", ""), false},
      {pub("n", "jar", "jar", "sources"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publication.toString());
    EXPECT_EQ(c.publication.attributesHaveProperties(), c.expected);
  }
}

TEST(Publication, PrintedForms) {
  EXPECT_EQ(pub("core", "jar", "jar", "").toString(),
            "Publication(core, Type(jar), Extension(jar), Classifier())");
  EXPECT_EQ(Publication::empty().toString(), "Publication(, Type(), Extension(), Classifier())");
  EXPECT_EQ(Attributes(Type(), Classifier::sources()).toString(),
            "Attributes(Type(), Classifier(sources))");
  EXPECT_EQ(Attributes(Type::jar(), Classifier::sources()).toString(),
            "Attributes(Type(jar), Classifier(sources))");
  EXPECT_EQ(VariantPublication("a.jar", "a-1.0.jar").toString(),
            "VariantPublication(a.jar, a-1.0.jar)");
}

TEST(Attributes, StructuralEqualityAndRecordHash) {
  const Attributes a(Type::jar(), Classifier::sources());
  const Attributes b = Attributes::apply(Type("jar"), Classifier("sources"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // The record hash takes the type text first and the classifier text second, after the record's
  // name.
  EXPECT_EQ(a.hashCode(),
            platform::RecordHash("Attributes").addText("jar").addText("sources").result());
  EXPECT_NE(a, Attributes(Type::source(), Classifier::sources()));
  EXPECT_TRUE(Attributes::empty().isEmpty());
  // A single space counts as content: emptiness is not decided on trimmed text.
  EXPECT_FALSE(Attributes(Type(), Classifier(" ")).isEmpty());
  EXPECT_FALSE(Attributes(Type("t"), Classifier()).isEmpty());
}

TEST(VariantPublication, StructuralEqualityAndRecordHash) {
  const VariantPublication v("a.jar", "a-1.0.jar");
  EXPECT_EQ(v, VariantPublication::apply("a.jar", "a-1.0.jar"));
  EXPECT_NE(v, VariantPublication("a.jar", "a-2.0.jar"));
  EXPECT_NE(v, VariantPublication("b.jar", "a-1.0.jar"));
  EXPECT_EQ(
      v.hashCode(),
      platform::RecordHash("VariantPublication").addText("a.jar").addText("a-1.0.jar").result());
}

TEST(PublicationInterning, RacingFactoriesShareOneInstanceAndReleaseCollects) {
  // The count is compared with this baseline rather than with zero, because other live
  // publications may already be interned.
  const std::size_t before = Publication::internedCount();
  {
    // Holding one instance keeps its entry alive for the whole race, so every thread has a fixed
    // object to compare with.
    const Publication held = pub("race", "jar", "jar", "");
    std::atomic<bool> differs{false};
    test_support::runConcurrently(8, [&](int) {
      // The second call makes classifiers "0", "1" and "2" in turn and drops the result at once,
      // so the threads keep creating and releasing the same three entries against each other. The
      // threads just set a flag, which is checked once after they are done.
      for (int i = 0; i < 500; ++i) {
        if (!pub("race", "jar", "jar", "").isSameInstance(held)) differs = true;
        (void)pub("race", "jar", "jar", std::to_string(i % 3));
      }
    });
    EXPECT_FALSE(differs.load());
    // The three short-lived entries must be gone by now, which leaves just the held one above the
    // baseline.
    EXPECT_EQ(Publication::internedCount(), before + 1);
  }
  EXPECT_EQ(Publication::internedCount(), before);
}

}  // namespace
}  // namespace darezeva::core
