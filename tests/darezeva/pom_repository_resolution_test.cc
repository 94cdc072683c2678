// Class paths over small Maven file repositories of real-looking POMs and empty jars:
// relocations onto another version of the same module, a child re-declaring its parent's
// dependency, and a module that cannot be fetched beside a version conflict.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/core/dependency.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/class_path.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva {
namespace {

namespace fs = std::filesystem;
using testing::ClassPath;

platform::ThreadPool& pool() {
  static platform::ThreadPool* const p = new platform::ThreadPool(
      4, platform::ThreadFactory("pom-repository-test"), std::chrono::minutes(1));
  return *p;
}

core::Dependency dependency(const std::string& organization, const std::string& name,
                            const std::string& version) {
  return core::Dependency::apply(
      core::Module::apply(core::Organization(organization), core::ModuleName(name), {}),
      version::VersionConstraint::Lazy(version));
}

// A <dependency> element.
std::string dep(const std::string& name, const std::string& version,
                const std::string& scope = "") {
  std::string out = "<dependency><groupId>x</groupId><artifactId>" + name +
                    "</artifactId><version>" + version + "</version>";
  if (!scope.empty()) out += "<scope>" + scope + "</scope>";
  return out + "</dependency>";
}

std::string dependencies(const std::vector<std::string>& entries) {
  std::string out = "<dependencies>";
  for (const std::string& entry : entries) out += entry;
  return out + "</dependencies>";
}

// A relocation onto x:<name>:<version>.
std::string relocation(const std::string& name, const std::string& version) {
  return "<distributionManagement><relocation><groupId>x</groupId><artifactId>" + name +
         "</artifactId><version>" + version + "</version></relocation></distributionManagement>";
}

class PomRepositoryResolution : public ::testing::Test {
 protected:
  // Publishes x:<name>:<version> with `body` inside its <project> element and, unless
  // `jar` is off, an empty jar beside its POM.
  void publish(const std::string& name, const std::string& version, const std::string& body,
               bool jar = true) {
    const fs::path folder = repo_.path() / "x" / name / version;
    fs::create_directories(folder);
    const std::string base = name + "-" + version;
    test_support::writeFile(folder / (base + ".pom"),
                            "<project><modelVersion>4.0.0</modelVersion><groupId>x</groupId>"
                            "<artifactId>" +
                                name + "</artifactId><version>" + version + "</version>" + body +
                                "</project>");
    if (jar) test_support::writeFile(folder / (base + ".jar"), "");
  }

  ClassPath classPath(std::vector<core::Dependency> roots) {
    const fs::path cache = cache_.path() / std::to_string(runs_++);
    return testing::classPathOf(repo_.path(), cache, std::move(roots), pool());
  }

  test_support::ScopedTempDir repo_;
  test_support::ScopedTempDir cache_;
  int runs_ = 0;
};

TEST_F(PomRepositoryResolution, ARelocationOntoALowerVersionUsesThatVersion) {
  // lib 3.0 relocates to 2.0, which relocates to 1.0: a chain followed to its end.
  publish("lib", "3.0", relocation("lib", "2.0"), false);
  publish("lib", "2.0", relocation("lib", "1.0"), false);
  publish("lib", "1.0", dependencies({dep("dep", "1.0")}));
  publish("dep", "1.0", "");
  publish("app", "1.0", dependencies({dep("lib", "2.0")}));
  struct Case {
    const char* name;
    core::Dependency root;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"as a root", dependency("x", "lib", "2.0"), {"lib-1.0.jar", "dep-1.0.jar"}},
      {"through a chain", dependency("x", "lib", "3.0"), {"lib-1.0.jar", "dep-1.0.jar"}},
      {"as a transitive dependency",
       dependency("x", "app", "1.0"),
       {"app-1.0.jar", "lib-1.0.jar", "dep-1.0.jar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassPath result = classPath({c.root});
    ASSERT_TRUE(result.ok()) << result.failure();
    EXPECT_EQ(result.names(), c.expected);
  }
}

TEST_F(PomRepositoryResolution, ARelocationOntoAHigherVersionSettlesOnThatVersion) {
  // lib 1.0 relocates to 2.0, whose dependency asks for lib 1.5: were 1.0 a version of its
  // own, 2.0 would bring in 1.5, which drops 2.0, which drops 1.5 again.
  publish("lib", "1.0", relocation("lib", "2.0"), false);
  publish("lib", "1.5", "");
  publish("lib", "2.0", dependencies({dep("other", "1.0"), dep("dep", "1.0")}));
  publish("other", "1.0", dependencies({dep("lib", "1.5")}));
  publish("dep", "1.0", "");
  publish("app", "1.0", dependencies({dep("lib", "1.0")}));
  const ClassPath result = classPath({dependency("x", "app", "1.0")});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.names(), (std::vector<std::string>{"app-1.0.jar", "lib-2.0.jar", "other-1.0.jar",
                                                      "dep-1.0.jar"}));
}

TEST_F(PomRepositoryResolution, ARelocationCycleEndsAndResolves) {
  // 1.0 and 2.0 relocate to each other: the walk from 1.0 ends at 2.0, the last version
  // met before one comes round again; 2.0 is relocated, so it has no file.
  publish("lib", "1.0", relocation("lib", "2.0"));
  publish("lib", "2.0", relocation("lib", "1.0"));
  publish("app", "1.0", dependencies({dep("lib", "1.0")}));
  const ClassPath result = classPath({dependency("x", "app", "1.0")});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.names(), (std::vector<std::string>{"app-1.0.jar"}));
}

