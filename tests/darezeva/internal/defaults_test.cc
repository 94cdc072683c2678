#include "darezeva/internal/defaults.h"

#include <gtest/gtest.h>

#include "darezeva/version/version_parse.h"

namespace darezeva::internal {
namespace {

TEST(Defaults, ScalaVersionIsAReleaseAndItsConstraintIsItsLazyText) {
  ASSERT_FALSE(Defaults::scalaVersion().empty());
  EXPECT_TRUE(version::VersionParse::version(Defaults::scalaVersion()).has_value());
  const version::VersionConstraint& constraint = Defaults::scalaVersionConstraint0();
  EXPECT_EQ(constraint.asString(), Defaults::scalaVersion());
  EXPECT_TRUE(constraint.isLazy());
  EXPECT_EQ(&constraint, &Defaults::scalaVersionConstraint0());
}

}  // namespace
}  // namespace darezeva::internal
