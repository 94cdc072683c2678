/*
 * Checks Dependency as a shared value: equal field values lead to the same instance, whether
 * through a factory, a setter or a clearing method, and a setter that changes nothing returns its
 * receiver. The tests then follow what is derived from the fields, such as the hash, the
 * dependency management key, the printed form and the search for property placeholders. They also
 * cover how a publication is built from attributes, how overrides are merged, and the conversion
 * to a BomDependency. Most comparisons use isSameInstance, which is stricter than equality.
 */
#include "darezeva/core/dependency.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "darezeva/core/validation.h"
#include "model_values.h"
#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using namespace testing;

// Has a name and an extension besides its type, so a test can see whether those two survive a
// change of attributes, which carry only type and classifier.
const Publication kJarPub = Publication::apply("core", Type("jar"), Extension("jar"), Classifier());

// The factory leaves the other fields at their defaults: empty configuration, no exclusions, empty
// publication, not optional, transitive, no overrides, strict versions not endorsed. Two separate
// calls with equal arguments must give the same instance, not merely equal ones.
TEST(Dependency, TwoArgumentFactoryInternsAndFillsTheDefaults) {
  const Dependency a = Dependency::apply(mod("org.example", "core"), vc("1.0"));
  const Dependency b = Dependency::apply(mod("org.example", "core"), vc("1.0"));
  EXPECT_TRUE(a.isSameInstance(b));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.variantSelector().isSameInstance(VariantSelector::emptyConfiguration()));
  EXPECT_TRUE(a.minimizedExclusions().isSameInstance(MinimizedExclusions::empty()));
  EXPECT_TRUE(a.publication().isSameInstance(Publication::empty()));
  EXPECT_FALSE(a.optional());
  EXPECT_TRUE(a.transitive());
  EXPECT_TRUE(a.overridesMap().isSameInstance(Overrides::empty()));
  EXPECT_FALSE(a.endorseStrictVersions());
  // An eager constraint with the same text gives the same dependency.
  EXPECT_TRUE(a.isSameInstance(Dependency::apply(
      mod("org.example", "core"), VersionConstraint::fromVersion(version::Version("1.0")))));
}

// Each variant differs from base in one of the nine fields, so a field left out of equality would
// make its variant equal to base and fail here.
TEST(Dependency, EveryFieldTakesPartInEqualityAndHash) {
  const Dependency base = dep("o", "n", "1.0", "compile");
  const std::vector<Dependency> variants = {
      base.withModule(mod("o", "m")),
      base.withVersionConstraint(vc("2.0")),
      base.withVariantSelector(configSelector("runtime")),
      base.withMinimizedExclusions(excl({{"x", "*"}})),
      base.withPublication(kJarPub),
      base.withOptional(true),
      base.withTransitive(false),
      base.withOverridesMap(Overrides::apply(DmMap{{key("o", "a"), values("", "1")}})),
      base.withEndorseStrictVersions(true),
  };
  // The set finds duplicates among the variants as well: ten entries remain only if no two of the
  // ten dependencies are equal.
  std::unordered_set<Dependency> all = {base};
  for (const Dependency& d : variants) {
    SCOPED_TRACE(d.toString());
    EXPECT_NE(d, base);
    EXPECT_FALSE(d.isSameInstance(base));
    all.insert(d);
  }
  EXPECT_EQ(all.size(), variants.size() + 1);
  // The hash mixes the name with the nine fields in their declared order. The three plain numbers
  // stand in the places of optional, transitive and endorseStrictVersions; the two false flags
  // share one number and the true one has the other.
  EXPECT_EQ(base.hashCode(),
            platform::murmur3::namedProductHash(
                platform::murmur3::kProductSeed, "Dependency",
                {base.module().hashCode(), base.versionConstraint().hashCode(),
                 base.variantSelector().hashCode(), base.minimizedExclusions().hashCode(),
                 base.publication().hashCode(), 1237, 1231, Overrides::empty().hashCode(), 1237}));
}

