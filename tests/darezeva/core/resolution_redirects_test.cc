// Relocations onto another version of the same module: a step reads a dependency on the
// relocating version as one on the version it relocates to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darezeva/core/resolution.h"
#include "tests/darezeva/core/engine_values.h"

namespace darezeva::core {
namespace {

using namespace testing;

// org:<name>:<version> relocated as a POM relocates: the relocation entry (in the empty
// configuration) first, then `others`.
Project relocated(const std::string& name, const std::string& version, const Dependency& target,
                  const Entries& others = {}) {
  const Project p = project("org", name, version);
  Entries entries = {entry("", target)};
  entries.insert(entries.end(), others.begin(), others.end());
  // Everything but the entries is taken over from p, and the flag set to true is what marks the
  // project as relocated. The entry alone would be an ordinary dependency.
  return Project::apply(p.module(), p.version0(), entries, p.configurations(), p.parent0(),
                        p.dependencyManagement0(), p.properties(), p.profiles(), p.versions(),
                        p.snapshotVersioning(), p.packagingOpt(), true, p.actualVersionOpt0(),
                        p.publications0(), p.info(), p.overrides(), p.variants(),
                        p.variantPublications());
}

TEST(VersionRedirects, RootsAreReadThroughRelocationsWithinTheirModuleOnly) {
  // Each project sets up one way for a relocation to be followed or refused. lib 2.0 has a second
  // entry in the empty configuration, org:x:1, which must not disturb the step to 1.0. Version 2.0
  // of up is left out on purpose, to show that a target need not be cached.
  const Resolution cache = cached({
      relocated("lib", "3.0", dep("org", "lib", "2.0")),
      relocated("lib", "2.0", dep("org", "lib", "1.0"), {entry("", dep("org", "x", "1"))}),
      project("org", "lib", "1.0"),
      relocated("up", "1.0", dep("org", "up", "2.0")),
      relocated("moved", "1.0", dep("other", "moved", "1.0")),
      relocated("renamed", "1.0", dep("org", "new-name", "1.0")),
      relocated("cycle", "1.0", dep("org", "cycle", "2.0")),
      relocated("cycle", "2.0", dep("org", "cycle", "3.0")),
      relocated("cycle", "3.0", dep("org", "cycle", "1.0")),
      relocated("self", "1.0", dep("org", "self", "1.0")),
      // Not marked relocated: a dependency on its own module is only a dependency.
      project("org", "plain", "1.0").withDependencies0({entry("", dep("org", "plain", "2.0"))}),
      // A relocation entry is in the empty configuration; another one is a dependency.
      relocated("scoped", "1.0", dep("other", "target", "1.0"),
                {entry("compile", dep("org", "scoped", "2.0"))}),
      relocated("byprop", "1.0", dep("org", "byprop", "${project.version}-new")),
  });
  struct Case {
    const char* name;
    Dependency dependency;
    std::string expected;
  };
  // A chain is followed while the next version is cached, relocates within the module and has not
  // been met yet. From cycle 1.0 the steps are 2.0 and 3.0, and 3.0 is kept because its target is
  // 1.0 again; entering at 2.0 gives 3.0 and then 1.0. References in the target are resolved with
  // the relocating project's properties, so byprop 1.0 leads to "1.0-new".
  const std::vector<Case> cases = {
      {"no cached project", dep("org", "lib", "9.0"), "9.0"},
      {"a project that does not relocate", dep("org", "lib", "1.0"), "1.0"},
      {"one relocation down", dep("org", "lib", "2.0"), "1.0"},
      {"a chain followed to its end", dep("org", "lib", "3.0"), "1.0"},
      {"a target not cached yet", dep("org", "up", "1.0"), "2.0"},
      {"another organization", dep("org", "moved", "1.0"), "1.0"},
      {"another name", dep("org", "renamed", "1.0"), "1.0"},
      {"a cycle ends before the version met again", dep("org", "cycle", "1.0"), "3.0"},
      {"a cycle entered elsewhere", dep("org", "cycle", "2.0"), "1.0"},
      {"a relocation onto itself", dep("org", "self", "1.0"), "1.0"},
      {"not marked relocated", dep("org", "plain", "1.0"), "1.0"},
      {"a scoped entry is no relocation", dep("org", "scoped", "1.0"), "1.0"},
      {"a version written with a property", dep("org", "byprop", "1.0"), "1.0-new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolution state = cache.withRootDependencies({c.dependency});
    const Resolution::Merged& next = state.nextDependenciesAndConflicts();
    // Stops the case here if the root is missing, since the next lines index the first element.
    ASSERT_EQ(next.merged.size(), 1u);
    EXPECT_EQ(next.merged[0].versionConstraint().asString(), c.expected);
    // Putting the requested version back must give the processed root, which still carries it. A
    // redirect that touched any other field would fail here.
    EXPECT_EQ(next.merged[0].withVersionConstraint(c.dependency.versionConstraint()),
              state.processedRootDependencies()[0])
        << "only the version changes";
    // The versions recorded for the modules must name the redirected version too, or they would
    // disagree with the merged dependencies.
    EXPECT_EQ(state.reconciledVersions().at(c.dependency.module()).asString(), c.expected);
  }
}

TEST(VersionRedirects, AForcedVersionThatRelocatesIsReadThroughItToo) {
  // The roots ask for lib 3.0, which is not cached, and the forced 2.0 replaces it. The relocation
  // is applied after the forcing, so 2.0 leads on to 1.0; looking for relocations of 3.0 first
  // would find none and stop at 2.0.
  const Resolution state =
      cached({relocated("lib", "2.0", dep("org", "lib", "1.0")), project("org", "lib", "1.0")})
          .withRootDependencies({dep("org", "lib", "3.0"), dep("org", "app", "1")})
          .withForceVersions0({{mod("org", "lib"), version::VersionConstraint::Lazy("2.0")}});
  const Resolution::Merged& next = state.nextDependenciesAndConflicts();
  EXPECT_EQ(next.versions.at(mod("org", "lib")).asString(), "1.0");
  // The forced version concerns lib alone, so app keeps the version its root asked for.
  EXPECT_EQ(next.versions.at(mod("org", "app")).asString(), "1");
  ASSERT_EQ(next.merged.size(), 2u);
  EXPECT_EQ(next.merged[0].versionConstraint().asString(), "1.0");
}

}  // namespace
}  // namespace darezeva::core
