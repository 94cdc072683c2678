/*
 * Checks how the regular and the BSP output folder are derived from environment variables, and
 * pins the fixed file names kept beside them. A table of in-memory environments drives the main
 * test: each row builds a fresh OutFiles1 and compares several views of the same decision. The
 * remaining tests cover the names, the order of the folder modes and the one layout object shared
 * by the process.
 */
#include "kelv/constants/out_files.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace kelv::constants::OutFiles {
namespace {

TEST(OutFiles, EnvironmentMatrix) {
  struct Case {
    platform::MapEnvironment env;
    std::string out;
    std::string bspOut;
    bool merged;
  };
  // The folders merge when KELV_NO_SEPARATE_BSP_OUTPUT_DIR is exactly "1", which also overrides
  // KELV_BSP_OUTPUT_DIR, or when KELV_OUTPUT_DIR is set and KELV_BSP_OUTPUT_DIR is not. So
  // "build-out" alone gives "build-out" twice, while "a" and "b" stay apart.
  const Case cases[] = {
      {{}, "out", ".bsp/kelv-bsp-out", false},
      {{{"KELV_OUTPUT_DIR", "build-out"}}, "build-out", "build-out", true},
      {{{"KELV_OUTPUT_DIR", "a"}, {"KELV_BSP_OUTPUT_DIR", "b"}}, "a", "b", false},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}}, "out", "out", true},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "true"}}, "out", ".bsp/kelv-bsp-out", false},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "yes"}}, "out", ".bsp/kelv-bsp-out", false},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", " 1"}}, "out", ".bsp/kelv-bsp-out", false},
      {{{"KELV_BSP_OUTPUT_DIR", "b"}}, "out", "b", false},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}, {"KELV_BSP_OUTPUT_DIR", "b"}},
       "out",
       "out",
       true},
      {{{"KELV_NO_SEPARATE_BSP_OUTPUT_DIR", "1"},
        {"KELV_OUTPUT_DIR", "/abs/o"},
        {"KELV_BSP_OUTPUT_DIR", "b"}},
       "/abs/o",
       "/abs/o",
       true},
      // a variable set to the empty text counts as set
      {{{"KELV_OUTPUT_DIR", ""}}, "", "", true},
      {{{"KELV_BSP_OUTPUT_DIR", ""}}, "out", "", false},
  };
  for (const auto& c : cases) {
    const OutFiles1 files(c.env);
    SCOPED_TRACE(files.toString());
    EXPECT_EQ(files.out(), c.out);
    EXPECT_EQ(files.bspOut(), c.bspOut);
    EXPECT_EQ(files.mergeBspOut(), c.merged);
    EXPECT_EQ(files.outFor(OutFolderMode::REGULAR), c.out);
    EXPECT_EQ(files.outFor(OutFolderMode::BSP), c.bspOut);
    // The raw values must come back as the environment holds them, even in rows where the merge
    // makes the BSP variable irrelevant.
    EXPECT_EQ(files.envOutOrNull(), c.env.get("KELV_OUTPUT_DIR"));
    EXPECT_EQ(files.envBspOutOrNull(), c.env.get("KELV_BSP_OUTPUT_DIR"));
  }
}

TEST(OutFiles, FixedNames) {
  const OutFiles1 files(platform::MapEnvironment{});
  EXPECT_EQ(files.defaultOut(), "out");
  EXPECT_EQ(files.defaultBspOut(), ".bsp/kelv-bsp-out");
  EXPECT_EQ(files.kelvBuild(), "kelv-build");
  EXPECT_EQ(files.kelvChromeProfile(), "kelv-chrome-profile.json");
  EXPECT_EQ(files.kelvProfile(), "kelv-profile.json");
  EXPECT_EQ(files.kelvRunnerState(), "kelv-runner-state.json");
  EXPECT_EQ(files.kelvDaemon(), "kelv-daemon");
  EXPECT_EQ(files.kelvNoDaemon(), "kelv-no-daemon");
  EXPECT_EQ(files.kelvOutLock(), "kelv-out-lock");
  EXPECT_EQ(files.kelvActiveCommand(), "kelv-active-command");
  EXPECT_EQ(files.kelvSelectiveExecution(), "kelv-selective-execution.json");
  EXPECT_EQ(files.kelvDependencyTree(), "kelv-dependency-tree.json");
  EXPECT_EQ(files.kelvInvalidationTree(), "kelv-invalidation-tree.json");
  EXPECT_EQ(files.kelvJavaHome(), "kelv-java-home");
}

TEST(OutFolderMode, ValuesInDeclarationOrder) {
  constexpr auto modes = outFolderModeValues();
  // An assertion rather than an expectation, because the lines below index both elements.
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(toString(modes[0]), "REGULAR");
  EXPECT_EQ(toString(modes[1]), "BSP");
}

TEST(OutFiles, ProcessLayoutIsMadeOnce) {
  // Comparing addresses, not contents, shows that repeated calls return the same object.
  EXPECT_EQ(&OutFiles(), &OutFiles());
  const OutFiles1 fromProcess(platform::Environment::process());
  EXPECT_EQ(OutFiles().toString(), fromProcess.toString());
}

}  // namespace
}  // namespace kelv::constants::OutFiles