// The arguments are built anew with values equal to what d already holds, so this also shows that
// a setter does not need the very same object to see that nothing changes.
TEST(Dependency, SettersReturnTheReceiverWhenNothingChanges) {
  const Dependency d = dep("o", "n", "1.0", "compile", excl({{"x", "*"}}));
  const std::vector<std::pair<const char*, Dependency>> same = {
      {"module", d.withModule(mod("o", "n"))},
      {"version", d.withVersionConstraint(vc("1.0"))},
      {"selector", d.withVariantSelector(configSelector("compile"))},
      {"exclusions", d.withMinimizedExclusions(excl({{"x", "*"}}))},
      {"publication", d.withPublication(Publication::empty())},
      {"optional", d.withOptional(false)},
      {"transitive", d.withTransitive(true)},
      {"overrides", d.withOverridesMap(Overrides::empty())},
      {"endorse", d.withEndorseStrictVersions(false)},
      {"attributes", d.withAttributes(Attributes(Type(), Classifier()))},
      {"no overrides added", d.addOverrides(Overrides::empty())},
  };
  for (const auto& [name, result] : same) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(result.isSameInstance(d));
  }
}

// A version containing a slash is rejected on each path that can put a version into a dependency,
// including the setter and copy, with the same message.
TEST(Dependency, AnInvalidVersionFailsEveryFactory) {
  // The calls are wrapped in functions so that they throw inside the try block below; evaluated
  // here, the first would end the test while the list is being built.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"two arguments", [] { (void)Dependency::apply(mod("o", "n"), vc("1.0/2")); }},
      {"seven fields",
       [] {
         (void)Dependency::apply(mod("o", "n"), vc("1.0/2"), configSelector(""),
                                 MinimizedExclusions::empty(), Publication::empty(), false, true);
       }},
      {"with attributes",
       [] {
         (void)Dependency::apply(mod("o", "n"), vc("1.0/2"), configSelector(""), ExclusionSet(),
                                 Attributes::empty(), false, true);
       }},
      {"with a publication",
       [] {
         (void)Dependency::apply(mod("o", "n"), vc("1.0/2"), configSelector(""), ExclusionSet(),
                                 Publication::empty(), false, true);
       }},
      {"setter", [] { (void)dep("o", "n", "1.0").withVersionConstraint(vc("1.0/2")); }},
      {"copy",
       [] {
         (void)dep("o", "n", "1.0")
             .copy(mod("o", "n"), vc("1.0/2"), configSelector(""), MinimizedExclusions::empty(),
                   Attributes::empty(), false, true);
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // The message is checked as well as the exception type, and an exception of another type is
    // not caught here and fails the test.
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const AssertionError& e) {
      EXPECT_STREQ(e.what(), "version 1.0/2 contains invalid '/'");
    }
  }
  // The version holds a backslash too, but the message names only the slash and prints the version
  // text unchanged, with its single backslash.
  try {
    (void)Dependency::apply(mod("o", "n"), vc("a\\b/c"));
    ADD_FAILURE() << "no failure";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "version a\\b/c contains invalid '/'");
  }
}

// Clearing a field gives the shared instance that has the default there, so different starting
// points meet: 1.0 and [1,2) both clear to the dependency built with an empty version. A field
// that is already clear gives back the receiver.
TEST(Dependency, ClearedCopies) {
  const Dependency noVersion = dep("o", "n", "");
  EXPECT_TRUE(noVersion.clearVersion().isSameInstance(noVersion));
  const Dependency v1 = dep("o", "n", "1.0");
  const Dependency v2 = dep("o", "n", "[1,2)");
  EXPECT_TRUE(v1.clearVersion().isSameInstance(v2.clearVersion()));
  EXPECT_TRUE(v1.clearVersion().isSameInstance(noVersion));
  EXPECT_TRUE(v1.clearVersion().versionConstraint().asString().empty());
  EXPECT_TRUE(v1.clearVersion().isSameInstance(v1.clearVersion()));

  EXPECT_TRUE(v1.clearExclusions().isSameInstance(v1));
  const Dependency excluded = v1.withMinimizedExclusions(excl({{"x", "*"}}));
  // Adding exclusions and clearing them leads back to v1 itself, not to an equal copy.
  EXPECT_TRUE(excluded.clearExclusions().isSameInstance(v1));

  EXPECT_TRUE(v1.clearOverrides().isSameInstance(v1));
  const Dependency overridden =
      v1.withOverridesMap(Overrides::apply(DmMap{{key("o", "a"), values("", "1")}}));
  EXPECT_TRUE(overridden.clearOverrides().isSameInstance(v1));
}

