/*
 * Checks how the configuration or the attributes that a dependency asks for become the selector
 * that is finally used. The central choice in finalSelector is its second argument: a set of
 * configurations, even an empty one, gives a configuration selector, while nullopt gives an
 * attribute selector or an error. Around it stand the choice between a name and its fallback, the
 * wrappers that rewrite a whole dependency, and the closure of configuration inheritance. All
 * functions are static and are called without a Resolution state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"

namespace darezeva::core {
namespace {

using testing::dep;
using testing::mod;
using testing::vc;
using Set = Resolution::ConfigurationSet;
using AttributesBased = VariantSelector::AttributesBased;
using ConfigurationBased = VariantSelector::ConfigurationBased;

Set configs(std::initializer_list<const char*> names) {
  Set out;
  for (const char* n : names) out.insert(Configuration(n));
  return out;
}

// The form name(fallback) asks for name if the project declares it and otherwise for fallback. If
// neither is declared, the text stays whole, parentheses included.
const Configuration kDefault("default(runtime)");

// Builds a selector from name and value pairs. The values go through VariantMatcher::fromString,
// so a value such as "api" may become a special matcher instead of a plain text comparison.
AttributesBased attributes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  VariantSelector::Matchers matchers;
  for (const auto& [name, value] : pairs)
    matchers.push_back(VariantMatcher::fromString(name, value));
  return AttributesBased(std::move(matchers));
}

// The coordinates are fixed because the error tests expect them in the message, as org:lib:1.2.
Dependency withSelector(const VariantSelector& selector) {
  return dep("org", "lib", "1.2").withVariantSelector(selector);
}

TEST(ActualConfiguration, FallbackFormsChooseWhatTheProjectDeclares) {
  struct Case {
    const char* configuration;
    Set available;
    const char* expected;
  };
  // The first four cases walk through the fallback: default is preferred, runtime is taken when
  // default is absent, and with neither the request comes back unchanged. A plain name comes back
  // whether declared or not. Text with a second group, a missing parenthesis or a tail after it is
  // not read as a fallback form, even when a and b are declared. An empty main name is allowed, so
  // "(runtime)" gives runtime.
  const std::vector<Case> cases = {
      {"default(runtime)", configs({"compile", "runtime", "default", "test"}), "default"},
      {"default(runtime)", configs({"compile", "runtime"}), "runtime"},
      {"default(runtime)", configs({"compile", "test"}), "default(runtime)"},
      {"default(runtime)", {}, "default(runtime)"},
      {"compile", configs({"runtime"}), "compile"},
      {"compile", configs({"compile"}), "compile"},
      {"a(b)(c)", configs({"a", "b", "c"}), "a(b)(c)"},
      {"a(b", configs({"a", "b"}), "a(b"},
      {"a(b)c", configs({"a", "b"}), "a(b)c"},
      {"(runtime)", configs({"runtime"}), "runtime"},
      {"(runtime)", configs({"compile"}), "(runtime)"},
      {"", configs({"default"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuration);
    EXPECT_EQ(Resolution::actualConfiguration(Configuration(c.configuration), c.available).value(),
              c.expected);
    // The overload that takes the project's configuration map must choose as the one for a set
    // does. Only the keys matter here, so each configuration gets an empty list of parents.
    Project::Configurations map;
    for (const Configuration& name : c.available) map[name] = {};
    EXPECT_EQ(Resolution::actualConfiguration(Configuration(c.configuration), map).value(),
              c.expected);
  }
}

TEST(FinalSelector, ConfigurationRequestsAgainstDeclaredConfigurations) {
  struct Case {
    const char* asked;
    Set available;
    const char* expected;
  };
  // An empty request is replaced by kDefault first and then goes through the same fallback: with
  // compile and runtime declared, "" becomes default(runtime) and then runtime. The empty sets
  // mean that nothing is declared, which is not the same as nullopt; the answer is still a
  // configuration.
  const std::vector<Case> cases = {
      {"", configs({"compile", "runtime", "default", "test"}), "default"},
      {"", configs({"compile", "runtime"}), "runtime"},
      {"", {}, "default(runtime)"},
      {"compile", configs({"compile", "runtime"}), "compile"},
      {"test", {}, "test"},
      {"default(compile)", configs({"compile"}), "compile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const Dependency d = withSelector(ConfigurationBased(Configuration(c.asked)));
    const auto got = Resolution::finalSelector(d, c.available, kDefault, AttributesBased::empty());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, VariantSelector(ConfigurationBased(Configuration(c.expected))));
  }
  // A configuration that maps to itself keeps the dependency's own selector object.
  const Dependency compile = withSelector(ConfigurationBased(Configuration("compile")));
  const auto same =
      Resolution::finalSelector(compile, configs({"compile"}), kDefault, AttributesBased::empty());
  // Compares identity, not equality: a request that needs no change must not lead to a new
  // selector object.
  EXPECT_TRUE(same->isSameInstance(compile.variantSelector()));
}

TEST(FinalSelector, ConfigurationRequestsAgainstVariantsUseTheEquivalentAttributes) {
  // The default attributes lose to the equivalent selector on the attribute both name.
  const AttributesBased defaults =
      attributes({{"org.gradle.usage", "java-api"}, {"org.gradle.jvm.version", "17"}});
  struct Case {
    const char* asked;
    const char* equivalentOf;
  };
  // "default" is treated like runtime here. An empty request goes through the default
  // configuration, so its equivalent is that of default(runtime).
  for (const Case& c : std::vector<Case>{{"compile", "compile"},
                                         {"runtime", "runtime"},
                                         {"default", "runtime"},
                                         {"", "default(runtime)"}}) {
    SCOPED_TRACE(c.asked);
    const Dependency d = withSelector(ConfigurationBased(Configuration(c.asked)));
    // nullopt in place of a set says that the module offers variants instead of configurations, so
    // the request has to be translated into attributes.
    const auto got = Resolution::finalSelector(d, std::nullopt, kDefault, defaults);
    ASSERT_TRUE(got.has_value()) << got.error().what();
    const auto* selector = got->getIf<AttributesBased>();
    ASSERT_NE(selector, nullptr);
    const AttributesBased equivalent =
        *ConfigurationBased(Configuration(c.equivalentOf)).equivalentAttributesSelector();
    // The result joins two sources. Usage and category come from the configuration's equivalent,
    // even though the defaults also name a usage; the JVM version, which the equivalent does not
    // name, comes from the defaults.
    EXPECT_EQ(*selector->matcher("org.gradle.usage"), *equivalent.matcher("org.gradle.usage"));
    EXPECT_EQ(*selector->matcher("org.gradle.category"), VariantMatcher::equalsLibrary());
    EXPECT_EQ(*selector->matcher("org.gradle.jvm.version"),
              *defaults.matcher("org.gradle.jvm.version"));
  }
}

TEST(FinalSelector, AConfigurationWithoutAttributeEquivalentFailsAgainstVariants) {
  // Unlike compile or runtime, "test" has no matching set of attributes. The failure comes back as
  // a value in the result and is not thrown.
  const Dependency test = withSelector(ConfigurationBased(Configuration("test")));
  const auto got =
      Resolution::finalSelector(test, std::nullopt, kDefault, AttributesBased::empty());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), error::VariantError::Kind::kCannotFindEquivalentVariants);
  EXPECT_STREQ(got.error().what(),
               "Cannot find equivalent variants for configuration test of org:lib:1.2");

  // An empty request tries the default configuration, and the message names it.
  const Dependency empty = withSelector(ConfigurationBased());
  // The request is empty, so the default passed here, docs, is the configuration that is tried and
  // then reported. With kDefault the same request would succeed.
  const auto withOddDefault = Resolution::finalSelector(empty, std::nullopt, Configuration("docs"),
                                                        AttributesBased::empty());
  ASSERT_FALSE(withOddDefault.has_value());
  EXPECT_STREQ(withOddDefault.error().what(),
               "Cannot find equivalent variants for configuration docs of org:lib:1.2");

  // The module prints with its attributes.
  const Dependency onAttributes = Dependency::apply(
      Module::apply(Organization("org"), ModuleName("lib"), {{"scalaVersion", "3"}}), vc("[1,2)"),
      ConfigurationBased(Configuration("test")), MinimizedExclusions::empty(), Publication::empty(),
      false, true);
  // error() may be read without a check only because this selection is known to fail. The
  // constraint is printed as written, here an interval.
  EXPECT_STREQ(
      Resolution::finalSelector(onAttributes, std::nullopt, kDefault, AttributesBased::empty())
          .error()
          .what(),
      "Cannot find equivalent variants for configuration test of "
      "org:lib;scalaVersion=3:[1,2)");
}

TEST(FinalSelector, AttributeRequestsAgainstDeclaredConfigurations) {
  struct Case {
    const char* name;
    AttributesBased asked;
    Set available;
    const char* expected;
  };
  // An equivalent configuration is used without asking whether it is declared: the runtime case
  // gives runtime although only default exists, and platform gives import with nothing declared.
  // Only when the attributes have no equivalent does the default configuration step in, with its
  // usual fallback: default, then runtime, then the whole text default(runtime).
  const std::vector<Case> cases = {
      {"api", attributes({{"org.gradle.category", "library"}, {"org.gradle.usage", "api"}}),
       configs({"default", "compile"}), "compile"},
      {"runtime", attributes({{"org.gradle.category", "library"}, {"org.gradle.usage", "runtime"}}),
       configs({"default"}), "runtime"},
      {"platform", attributes({{"org.gradle.category", "platform"}}), configs({}), "import"},
      {"nothing equivalent", attributes({{"color", "blue"}}),
       configs({"compile", "runtime", "default"}), "default"},
      {"nothing equivalent, nothing declared",
       attributes({{"color", "blue"}}),
       {},
       "default(runtime)"},
      {"empty", AttributesBased::empty(), configs({"runtime"}), "runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = Resolution::finalSelector(withSelector(c.asked), c.available, kDefault,
                                               AttributesBased::empty());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, VariantSelector(ConfigurationBased(Configuration(c.expected))));
  }
}

TEST(FinalSelector, AttributeRequestsAgainstVariantsKeepTheirOwnMatchers) {
  // The defaults and the request disagree on usage, java-runtime against api, and only the
  // defaults name a JVM version. This shows both the conflict and the filling of a gap.
  const AttributesBased defaults =
      attributes({{"org.gradle.usage", "java-runtime"}, {"org.gradle.jvm.version", "11"}});
  const AttributesBased asked = attributes({{"org.gradle.usage", "api"}});
  const auto got = Resolution::finalSelector(withSelector(asked), std::nullopt, kDefault, defaults);
  ASSERT_TRUE(got.has_value());
  // In the sum the right operand wins for a name that both sides hold, so the request has to stand
  // on the right.
  EXPECT_EQ(*got, VariantSelector(defaults + asked));
  EXPECT_EQ(*got->getIf<AttributesBased>()->matcher("org.gradle.usage"), VariantMatcher::api());
}

TEST(FallbackConfigIfNecessary, RewritesOnlyTheSelector) {
  const Dependency d = withSelector(ConfigurationBased(Configuration("default(runtime)")));
  // default is not declared, so default(runtime) turns into runtime. Comparing with the original
  // dependency under a new selector shows that no other part changed.
  const Dependency mapped = Resolution::fallbackConfigIfNecessary(d, configs({"runtime"}), kDefault,
                                                                  AttributesBased::empty());
  EXPECT_EQ(mapped, d.withVariantSelector(ConfigurationBased(Configuration("runtime"))));
  // Neither name declared: the selector stays, and so does the dependency.
  EXPECT_TRUE(
      Resolution::fallbackConfigIfNecessary(d, configs({"x"}), kDefault, AttributesBased::empty())
          .isSameInstance(d));
  // A failed selection keeps the dependency as it is.
  const Dependency test = withSelector(ConfigurationBased(Configuration("test")));
  // "test" has no attribute equivalent, so the selection fails with an error. This wrapper drops
  // the error and hands back the same object, so a caller that needs the reason must use
  // finalSelector.
  EXPECT_TRUE(
      Resolution::fallbackConfigIfNecessary(test, std::nullopt, kDefault, AttributesBased::empty())
          .isSameInstance(test));
}

TEST(WithDefaultConfig, FillsOnlyAnEmptyConfiguration) {
  const Dependency empty = withSelector(ConfigurationBased());
  // The default goes in as the whole text default(runtime). Choosing between the two names is a
  // separate step that needs the declared configurations.
  EXPECT_EQ(Resolution::withDefaultConfig(empty, kDefault).variantSelector(),
            VariantSelector(ConfigurationBased(kDefault)));
  const Dependency compile = withSelector(ConfigurationBased(Configuration("compile")));
  EXPECT_TRUE(Resolution::withDefaultConfig(compile, kDefault).isSameInstance(compile));
  // A selector with no attributes is not an empty configuration request, so it is left alone even
  // though it asks for nothing.
  const Dependency noAttributes = withSelector(AttributesBased::empty());
  EXPECT_TRUE(Resolution::withDefaultConfig(noAttributes, kDefault).isSameInstance(noAttributes));
  const Dependency someAttributes = withSelector(attributes({{"color", "blue"}}));
  EXPECT_TRUE(
      Resolution::withDefaultConfig(someAttributes, kDefault).isSameInstance(someAttributes));
}

TEST(ParentConfigurations, CollectsTheInheritanceClosure) {
  const auto c = [](const char* n) { return Configuration(n); };
  // Each configuration maps to the ones it extends. From test the walk gives test, runtime and
  // compile, but not default, because the links are followed in one direction only.
  const Project::Configurations chain = {{c("default"), {c("runtime")}},
                                         {c("runtime"), {c("compile")}},
                                         {c("compile"), {}},
                                         {c("test"), {c("runtime")}}};
  // Two configurations that extend each other. The walk must remember what it has visited, or it
  // would not end.
  const Project::Configurations ring = {{c("a"), {c("b")}}, {c("b"), {c("a")}}};
  // Here x extends a name that has no entry in the map. The name still belongs to the result; it
  // just leads no further.
  const Project::Configurations open = {{c("x"), {c("y"), c("missing")}}, {c("y"), {c("x")}}};
  struct Case {
    const char* from;
    const Project::Configurations* map;
    Set expected;
  };
  // The starting configuration is part of its own closure. That holds even for "provided", which
  // the chain does not contain.
  const std::vector<Case> cases = {
      {"default", &chain, configs({"default", "runtime", "compile"})},
      {"test", &chain, configs({"test", "runtime", "compile"})},
      {"compile", &chain, configs({"compile"})},
      {"provided", &chain, configs({"provided"})},
      {"a", &ring, configs({"a", "b"})},
      {"b", &ring, configs({"a", "b"})},
      {"x", &open, configs({"x", "y", "missing"})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    EXPECT_EQ(Resolution::parentConfigurations(c(k.from), *k.map), k.expected);
  }
}

}  // namespace
}  // namespace darezeva::core
