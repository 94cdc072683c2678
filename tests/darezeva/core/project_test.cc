/*
 * Checks Project as a value whose setters return changed copies: what a copy shares, equality and
 * hash, printed form, access by index, and the values derived from the fields. The setter tests
 * are driven by tables: setterCases() supplies a change and a check for it, sharedFields() the
 * addresses that tell a shared field from a replaced one, and fullProject() a base with nothing
 * left empty. Tests of derived values read Project::derivedComputations() before and after a call,
 * which tells a computation from a reuse. Where few fields matter, emptyProject() is the base.
 */
#include "darezeva/core/project.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/core/orders.h"
#include "model_values.h"
#include "platform/hashing.h"
#include "tests/support/expect_error.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using namespace testing;
using test_support::emptyProject;
using version::Version;

Variant config(const std::string& name) { return Variant::Configuration(Configuration(name)); }
// Returns the narrower Variant::Attributes because the variants map is filled with such keys; the
// publications map and dependency entries need it wrapped in a Variant.
Variant::Attributes attributes(const std::string& name) { return Variant::Attributes(name); }

// A project whose 18 fields all hold something.
Project fullProject() {
  // Setters that clear a field, such as withDependencyManagement0({}), change nothing on a field
  // that is already empty. The base must hold a value there for the copy to come out unequal.
  const Dependency a = dep("org", "a", "1.0", "compile");
  const Dependency managed = dep("org", "m", "2.0");
  const Profile profile =
      Profile::apply("p", true, Activation::empty(), {{Configuration("c"), a}}, {}, {{"k", "v"}});
  const Info info = Info::apply("desc", "https://home", {Info::Developer::apply("id", "n", "u")},
                                DateTime::apply(2024, 1, 2, 3, 4, 5), std::nullopt, {});
  const SnapshotVersioning snapshot =
      SnapshotVersioning::apply(mod("org", "name"), Version("1.0-SNAPSHOT"), Version(""),
                                Version(""), "20240101.000000", 3, std::nullopt, std::nullopt, {});
  Project::Variants variants;
  variants.emplace(attributes("apiElements"), Project::VariantAttributes{{"k", "v"}});
  Project::VariantPublications files;
  files.emplace(Variant(attributes("apiElements")),
                std::vector{VariantPublication::apply("a.jar", "a-1.0.jar")});
  // The arguments are positional and follow the order that productElement uses: the bare true
  // after the packaging is relocated, element 11.
  return Project::apply(
      mod("org", "name"), Version("1.0"), {{config("compile"), a}},
      {{Configuration("compile"), {}}, {Configuration("runtime"), {Configuration("compile")}}},
      Project::Parent{mod("org", "parent"), Version("3")}, {{config("compile"), managed}},
      {{"p1", "x"}}, {profile},
      Versions::apply(Version("1.0"), Version("1.0"), {Version("1.0")}, std::nullopt), snapshot,
      Type("jar"), true, Version("1.0-20240101.000000-3"),
      {{Configuration("compile"),
        Publication::apply("name", Type("jar"), Extension("jar"), Classifier(""))}},
      info, Overrides::apply(DmMap{{key("o", "x"), values("", "1")}}), variants, files);
}

// The actual version is drawn from two fields: the optional found version wins, and version0
// stands in when it is absent. Clearing the found version brings 1.0-SNAPSHOT back because setting
// it left version0 untouched.
TEST(Project, ActualVersionIsTheFoundVersionWhenThereIsOne) {
  const Project p = emptyProject(mod("org", "name"), "1.0-SNAPSHOT");
  EXPECT_EQ(p.actualVersion0(), Version("1.0-SNAPSHOT"));
  const Project found = p.withActualVersionOpt0(Version("1.0-20240101.000000-1"));
  EXPECT_EQ(found.actualVersion0(), Version("1.0-20240101.000000-1"));
  EXPECT_EQ(found.version0(), Version("1.0-SNAPSHOT"));
  EXPECT_EQ(found.withActualVersionOpt0(std::nullopt).actualVersion0(), Version("1.0-SNAPSHOT"));
}

