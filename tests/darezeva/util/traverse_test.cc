#include "darezeva/util/traverse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace darezeva::util {
namespace {

TEST(EitherTraverse, CollectsTheValuesOrStopsAtTheFirstError) {
  std::vector<int> seen;
  const auto half = [&](int v) -> std::expected<int, std::string> {
    seen.push_back(v);
    if (v % 2 != 0) return std::unexpected("odd " + std::to_string(v));
    return v / 2;
  };
  const auto all = Traverse::eitherTraverse(std::vector<int>{2, 4, 8}, half);
  ASSERT_TRUE(all.has_value());
  EXPECT_THAT(*all, ::testing::ElementsAre(1, 2, 4));

  seen.clear();
  const auto failed = Traverse::eitherTraverse(std::vector<int>{2, 3, 5, 6}, half);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "odd 3");
  EXPECT_THAT(seen, ::testing::ElementsAre(2, 3));

  const auto empty = Traverse::eitherTraverse(std::vector<int>{}, half);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace darezeva::util
