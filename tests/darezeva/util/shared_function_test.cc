/*
 * Checks that shared functions compare by instance: a copy equals its source, while a second
 * wrapper around the same lambda does not, though both would compute the same.
 */
#include "darezeva/util/shared_function.h"

#include <gtest/gtest.h>

#include <string>

namespace darezeva::util {
namespace {

TEST(SharedFunction, CopiesAreTheSameFunctionAndOthersAreNot) {
  const auto twice = [](int x) { return 2 * x; };
  const SharedFunction<int(int)> one(twice);
  const SharedFunction<int(int)> copy = one;
  const SharedFunction<int(int)> other(twice);
  EXPECT_EQ(one(21), 42);
  EXPECT_TRUE(one == copy);
  EXPECT_TRUE(one.isSameInstance(copy));
  EXPECT_FALSE(one == other);
  EXPECT_EQ(one.toString(), "<function>");
}

}  // namespace
}  // namespace darezeva::util
