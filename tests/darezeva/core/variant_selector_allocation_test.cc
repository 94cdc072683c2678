// The selectors in a program that replaces the global allocation functions, as the
// benchmarks do to count allocations: building one sorts with std::stable_sort, whose
// temporary buffer comes from the nothrow operator new and goes back through the
// sized operator delete. Under AddressSanitizer any form left unreplaced pairs the
// sanitizer's allocator with free() and aborts the run.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "darezeva/core/variant_selector.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

using M = VariantMatcher;
using AttributesBased = VariantSelector::AttributesBased;

TEST(AttributesBasedWithReplacedAllocation, SortsItsNamesWithCountedMemory) {
  struct Case {
    const char* name;
    VariantSelector::Matchers given;
    const char* expected;
  };
  const Case cases[] = {
      {"two names",
       {{"b", M::Equals("1")}, {"a", M::Equals("2")}},
       "AttributesBased(Map(b -> Equals(1), a -> Equals(2)))"},
      {"a repeated name keeps its first place and its last matcher",
       {{"c", M::Equals("1")}, {"a", M::Equals("2")}, {"c", M::Equals("3")}, {"b", M::api()}},
       "AttributesBased(Map(c -> Equals(3), a -> Equals(2), b -> Api))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = test_support::allocationCount();
    const AttributesBased selector(c.given);
    EXPECT_GT(test_support::allocationCount(), before);
    EXPECT_EQ(selector.toString(), c.expected);
    // Lookups search the sorted names.
    for (const auto& [name, matcher] : selector.matchers()) {
      const M* found = selector.matcher(name);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(*found, matcher) << name;
    }
    EXPECT_EQ(selector.matcher("z"), nullptr);
  }
}

}  // namespace
}  // namespace darezeva::core
