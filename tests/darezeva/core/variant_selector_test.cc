/*
 * Pins VariantSelector, which holds either a ConfigurationBased case (one configuration) or an
 * AttributesBased case (a list of attribute names with matchers). The tests cover scoring against
 * a variant's attributes, merging, the mapping between the two cases, printing, equality and
 * hashing. An AttributesBased keeps its entries in the order given for printing, while repr,
 * equality and hashing do not depend on that order. Several tests check instances rather than
 * values, because empty selectors and the library, platform, Api and Runtime matchers are shared.
 * The last test asks for those constants from many threads at once.
 */
#include "darezeva/core/variant_selector.h"

#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "darezeva/core/variant.h"
#include "platform/hashing.h"

namespace darezeva::core {
namespace {

using M = VariantMatcher;
using AttributesBased = VariantSelector::AttributesBased;
using ConfigurationBased = VariantSelector::ConfigurationBased;
using Attrs = std::map<std::string, std::string>;
using Score = std::optional<std::pair<std::int32_t, std::int32_t>>;

constexpr const char* kCategory = "org.gradle.category";
constexpr const char* kUsage = "org.gradle.usage";

M equals(const std::string& text) { return M::Equals(text); }
M endsWith(const std::string& suffix) { return M::EndsWith(suffix); }
M anyOf(std::vector<M> alternatives) { return M::AnyOf(std::move(alternatives)); }

// Gives the braced lists in the tables a type to convert to, and moves the list into the selector.
AttributesBased selector(VariantSelector::Matchers matchers) {
  return AttributesBased(std::move(matchers));
}
// Category first, then usage: the printed forms below show this order, and
// equivalentAttributesSelector builds its result the same way.
AttributesBased libraryWith(const M& usage) {
  return selector({{kCategory, M::equalsLibrary()}, {kUsage, usage}});
}
ConfigurationBased configurationSelector(const std::string& text) {
  return ConfigurationBased(Configuration(text));
}

// One call of matches. The first number of expected counts the matchers whose attribute was
// present and accepted; the second carries the scores the matchers gave. nullopt means the variant
// is rejected.
struct SelectorMatchCase {
  std::string label;
  AttributesBased selector;
  Attrs attributes;
  Score expected;
};

TEST(AttributesBased, MatchesTable) {
  const AttributesBased libraryApi = libraryWith(M::api());
  // Its category is an AnyOf, which is what makes the second number differ from 0. For "library"
  // with usage "api", both matchers accept, giving 2, and library is the first of two
  // alternatives, giving 1. For "platform" the pair is {2, 0}.
  const AttributesBased anyCategory =
      selector({M::fromString(kCategory, "library|platform"), {kUsage, M::api()}});
  // A name the variant lacks neither rejects nor counts: libraryApi gives {0, 0} for no attributes
  // and {1, 0} for the category alone. Attributes the selector does not name are ignored.
  const std::vector<SelectorMatchCase> cases = {
      {"no matchers, no attributes", AttributesBased::empty(), {}, std::pair{0, 0}},
      {"no matchers", AttributesBased::empty(), {{kCategory, "library"}}, std::pair{0, 0}},
      {"library api, no attributes", libraryApi, {}, std::pair{0, 0}},
      {"library api, unrelated attributes", libraryApi, {{"other", "x"}}, std::pair{0, 0}},
      {"library api, java-api",
       libraryApi,
       {{kCategory, "library"}, {kUsage, "java-api"}},
       std::pair{2, 0}},
      {"library api, java-runtime",
       libraryApi,
       {{kCategory, "library"}, {kUsage, "java-runtime"}},
       std::nullopt},
      {"library api, category only", libraryApi, {{kCategory, "library"}}, std::pair{1, 0}},
      {"library api, platform", libraryApi, {{kCategory, "platform"}}, std::nullopt},
      // One rejected value rejects the variant, whatever the others.
      {"library api, platform with api",
       libraryApi,
       {{kCategory, "platform"}, {kUsage, "api"}},
       std::nullopt},
      {"any category, library",
       anyCategory,
       {{kCategory, "library"}, {kUsage, "api"}},
       std::pair{2, 1}},
      {"any category, platform",
       anyCategory,
       {{kCategory, "platform"}, {kUsage, "api"}},
       std::pair{2, 0}},
      {"any category, extra attributes",
       anyCategory,
       {{kCategory, "library"}, {"org.gradle.jvm.version", "8"}},
       std::pair{1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.selector.matches(c.attributes), c.expected);
    // Any map with `find` serves.
    const std::unordered_map<std::string, std::string> hashed(c.attributes.begin(),
                                                              c.attributes.end());
    // The hashed copy holds the same pairs in another order, so the score may not depend on how
    // the map is iterated.
    EXPECT_EQ(c.selector.matches(hashed), c.expected);
  }
}

TEST(AttributesBased, PlusKeepsEmptyOperandsAndLetsTheRightWin) {
  const AttributesBased left = selector({{"a", equals("1")}, {"b", equals("2")}});
  const AttributesBased right = selector({{"c", equals("3")}, {"a", equals("9")}});
  // An empty operand hands back the other one as the same instance, with nothing rebuilt.
  EXPECT_TRUE((AttributesBased::empty() + right).isSameInstance(right));
  EXPECT_TRUE((left + AttributesBased::empty()).isSameInstance(left));
  EXPECT_TRUE((AttributesBased::empty() + AttributesBased::empty())
                  .isSameInstance(AttributesBased::empty()));
  const AttributesBased sum = left + right;
  // The right operand's "a" takes over the value but not the place: a stays first with 9, b keeps
  // 2, and the new name c is appended.
  EXPECT_EQ(sum.toString(), "AttributesBased(Map(a -> Equals(9), b -> Equals(2), c -> Equals(3)))");
  EXPECT_EQ(sum, selector({{"a", equals("9")}, {"b", equals("2")}, {"c", equals("3")}}));
  EXPECT_FALSE(sum.isSameInstance(left));
  // Equal operands still give a new selector, equal to both.
  const AttributesBased self = left + left;
  EXPECT_EQ(self, left);
  EXPECT_FALSE(self.isSameInstance(left));
}

TEST(AttributesBased, AddAttributes) {
  const AttributesBased base = libraryWith(M::api());
  // Adding nothing returns the receiver itself, so callers may compare instances to see that
  // nothing changed.
  EXPECT_TRUE(base.addAttributes({}).isSameInstance(base));
  EXPECT_TRUE(AttributesBased::empty().addAttributes({}).isSameInstance(AttributesBased::empty()));
  // A pair replaces the entry of its name in place; later pairs replace earlier ones.
  const AttributesBased platform = base.addAttributes({{kCategory, M::equalsPlatform()}});
  EXPECT_EQ(platform.toString(),
            "AttributesBased(Map(org.gradle.category -> Equals(platform), "
            "org.gradle.usage -> Api))");
  // The receiver keeps its own library matcher: addAttributes returned another selector and left
  // base alone.
  EXPECT_EQ(base.toString(),
            "AttributesBased(Map(org.gradle.category -> Equals(library), "
            "org.gradle.usage -> Api))");
  // Three pairs but only one new name: usage is replaced in its old place, x is appended at its
  // first appearance, and the second x overwrites the value 1 with 2.
  const AttributesBased extended =
      base.addAttributes({{"x", equals("1")}, {kUsage, M::runtime()}, {"x", equals("2")}});
  EXPECT_EQ(extended.toString(),
            "AttributesBased(Map(org.gradle.category -> Equals(library), "
            "org.gradle.usage -> Runtime, x -> Equals(2)))");
  EXPECT_EQ(AttributesBased::empty().addAttributes({{"x", equals("1")}}).toString(),
            "AttributesBased(Map(x -> Equals(1)))");
}

// One call of equivalentConfiguration, where nullopt means that no configuration corresponds to
// the selector.
struct EquivalentConfigurationCase {
  std::string label;
  AttributesBased selector;
  std::optional<Configuration> expected;
};

TEST(AttributesBased, EquivalentConfigurationTable) {
  // The category decides first. Platform gives import whatever the usage, even with none. Library
  // also needs a usage from a fixed set: Api, api, java-api, kotlin-api or the suffix -api for
  // compile, and the matching forms for runtime. The comparison is on the matcher, not on what it
  // would accept, so scala-api, the suffix "api" and an AnyOf holding only Api give nothing.
  const std::vector<EquivalentConfigurationCase> cases = {
      {"library Api", libraryWith(M::api()), Configuration::compile()},
      {"library api", libraryWith(equals("api")), Configuration::compile()},
      {"library java-api", libraryWith(equals("java-api")), Configuration::compile()},
      {"library kotlin-api", libraryWith(equals("kotlin-api")), Configuration::compile()},
      {"library *-api", libraryWith(endsWith("-api")), Configuration::compile()},
      {"library Runtime", libraryWith(M::runtime()), Configuration::runtime()},
      {"library runtime", libraryWith(equals("runtime")), Configuration::runtime()},
      {"library java-runtime", libraryWith(equals("java-runtime")), Configuration::runtime()},
      {"library kotlin-runtime", libraryWith(equals("kotlin-runtime")), Configuration::runtime()},
      {"library *-runtime", libraryWith(endsWith("-runtime")), Configuration::runtime()},
      {"library library", libraryWith(equals("library")), std::nullopt},
      {"library scala-api", libraryWith(equals("scala-api")), std::nullopt},
      {"library *api", libraryWith(endsWith("api")), std::nullopt},
      {"library -api", libraryWith(equals("-api")), std::nullopt},
      {"library AnyOf(Api)", libraryWith(anyOf({M::api()})), std::nullopt},
      {"library without usage", selector({{kCategory, M::equalsLibrary()}}), std::nullopt},
      {"fresh Equals library", selector({{kCategory, equals("library")}, {kUsage, M::api()}}),
       Configuration::compile()},
      {"platform without usage", selector({{kCategory, M::equalsPlatform()}}),
       Configuration::import_()},
      {"platform with Api", selector({{kCategory, equals("platform")}, {kUsage, M::api()}}),
       Configuration::import_()},
      {"platform with anything",
       selector({{kCategory, M::equalsPlatform()}, {kUsage, equals("x")}}),
       Configuration::import_()},
      {"AnyOf library platform",
       selector({M::fromString(kCategory, "library|platform"), {kUsage, M::api()}}), std::nullopt},
      {"Library in capitals", selector({{kCategory, equals("Library")}, {kUsage, M::api()}}),
       std::nullopt},
      {"no category", selector({{kUsage, M::api()}}), std::nullopt},
      {"empty", AttributesBased::empty(), std::nullopt},
      {"other entries ignored",
       selector({{"z", equals("1")}, {kUsage, M::runtime()}, {kCategory, M::equalsLibrary()}}),
       Configuration::runtime()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.selector.equivalentConfiguration(), c.expected);
    // Never a configuration of its own.
    EXPECT_EQ(c.selector.asConfiguration(), std::nullopt);
    // Asks again through the general type, which must pass the question on to the case it holds.
    EXPECT_EQ(VariantSelector(c.selector).asConfiguration(), std::nullopt);
  }
}

// One configuration text, the repr of the selector it turns into, and the configuration that
// selector maps back to. Both optionals are empty when the text has no equivalent.
struct EquivalentSelectorCase {
  std::string configuration;
  std::optional<std::string> repr;
  std::optional<Configuration> back;
};

TEST(ConfigurationBased, EquivalentAttributesSelectorTable) {
  const std::string api = "{ org.gradle.category=library, org.gradle.usage=api }";
  const std::string runtime = "{ org.gradle.category=library, org.gradle.usage=runtime }";
  // Texts must match exactly, so "Compile" and "compile " give nothing. Going there and back is
  // not always the identity: "default" becomes the runtime selector and comes back as runtime, and
  // "default(compile)" comes back as plain compile.
  const std::vector<EquivalentSelectorCase> cases = {
      {"compile", api, Configuration::compile()},
      {"default(compile)", api, Configuration::compile()},
      {"runtime", runtime, Configuration::runtime()},
      {"default(runtime)", runtime, Configuration::runtime()},
      {"default", runtime, Configuration::runtime()},
      {"test", std::nullopt, std::nullopt},
      {"provided", std::nullopt, std::nullopt},
      {"import", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"Compile", std::nullopt, std::nullopt},
      {"compile ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    const auto result = configurationSelector(c.configuration).equivalentAttributesSelector();
    // Must be an ASSERT: with only one side present, the lines below would dereference an empty
    // optional.
    ASSERT_EQ(result.has_value(), c.repr.has_value());
    if (!result) continue;
    EXPECT_EQ(result->repr(), *c.repr);
    EXPECT_EQ(result->equivalentConfiguration(), c.back);
    // Built around the shared constants, category first.
    ASSERT_EQ(result->matchers().size(), 2u);
    EXPECT_EQ(result->matchers()[0].first, kCategory);
    EXPECT_TRUE(result->matchers()[0].second.isSameInstance(M::equalsLibrary()));
    EXPECT_EQ(result->matchers()[1].first, kUsage);
    // Picks the expected usage matcher from the configuration the row maps back to. This works
    // because the rows that get this far map to either compile or runtime.
    EXPECT_TRUE(result->matchers()[1].second.isSameInstance(
        c.back == Configuration::compile() ? M::api() : M::runtime()));
  }
  const auto compile = configurationSelector("compile").equivalentAttributesSelector();
  const auto defaultCompile =
      configurationSelector("default(compile)").equivalentAttributesSelector();
  // Compares the optionals directly, so two empty results would pass here; the dereference of
  // compile further down relies on the table having shown that "compile" has a value.
  EXPECT_EQ(compile, defaultCompile);
  EXPECT_EQ(compile, libraryWith(M::api()));
  EXPECT_EQ(compile->toString(),
            "AttributesBased(Map(org.gradle.category -> Equals(library), "
            "org.gradle.usage -> Api))");
  // Each call builds a new selector.
  EXPECT_FALSE(
      compile->isSameInstance(*configurationSelector("compile").equivalentAttributesSelector()));
}

// One selector of either case with the answers expected through the general type. The
// configuration is set for ConfigurationBased rows, the empty one included, and nullopt for
// AttributesBased rows.
struct SelectorCase {
  VariantSelector selector;
  std::string repr;
  std::string printed;
  bool isEmpty;
  std::optional<Configuration> configuration;
};

TEST(VariantSelector, CasesTable) {
  // Empty is judged by content: the configuration "" counts as empty and " " does not. The repr of
  // an empty attribute selector keeps both inner spaces, giving "{  }".
  const std::vector<SelectorCase> cases = {
      {configurationSelector("compile"), "compile", "ConfigurationBased(Configuration(compile))",
       false, Configuration::compile()},
      {configurationSelector(""), "", "ConfigurationBased(Configuration())", true,
       Configuration::empty()},
      {VariantSelector::emptyConfiguration(), "", "ConfigurationBased(Configuration())", true,
       Configuration::empty()},
      {configurationSelector(" "), " ", "ConfigurationBased(Configuration( ))", false,
       Configuration(" ")},
      {AttributesBased::empty(), "{  }", "AttributesBased(Map())", true, std::nullopt},
      {libraryWith(M::api()), "{ org.gradle.category=library, org.gradle.usage=api }",
       "AttributesBased(Map(org.gradle.category -> Equals(library), org.gradle.usage -> Api))",
       false, std::nullopt},
      // repr sorts by name; the printed form keeps the order given.
      {selector({{"b", endsWith("-api")}, {"a", M::fromString("a", "x|y").second}}),
       "{ a=x | y, b=*-api }",
       "AttributesBased(Map(b -> EndsWith(-api), a -> AnyOf(List(Equals(x), "
       "Equals(y)))))",
       false, std::nullopt},
      {selector({{"jvm", M::MinimumVersion(version::Version("17"))}}), "{ jvm=>= 17 }",
       "AttributesBased(Map(jvm -> MinimumVersion(Version(17))))", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.selector.repr(), c.repr);
    EXPECT_EQ(c.selector.toString(), c.printed);
    EXPECT_EQ(c.selector.isEmpty(), c.isEmpty);
    EXPECT_EQ(c.selector.nonEmpty(), !c.isEmpty);
    // An empty configuration still answers Configuration::empty(), not nullopt, so isEmpty and a
    // missing configuration are separate questions.
    EXPECT_EQ(c.selector.asConfiguration(), c.configuration);
  }
}

TEST(VariantSelector, ReprSortsByUtf16Units) {
  // U+1F600 (a surrogate pair) sorts before U+FF5E by UTF-16 units, after it by code points.
  const AttributesBased s =
      selector({{"\xEF\xBD\x9E", equals("x")}, {"\xF0\x9F\x98\x80", equals("y")}});
  // The first unit of U+1F600 is 0xD83D, which is below 0xFF5E, so the emoji comes first.
  // Comparing the UTF-8 bytes would give the opposite, as 0xF0 is above 0xEF.
  EXPECT_EQ(s.repr(), "{ \xF0\x9F\x98\x80=y, \xEF\xBD\x9E=x }");
  // A lookup must order names the same way as the sort did, or a search over the sorted names
  // could miss one that is there.
  ASSERT_NE(s.matcher("\xF0\x9F\x98\x80"), nullptr);
  EXPECT_EQ(*s.matcher("\xF0\x9F\x98\x80"), equals("y"));
}

TEST(AttributesBased, DuplicateNamesKeepTheFirstPositionAndTheLastMatcher) {
  // Traced: a goes in with 1, b with 2, then the second a overwrites 1 with 3 in the first place.
  // Two entries remain, and the selector equals and hashes like one built without the repeat.
  const AttributesBased s = selector({{"a", equals("1")}, {"b", equals("2")}, {"a", equals("3")}});
  EXPECT_EQ(s.toString(), "AttributesBased(Map(a -> Equals(3), b -> Equals(2)))");
  EXPECT_EQ(s.matchers().size(), 2u);
  EXPECT_EQ(s, selector({{"b", equals("2")}, {"a", equals("3")}}));
  EXPECT_EQ(s.hashCode(), selector({{"b", equals("2")}, {"a", equals("3")}}).hashCode());
}

TEST(AttributesBased, MatcherLookup) {
  // Given out of order, so a lookup that assumed the list itself was sorted would go wrong here.
  const AttributesBased s = selector({{"c", equals("3")}, {"a", equals("1")}, {"b", equals("2")}});
  for (const auto& [name, matcher] : s.matchers()) {
    SCOPED_TRACE(name);
    ASSERT_NE(s.matcher(name), nullptr);
    EXPECT_EQ(*s.matcher(name), matcher);
  }
  // The missing names fall at different points of the order: "" before a, "d" after c, and "aa"
  // between a and b.
  EXPECT_EQ(s.matcher(""), nullptr);
  EXPECT_EQ(s.matcher("d"), nullptr);
  EXPECT_EQ(s.matcher("aa"), nullptr);
  EXPECT_EQ(AttributesBased::empty().matcher("a"), nullptr);
}

TEST(AttributesBased, EqualityAndHashIgnoreOrder) {
  const AttributesBased ab = selector({{"a", equals("1")}, {"b", M::api()}});
  const AttributesBased ba = selector({{"b", M::api()}, {"a", equals("1")}});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.hashCode(), ba.hashCode());
  EXPECT_EQ(ab.repr(), ba.repr());
  // Equal selectors may print differently, as toString shows the order given; repr is the form to
  // compare or use as a key.
  EXPECT_NE(ab.toString(), ba.toString());
  EXPECT_NE(ab, selector({{"a", equals("1")}, {"b", M::runtime()}}));
  EXPECT_NE(ab, selector({{"a", equals("1")}, {"c", M::api()}}));
  // Fewer entries must not be equal even though the one that remains matches.
  EXPECT_NE(ab, selector({{"a", equals("1")}}));
  EXPECT_NE(ab, AttributesBased::empty());

  // 17/37 record hash over "AttributesBased" and the map hash of the entries.
  const std::int32_t mapHash =
      platform::murmur3::UnorderedHash()
          .add(platform::murmur3::pairHash(platform::textHash("a"), equals("1").hashCode()))
          .add(platform::murmur3::pairHash(platform::textHash("b"), M::api().hashCode()))
          .result(platform::murmur3::kMapSeed);
  // The entries go through UnorderedHash, which is what lets ab and ba share a hash. Each pair
  // joins its name and matcher first, so a matcher stays tied to its name.
  EXPECT_EQ(ab.hashCode(), platform::RecordHash("AttributesBased").add(mapHash).result());
  // With no entries the map hash is still added as a field, so the empty selector does not hash to
  // its name alone.
  EXPECT_EQ(AttributesBased::empty().hashCode(),
            platform::RecordHash("AttributesBased")
                .add(platform::murmur3::UnorderedHash().result(platform::murmur3::kMapSeed))
                .result());
}

TEST(ConfigurationBased, EqualityAndHash) {
  // A fixed number, so a change to the recipe is caught even if the code and the helpers changed
  // together.
  EXPECT_EQ(configurationSelector("compile").hashCode(), 1901114557);
  EXPECT_EQ(configurationSelector("compile"), configurationSelector("compile"));
  EXPECT_NE(configurationSelector("compile"), configurationSelector("runtime"));
  EXPECT_EQ(configurationSelector("compile").configuration(), Configuration::compile());
}

TEST(VariantSelector, EqualityNeedsTheSameCase) {
  // An attribute selector never equals the configuration it is equivalent to.
  const VariantSelector compile = configurationSelector("compile");
  const VariantSelector attributes = libraryWith(M::api());
  EXPECT_NE(compile, attributes);
  // Both are empty, but of different cases, so they stay unequal.
  EXPECT_NE(VariantSelector(AttributesBased::empty()), VariantSelector::emptyConfiguration());
  EXPECT_EQ(VariantSelector(libraryWith(M::api())), attributes);
  EXPECT_EQ(compile.hashCode(), configurationSelector("compile").hashCode());
  EXPECT_EQ(attributes.hashCode(), libraryWith(M::api()).hashCode());

  const std::unordered_set<VariantSelector> set = {
      compile,
      configurationSelector("compile"),
      attributes,
      selector({{kUsage, M::api()}, {kCategory, M::equalsLibrary()}}),
      VariantSelector::emptyConfiguration(),
      VariantSelector(AttributesBased::empty())};
  // Six values go in and four remain: the second "compile" equals the first, the reordered library
  // selector equals attributes, and the two empty selectors count separately.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_NE(compile.getIf<ConfigurationBased>(), nullptr);
  // getIf answers nullptr for the case not held, so it doubles as the test for which case a
  // selector is.
  EXPECT_EQ(compile.getIf<AttributesBased>(), nullptr);
}

TEST(VariantSelector, SharedEmptySelectorsAndIdentity) {
  const VariantSelector& empty = VariantSelector::emptyConfiguration();
  EXPECT_EQ(&empty, &VariantSelector::emptyConfiguration());
  // Wrapping an empty configuration in a VariantSelector yields the shared instance, however the
  // empty configuration was made. A configuration with text does not.
  EXPECT_TRUE(VariantSelector(configurationSelector("")).isSameInstance(empty));
  EXPECT_TRUE(VariantSelector().isSameInstance(empty));
  EXPECT_TRUE(VariantSelector(ConfigurationBased()).isSameInstance(empty));
  EXPECT_FALSE(VariantSelector(configurationSelector("compile")).isSameInstance(empty));
  EXPECT_FALSE(VariantSelector(AttributesBased::empty()).isSameInstance(empty));
  // Building from an empty list, or with no arguments, also lands on the shared empty selector.
  EXPECT_TRUE(selector({}).isSameInstance(AttributesBased::empty()));
  EXPECT_TRUE(AttributesBased().isSameInstance(AttributesBased::empty()));
  // Copies share one instance.
  const VariantSelector copy = empty;
  EXPECT_TRUE(copy.isSameInstance(empty));
}

TEST(AttributesBased, WithMatchers) {
  const AttributesBased s = selector({{"a", equals("1")}, {"b", equals("2")}});
  EXPECT_TRUE(s.withMatchers(s.matchers()).isSameInstance(s));
  // A list built anew but equal in content and order returns the receiver itself.
  EXPECT_TRUE(s.withMatchers({{"a", equals("1")}, {"b", equals("2")}}).isSameInstance(s));
  const AttributesBased reordered = s.withMatchers({{"b", equals("2")}, {"a", equals("1")}});
  // Reordering gives an equal selector but not the same instance: the new order shows in toString,
  // so it cannot be dropped as no change.
  EXPECT_FALSE(reordered.isSameInstance(s));
  EXPECT_EQ(reordered, s);
  EXPECT_EQ(reordered.toString(), "AttributesBased(Map(b -> Equals(2), a -> Equals(1)))");
  // Taking away all matchers leads back to the shared empty selector.
  EXPECT_TRUE(s.withMatchers({}).isSameInstance(AttributesBased::empty()));
  EXPECT_EQ(s.withMatchers({{"c", M::api()}}).repr(), "{ c=api }");
  // The receiver is unchanged.
  EXPECT_EQ(s.repr(), "{ a=1, b=2 }");
}

// Run alone (as the test runner does, one process per test), this is the first use of
// every shared constant, made by many threads at once.
TEST(VariantConcurrency, FirstUseOfSharedConstantsFromManyThreads) {
  constexpr int kThreads = 16;
  // What one thread saw. The constants returned by reference are kept as plain addresses; the
  // selector and the matchers are kept as copies, which still share their instance and so can be
  // compared with isSameInstance.
  struct Seen {
    const void* variant;
    const void* selector;
    const void* attributes;
    VariantSelector configurationCase;
    VariantMatcher api, runtime, library, platform, parsedApi;
  };
  // Sized before any thread starts, so each thread writes its own slot and the vector never
  // reallocates under them. The optional lets a slot stay empty until then.
  std::vector<std::optional<Seen>> seen(kThreads);
  // The count must equal the number of threads started. With fewer arriving, those waiting would
  // never be released.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures t by value, since the loop goes on changing its own t while the thread runs; the
    // rest is captured by reference and lives until after the joins.
    threads.emplace_back([&, t] {
      // Holds the threads back until the last has started, so that their first calls overlap as
      // closely as possible.
      start.arrive_and_wait();
      // Half the threads take the constants in the opposite order.
      if (t % 2 == 0) {
        const auto parsed = M::fromString(kUsage, "api").second;
        const auto& a = AttributesBased::empty();
        const auto& s = VariantSelector::emptyConfiguration();
        const auto& v = Variant::emptyConfiguration();
        seen[t] = Seen{&v,
                       &s,
                       &a,
                       ConfigurationBased(),
                       M::api(),
                       M::runtime(),
                       M::equalsLibrary(),
                       M::equalsPlatform(),
                       parsed};
      } else {
        // Starts from the other end, so one constant may be needed while another is still being
        // built; an initialisation that depended on one order could fail or lock up here.
        const VariantSelector c = ConfigurationBased();
        const auto& platformCategory = M::equalsPlatform();
        const auto& library = M::equalsLibrary();
        const auto& runtime = M::runtime();
        const auto& api = M::api();
        const auto& v = Variant::emptyConfiguration();
        const auto& s = VariantSelector::emptyConfiguration();
        const auto& a = AttributesBased::empty();
        seen[t] = Seen{&v,
                       &s,
                       &a,
                       c,
                       api,
                       runtime,
                       library,
                       platformCategory,
                       M::fromString(kUsage, "api").second};
      }
    });
  }
  // The slots may be read only after the joins, which make the threads' writes visible to this
  // one.
  for (auto& th : threads) th.join();

  // Thread 0 serves as the reference: it is checked on its own first, then the other fifteen are
  // compared with it.
  const Seen& first = *seen[0];
  EXPECT_TRUE(first.variant == &Variant::emptyConfiguration());
  EXPECT_TRUE(first.api.isSameInstance(first.parsedApi));
  EXPECT_EQ(first.library.toString(), "Equals(library)");
  EXPECT_EQ(first.platform.toString(), "Equals(platform)");
  // The cast back from void* is valid because it names the very type whose address was stored.
  EXPECT_TRUE(static_cast<const VariantSelector*>(first.selector)->isEmpty());
  EXPECT_TRUE(static_cast<const AttributesBased*>(first.attributes)->isEmpty());
  for (int t = 1; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const Seen& other = *seen[t];
    // A second construction of a constant would show here as a different address.
    EXPECT_EQ(other.variant, first.variant);
    EXPECT_EQ(other.selector, first.selector);
    EXPECT_EQ(other.attributes, first.attributes);
    EXPECT_TRUE(other.configurationCase.isSameInstance(first.configurationCase));
    EXPECT_TRUE(other.configurationCase.isSameInstance(VariantSelector::emptyConfiguration()));
    EXPECT_TRUE(other.api.isSameInstance(first.api));
    // Compared with first.api rather than first.parsedApi; the two were shown above to be one
    // instance, so this ties the parsed matchers to the constant as well.
    EXPECT_TRUE(other.parsedApi.isSameInstance(first.api));
    EXPECT_TRUE(other.runtime.isSameInstance(first.runtime));
    EXPECT_TRUE(other.library.isSameInstance(first.library));
    EXPECT_TRUE(other.platform.isSameInstance(first.platform));
  }
}

}  // namespace
}  // namespace darezeva::core
