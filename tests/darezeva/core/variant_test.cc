/*
 * Checks a value that holds either a configuration or an attributes name: how each case prints,
 * hashes, compares and reports emptiness. Two helpers wrap a text in the common type, so one table
 * can put both cases through the same checks. Later tests ask the case types directly, put values
 * in hash sets and look at the shared empty configuration. The tests share no state and can run in
 * any order.
 */
#include "darezeva/core/variant.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/hashing.h"

namespace darezeva::core {
namespace {

Variant configurationVariant(const std::string& text) {
  return Variant::Configuration(Configuration(text));
}
Variant attributesVariant(const std::string& name) { return Variant::Attributes(name); }

struct VariantCase {
  Variant variant;
  std::string printed;
  std::optional<Configuration> configuration;
  bool isEmpty;
  std::int32_t hash;
};

// An empty text adds 0 to the hash and a single space adds 32, its character code, so a space is a
// value of its own and does not count as empty.
TEST(Variant, CasesTable) {
  // Hashes hand-computed: 37 * (37 * (17 + textHash(case name)) + textHash(field)).
  const std::vector<VariantCase> cases = {
      {configurationVariant("compile"), "Configuration(Configuration(compile))",
       Configuration::compile(), false, -391913298},
      {configurationVariant(""), "Configuration(Configuration())", Configuration::empty(), true,
       platform::RecordHash("Configuration").add(0).result()},
      {configurationVariant(" "), "Configuration(Configuration( ))", Configuration(" "), false,
       platform::RecordHash("Configuration").add(32).result()},
      {attributesVariant("apiElements"), "Attributes(apiElements)", std::nullopt, false, 305869917},
      {attributesVariant(""), "Attributes()", std::nullopt, true,
       platform::RecordHash("Attributes").add(0).result()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.variant.toString(), c.printed);
    EXPECT_EQ(c.variant.asConfiguration(), c.configuration);
    EXPECT_EQ(c.variant.isEmpty(), c.isEmpty);
    EXPECT_EQ(c.variant.hashCode(), c.hash);
  }
}

TEST(Variant, CasesAskedDirectly) {
  const Variant::Configuration compile(Configuration::compile());
  EXPECT_EQ(compile.configuration(), Configuration::compile());
  EXPECT_EQ(compile.asConfiguration(), Configuration::compile());
  // Wrapping a case in the common type must change neither its hash nor its text.
  EXPECT_EQ(compile.hashCode(), Variant(compile).hashCode());
  EXPECT_EQ(compile.toString(), Variant(compile).toString());
  const Variant::Attributes api("apiElements");
  EXPECT_EQ(api.variantName(), "apiElements");
  EXPECT_EQ(api.asConfiguration(), std::nullopt);
  // The temporary lives until the end of the full expression, so the pointer is read in time; do
  // not keep it longer.
  EXPECT_EQ(Variant(api).getIf<Variant::Attributes>()->variantName(), "apiElements");
  EXPECT_EQ(Variant(api).getIf<Variant::Configuration>(), nullptr);
}

TEST(Variant, EqualityNeedsTheSameCase) {
  EXPECT_EQ(configurationVariant("compile"), configurationVariant("compile"));
  EXPECT_NE(configurationVariant("compile"), configurationVariant("runtime"));
  EXPECT_NE(configurationVariant("compile"), attributesVariant("compile"));
  // Unequal values may in general share a hash. Here the case name goes into it, so one text gives
  // two hashes.
  EXPECT_NE(configurationVariant("compile").hashCode(), attributesVariant("compile").hashCode());
  EXPECT_EQ(attributesVariant("a"), attributesVariant("a"));

  // Three values go in and two stay: dropping the repeat needs hash and equality to agree.
  const std::unordered_set<Variant> variants = {configurationVariant("compile"),
                                                configurationVariant("compile"),
                                                attributesVariant("compile")};
  EXPECT_EQ(variants.size(), 2u);
  const std::unordered_set<Variant::Attributes> names = {Variant::Attributes("a"),
                                                         Variant::Attributes("a")};
  EXPECT_EQ(names.size(), 1u);
}

TEST(Variant, EmptyConfigurationIsOneSharedValue) {
  // Compares addresses: both calls must return the same object, not merely equal ones.
  EXPECT_EQ(&Variant::emptyConfiguration(), &Variant::emptyConfiguration());
  EXPECT_EQ(Variant::emptyConfiguration(), configurationVariant(""));
  EXPECT_TRUE(Variant::emptyConfiguration().isEmpty());
  EXPECT_EQ(Variant::emptyConfiguration().toString(), "Configuration(Configuration())");
}

}  // namespace
}  // namespace darezeva::core
