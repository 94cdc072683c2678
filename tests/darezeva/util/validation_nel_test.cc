/*
 * Checks a result type that holds either one value or a non-empty list of errors, made by its
 * builders or from an either. Mapping must touch only the value, and zipping must give a tuple
 * when all operands succeed or else their errors in operand order. Equality, hash and printed text
 * must follow the side that is held. Failures are mostly read back as a plain vector through one
 * helper, so an expected list fixes the order as well as the content.
 */
#include "darezeva/util/validation_nel.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace darezeva::util {
namespace {

using V = ValidationNel<std::string, int>;
using Errors = std::vector<std::string>;

// Call it only with a failure, because it reads the error side without checking which side is
// held.
Errors errorsOf(const auto& v) { return v.either().error().toVector(); }

TEST(ValidationNel, BuildersMakeEachSide) {
  EXPECT_TRUE(V::SuccessBuilder::apply(1).isSuccess());
  EXPECT_EQ(*V::SuccessBuilder::apply(1).either(), 1);
  EXPECT_EQ(errorsOf(V::FailureBuilder::apply("a")), Errors{"a"});
  EXPECT_EQ(errorsOf(V::FailuresBuilder::apply("a", "b", std::string("c"))),
            (Errors{"a", "b", "c"}));
  EXPECT_EQ(errorsOf(V::FailuresBuilder::apply("only")), Errors{"only"});
}

TEST(ValidationNel, FromEitherMakesAOneErrorList) {
  EXPECT_EQ(errorsOf(V::fromEither(std::unexpected("e"))), Errors{"e"});
  EXPECT_EQ(V::fromEither(Either<std::string, int>(2)), V::SuccessBuilder::apply(2));
}

TEST(ValidationNel, MapChangesOnlyTheValue) {
  int calls = 0;
  const auto twice = [&calls](int v) {
    ++calls;
    return v * 2;
  };
  EXPECT_EQ(V::SuccessBuilder::apply(2).map(twice), V::SuccessBuilder::apply(4));
  EXPECT_EQ(V::FailuresBuilder::apply("x", "y").map(twice), V::FailuresBuilder::apply("x", "y"));
  // Two map calls but one invocation: the function ran for the success and was skipped for the
  // failure.
  EXPECT_EQ(calls, 1);
}

TEST(ValidationNel, ZipJoinsValuesOrConcatenatesErrorsInOrder) {
  const auto a = V::SuccessBuilder::apply(1);
  const auto b = ValidationNel<std::string, std::string>::SuccessBuilder::apply("two");
  const auto c = ValidationNel<std::string, bool>::SuccessBuilder::apply(true);
  const auto joined = a.zip(b, c);
  ASSERT_TRUE(joined.isSuccess());
  EXPECT_EQ(*joined.either(), std::tuple(1, std::string("two"), true));

  // The two successes in front add nothing to the result; one failing operand is enough to lose
  // the tuple.
  const auto onlyThird =
      a.zip(b, ValidationNel<std::string, bool>::FailuresBuilder::apply("c1", "c2"));
  EXPECT_EQ(errorsOf(onlyThird), (Errors{"c1", "c2"}));

  const auto all = V::FailureBuilder::apply("a").zip(
      ValidationNel<std::string, std::string>::FailuresBuilder::apply("b", "c"),
      ValidationNel<std::string, bool>::FailureBuilder::apply("d"));
  // Lists of one, two and one error are flattened into a single list of four.
  EXPECT_EQ(errorsOf(all), (Errors{"a", "b", "c", "d"}));
}

TEST(ValidationNel, ComparesHashesAndPrintsItsSide) {
  EXPECT_EQ(V::FailuresBuilder::apply("a", "b"), V::FailuresBuilder::apply("a", "b"));
  // The same errors in another order make a different failure, and the hash check below expects
  // the same.
  EXPECT_FALSE(V::FailuresBuilder::apply("a", "b") == V::FailuresBuilder::apply("b", "a"));
  EXPECT_FALSE(V::SuccessBuilder::apply(1) == V::SuccessBuilder::apply(2));
  EXPECT_EQ(V::FailuresBuilder::apply("a", "b").hashCode(),
            V::FailuresBuilder::apply("a", "b").hashCode());
  EXPECT_NE(V::FailuresBuilder::apply("a", "b").hashCode(),
            V::FailuresBuilder::apply("b", "a").hashCode());
  EXPECT_NE(V::SuccessBuilder::apply(1).hashCode(), V::SuccessBuilder::apply(2).hashCode());
  EXPECT_EQ(V::FailuresBuilder::apply("a", "b").toString(),
            "ValidationNel(Left(NonEmptyList(a, b)))");
  EXPECT_EQ(V::SuccessBuilder::apply(7).toString(), "ValidationNel(Right(7))");
}

TEST(NonEmptyList, RefusesToBeEmpty) {
  // An empty vector throws, so a list that exists has an element for head() to return.
  EXPECT_THROW(NonEmptyList<int>::fromVector({}), std::invalid_argument);
  EXPECT_EQ(NonEmptyList<int>::fromVector({1, 2}).head(), 1);
  EXPECT_EQ(NonEmptyList<int>(1, {2, 3}).toVector(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace darezeva::util
