/*
 * Pins down Resolution as a value, apart from stepping and fetching: its defaults, setters,
 * equality, hashing, printing and access to fields by index. A setter returns a new state that
 * takes over the other fields and computes its derived values afresh. Beside its fields a state
 * has a memo of final dependencies, which can be written through a const state and takes no part
 * in equality; copyWithCache folds it into the cache field of the next state. CountingSource makes
 * reads of the project cache visible by counting how often sources are compared.
 */
#include "darezeva/core/resolution.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/util/authentication.h"
#include "tests/darezeva/core/model_values.h"
#include "tests/support/expect_error.h"
#include "tests/support/in_memory_repository.h"
#include "tests/support/projects.h"

namespace darezeva::core {
namespace {

using testing::dep;
using testing::mod;
using testing::vc;

// A source that prints its credentials through their own printed form and counts how
// often it is compared, so tests can see whether equality read the project cache.
class CountingSource final : public ArtifactSource {
 public:
  explicit CountingSource(util::Authentication authentication)
      : authentication_(std::move(authentication)) {}

  Artifacts artifacts(const Dependency&, const Project&,
                      const std::optional<std::vector<Classifier>>&) const override {
    return {};
  }
  bool equals(const ArtifactSource& other) const override {
    // Counted before the other side is looked at, so a comparison with a source of another type
    // counts too. The count goes to the left operand alone, which is why a test with two sources
    // adds up both counts.
    comparisons_.fetch_add(1);
    // A source of another type gives a null pointer here and so compares unequal.
    const auto* source = dynamic_cast<const CountingSource*>(&other);
    return source != nullptr && source->authentication_ == authentication_;
  }
  std::string toString() const override {
    // Relies on the authentication to mask its password; the masking test below depends on that.
    return "CountingSource(" + authentication_.toString() + ")";
  }
  int comparisons() const { return comparisons_.load(); }

