// Property look-ups in a program that counts allocations: finding a value by a name cut
// out of a text builds no key, however long the name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "darezeva/core/activation.h"
#include "darezeva/core/resolution.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

// Allocations of one substitution of `text` over `properties`, its result checked.
long substitutionAllocations(const std::string& text, const Resolution::PropertyMap& properties,
                             const std::string& expected) {
  const long before = test_support::allocationCount();
  const std::string out = Resolution::substituteProps(text, properties, false);
  const long made = test_support::allocationCount() - before;
  EXPECT_EQ(out, expected);
  return made;
}

TEST(PropertiesWithCountedAllocation, ALongNameIsLookedUpWithoutACopy) {
  const std::string longName = "maven.compiler.plugin.release.version";
  const Resolution::PropertyMap properties = {{"v", "1.0"}, {longName, "2.0"}};
  // The same text shape with a name short enough for the string's own buffer: what
  // a substitution costs without any key copy.
  const long shortCost = substitutionAllocations("a-${v}-b-padding-to-be-long", properties,
                                                 "a-1.0-b-padding-to-be-long");
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a long name found", "a-${" + longName + "}-b-padding-to-be-long",
       "a-2.0-b-padding-to-be-long"},
      {"a long name missing", "a-${" + longName + ".missing}-b",
       "a-${" + longName + ".missing}-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(substitutionAllocations(c.text, properties, c.expected), shortCost);
  }
}

TEST(PropertiesWithCountedAllocation, ANegatedLongConditionIsDecidedWithoutACopy) {
  const std::string longName = "a.property.name.longer.than.a.short.string";
  const Activation::PropertyMap with = {{longName, "x"}};
  const Activation::PropertyMap without = {{"other", "x"}};
  const Activation negated({{"!" + longName, std::nullopt}}, Activation::Os::empty(), std::nullopt);
  const Activation::Os os = Activation::Os::empty();
  struct Case {
    const char* name;
    const Activation::PropertyMap* properties;
    bool active;
  };
  const Case cases[] = {{"name present", &with, false}, {"name absent", &without, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = test_support::allocationCount();
    const bool active = negated.isActive(*c.properties, os, std::nullopt);
    EXPECT_EQ(test_support::allocationCount() - before, 0);
    EXPECT_EQ(active, c.active);
  }
}

}  // namespace
}  // namespace darezeva::core
