/*
 * Checks the text of the error for conflicting versions of a module. Small graphs are resolved
 * from projects given in the test, and the conflict set is then put in by hand, so the tests do
 * not depend on how conflicts are detected. The message joins that set with the dependency trees:
 * a heading with the wanted versions, then a block for each dependee with the version it wants and
 * its tree. Some tests go through the error object, others call the message function with a chosen
 * renderer and colours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/error/resolution_error.h"
#include "platform/environment.h"
#include "tests/darezeva/core/engine_values.h"
#include "tests/darezeva/graph/graph_values.h"

namespace darezeva::error {
namespace {

using namespace graph::testing;
using util::Print;

// grp:lib retained at 2.0 and not itself a root: app:a asks for 1.0, app:b for 2.0.
Resolution twoWantedVersions() {
  // The resolution keeps lib 2.0 while app:a still declares 1.0, and the message reports that gap.
  const Resolution r = resolve({dep("app", "a", "1.0"), dep("app", "b", "3.0")},
                               {projectOf("app", "a", "1.0", {dep("grp", "lib", "1.0")}),
                                projectOf("app", "b", "3.0", {dep("grp", "lib", "2.0")}),
                                projectOf("grp", "lib", "1.0"), projectOf("grp", "lib", "2.0")});
  return r.withConflicts({dep("grp", "lib", "1.0"), dep("grp", "lib", "2.0")});
}

TEST(ConflictingDependencies, MessageWithoutColour) {
  const Resolution r = twoWantedVersions();
  // The environment is passed in as a map, so the test and not the shell running it decides that
  // colour is off.
  const ResolutionError::ConflictingDependencies e(
      r, r.conflicts(), ResolutionError::defaultRenderModuleVersion,
      platform::MapEnvironment{{"DAREZEVA_NO_TERM", "1"}});
  EXPECT_EQ(e.message(),
            "Conflicting dependencies:\n"
            "grp:lib:1.0 or 2.0 wanted by\n"
            "\n"
            "  app:a:1.0 wants 1.0\n"
            "  └─ app:a:1.0\n"
            "\n"
            "  app:b:3.0 wants 2.0\n"
            "  └─ app:b:3.0\n"
            "\n");
  EXPECT_EQ(e.cause(), nullptr);
  EXPECT_EQ(e.dependencies(), r.conflicts());
  EXPECT_EQ(e.toString(), "darezeva.error.ResolutionError.ConflictingDependencies: " + e.message());
}

TEST(ConflictingDependencies, MessageWithColour) {
  const Resolution r = twoWantedVersions();
  const ResolutionError::ConflictingDependencies e(
      r, r.conflicts(), ResolutionError::defaultRenderModuleVersion, platform::MapEnvironment{});
  // Colour wraps the "wants" part alone. Code 31, red, marks a version other than the retained
  // 2.0, and code 33, yellow, marks the retained one.
  EXPECT_EQ(e.message(),
            "Conflicting dependencies:\n"
            "grp:lib:1.0 or 2.0 wanted by\n"
            "\n"
            "  app:a:1.0 \x1b[31mwants 1.0\x1b[0m\n"
            "  └─ app:a:1.0\n"
            "\n"
            "  app:b:3.0 \x1b[33mwants 2.0\x1b[0m\n"
            "  └─ app:b:3.0\n"
            "\n");
}

TEST(ConflictingDependencies, RendererAndBlocksInModuleOrder) {
  const Resolution base =
      resolve({dep("app", "a", "1.0"), dep("app", "b", "3.0")},
              {projectOf("app", "a", "1.0", {dep("z", "z", "1"), dep("grp", "lib", "1.0")}),
               projectOf("app", "b", "3.0", {dep("z", "z", "2"), dep("grp", "lib", "2.0")}),
               projectOf("grp", "lib", "1.0"), projectOf("grp", "lib", "2.0"),
               projectOf("z", "z", "1"), projectOf("z", "z", "2")});
  // The conflict set lists z before grp and names a module the trees never reach.
  const Resolution r = base.withConflicts({dep("z", "z", "1"), dep("grp", "lib", "1.0"),
                                           dep("not", "reached", "1"), dep("z", "z", "2")});
  // The brackets show where the renderer is used: in the heading, which passes the joined "1.0 or
  // 2.0" as the version, and for dependees and tree nodes. The version after "wants" is printed
  // bare.
  const auto render = [](const core::Module& m, const std::string& v) {
    return "<" + m.repr() + "@" + v + ">";
  };
  const std::string text =
      ResolutionError::conflictingDependenciesErrorMessage(r, render, Print::Colors::plain());
  // Blocks are sorted by module, so grp precedes z whatever the order of the set. The module
  // not:reached has no dependee in the trees and leaves no trace.
  EXPECT_EQ(text,
            "Conflicting dependencies:\n"
            "<grp:lib@1.0 or 2.0> wanted by\n"
            "\n"
            "  <app:a@1.0> wants 1.0\n"
            "  └─ <app:a@1.0>\n"
            "\n"
            "  <app:b@3.0> wants 2.0\n"
            "  └─ <app:b@3.0>\n"
            "\n"
            "\n"
            "<z:z@1 or 2> wanted by\n"
            "\n"
            "  <app:a@1.0> wants 1\n"
            "  └─ <app:a@1.0>\n"
            "\n"
            "  <app:b@3.0> wants 2\n"
            "  └─ <app:b@3.0>\n"
            "\n");
}

TEST(ConflictingDependencies, NothingReachedGivesTheHeadingAlone) {
  const Resolution base = resolve({dep("app", "a", "1.0")}, {projectOf("app", "a", "1.0")});
  const Resolution r = base.withConflicts({dep("not", "reached", "1")});
  // With no block to print, the heading ends in a single newline and no blank line follows.
  EXPECT_EQ(ResolutionError::conflictingDependenciesErrorMessage(
                r, ResolutionError::defaultRenderModuleVersion, Print::Colors::colored()),
            "Conflicting dependencies:\n");
}

TEST(ConflictingDependencies, WantedVersionsOnceEachPreferredFirstInVersionOrder) {
  const Resolution base = resolve(
      {dep("app", "a", "1"), dep("app", "b", "1"), dep("app", "c", "1"), dep("app", "d", "1")},
      {projectOf("app", "a", "1", {dep("grp", "lib", "1.5")}),
       projectOf("app", "b", "1", {dep("grp", "lib", "1.2")}),
       projectOf("app", "c", "1", {dep("grp", "lib", "1.5")}),
       projectOf("app", "d", "1", {dep("grp", "lib", "[1.0,2.0)")}), projectOf("grp", "lib", "1.2"),
       projectOf("grp", "lib", "1.5")});
  // The set names 1.2 alone, but the heading lists what the dependees ask for. app:a and app:c
  // both want 1.5, which appears once, and the range comes after the plain versions although it
  // starts at 1.0.
  const Resolution r = base.withConflicts({dep("grp", "lib", "1.2")});
  const std::string text = ResolutionError::conflictingDependenciesErrorMessage(
      r, ResolutionError::defaultRenderModuleVersion, Print::Colors::plain());
  EXPECT_TRUE(
      text.starts_with("Conflicting dependencies:\ngrp:lib:1.2 or 1.5 or [1.0,2.0) wanted by\n\n"))
      << text;
}

TEST(ConflictingDependencies, EndorsedDependeesAreMarkedAndNotFollowed) {
  using core::testing::key;
  using core::testing::values;
  const Project app = projectOf("app", "a", "1.0", {dep("grp", "lib", "2.0")});
  // Resolved with the plain project, so 2.0 is retained. The override enters the cache afterwards
  // and changes what the message code reads, not the outcome of the resolution.
  const Resolution resolved =
      resolve({dep("app", "a", "1.0")}, {app, projectOf("grp", "lib", "2.0")});
  // The cached project of app:a also manages grp:lib globally, at another version.
  const Project managing = app.withOverrides(
      core::testing::managed({{key("grp", "lib"), values("", "1.0", false, true)}}));
  const Resolution r = resolved
                           .withProjectCache0(resolved.projectCache0().set(
                               {mod("app", "a"), vc("1.0")}, {nullptr, managing}))
                           .withConflicts({dep("grp", "lib", "1.0")});
  // app:a gets two blocks, one for its declared 2.0 and one for the 1.0 it endorses, which is red
  // because it differs from the retained version.
  EXPECT_EQ(ResolutionError::conflictingDependenciesErrorMessage(
                r, ResolutionError::defaultRenderModuleVersion, Print::Colors::colored()),
            "Conflicting dependencies:\n"
            "grp:lib:1.0 or 2.0 wanted by\n"
            "\n"
            "  app:a:1.0 \x1b[33mwants 2.0\x1b[0m\n"
            "  └─ app:a:1.0\n"
            "\n"
            "  app:a:1.0 \x1b[31mwants 1.0 (endorsed dependency)\x1b[0m\n"
            "  └─ app:a:1.0\n"
            "\n");
}

}  // namespace
}  // namespace darezeva::error