 private:
  util::Authentication authentication_;
  // Mutable because equals is const, and atomic so that the count stays right if comparisons run
  // on several threads.
  mutable std::atomic<int> comparisons_{0};
};

Resolution::ProjectEntry entryOf(std::shared_ptr<const ArtifactSource> source,
                                 const std::string& org, const std::string& name,
                                 const std::string& version) {
  return {std::move(source), test_support::emptyProject(mod(org, name), version)};
}

ModuleVersion pairOf(const std::string& org, const std::string& name, const std::string& version) {
  return {mod(org, name), vc(version)};
}

// Shared pointers compare by address, so two calls with the same contents give unequal values. The
// memo test uses this to tell which list was kept.
Resolution::FinalDependencies listOf(std::vector<Dependency> dependencies) {
  return std::make_shared<const Resolution::Dependencies>(std::move(dependencies));
}

TEST(Resolution, ApplyHoldsTheDefaultsAndPrintsThem) {
  const Resolution r = Resolution::apply();
  EXPECT_TRUE(r.rootDependencies().empty());
  EXPECT_EQ(r.dependencySet(), DependencySet::empty());
  EXPECT_TRUE(r.forceVersions0().empty());
  EXPECT_TRUE(r.conflicts().empty());
  EXPECT_TRUE(r.projectCache0().empty());
  EXPECT_TRUE(r.errorCache().empty());
  EXPECT_TRUE(r.finalDependenciesCache().empty());
  EXPECT_FALSE(r.filter().has_value());
  EXPECT_FALSE(r.reconciliation0().has_value());
  EXPECT_EQ(r.osInfo(), Activation::Os::empty());
  EXPECT_FALSE(r.jdkVersion0().has_value());
  EXPECT_FALSE(r.userActivations().has_value());
  EXPECT_FALSE(r.mapDependencies().has_value());
  EXPECT_TRUE(r.extraProperties().empty());
  EXPECT_TRUE(r.forceProperties().empty());
  EXPECT_EQ(r.defaultConfiguration().value(), "default(runtime)");
  EXPECT_FALSE(r.keepProvidedDependencies());
  EXPECT_FALSE(r.forceDepMgmtVersions());
  // Of the three switches this is the one that starts on, hence false, false, true in the printed
  // form below.
  EXPECT_TRUE(r.enableDependencyOverrides());
  EXPECT_TRUE(r.bomDependencies().empty());
  EXPECT_TRUE(r.bomModuleVersions().empty());
  EXPECT_TRUE(r.boms().empty());
  EXPECT_EQ(r.defaultVariantAttributes(), VariantSelector::AttributesBased::empty());
  // This is the memo, not the finalDependenciesCache field checked above. It has no place among
  // the printed values.
  EXPECT_EQ(r.finalDependenciesCache0().size(), 0u);

  // The text fixes the order of the 23 fields as well as their defaults. A new field means
  // extending it, and may shift the indices that ProductElementsAreTheFieldsInOrder uses.
  EXPECT_EQ(r.toString(),
            "Resolution(List(), DependencySet(Set(), 0 groups), Map(), Set(), Map(), Map(), "
            "Map(), None, None, Os(None, Set(), None, None), None, None, None, List(), Map(), "
            "Configuration(default(runtime)), false, false, true, List(), List(), List(), "
            "AttributesBased(Map()))");
}

TEST(Resolution, EachSetterReplacesItsFieldAndNothingElse) {
  const Resolution base = Resolution::apply();
  // The function values are made ahead of the table because its lambdas capture them by reference;
  // they have to live as long as cases does.
  const Resolution::Filter filter([](const Dependency&) { return true; });
  // The lambda spells out its return type so that it returns a reference. A deduced type would
  // drop the reference and return by value.
  const Resolution::Reconciliation reconciliation(
      [](const Module&) -> const version::ConstraintReconciliation& {
        return version::ConstraintReconciliation::Strict;
      });
  const Resolution::DependencyMapping mapping([](const Dependency& d) { return d; });
  const Dependency a = dep("org", "a", "1.0");

  using Change = std::function<Resolution(const Resolution&)>;
  // set gives one field a value other than its default and reset puts the default back. Both take
  // a state, so reset can run on the result of set.
  struct Case {
    std::string name;
    Change set;
    Change reset;
  };
  const auto source = std::make_shared<CountingSource>(util::Authentication::apply("u"));
  const std::vector<Case> cases = {
      {"rootDependencies", [&](const Resolution& r) { return r.withRootDependencies({a}); },
       [](const Resolution& r) { return r.withRootDependencies({}); }},
      {"dependencySet",
       [&](const Resolution& r) {
         return r.withDependencySet(DependencySet::empty().add(std::vector{a}));
       },
       [](const Resolution& r) { return r.withDependencySet(DependencySet::empty()); }},
      {"forceVersions0",
       [&](const Resolution& r) {
         return r.withForceVersions0({{mod("org", "a"), vc("2.0")}});
       },
       [](const Resolution& r) { return r.withForceVersions0({}); }},
      {"conflicts", [&](const Resolution& r) { return r.withConflicts({a}); },
       [](const Resolution& r) { return r.withConflicts({}); }},
      {"projectCache0",
       [&](const Resolution& r) {
         return r.withProjectCache0(Resolution::ProjectCache().set(
             pairOf("org", "a", "1.0"), entryOf(source, "org", "a", "1.0")));
       },
       [](const Resolution& r) { return r.withProjectCache0({}); }},
      {"errorCache",
       [&](const Resolution& r) {
         return r.withErrorCache(
             Resolution::ErrorCache().set(pairOf("org", "a", "1.0"), {"not found"}));
       },
       [](const Resolution& r) { return r.withErrorCache({}); }},
      {"finalDependenciesCache",
       [&](const Resolution& r) {
         return r.withFinalDependenciesCache(
             Resolution::FinalDependenciesCache().set(a, listOf({})));
       },
       [](const Resolution& r) { return r.withFinalDependenciesCache({}); }},
      {"filter", [&](const Resolution& r) { return r.withFilter(filter); },
       [](const Resolution& r) { return r.withFilter(std::nullopt); }},
      {"reconciliation0",
       [&](const Resolution& r) { return r.withReconciliation0(reconciliation); },
       [](const Resolution& r) { return r.withReconciliation0(std::nullopt); }},
      {"osInfo",
       [](const Resolution& r) {
         return r.withOsInfo(Activation::Os({"amd64"}, {"unix"}, {"linux"}, std::nullopt));
       },
       [](const Resolution& r) { return r.withOsInfo(Activation::Os::empty()); }},
      {"jdkVersion0", [](const Resolution& r) { return r.withJdkVersion0(version::Version("17")); },
       [](const Resolution& r) { return r.withJdkVersion0(std::nullopt); }},
      {"userActivations",
       [](const Resolution& r) {
         return r.withUserActivations(Resolution::UserActivations{{"p", true}});
       },
       [](const Resolution& r) { return r.withUserActivations(std::nullopt); }},
      {"mapDependencies", [&](const Resolution& r) { return r.withMapDependencies(mapping); },
       [](const Resolution& r) { return r.withMapDependencies(std::nullopt); }},
      {"extraProperties",
       [](const Resolution& r) {
         return r.withExtraProperties({{"k", "v"}});
       },
       [](const Resolution& r) { return r.withExtraProperties({}); }},
      {"forceProperties",
       [](const Resolution& r) {
         return r.withForceProperties({{"k", "v"}});
       },
       [](const Resolution& r) { return r.withForceProperties({}); }},
      {"defaultConfiguration",
       [](const Resolution& r) { return r.withDefaultConfiguration(Configuration("compile")); },
       [](const Resolution& r) {
         return r.withDefaultConfiguration(Configuration("default(runtime)"));
       }},
      {"keepProvidedDependencies",
       [](const Resolution& r) { return r.withKeepProvidedDependencies(true); },
       [](const Resolution& r) { return r.withKeepProvidedDependencies(false); }},
      {"forceDepMgmtVersions", [](const Resolution& r) { return r.withForceDepMgmtVersions(true); },
       [](const Resolution& r) { return r.withForceDepMgmtVersions(false); }},
      {"enableDependencyOverrides",
       [](const Resolution& r) { return r.withEnableDependencyOverrides(false); },
       [](const Resolution& r) { return r.withEnableDependencyOverrides(true); }},
      {"boms", [&](const Resolution& r) { return r.withBoms({a.asBomDependency()}); },
       [](const Resolution& r) { return r.withBoms({}); }},
      {"defaultVariantAttributes",
       [](const Resolution& r) {
         return r.withDefaultVariantAttributes(
             VariantSelector::AttributesBased({{"org.gradle.usage", VariantMatcher::api()}}));
       },
       [](const Resolution& r) {
         return r.withDefaultVariantAttributes(VariantSelector::AttributesBased::empty());
       }},
  };
  // Two of the 23 fields, bomDependencies and bomModuleVersions, have no row. The count catches a
  // row dropped by accident and has to grow with the table.
  ASSERT_EQ(cases.size(), 21u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution changed = c.set(base);
    EXPECT_FALSE(changed == base);
    EXPECT_FALSE(base == changed);
    // The printed form has to change too, so each field in the table must take part in toString.
    // For a function the change is from None to Some(<function>).
    EXPECT_NE(changed.toString(), base.toString());
    // Putting the default back gives a state equal to the defaults in every field, so the
    // setter touched no other field.
    EXPECT_TRUE(c.reset(changed) == base);
  }
}

TEST(Resolution, StatesBuiltAlikeAreEqualWhateverTheyComputed) {
  const Dependency a = dep("org", "a", "1.0");
  // Building twice gives two separate instances, where copying one state would give the same
  // instance again and make the equality trivial.
  const auto build = [&] {
    return Resolution::apply()
        .withRootDependencies({a})
        .withDependencySet(DependencySet::empty().add(std::vector{a}))
        .withForceVersions0({{mod("org", "a"), vc("1.0")}})
        .withExtraProperties({{"x", "1"}})
        .withUserActivations(Resolution::UserActivations{{"p", true}, {"q", false}});
  };
  const Resolution one = build();
  const Resolution two = build();
  EXPECT_TRUE(one == two);
  EXPECT_FALSE(one.isSameInstance(two));

  // From here on one has computed its dependencies and has an entry in its memo, while two has
  // neither. Equality goes by the fields, or a state would stop equalling its twin once it had
  // been used.
  EXPECT_EQ(one.dependencies().size(), 1u);
  one.finalDependenciesCache0().put(a, listOf({dep("org", "b", "2.0")}));
  EXPECT_EQ(one.hashCode(), one.hashCode());
  EXPECT_TRUE(one == two);
  EXPECT_TRUE(two == one);
}

TEST(Resolution, MapsAndSetsCompareWhateverTheirOrder) {
  const Dependency a = dep("org", "a", "1.0");
  const Dependency b = dep("org", "b", "1.0");
  const Resolution base = Resolution::apply();
  EXPECT_TRUE(base.withConflicts({a, b}) == base.withConflicts({b, a}));
  EXPECT_TRUE(base.withForceProperties({{"x", "1"}, {"y", "2"}}) ==
              base.withForceProperties({{"y", "2"}, {"x", "1"}}));
  EXPECT_TRUE(base.withUserActivations(Resolution::UserActivations{{"p", true}, {"q", false}}) ==
              base.withUserActivations(Resolution::UserActivations{{"q", false}, {"p", true}}));
  // An empty map of activations is a value of its own and differs from none being given.
  EXPECT_FALSE(base.withUserActivations(Resolution::UserActivations{}) == base);
  // A sequence compares in order.
  EXPECT_FALSE(base.withRootDependencies({a, b}) == base.withRootDependencies({b, a}));
  // Extra properties form a list that can hold a key twice, so x as 1 then 2 differs from 2 then
  // 1.
  EXPECT_FALSE(base.withExtraProperties({{"x", "1"}, {"x", "2"}}) ==
               base.withExtraProperties({{"x", "2"}, {"x", "1"}}));
}

TEST(Resolution, FunctionsAreEqualOnlyWhenTheyAreTheSameFunction) {
  const auto accept = [](const Dependency&) { return true; };
  // Two wrappers around the same lambda are still unequal: identity belongs to the wrapper and
  // goes along with its copies. Callers that want equal states have to reuse one Filter object.
  const Resolution::Filter one(accept);
  const Resolution::Filter other(accept);
  const Resolution base = Resolution::apply();
  EXPECT_TRUE(base.withFilter(one) == base.withFilter(one));
  EXPECT_FALSE(base.withFilter(one) == base.withFilter(other));
  EXPECT_FALSE(base.withFilter(one) == base);

  const Resolution::DependencyMapping map([](const Dependency& d) { return d; });
  // An address in the text would make it differ from run to run.
  EXPECT_EQ(base.withFilter(one).withMapDependencies(map).toString().find("0x"), std::string::npos);
  EXPECT_NE(base.withFilter(one).toString().find(", Some(<function>), None, Os("),
            std::string::npos);
}

TEST(Resolution, HashCodeIsTheStateIdentity) {
  const Resolution one = Resolution::apply();
  const Resolution two = Resolution::apply();
  // Equal but separate states may hash differently, so hashCode cannot stand in for equality: a
  // hash container may miss a state that equals a stored one but was built separately.
  ASSERT_TRUE(one == two);
  EXPECT_EQ(one.hashCode(), one.hashCode());
  const Resolution copy = one;
  EXPECT_EQ(copy.hashCode(), one.hashCode());
  // Equal states usually differ: over several equal states, not all hashes agree.
  std::vector<Resolution> states;
  bool someDiffer = false;
  for (int i = 0; i < 8; ++i) {
    // Keeping the states in the vector has them all alive at once, so an identity released by one
    // cannot pass to the next. Two may still collide, so the test asks for just one difference
    // among eight.
    states.push_back(Resolution::apply());
    someDiffer = someDiffer || states.back().hashCode() != one.hashCode();
  }
  EXPECT_TRUE(someDiffer);
}

TEST(Resolution, ASetterCopyComputesItsDerivedValuesAfresh) {
  const Dependency a = dep("org", "a", "1.0");
  const Dependency b = dep("org", "b", "1.0");
  const Resolution first =
      Resolution::apply().withDependencySet(DependencySet::empty().add(std::vector{a}));
  // Makes first compute its dependencies before the setter runs. Had the setter copied that result
  // along, second would still report one dependency.
  ASSERT_EQ(first.dependencies().size(), 1u);
  const Resolution second = first.withDependencySet(first.dependencySet().add(std::vector{b}));
  EXPECT_EQ(second.dependencies().size(), 2u);
  EXPECT_TRUE(second.dependencies().contains(b));
  EXPECT_EQ(first.dependencies().size(), 1u);
}

TEST(Resolution, CopyWithCacheFoldsTheMemoAndTheMemoWins) {
  const Dependency a = dep("org", "a", "1.0");
  const Dependency b = dep("org", "b", "1.0");
  const Dependency c = dep("org", "c", "1.0");
  // The two list objects serve as markers: carried for what the field was given, computed for what
  // the memo holds. a is in both places, b in the field alone and c in the memo alone, which
  // covers the three ways an entry can reach the next state.
  const auto carried = listOf({c});
  const auto computed = listOf({b});
  const Resolution state = Resolution::apply().withFinalDependenciesCache(
      Resolution::FinalDependenciesCache().set(a, carried).set(b, carried));
  state.finalDependenciesCache0().put(a, computed);
  state.finalDependenciesCache0().put(c, computed);

  const Resolution::ErrorCache errors =
      Resolution::ErrorCache().set(pairOf("org", "x", "1.0"), {"boom"});
  const Resolution next =
      state.copyWithCache({a}, DependencySet::empty().add(std::vector{a}), {b}, errors);
  EXPECT_EQ(next.rootDependencies(), (std::vector{a}));
  EXPECT_EQ(next.dependencySet().size(), 1u);
  EXPECT_TRUE(next.conflicts().contains(b));
  EXPECT_TRUE(next.errorCache().isSameInstance(errors));
  const auto& cache = next.finalDependenciesCache();
  ASSERT_EQ(cache.size(), 3u);
  // Comparing the stored pointers shows which list object was kept. For a the memo overrides the
  // older entry, b keeps what it had, and c is new.
  EXPECT_EQ(*cache.find(a), computed);
  EXPECT_EQ(*cache.find(b), carried);
  EXPECT_EQ(*cache.find(c), computed);
  // The entries now live in the field, so the next state starts with an empty memo.
  EXPECT_EQ(next.finalDependenciesCache0().size(), 0u);

  // A plain setter carries the cache as it is and leaves the memo behind.
  const Resolution set = state.withKeepProvidedDependencies(true);
  EXPECT_TRUE(set.finalDependenciesCache().isSameInstance(state.finalDependenciesCache()));
  EXPECT_EQ(set.finalDependenciesCache0().size(), 0u);
  // The setter leaves the memo of its starting state alone: a and c are still there.
  EXPECT_EQ(state.finalDependenciesCache0().size(), 2u);
}

TEST(Resolution, EqualityComparesSharedCachesWithoutReadingThem) {
  const auto source = std::make_shared<CountingSource>(util::Authentication::apply("u"));
  Resolution::ProjectCache cache;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "m" + std::to_string(i);
    cache = cache.set(pairOf("org", name, "1.0"), entryOf(source, "org", name, "1.0"));
  }
  const Resolution one = Resolution::apply().withProjectCache0(cache);
  // Setting the switch to its default again takes the state through one more setter, which must
  // pass the cache on as it is and leave the states equal.
  const Resolution two =
      Resolution::apply().withProjectCache0(cache).withForceDepMgmtVersions(false);
  EXPECT_TRUE(one == two);
  EXPECT_EQ(source->comparisons(), 0);