// The address of each field a project keeps behind a shared pointer.
const std::vector<std::pair<std::string, std::function<const void*(const Project&)>>>&
sharedFields() {
  // The names must match the field strings in setterCases(), since the tests pair the two tables
  // by comparing text. A name that no setter row uses, such as profiles or info, is expected to
  // stay shared throughout. The table is static, so the returned reference stays valid after the
  // call.
  static const std::vector<std::pair<std::string, std::function<const void*(const Project&)>>>
      fields = {
          {"dependencies0", [](const Project& p) -> const void* { return &p.dependencies0(); }},
          {"configurations", [](const Project& p) -> const void* { return &p.configurations(); }},
          {"dependencyManagement0",
           [](const Project& p) -> const void* { return &p.dependencyManagement0(); }},
          {"properties", [](const Project& p) -> const void* { return &p.properties(); }},
          {"profiles", [](const Project& p) -> const void* { return &p.profiles(); }},
          {"versions", [](const Project& p) -> const void* { return &p.versions(); }},
          {"snapshotVersioning",
           [](const Project& p) -> const void* { return &p.snapshotVersioning(); }},
          {"publications0", [](const Project& p) -> const void* { return &p.publications0(); }},
          {"info", [](const Project& p) -> const void* { return &p.info(); }},
          {"variants", [](const Project& p) -> const void* { return &p.variants(); }},
          {"variantPublications",
           [](const Project& p) -> const void* { return &p.variantPublications(); }},
      };
  return fields;
}

// set makes the copy, holdsNewValue looks at the replaced field alone, and field links the row to
// sharedFields(). Two rows may carry the same field name, as the two forms of withConfigurations
// do.
struct SetterCase {
  std::string field;
  std::function<Project(const Project&)> set;
  std::function<bool(const Project&)> holdsNewValue;
};

// A row must change what fullProject() holds, because its users require the copy to be unequal to
// the base and to hash differently. The packaging, for example, goes from jar to pom; a row that
// set jar again would fail.
std::vector<SetterCase> setterCases() {
  // The lambdas that use this take it by copy: they live on in the returned vector after this
  // function has ended, when a reference would dangle.
  const Dependency other = dep("org", "other", "9");
  return {
      {"module", [](const Project& p) { return p.withModule(mod("org", "moved")); },
       [](const Project& p) { return p.module() == mod("org", "moved"); }},
      {"version0", [](const Project& p) { return p.withVersion0(Version("2.0")); },
       [](const Project& p) { return p.version0() == Version("2.0"); }},
      {"dependencies0",
       [=](const Project& p) {
         return p.withDependencies0({{config("test"), other}});
       },
       [=](const Project& p) { return p.dependencies0().front().second == other; }},
      {"configurations",
       [](const Project& p) {
         return p.withConfigurations({{Configuration("x"), {}}});
       },
       [](const Project& p) { return p.configurations().contains(Configuration("x")); }},
      // The form that shares a map held elsewhere.
      {"configurations",
       [](const Project& p) {
         return p.withConfigurations(std::make_shared<const Project::Configurations>(
             Project::Configurations{{Configuration("y"), {}}}));
       },
       [](const Project& p) { return p.configurations().contains(Configuration("y")); }},
      {"dependencyManagement0", [=](const Project& p) { return p.withDependencyManagement0({}); },
       [](const Project& p) { return p.dependencyManagement0().empty(); }},
      {"properties",
       [](const Project& p) {
         return p.withProperties({{"n", "v"}});
       },
       [](const Project& p) { return p.properties().front().first == "n"; }},
      {"snapshotVersioning",
       [](const Project& p) { return p.withSnapshotVersioning(std::nullopt); },
       [](const Project& p) { return !p.snapshotVersioning(); }},
      {"packagingOpt", [](const Project& p) { return p.withPackagingOpt(Type("pom")); },
       [](const Project& p) { return p.packagingOpt() == Type("pom"); }},
      {"actualVersionOpt0", [](const Project& p) { return p.withActualVersionOpt0(std::nullopt); },
       [](const Project& p) { return !p.actualVersionOpt0(); }},
      {"overrides", [](const Project& p) { return p.withOverrides(Overrides::empty()); },
       [](const Project& p) { return p.overrides().isSameInstance(Overrides::empty()); }},
      {"variants", [](const Project& p) { return p.withVariants({}); },
       [](const Project& p) { return p.variants().empty(); }},
      {"variantPublications", [](const Project& p) { return p.withVariantPublications({}); },
       [](const Project& p) { return p.variantPublications().empty(); }},
  };
}

