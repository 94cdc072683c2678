/*
 * Checks two factories that take a Scala version and return a function from dependency to
 * dependency. One rewrites the full Scala version at the end of a module name, the other forces
 * the version of the Scala library modules of a given organization. In both, a dependency the
 * function does not apply to must come back as the same instance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/model_values.h"

namespace darezeva::core {
namespace {

using testing::dep;
using testing::vc;

TEST(OverrideFullSuffix, RenamesOtherFullVersionsOfTheSameShortVersion) {
  const auto map = Resolution::overrideFullSuffix("2.13.12");
  // Only a full version at the very end, after an underscore, is replaced, and only if it shares
  // the short version 2.13. In "bar_2.13.1_2.13.5" the last suffix changes and the earlier one
  // stays. RC and M endings count in capitals only, so "-rc1" is left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo_2.13.10", "foo_2.13.12"},       {"foo_2.13.0-RC1", "foo_2.13.12"},
      {"foo_2.13.0-M5", "foo_2.13.12"},     {"bar_2.13.1_2.13.5", "bar_2.13.1_2.13.12"},
      {"foo_2.13.12", "foo_2.13.12"},       {"foo_2.13", "foo_2.13"},
      {"foo_2.12.18", "foo_2.12.18"},       {"foo_2.13.", "foo_2.13."},
      {"foo_2.13.0-rc1", "foo_2.13.0-rc1"}, {"foo_2.13.0_x", "foo_2.13.0_x"},
      {"foo-2.13.10", "foo-2.13.10"},       {"2.13.10", "2.13.10"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const Dependency d = dep("org", name, "1.0", "compile").withOptional(true);
    const Dependency out = map(d);
    EXPECT_EQ(out.module().name().value(), expected);
    EXPECT_EQ(out.module().organization().value(), "org");
    EXPECT_EQ(out.versionConstraint().asString(), "1.0");
    EXPECT_TRUE(out.optional());
    EXPECT_EQ(out.variantSelector(), d.variantSelector());
    // This also covers "foo_2.13.12", which already has the chosen suffix and needs no rebuilding.
    if (expected == name) {
      EXPECT_TRUE(out.isSameInstance(d));
    }
  }
}

TEST(OverrideFullSuffix, LeavesModulesWithAttributesAlone) {
  const Module withAttributes =
      Module::apply(Organization("org"), ModuleName("foo_2.13.10"), {{"scalaVersion", "2.13"}});
  const Dependency d = Dependency::apply(withAttributes, vc("1.0"));
  EXPECT_TRUE(Resolution::overrideFullSuffix("2.13.12")(d).isSameInstance(d));
  // The name would match, so the attributes alone cause the refusal; the same name without them
  // gives the base "foo" below.
  EXPECT_FALSE(Resolution::fullCrossVersionBase(withAttributes, "2.13.12", "2.13").has_value());
  EXPECT_EQ(Resolution::fullCrossVersionBase(testing::mod("org", "foo_2.13.10"), "2.13.12", "2.13"),
            "foo");
}

TEST(OverrideFullSuffix, TheShortVersionOfOtherTexts) {
  struct Case {
    const char* chosen;
    const char* name;
    const char* expected;
  };
  // The chosen text is appended as written, even with a trailing dot, while the comparison uses
  // its short version. "3.3.1." therefore still renames lib_3.3.0, but 3.3.1 leaves lib_3.2.0
  // alone.
  const std::vector<Case> cases = {
      {"3.3.1", "lib_3.3.0", "lib_3.3.1"},
      {"3.3.1", "lib_3.2.0", "lib_3.2.0"},
      {"3.3.1.", "lib_3.3.0", "lib_3.3.1."},
      {"2.13", "lib_2.13.10", "lib_2.13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " " + c.name);
    EXPECT_EQ(
        Resolution::overrideFullSuffix(c.chosen)(dep("org", c.name, "1")).module().name().value(),
        c.expected);
  }
}

TEST(OverrideScalaModule, ForcesTheLibraryModulesOfOneOrganization) {
  struct Case {
    std::string version;
    std::string organization;
    std::string module;
    bool forced;
  };
  // The set of forced names depends on the chosen version: 2.13.12 forces scala-library and its
  // companions but not scala3-library, and 3.3.1 does the reverse. Names must match exactly, so
  // "scala3-library_3" is not forced.
  const std::vector<Case> cases = {
      {"2.13.12", "org.scala-lang", "scala-library", true},
      {"2.13.12", "org.scala-lang", "scala-compiler", true},
      {"2.13.12", "org.scala-lang", "scala-reflect", true},
      {"2.13.12", "org.scala-lang", "scalap", true},
      {"2.13.12", "org.typelevel", "scala-library", false},
      {"2.13.12", "org.scala-lang", "scala-xml", false},
      {"2.13.12", "org.scala-lang", "scala3-library", false},
      {"3.3.1", "org.scala-lang", "scala3-library", true},
      {"3.3.1", "org.scala-lang", "scala3-compiler", true},
      {"3.3.1", "org.scala-lang", "scala3-library_3", false},
      {"3.3.1", "org.scala-lang", "scala-library", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.organization + ":" + c.module);
    const auto map = Resolution::overrideScalaModule(vc(c.version), Organization("org.scala-lang"));
    const Dependency d = dep(c.organization, c.module, "2.12.0", "compile");
    const Dependency out = map(d);
    if (c.forced) {
      // Comparing with a copy that differs only in its version shows that the other fields are
      // left as they were.
      EXPECT_EQ(out, d.withVersionConstraint(vc(c.version)));
    } else {
      EXPECT_TRUE(out.isSameInstance(d));
    }
  }
  // A dependency already on the chosen version comes back equal to itself.
  const Dependency onIt = dep("org.scala-lang", "scala-library", "2.13.12");
  EXPECT_EQ(Resolution::overrideScalaModule(vc("2.13.12"), Organization("org.scala-lang"))(onIt),
            onIt);
  // The organization passed is the one forced.
  const Dependency typelevel = dep("org.typelevel", "scala-library", "2.13.0");
  EXPECT_EQ(Resolution::overrideScalaModule(vc("2.13.12"), Organization("org.typelevel"))(typelevel)
                .versionConstraint()
                .asString(),
            "2.13.12");
}

}  // namespace
}  // namespace darezeva::core