  // The same contents in another map: every entry is read. The very same source object
  // needs no structural comparison either, so sources of their own are used.
  Resolution::ProjectCache rebuilt;
  Resolution::ProjectCache rebuiltOther;
  const auto mine = std::make_shared<CountingSource>(util::Authentication::apply("u"));
  const auto theirs = std::make_shared<CountingSource>(util::Authentication::apply("u"));
  for (int i = 0; i < 100; ++i) {
    const std::string name = "m" + std::to_string(i);
    rebuilt = rebuilt.set(pairOf("org", name, "1.0"), entryOf(mine, "org", name, "1.0"));
    rebuiltOther =
        rebuiltOther.set(pairOf("org", name, "1.0"), entryOf(theirs, "org", name, "1.0"));
  }
  EXPECT_TRUE(Resolution::apply().withProjectCache0(rebuilt) ==
              Resolution::apply().withProjectCache0(rebuiltOther));
  // Each of the 100 entries compares its sources once. Which side is asked is left open, so both
  // counts are added; a higher sum would mean entries read twice.
  EXPECT_EQ(mine->comparisons() + theirs->comparisons(), 100);

  const auto stranger = std::make_shared<CountingSource>(util::Authentication::apply("v"));
  // One differing entry among 100 is enough. The call to set returns a new map, so rebuilt itself
  // still holds the old entry for m5.
  EXPECT_FALSE(Resolution::apply().withProjectCache0(rebuilt) ==
               Resolution::apply().withProjectCache0(
                   rebuilt.set(pairOf("org", "m5", "1.0"), entryOf(stranger, "org", "m5", "1.0"))));
}

TEST(Resolution, GrowingTheProjectCacheSharesEarlierStates) {
  const auto repository = test_support::InMemoryRepository::Builder("memory").build();
  Resolution state = Resolution::apply();
  std::vector<Resolution> states;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "m" + std::to_string(i);
    state = state.withProjectCache0(state.projectCache0().set(
        pairOf("org", name, "1.0"), entryOf(repository, "org", name, "1.0")));
    // Saves the states at i = 0, 500, 1000 and 1500, right after entry i went in, so each holds i
    // + 1 entries.
    if (i % 500 == 0) states.push_back(state);
  }
  EXPECT_EQ(state.projectCache0().size(), 2000u);
  for (std::size_t k = 0; k < states.size(); ++k) {
    SCOPED_TRACE(k);
    // For k = 2 the state was saved at i = 1000 and holds 2 * 500 + 1 = 1001 entries. Later
    // additions must not show up in it, so m1999 has to be absent while m0 is found.
    EXPECT_EQ(states[k].projectCache0().size(), k * 500 + 1);
    EXPECT_NE(states[k].projectCache0().find(pairOf("org", "m0", "1.0")), nullptr);
    EXPECT_EQ(states[k].projectCache0().find(pairOf("org", "m1999", "1.0")), nullptr);
  }
}