// Works in both directions: the replaced field must have a new address, and the other shared
// fields must keep the old one. For the properties row that means one address that differs and ten
// that match, so a setter that copies too much fails just like one that changes nothing.
TEST(Project, SetterCopiesShareEveryFieldTheyDoNotReplace) {
  const Project base = fullProject();
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.field);
    const Project copy = c.set(base);
    EXPECT_TRUE(c.holdsNewValue(copy));
    EXPECT_FALSE(copy == base);
    for (const auto& [name, address] : sharedFields()) {
      SCOPED_TRACE(name);
      if (name == c.field) {
        // This holds for cleared fields too: an empty container or optional still has an address,
        // and it must not be that of the filled one in base.
        EXPECT_NE(address(copy), address(base));
      } else {
        EXPECT_EQ(address(copy), address(base));
      }
    }
    // The fields held by value, and those without a setter.
    if (c.field != "module") {
      // Asks for the same module object and not merely an equal one.
      EXPECT_TRUE(copy.module().isSameInstance(base.module()));
    }
    if (c.field != "version0") {
      EXPECT_EQ(copy.version0(), base.version0());
    }
    if (c.field != "packagingOpt") {
      EXPECT_EQ(copy.packagingOpt(), base.packagingOpt());
    }
    if (c.field != "actualVersionOpt0") {
      EXPECT_EQ(copy.actualVersionOpt0(), base.actualVersionOpt0());
    }
    if (c.field != "overrides") {
      EXPECT_TRUE(copy.overrides().isSameInstance(base.overrides()));
    }
    EXPECT_EQ(copy.parent0(), base.parent0());
    // The base is relocated, so a setter that let the flag fall back to false would show up here.
    EXPECT_TRUE(copy.relocated());
  }
}

