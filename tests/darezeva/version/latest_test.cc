/*
 * Checks the three "latest" markers: their names, texts, hashes and order, and the parser that
 * turns a text back into a marker. Parsing has to undo asString() and refuse anything but the
 * exact text. The order runs stable, release, integration, and comparison, equality and use as a
 * map key must agree with it.
 */
#include "darezeva/version/latest.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/expect_error.h"

namespace darezeva::version {
namespace {

TEST(Latest, CasesAndTheirTexts) {
  struct Case {
    Latest latest;
    std::string name;
    std::int32_t order;
    std::string asString;
    std::string printed;
    std::int32_t hash;
  };
  const std::vector<Case> cases = {
      {Latest::Stable, "stable", 0, "latest.stable", "Stable", -1808631973},
      {Latest::Release, "release", 1, "latest.release", "Release", -1539719193},
      {Latest::Integration, "integration", 2, "latest.integration", "Integration", -1470751308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.latest.name(), c.name);
    EXPECT_EQ(c.latest.order(), c.order);
    EXPECT_EQ(c.latest.asString(), c.asString);
    EXPECT_EQ(c.latest.toString(), c.printed);
    EXPECT_EQ(c.latest.productPrefix(), c.printed);
    // The hashes are fixed numbers, so a change to how they are computed fails here.
    EXPECT_EQ(c.latest.hashCode(), c.hash);
    EXPECT_EQ(Latest::apply(c.latest.asString()), c.latest);
    EXPECT_EQ(c.latest.productArity(), 0);
    // With no product elements each index is out of range, 0 included, and the exception message
    // is the index itself, such as "-1".
    for (int index : {0, 3, -1}) {
      EXPECT_THROW_MESSAGE((void)c.latest.productElement(index), std::out_of_range,
                           std::to_string(index));
    }
  }
}

// A near miss gives no marker and no exception: other case, outer spaces, a missing prefix, or
// extra letters as in "latest.releases".
TEST(Latest, ApplyMatchesWholeTextsOnly) {
  const std::vector<std::string> rejected = {
      "",
      "latest.",
      "Latest.release",
      "LATEST.RELEASE",
      " latest.release",
      "latest.release ",
      "stable",
      "release",
      "integration",
      "latest.releases",
      "latest-release",
  };
  for (const auto& text : rejected) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Latest::apply(text), std::nullopt);
  }
  EXPECT_EQ(Latest::apply("latest.release"), Latest::Release);
  EXPECT_EQ(Latest::apply("latest.stable"), Latest::Stable);
  EXPECT_EQ(Latest::apply("latest.integration"), Latest::Integration);
}

TEST(Latest, OrderIsStableReleaseIntegration) {
  const std::vector<Latest> ascending = {Latest::Stable, Latest::Release, Latest::Integration};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(ascending[i].toString() + " vs " + ascending[j].toString());
      // The expected sign comes from the list positions: Stable (0) against Integration (2) gives
      // -1, and the reverse gives 1. The check is on exactly -1, 0 or 1, not just on the sign.
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(ascending[i].compare(ascending[j]), expected);
      EXPECT_EQ(ascending[i] < ascending[j], expected < 0);
      EXPECT_EQ(ascending[i] == ascending[j], expected == 0);
    }
  }
  // Usable as the key of an ordered container.
  std::map<Latest, int> byMarker = {{Latest::Integration, 2}, {Latest::Stable, 0}};
  // Integration is listed first in the initializer, so finding Stable at the front shows that the
  // map sorted by marker order.
  EXPECT_EQ(byMarker.begin()->first, Latest::Stable);
}

}  // namespace
}  // namespace darezeva::version
