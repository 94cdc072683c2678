// Overrides in a program that counts allocations: the merges and normalisations that
// give a value already alive build no map.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/core/dependency.h"
#include "darezeva/core/overrides.h"
#include "model_values.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::core {
namespace {

using namespace testing;

TEST(OverridesWithCountedAllocation, AMergeTheFirstAbsorbsAllocatesNothing) {
  const Overrides first = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1.0")},
                                                 {key("o", "b"), values("", "1", false, true)}});
  const Overrides sameSaid = Overrides::apply(DmMap{{key("o", "b"), values("", "1")}});
  const Overrides nothingToFill = Overrides::apply(DmMap{{key("o", "a"), values("test", "2")}});
  struct Case {
    const char* name;
    std::vector<Overrides> args;
  };
  const Case cases[] = {
      {"the first twice", {first, first}},
      {"a later entry saying the same", {first, sameSaid}},
      {"a later entry with nothing to fill, and an empty one",
       {first, Overrides::empty(), nothingToFill}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = test_support::allocationCount();
    const Overrides merged = Overrides::add(c.args);
    const long made = test_support::allocationCount() - before;
    EXPECT_TRUE(merged.isSameInstance(first));
    EXPECT_EQ(made, 0);
  }
  // A list written in place takes no block either, nor does a dependency taking overrides
  // it already carries.
  const Dependency carrying = dep("o", "x", "1").withOverridesMap(first);
  const long before = test_support::allocationCount();
  const Overrides merged = Overrides::add({first, sameSaid});
  const Dependency same = carrying.addOverrides(nothingToFill);
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_TRUE(merged.isSameInstance(first));
  EXPECT_TRUE(same.isSameInstance(carrying));
}

TEST(OverridesWithCountedAllocation, AMergeOfTwoValuesMadeAgainWhileAliveAllocatesNothing) {
  const Overrides first = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1.0")}});
  const Overrides second = Overrides::apply(
      DmMap{{key("o", "a"), values("", "2.0", true)}, {key("o", "b"), values("", "2")}});
  const Overrides merged = Overrides::add({first, second});
  // The shared empty value is made on first use.
  const Overrides& none = Overrides::empty();
  const long before = test_support::allocationCount();
  const Overrides again = Overrides::add({first, none, second});
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_TRUE(again.isSameInstance(merged));
  // A later value made again after the first of its kind went is known by its entries.
  const auto laterMap = [] { return DmMap{{key("o", "c"), values("", "3")}}; };
  std::optional<Overrides> later = Overrides::apply(laterMap());
  const Overrides withLater = Overrides::add({first, *later});
  later.reset();
  const Overrides laterAgain = Overrides::apply(laterMap());
  const long beforeAgain = test_support::allocationCount();
  const Overrides withLaterAgain = Overrides::add({first, laterAgain});
  EXPECT_EQ(test_support::allocationCount() - beforeAgain, 0);
  EXPECT_TRUE(withLaterAgain.isSameInstance(withLater));
  // The other order is another merge.
  const Overrides reversed = Overrides::add({second, first});
  EXPECT_FALSE(reversed.isSameInstance(merged));
  EXPECT_EQ(reversed.get(key("o", "a")), values("compile", "2.0", true));
  EXPECT_EQ(merged.get(key("o", "a")), values("compile", "1.0", true));
}

TEST(OverridesWithCountedAllocation, NormalisingAMapWithoutEmptyValuesCopiesNothing) {
  const DmMap map{{key("o", "a"), values("compile", "1.0")}, {key("o", "b"), values("", "2")}};
  const Overrides alive = Overrides::apply(map);
  const long before = test_support::allocationCount();
  const Overrides again = Overrides::apply(map);
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_TRUE(again.isSameInstance(alive));

  // With an entry to drop the map is copied once, without it.
  const Overrides dropped = Overrides::apply(DmMap{{key("o", "a"), values("compile", "1.0")},
                                                   {key("o", "c"), values("", "")},
                                                   {key("o", "b"), values("", "2")}});
  EXPECT_TRUE(dropped.isSameInstance(alive));
}

// Allocations of mapValues over `count` entries whose keys are too long for a string's own
// buffer, changing the values of the last one and emptying those of the first when
// `changing` is set (none otherwise).
long mapValuesAllocations(int count, bool changing) {
  DmMap::Entries entries;
  for (int i = 0; i < count; ++i) {
    entries.emplace(key("an.organization.longer.than.a.short.string",
                        "a.name.longer.than.a.short.string." + std::to_string(i)),
                    values("", "1." + std::to_string(i)));
  }
  const Overrides o = Overrides::apply(DmMap(std::move(entries)));
  const std::string first = "a.name.longer.than.a.short.string.0";
  const std::string last = "a.name.longer.than.a.short.string." + std::to_string(count - 1);
  // Made before counting: its captures do not fit the function's own buffer.
  const std::function<std::optional<Values>(const Key&, const Values&)> change =
      [&](const Key& k, const Values&) -> std::optional<Values> {
    if (!changing) return std::nullopt;
    if (k.name().value() == last) return values("", "2.0");
    if (k.name().value() == first) return values("", "");
    return std::nullopt;
  };
  const long before = test_support::allocationCount();
  const Overrides mapped = o.mapValues(change);
  const long made = test_support::allocationCount() - before;
  if (!changing) {
    EXPECT_TRUE(mapped.isSameInstance(o));
  } else {
    EXPECT_EQ(mapped.size(), o.size() - 1);
    EXPECT_EQ(mapped.get(key("an.organization.longer.than.a.short.string", last)),
              values("", "2.0"));
  }
  return made;
}

// The entries that stay are shared, whatever their number: only the changed one is new.
TEST(OverridesWithCountedAllocation, MapValuesCopiesNoKeyOfAnEntryThatStaysOrLeaves) {
  constexpr int kMore = 40;
  EXPECT_EQ(mapValuesAllocations(4, false), 0);
  EXPECT_EQ(mapValuesAllocations(4 + kMore, false), 0);
  const long few = mapValuesAllocations(4, true);
  const long many = mapValuesAllocations(4 + kMore, true);
  // A key copied is two texts: two allocations per entry before.
  EXPECT_LE(many - few, 2) << "few " << few << ", many " << many;
}

}  // namespace
}  // namespace darezeva::core
