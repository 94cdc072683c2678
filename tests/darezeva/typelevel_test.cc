#include "darezeva/typelevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/version/version_constraint.h"
#include "tests/support/projects.h"

namespace darezeva {
namespace {

using core::Dependency;
using core::Module;
using test_support::module;

TEST(Typelevel, SwapsOnlyTheFiveMainLineScalaModulesWithoutAttributes) {
  struct Case {
    Module from;
    Module to;
  };
  const Module withAttributes =
      Module::apply(core::Organization("org.scala-lang"), core::ModuleName("scala-library"),
                    {{"scalaVersion", "2.13"}});
  const std::vector<Case> cases = {
      {module("org.scala-lang", "scala-library"), module("org.typelevel", "scala-library")},
      {module("org.scala-lang", "scala-library-all"), module("org.typelevel", "scala-library-all")},
      {module("org.scala-lang", "scala-compiler"), module("org.typelevel", "scala-compiler")},
      {module("org.scala-lang", "scala-reflect"), module("org.typelevel", "scala-reflect")},
      {module("org.scala-lang", "scalap"), module("org.typelevel", "scalap")},
      {module("org.scala-lang", "scala3-library_3"), module("org.scala-lang", "scala3-library_3")},
      {module("org.scala-lang.modules", "scala-library"),
       module("org.scala-lang.modules", "scala-library")},
      {module("org.typelevel", "scala-library"), module("org.typelevel", "scala-library")},
      {withAttributes, withAttributes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.repr());
    EXPECT_EQ(Typelevel::swap(c.from), c.to);
  }
}

TEST(Typelevel, DependencyFormChangesOnlyTheModule) {
  const Dependency dependency = Dependency::apply(module("org.scala-lang", "scala-library-all"),
                                                  version::VersionConstraint::Lazy("2.12.1"))
                                    .withOptional(true);
  const Dependency swapped = Typelevel::swap()(dependency);
  EXPECT_EQ(swapped, dependency.withModule(module("org.typelevel", "scala-library-all")));
  const Dependency other =
      Dependency::apply(module("org.example", "lib"), version::VersionConstraint::Lazy("1.0"));
  EXPECT_TRUE(Typelevel::swap()(other).isSameInstance(other));
  EXPECT_TRUE(Typelevel::swap().isSameInstance(Typelevel::swap()));
}

}  // namespace
}  // namespace darezeva