TEST_F(PomRepositoryResolution, AChildsDeclarationOfItsParentsDependencyWins) {
  // The parent declares annotations (compile) and ver 2.0; the child re-declares them as
  // provided and at 1.0. The parent's other dependency still comes through.
  publish("parent", "1",
          "<packaging>pom</packaging>" +
              dependencies({dep("annotations", "1.0"), dep("ver", "2.0"), dep("util", "1.0")}),
          false);
  publish("plugin", "1",
          "<parent><groupId>x</groupId><artifactId>parent</artifactId><version>1</version>"
          "</parent>" +
              dependencies({dep("ver", "1.0"), dep("annotations", "1.0", "provided")}));
  for (const char* name : {"annotations", "util"}) publish(name, "1.0", "");
  publish("ver", "1.0", "");
  publish("ver", "2.0", "");
  const ClassPath result = classPath({dependency("x", "plugin", "1")});
  ASSERT_TRUE(result.ok()) << result.failure();
  EXPECT_EQ(result.names(),
            (std::vector<std::string>{"plugin-1.jar", "ver-1.0.jar", "util-1.0.jar"}));
}

TEST_F(PomRepositoryResolution, AMissingModuleBesideAConflictReportsBoth) {
  publish("lib", "1.0", "");
  publish("lib", "3.0", "");
  publish("a", "1.0", dependencies({dep("lib", "[1.0,2.0)")}));
  publish("b", "1.0", dependencies({dep("lib", "[3.0,4.0)")}));
  const core::Dependency missing = dependency("x", "missing", "9.9");
  const ClassPath alone = classPath({missing});
  const ClassPath conflict = classPath({dependency("x", "a", "1.0"), dependency("x", "b", "1.0")});
  const ClassPath both =
      classPath({dependency("x", "a", "1.0"), dependency("x", "b", "1.0"), missing});
  ASSERT_NE(alone.resolutionError, nullptr) << alone.failure();
  ASSERT_NE(conflict.resolutionError, nullptr) << conflict.failure();
  ASSERT_NE(both.resolutionError, nullptr) << both.failure();
  EXPECT_EQ(alone.resolutionError->typeName(), "darezeva.error.ResolutionError.CantDownloadModule");
  EXPECT_EQ(conflict.resolutionError->typeName(),
            "darezeva.error.ResolutionError.ConflictingDependencies");
  EXPECT_TRUE(alone.resolutionError->message().starts_with("Error downloading x:missing:9.9\n"))
      << alone.resolutionError->message();
  EXPECT_TRUE(conflict.resolutionError->message().starts_with(
      "Conflicting dependencies:\nx:lib:[1.0,2.0) or [3.0,4.0) wanted by\n"))
      << conflict.resolutionError->message();
  EXPECT_EQ(both.resolutionError->typeName(), "darezeva.error.ResolutionError.Several");
  EXPECT_EQ(both.resolutionError->message(),
            alone.resolutionError->message() + "\n" + conflict.resolutionError->message());
}

}  // namespace
}  // namespace darezeva