// The key consists of organization, name, type and classifier. An empty type becomes jar, while
// the name and extension of the publication do not enter: with x, test-jar, e and tests, only
// test-jar and tests show up.
TEST(Dependency, DepManagementKey) {
  struct Case {
    Publication publication;
    Key expected;
  };
  const std::vector<Case> cases = {
      {Publication::empty(), key("o", "n", "jar", "")},
      {Publication::apply("x", Type("test-jar"), Extension("e"), Classifier("tests")),
       key("o", "n", "test-jar", "tests")},
      {Publication::apply("", Type(), Extension(), Classifier("sources")),
       key("o", "n", "jar", "sources")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publication.toString());
    const Dependency d = dep("o", "n", "1").withPublication(c.publication);
    EXPECT_EQ(d.depManagementKey(), c.expected);
    // Equal addresses show that the key is kept with the dependency and not built again for each
    // call.
    EXPECT_EQ(&d.depManagementKey(), &d.depManagementKey());
  }
}

TEST(Dependency, HasProperties) {
  // Both the attribute name and the value to match look like placeholders, so the case using this
  // selector would give true if either were examined.
  const VariantSelector attributes = VariantSelector::AttributesBased(
      VariantSelector::Matchers{{"${a}", VariantMatcher(VariantMatcher::Equals("${b}"))}});
  struct Case {
    const char* name;
    Dependency d;
    bool expected;
  };
  // Each positive case puts a placeholder into a single place, so a place that is no longer looked
  // at fails under its own name. In a publication the type counts, while name and extension do
  // not. Exclusions are searched too.
  const std::vector<Case> cases = {
      {"plain", dep("o", "n", "1.0", "compile"), false},
      {"version", dep("o", "n", "${project.version}"), true},
      {"configuration", dep("o", "n", "1", "${scope}"), true},
      {"organization", dep("${groupId}", "n", "1"), true},
      {"publication type",
       dep("o", "n", "1")
           .withPublication(
               Publication::apply("", Type("${packaging}"), Extension(), Classifier())),
       true},
      {"publication name only",
       dep("o", "n", "1")
           .withPublication(Publication::apply("${n}", Type(), Extension("${e}"), Classifier())),
       false},
      {"exclusions", dep("o", "n", "1", "", excl({{"${o}", "*"}})), true},
      {"attribute selector texts are not looked at",
       dep("o", "n", "1").withVariantSelector(attributes), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.d.hasProperties(), c.expected);
  }
}