// The joint setter of the dependency data gives what its four setters give one after the
// other, and shares every other field with the project it is made from.
TEST(Project, TheDependencyDataSetterIsItsFourSetters) {
  const Project base = fullProject();
  const Project::DependencyEntries dependencies = {{config("test"), dep("org", "other", "9")}};
  const Project::DependencyEntries managed = {{config("compile"), dep("org", "m", "3.0")}};
  const Overrides overrides = Overrides::apply(DmMap{{key("o", "y"), values("", "2")}});
  const Project::Properties properties = {{"n", "v"}, {"p1", "y"}};
  struct Case {
    const char* name;
    Project::DependencyEntries dependencies;
    Project::DependencyEntries managed;
    Overrides overrides;
    Project::Properties properties;
  };
  // The rows replace all four values, clear them all, and pass the present ones back. Clearing
  // matters because an empty argument must overwrite the field and not be taken as a wish to keep
  // it.
  const Case cases[] = {
      {"every field replaced", dependencies, managed, overrides, properties},
      {"every field emptied", {}, {}, Overrides::empty(), {}},
      {"the project's own values", base.dependencies0(), base.dependencyManagement0(),
       base.overrides(), base.properties()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project joint =
        base.withDependencyData(c.dependencies, c.managed, c.overrides, c.properties);
    // The chained calls touch four different fields, so their order has no effect on the result.
    const Project chained = base.withDependencies0(c.dependencies)
                                .withDependencyManagement0(c.managed)
                                .withOverrides(c.overrides)
                                .withProperties(c.properties);
    EXPECT_EQ(joint, chained);
    EXPECT_EQ(joint.hashCode(), chained.hashCode());
    // Equality with the chained copy would also hold if both ways lost the same argument, so each
    // field is compared with what was passed in as well.
    EXPECT_EQ(joint.dependencies0(), c.dependencies);
    EXPECT_EQ(joint.dependencyManagement0(), c.managed);
    EXPECT_EQ(joint.overrides(), c.overrides);
    EXPECT_EQ(joint.properties(), c.properties);
    for (const auto& [name, address] : sharedFields()) {
      // These are the replaced fields that sharedFields() lists. The fourth, overrides, is not in
      // that table and has its own check above.
      if (name == "dependencies0" || name == "dependencyManagement0" || name == "properties") {
        continue;
      }
      SCOPED_TRACE(name);
      EXPECT_EQ(address(joint), address(base));
    }
    EXPECT_TRUE(joint.module().isSameInstance(base.module()));
    EXPECT_EQ(joint.version0(), base.version0());
    EXPECT_EQ(joint.packagingOpt(), base.packagingOpt());
    EXPECT_EQ(joint.actualVersionOpt0(), base.actualVersionOpt0());
  }
  // Here the arguments come straight from base's accessors and not from the copies kept in the
  // table, so the setter is given input that belongs to the very project it copies.
  EXPECT_EQ(base.withDependencyData(base.dependencies0(), base.dependencyManagement0(),
                                    base.overrides(), base.properties()),
            base);
}

TEST(Project, SharedConfigurationsAreTheVeryMapGiven) {
  const auto configurations =
      std::make_shared<const Project::Configurations>(Project::Configurations{
          {Configuration("a"), {Configuration("b")}}, {Configuration("b"), {}}});
  const Project base = fullProject();
  const Project first = base.withConfigurations(configurations);
  // Goes through another setter first, so that two projects with separate records end up holding
  // one map.
  const Project second = base.withDependencies0({}).withConfigurations(configurations);
  // Comparing with configurations.get() proves that the map was neither copied nor moved to a new
  // place; an equality check could not tell.
  EXPECT_EQ(&first.configurations(), configurations.get());
  EXPECT_EQ(&second.configurations(), configurations.get());
  // Equal to the copying form, and the derived values follow the new map.
  EXPECT_EQ(first, base.withConfigurations(*configurations));
  EXPECT_EQ(first.hashCode(), base.withConfigurations(*configurations).hashCode());
  EXPECT_EQ(first.allConfigurations(),
            base.withConfigurations(*configurations).allConfigurations());
  // The null pointer is given its full type so that the call picks the sharing form and not the
  // one that takes a map. The try block is written out to compare the message too: reaching
  // ADD_FAILURE means that nothing was thrown.
  try {
    (void)base.withConfigurations(std::shared_ptr<const Project::Configurations>());
    ADD_FAILURE() << "a null map was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "a project's configurations cannot be null");
  }
}

TEST(Project, SetterCopiesComputeTheirHashAfreshAndEqualProjectsHashAlike) {
  const Project base = fullProject();
  // Asking base first means that its hash is already computed when the copies are made. A setter
  // that carried this stored hash into the copy would be caught twice: the counter would stay
  // still, and the copy would answer with the old hash.
  const std::int32_t hash = base.hashCode();
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.field);
    const Project copy = c.set(base);
    // Read after the copy is made, so that only the hashCode() call falls between the two
    // readings.
    const std::size_t before = Project::derivedComputations();
    const std::int32_t copyHash = copy.hashCode();
    EXPECT_EQ(Project::derivedComputations() - before, 1u);
    EXPECT_NE(copyHash, hash);
    // Repeats the setter on the same base: the second copy has a record of its own but must be
    // equal to the first and arrive at the same hash.
    const Project again = c.set(base);
    EXPECT_EQ(again, copy);
    EXPECT_EQ(again.hashCode(), copyHash);
  }
  // Setting a field to its own value gives an equal project with the same hash.
  const Project same = base.withProperties(base.properties());
  // Even a setter that changes nothing makes a new record, so identity must not be used to find
  // out whether a project was changed.
  EXPECT_FALSE(same.isSameInstance(base));
  EXPECT_EQ(same, base);
  EXPECT_EQ(same.hashCode(), hash);
}

TEST(Project, ProjectsThatDifferOnlyInRelocationAreUnequal) {
  const Project p = fullProject();
  // Rebuilds p from its own fields in the order of Project::apply. The false in place of p's true
  // is the one difference, so the inequality below can come from nothing but the relocation flag.
  const Project notRelocated = Project::apply(
      p.module(), p.version0(), p.dependencies0(), p.configurations(), p.parent0(),
      p.dependencyManagement0(), p.properties(), p.profiles(), p.versions(), p.snapshotVersioning(),
      p.packagingOpt(), false, p.actualVersionOpt0(), p.publications0(), p.info(), p.overrides(),
      p.variants(), p.variantPublications());
  EXPECT_FALSE(notRelocated == p);
  // Two calls build two separate records, so this equality has to compare contents.
  EXPECT_EQ(fullProject(), p);
  EXPECT_EQ(fullProject().hashCode(), p.hashCode());
}

