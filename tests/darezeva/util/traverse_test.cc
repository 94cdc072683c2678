/*
 * Pins down two ways of applying a fallible function to a vector: eitherTraverse stops at the
 * first error, while validationNelTraverse visits every element and joins the errors. The function
 * under test mostly records its arguments in a vector captured by reference, so the checks cover
 * which elements were visited as well as the result.
 */
#include "darezeva/util/traverse.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace darezeva::util {
namespace {

using Ints = std::vector<int>;
using Errors = std::vector<std::string>;

TEST(EitherTraverse, CollectsValuesInOrderOrStopsAtTheFirstError) {
  std::vector<int> applied;
  const auto f = [&applied](int e) -> Either<std::string, int> {
    applied.push_back(e);
    if (e % 2 == 0) return std::unexpected("even " + std::to_string(e));
    return e * 10;
  };
  const Ints five = {1, 2, 3, 4, 5};
  const auto failed = Traverse::TraverseOps<int>(five).eitherTraverse(f);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "even 2");
  // 2 is the first even element, so 3, 4 and 5 never reach f. This check must precede the next
  // traversal, because f keeps appending to the same vector.
  EXPECT_EQ(applied, (Ints{1, 2}));

  const Ints odd = {1, 3, 5};
  const auto succeeded = Traverse::TraverseOps<int>(odd).eitherTraverse(f);
  ASSERT_TRUE(succeeded.has_value());
  EXPECT_EQ(*succeeded, (Ints{10, 30, 50}));

  // With no element to fail, the result is a success holding an empty vector.
  const auto empty = Traverse::TraverseOps<int>(Ints{}).eitherTraverse(f);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(ValidationNelTraverse, AppliesToEveryElementAndAccumulatesEveryError) {
  using V = ValidationNel<std::string, int>;
  std::vector<int> applied;
  const auto f = [&applied](int e) {
    applied.push_back(e);
    // One element may bring several errors: for {1, 2, 3}, 1 gives x and y, 2 succeeds and 3 gives
    // z, joined in element order as x, y, z.
    if (e == 1) return V::FailuresBuilder::apply("x", "y");
    if (e == 3) return V::FailureBuilder::apply("z");
    return V::SuccessBuilder::apply(e);
  };
  const Ints three = {1, 2, 3};
  const auto failed = Traverse::TraverseOps<int>(three).validationNelTraverse(f);
  ASSERT_FALSE(failed.isSuccess());
  EXPECT_EQ(failed.either().error().toVector(), (Errors{"x", "y", "z"}));
  EXPECT_EQ(applied, (Ints{1, 2, 3}));

  const Ints good = {2, 4};
  EXPECT_EQ(Traverse::TraverseOps<int>(good).validationNelTraverse(f),
            (ValidationNel<std::string, Ints>::SuccessBuilder::apply({2, 4})));
  // Values collected before a later error are dropped.
  const Ints late = {2, 3};
  EXPECT_EQ(Traverse::TraverseOps<int>(late).validationNelTraverse(f),
            (ValidationNel<std::string, Ints>::FailureBuilder::apply("z")));
  EXPECT_EQ(Traverse::TraverseOps<int>(Ints{}).validationNelTraverse(f),
            (ValidationNel<std::string, Ints>::SuccessBuilder::apply({})));
}

// An exception is not turned into a value on the error side; it leaves both traversals as it was
// thrown.
TEST(Traverse, AFailureRaisedByTheFunctionReachesTheCaller) {
  const Ints one = {1};
  EXPECT_THROW((void)Traverse::TraverseOps<int>(one).eitherTraverse(
                   [](int) -> Either<std::string, int> { throw std::runtime_error("raised"); }),
               std::runtime_error);
  EXPECT_THROW(
      (void)Traverse::TraverseOps<int>(one).validationNelTraverse(
          [](int) -> ValidationNel<std::string, int> { throw std::runtime_error("raised"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace darezeva::util