// The two last fields are printed only when they differ from their defaults: overrides when there
// are any, then endorseStrictVersions when it is true. The seven fields before them are always
// printed, even when empty.
TEST(Dependency, PrintedForms) {
  const Dependency plain = dep("org.example", "core", "1.0", "compile");
  const Overrides overrides = Overrides::apply(DmMap{{key("o", "a"), values("", "1")}});
  // The dereference relies on the compile configuration having an equivalent attribute selector,
  // which prints as category library with usage api.
  const VariantSelector api =
      *VariantSelector::ConfigurationBased(Configuration("compile")).equivalentAttributesSelector();
  struct Case {
    Dependency d;
    std::string expected;
  };
  const std::string emptyPub = "Publication(, Type(), Extension(), Classifier())";
  // Exclusions given as a:*, *:b, c:d are printed as *:b, a:*, c:d, so their printed order does
  // not follow the order given. When only endorseStrictVersions is set, its true comes directly
  // after the transitive flag, with nothing in place of the missing overrides.
  const std::vector<Case> cases = {
      {plain, "Dependency(org.example:core, 1.0, Configuration(compile), Set(), " + emptyPub +
                  ", false, true)"},
      {Dependency::apply(mod("o", "n"), vc("")),
       "Dependency(o:n, , Configuration(), Set(), " + emptyPub + ", false, true)"},
      {plain.withVariantSelector(api),
       "Dependency(org.example:core, 1.0, { org.gradle.category=library, org.gradle.usage=api }, "
       "Set(), " +
           emptyPub + ", false, true)"},
      {plain.withMinimizedExclusions(excl({{"a", "*"}, {"*", "b"}, {"c", "d"}}))
           .withOptional(true)
           .withTransitive(false),
       "Dependency(org.example:core, 1.0, Configuration(compile), "
       "Set((Organization(*),ModuleName(b)), (Organization(a),ModuleName(*)), "
       "(Organization(c),ModuleName(d))), " +
           emptyPub + ", true, false)"},
      {plain.withOverridesMap(overrides),
       "Dependency(org.example:core, 1.0, Configuration(compile), Set(), " + emptyPub +
           ", false, true, " + overrides.toMap().toString() + ")"},
      {plain.withEndorseStrictVersions(true),
       "Dependency(org.example:core, 1.0, Configuration(compile), Set(), " + emptyPub +
           ", false, true, true)"},
      {plain.withOverridesMap(overrides).withEndorseStrictVersions(true).withPublication(kJarPub),
       "Dependency(org.example:core, 1.0, Configuration(compile), Set(), " + kJarPub.toString() +
           ", false, true, " + overrides.toMap().toString() + ", true)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.d.toString(), c.expected);
  }
  EXPECT_EQ(Dependency::productPrefix(), "Dependency");
  // The arity stays at nine although the printed form can leave fields out. Indexes start at 0, so
  // 6 is transitive, 7 is the overrides map and 9 is one past the end, which throws.
  EXPECT_EQ(Dependency::productArity(), 9);
  EXPECT_TRUE(std::any_cast<Overrides>(plain.productElement(7)).isSameInstance(Overrides::empty()));
  EXPECT_EQ(std::any_cast<bool>(plain.productElement(6)), true);
  EXPECT_THROW((void)plain.productElement(9), std::out_of_range);
}

// Attributes reach the publication in two ways. withAttributes replaces type and classifier and
// keeps the rest, whereas copy builds a new publication from the attributes alone.
TEST(Dependency, AttributesAndCopy) {
  const Dependency d =
      dep("o", "n", "1.0", "compile")
          .withPublication(kJarPub)
          .withOverridesMap(Overrides::apply(DmMap{{key("o", "a"), values("", "1")}}))
          .withEndorseStrictVersions(true);
  const Attributes testJar(Type("test-jar"), Classifier("tests"));

  const Dependency withAttributes = d.withAttributes(testJar);
  // Name core and extension jar come from kJarPub; test-jar and tests come from the attributes.
  EXPECT_EQ(withAttributes.publication(),
            Publication::apply("core", Type("test-jar"), Extension("jar"), Classifier("tests")));

  const Dependency copied = d.copy(mod("o", "m"), vc("2.0"), configSelector("runtime"),
                                   excl({{"x", "*"}}), testJar, true, false);
  // Here name and extension are empty, although d had both, because copy does not start from the
  // old publication.
  EXPECT_EQ(copied.publication(),
            Publication::apply("", Type("test-jar"), Extension(), Classifier("tests")));
  EXPECT_EQ(copied.module(), mod("o", "m"));
  EXPECT_EQ(copied.versionConstraint().asString(), "2.0");
  EXPECT_EQ(copied.variantSelector(), configSelector("runtime"));
  EXPECT_EQ(copied.minimizedExclusions(), excl({{"x", "*"}}));
  EXPECT_TRUE(copied.optional());
  EXPECT_FALSE(copied.transitive());
  // copy takes no arguments for overrides and endorseStrictVersions, so both are carried over from
  // the receiver.
  EXPECT_TRUE(copied.overridesMap().isSameInstance(d.overridesMap()));
  EXPECT_TRUE(copied.endorseStrictVersions());

  // The factory with attributes builds the publication the same way.
  const Dependency fromAttributes = Dependency::apply(mod("o", "n"), vc("1"), configSelector(""),
                                                      ExclusionSet(), testJar, false, true);
  EXPECT_EQ(fromAttributes.publication(),
            Publication::apply("", Type("test-jar"), Extension(), Classifier("tests")));
  const Dependency fromPairs =
      Dependency::apply(mod("o", "n"), vc("1"), configSelector(""),
                        ExclusionSet{{Organization("*"), ModuleName("*")}}, kJarPub, false, true);
  // An exclusion set holding the pair *:* is reduced to the shared value that excludes everything.
  EXPECT_TRUE(fromPairs.minimizedExclusions().isSameInstance(MinimizedExclusions::all()));
  EXPECT_TRUE(fromPairs.publication().isSameInstance(kJarPub));
}

// For a key present on both sides the receiver wins: configuration compile and version 1 stay, and
// runtime and 2 are dropped. The true flag of the added entry is still taken over. Keys found only
// in the added overrides, such as o:b, are appended unchanged.
TEST(Dependency, AddOverridesKeepsItsOwnEntriesFirst) {
  const Overrides own = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1")}});
  const Overrides more = Overrides::apply(
      DmMap{{key("o", "a"), values("runtime", "2", true)}, {key("o", "b"), values("", "3")}});
  const Dependency d = dep("o", "n", "1").withOverridesMap(own);
  const Dependency added = d.addOverrides(more);
  EXPECT_EQ(added.overridesMap().get(key("o", "a")), values("compile", "1", true));
  EXPECT_EQ(added.overridesMap().get(key("o", "b")), values("", "3"));
  // With no overrides of its own to merge, the dependency takes the given ones as the same
  // instance.
  EXPECT_TRUE(dep("o", "n", "1").addOverrides(more).overridesMap().isSameInstance(more));
}

// The conversion keeps module and version constraint, turns the variant selector into a
// configuration, and leaves forceOverrideVersions false.
TEST(Dependency, BomDependencies) {
  const Dependency imported = dep("org.example", "bom", "1.0", "import");
  const BomDependency bom = imported.asBomDependency();
  EXPECT_EQ(bom.module(), mod("org.example", "bom"));
  EXPECT_EQ(bom.config(), Configuration::import_());
  EXPECT_FALSE(bom.forceOverrideVersions());
  EXPECT_EQ(bom.toString(), "BomDependency(org.example:bom, " + bom.versionConstraint().toString() +
                                ", Configuration(import), false)");
  // The pair of module and version constraint is returned by reference from the object itself, so
  // repeated calls give the same address.
  EXPECT_EQ(&bom.moduleVersionConstraint(), &bom.moduleVersionConstraint());
  EXPECT_EQ(bom.moduleVersionConstraint(), imported.moduleVersionConstraint());

  const BomDependency attributeBom =
      imported.withVariantSelector(VariantSelector::AttributesBased::empty()).asBomDependency();
  // A selector based on attributes names no configuration, so the result falls back to the empty
  // one.
  EXPECT_EQ(attributeBom.config(), Configuration::empty());

  EXPECT_EQ(bom,
            BomDependency(mod("org.example", "bom"), vc("1.0"), Configuration("import"), false));
  // The force flag takes part in equality: these two differ in nothing else.
  EXPECT_NE(bom,
            BomDependency(mod("org.example", "bom"), vc("1.0"), Configuration("import"), true));
  // The four fields are mixed in order after the type name. The configuration goes in as its text,
  // unlike the module and version constraint, which contribute their own hashes.
  EXPECT_EQ(bom.hashCode(), platform::RecordHash("BomDependency")
                                .add(bom.module().hashCode())
                                .add(bom.versionConstraint().hashCode())
                                .addText("import")
                                .addBool(false)
                                .result());
  EXPECT_EQ(BomDependency::productArity(), 4);
}

}  // namespace
}  // namespace darezeva::core