TEST(Project, VariantMapsCompareAndHashWhateverTheirOrder) {
  // Both maps get the same two entries, inserted in opposite order. Equality and hash must
  // therefore not depend on the order in which a map happens to be walked.
  Project::Variants forward;
  forward.emplace(attributes("a"), Project::VariantAttributes{{"k", "1"}});
  forward.emplace(attributes("b"), Project::VariantAttributes{{"k", "2"}});
  Project::Variants backward;
  backward.emplace(attributes("b"), Project::VariantAttributes{{"k", "2"}});
  backward.emplace(attributes("a"), Project::VariantAttributes{{"k", "1"}});
  const Project base = emptyProject(mod("org", "name"), "1");
  const Project x = base.withVariants(forward);
  const Project y = base.withVariants(backward);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x.hashCode(), y.hashCode());
  Project::Variants changed = forward;
  // Keeps both keys and changes only what b holds, from 2 to 3, so a comparison of sizes or keys
  // alone would miss it.
  changed[attributes("b")] = {{"k", "3"}};
  EXPECT_FALSE(base.withVariants(changed) == x);
}

TEST(Project, HashIsTheProductOfTheFieldHashesFromTheProjectSeed) {
  namespace m3 = platform::murmur3;
  const Project p = emptyProject(mod("org", "name"), "1.0");
  const std::vector<int> none;
  // With no elements to visit, the function passed in does not affect the result, so returning 0
  // is enough here and for the map below.
  const std::int32_t emptySeq = m3::seqHash(none, [](int) { return 0; });
  const std::map<int, int> noEntries;
  const std::int32_t emptyMap = m3::mapHash(
      noEntries, [](int) { return 0; }, [](int) { return 0; });
  // The eighteen hashes stand in field order, with hashBool(false) for relocated at index 11.
  // Configurations and the two variant maps enter as map hashes, while properties enter as a
  // sequence hash, so the order of properties counts. Moving a field, or changing the kind of hash
  // it uses, changes the result.
  EXPECT_EQ(
      p.hashCode(),
      m3::productHash(0xC825E284u,
                      {p.module().hashCode(), Version("1.0").hashCode(), emptySeq, emptyMap,
                       platform::noneHash(), emptySeq, emptySeq, emptySeq, platform::noneHash(),
                       platform::noneHash(), platform::noneHash(), platform::hashBool(false),
                       platform::noneHash(), emptySeq, Info::empty().hashCode(),
                       Overrides::empty().hashCode(), emptyMap, emptyMap}));
}