TEST(Resolution, PrintsSourcesWithTheirCredentialsMasked) {
  const auto source =
      std::make_shared<CountingSource>(util::Authentication::apply("alice", "s3cret"));
  const Resolution r = Resolution::apply().withProjectCache0(Resolution::ProjectCache().set(
      pairOf("org", "a", "1.0"), entryOf(source, "org", "a", "1.0")));
  // Printing the state reaches the credentials through the cache, its entry and the source, so the
  // masking has to hold along that whole path.
  const std::string printed = r.toString();
  EXPECT_EQ(printed.find("s3cret"), std::string::npos);
  EXPECT_NE(printed.find("CountingSource(Authentication(Some(alice), ****"), std::string::npos);
  // The version in the key is expected to print as unparsed, so this also fails if storing or
  // printing the pair parses it.
  EXPECT_NE(printed.find("Map((org:a,VersionConstraint.Lazy(1.0, [unparsed])) -> "
                         "(CountingSource("),
            std::string::npos);
}

TEST(Resolution, ProductElementsAreTheFieldsInOrder) {
  // With this switch on, the three at 16, 17 and 18 read true, false, true, so fields swapped or
  // shifted by one position would show.
  const Resolution r =
      Resolution::apply().withKeepProvidedDependencies(true).withExtraProperties({{"a", "b"}});
  EXPECT_EQ(Resolution::productArity(), 23);
  EXPECT_EQ(Resolution::productPrefix(), "Resolution");
  // any_cast throws when the element holds another type, so these checks cover the type stored at
  // an index as well as its value.
  EXPECT_EQ(std::any_cast<bool>(r.productElement(16)), true);
  EXPECT_EQ(std::any_cast<bool>(r.productElement(17)), false);
  EXPECT_EQ(std::any_cast<bool>(r.productElement(18)), true);
  EXPECT_EQ(std::any_cast<Configuration>(r.productElement(15)).value(), "default(runtime)");
  EXPECT_EQ(std::any_cast<Resolution::PropertyList>(r.productElement(13)),
            (Resolution::PropertyList{{"a", "b"}}));
  EXPECT_EQ(std::any_cast<Activation::Os>(r.productElement(9)), Activation::Os::empty());
  EXPECT_EQ(r.productIterator().size(), 23u);
  // Valid indices run from 0 to 22. The nearest index beyond each end is tried, and the exception
  // text is just that index.
  EXPECT_THROW_MESSAGE(static_cast<void>(r.productElement(23)), std::out_of_range, "23");
  EXPECT_THROW_MESSAGE(static_cast<void>(r.productElement(-1)), std::out_of_range, "-1");
}

TEST(Resolution, DefaultTypesAreTheNinePackagings) {
  std::vector<std::string> names;
  for (const Type& t : Resolution::defaultTypes()) names.push_back(t.value());
  // Nine in total, together with nine different names found below, leaves no room for another
  // type.
  EXPECT_EQ(names.size(), 9u);
  for (const char* expected : {"jar", "test-jar", "bundle", "maven-plugin", "eclipse-plugin",
                               "hk2-jar", "orbit", "scala-jar", "klib"}) {
    EXPECT_TRUE(Resolution::defaultTypes().contains(Type(expected))) << expected;
  }
}

}  // namespace
}  // namespace darezeva::core