TEST(Project, PrintedFormShowsTheEighteenFields) {
  const Project p = emptyProject(mod("org", "name"), "1.0");
  // Shows how absence prints: an empty sequence is List(), an empty map Map(), and a missing
  // optional None. Properties print as a List because they are an ordered sequence of pairs.
  EXPECT_EQ(p.toString(),
            "Project(org:name, Version(1.0), List(), Map(), None, List(), List(), List(), None, "
            "None, None, false, None, List(), " +
                Info::empty().toString() + ", Impl(Map()), Map(), Map())");
  Project::Variants variants;
  // b is inserted before a, yet the text expected below has a first, so the printed order must not
  // follow insertion.
  variants.emplace(attributes("apiElements"), Project::VariantAttributes{{"b", "2"}, {"a", "1"}});
  const Project filled =
      p.withDependencies0({{config("compile"), dep("org", "a", "1.0")}})
          .withConfigurations({{Configuration("runtime"), {Configuration("compile")}}})
          .withProperties({{"k", "v"}})
          .withPackagingOpt(Type("pom"))
          .withVariants(variants);
  const std::string text = filled.toString();
  // Looks for one fragment per field, so a failure points at the field that broke, and streaming
  // text shows the whole printed form beside it.
  EXPECT_NE(text.find("List((Configuration(Configuration(compile))," +
                      dep("org", "a", "1.0").toString() + "))"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Map(Configuration(runtime) -> List(Configuration(compile)))"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("List((k,v))"), std::string::npos) << text;
  // The fragment reaches into the next field, relocated, and so fixes the order of the two
  // neighbours as well.
  EXPECT_NE(text.find("Some(Type(pom)), false"), std::string::npos) << text;
  EXPECT_NE(text.find("Map(Attributes(apiElements) -> Map(a -> 1, b -> 2)), Map())"),
            std::string::npos)
      << text;
  EXPECT_NE(fullProject().toString().find(", true, Some(Version(1.0-20240101.000000-3)), "),
            std::string::npos);
}

TEST(Project, RecordViewHandsOutTheFieldsInOrder) {
  const Project p = fullProject();
  EXPECT_EQ(Project::productPrefix(), "Project");
  EXPECT_EQ(Project::productArity(), 18);
  EXPECT_EQ(std::any_cast<Module>(p.productElement(0)), p.module());
  // any_cast needs the exact stored type: element 11 is a plain bool, not an optional.
  EXPECT_EQ(std::any_cast<bool>(p.productElement(11)), true);
  EXPECT_EQ(std::any_cast<Project::Variants>(p.productElement(16)).size(), 1u);
  // The eighteen fields take the indices 0 to 17, so 18 is the first past the end. A negative
  // index must be refused as well and not read in front of the first field.
  EXPECT_THROW_MESSAGE((void)p.productElement(18), std::out_of_range, "18");
  EXPECT_THROW_MESSAGE((void)p.productElement(-1), std::out_of_range, "-1");
  EXPECT_TRUE(std::get<11>(p.tuple()));
  // The equal address shows that the tuple refers to the project's fields instead of copying them,
  // so it must not be used after the project's data is gone.
  EXPECT_EQ(&std::get<2>(p.tuple()), &p.dependencies0());
}

TEST(Project, IsModuleBasedBomTable) {
  Project::Variants one;
  one.emplace(attributes("platform"),
              Project::VariantAttributes{{"org.gradle.category", "platform"}});
  const Overrides someOverrides = Overrides::apply(DmMap{{key("o", "x"), values("", "1")}});
  const Project base = emptyProject(mod("org", "bom"), "1");
  struct Case {
    std::string label;
    Project project;
    bool expected;
  };
  // By these rows a project qualifies when it has a variant, has no dependencies, and has either
  // managed entries or overrides that are not empty. Each false row is one step away from the
  // first row: it drops the overrides, adds a dependency or drops the variant.
  const std::vector<Case> cases = {
      {"overrides and a variant", base.withOverrides(someOverrides).withVariants(one), true},
      {"managed entries and a variant",
       base.withDependencyManagement0({{config(""), dep("o", "x", "1")}}).withVariants(one), true},
      {"empty overrides", base.withVariants(one), false},
      {"a dependency",
       base.withOverrides(someOverrides)
           .withVariants(one)
           .withDependencies0({{Variant(attributes("platform")), dep("o", "y", "1")}}),
       false},
      {"no variants", base.withOverrides(someOverrides), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.project.isModuleBasedBom(), c.expected);
  }
}

TEST(Project, FirstDepsHoldsAtMostTheFirstTwoOfTheVariant) {
  const Dependency a = dep("o", "a", "1");
  const Dependency b = dep("o", "b", "1");
  const Dependency c = dep("o", "c", "1");
  const Dependency x = dep("o", "x", "1");
  // The runtime entry sits between the compile entries on purpose. Filtering by variant has to
  // come before the cut to two: taking the first two entries and filtering afterwards would leave
  // only a for compile. The last entry, c, is the third match and must be dropped.
  const Project p = emptyProject(mod("org", "name"), "1")
                        .withDependencies0({{config("compile"), a},
                                            {config("runtime"), x},
                                            {config("compile"), b},
                                            {config("compile"), c}});
  EXPECT_EQ(p.firstDeps(config("compile")),
            (Project::DependencyEntries{{config("compile"), a}, {config("compile"), b}}));
  EXPECT_EQ(p.firstDeps(config("runtime")), (Project::DependencyEntries{{config("runtime"), x}}));
  // A variant without entries gives an empty result and not an error.
  EXPECT_TRUE(p.firstDeps(config("test")).empty());
  // A configuration variant and an attribute variant of one name are different variants.
  EXPECT_TRUE(p.firstDeps(Variant(attributes("compile"))).empty());
}

TEST(Project, AllConfigurationsIsTheInheritanceClosureComputedOnce) {
  const Project p =
      emptyProject(mod("org", "name"), "1")
          .withConfigurations(
              {{Configuration("compile"), {}},
               {Configuration("runtime"), {Configuration("compile")}},
               {Configuration("test"), {Configuration("runtime"), Configuration("provided")}}});
  const std::size_t before = Project::derivedComputations();
  const Project::AllConfigurations& all = p.allConfigurations();
  // Trace: test counts itself, names runtime and provided, and runtime names compile, which makes
  // four. The closure thus follows indirect parents, and it keeps a parent that the map does not
  // define.
  EXPECT_EQ(all.at(Configuration("test")),
            (std::set<Configuration>{Configuration("test"), Configuration("runtime"),
                                     Configuration("compile"), Configuration("provided")}));
  EXPECT_EQ(all.at(Configuration("compile")), std::set<Configuration>{Configuration("compile")});
  // provided is only named as a parent and has no entry of its own, so it gets no key in the
  // result. Looking it up with at() would throw.
  EXPECT_FALSE(all.contains(Configuration("provided")));
  // The second call must return the same object, and the counter below covers both calls, so a
  // rise of 1 means that the second one computed nothing.
  EXPECT_EQ(&p.allConfigurations(), &all);
  EXPECT_EQ(Project::derivedComputations() - before, 1u);
}

// Projects sharing one configurations value, asked one after another, share its closure;
// projects asked in any order, between them ones with other values (an equal copy, an
// empty one), each get the closure of their own configurations, on any thread.
TEST(Project, AllConfigurationsFollowEachProjectsOwnConfigurations) {
  using Configurations = Project::Configurations;
  const auto shared = std::make_shared<const Configurations>(
      Configurations{{Configuration("compile"), {}},
                     {Configuration("runtime"), {Configuration("compile")}}});
  const Project base = emptyProject(mod("org", "name"), "1");
  // Projects 0, 2 and 6 hold the shared map itself, 4 holds an equal copy of it, 3 an empty map,
  // and 1 and 5 unrelated ones. Sharing projects are kept apart by others so that a closure
  // remembered from the previous project would be wrong for the next.
  const std::vector<Project> projects = {
      base.withConfigurations(shared),
      base.withConfigurations(Configurations{{Configuration("a"), {Configuration("b")}},
                                             {Configuration("b"), {}}}),
      base.withDependencies0({}).withConfigurations(shared),
      base.withConfigurations(Configurations{}),
      base.withConfigurations(*shared),
      base.withConfigurations(Configurations{{Configuration("c"), {}}}),
      base.withConfigurations(shared),
  };
  // The expected value comes from calling Orders::allConfigurations0 on the project's own map, so
  // a project that hands out another project's closure fails, with its index in the trace.
  const auto check = [&](const std::vector<std::size_t>& order) {
    for (const std::size_t i : order) {
      SCOPED_TRACE(i);
      EXPECT_EQ(projects[i].allConfigurations(),
                Orders::allConfigurations0(projects[i].configurations()));
    }
  };
  // Asked one after another, the projects of one value get the very same closure.
  std::thread([&] {
    // A new thread asks for 0, 2 and 6 with no other value in between. Addresses are compared
    // because equal closures computed separately would also pass an equality check. The thread is
    // joined before the next step, so these reads do not overlap with later ones.
    const Project::AllConfigurations* first = &projects[0].allConfigurations();
    EXPECT_EQ(&projects[2].allConfigurations(), first);
    EXPECT_EQ(&projects[6].allConfigurations(), first);
  }).join();
  check({0, 1, 2, 3, 4, 5, 6});
  // The same projects in reverse order on another new thread: the answers must depend neither on
  // the order of asking nor on the thread that asked first.
  std::thread([&] { check({6, 5, 4, 3, 2, 1, 0}); }).join();
  // Project 1 is asked on both sides of project 5, so its own closure must come back after a
  // different one was handed out.
  check({3, 1, 5, 1});
  EXPECT_TRUE(projects[3].allConfigurations().empty());
  // a inherits b, and b inherits nothing, so the closure of a is just these two.
  EXPECT_EQ(projects[1].allConfigurations().at(Configuration("a")),
            (std::set<Configuration>{Configuration("a"), Configuration("b")}));
}

}  // namespace
}  // namespace darezeva::core
