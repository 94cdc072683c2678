// The output folders of a workspace (regular and BSP), the environment variables that
// move or merge them, and the names of the files and folders inside them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Environment;
}

namespace kelv::constants {

enum class OutFolderMode { REGULAR, BSP };

// The output modes in declaration order (the enumeration's `values`).
constexpr std::array<OutFolderMode, 2> outFolderModeValues() {
  return {OutFolderMode::REGULAR, OutFolderMode::BSP};
}

std::string_view toString(OutFolderMode mode);

namespace OutFiles {

// The layout record; immutable once made.
class OutFiles1 {
 public:
  // The layout for the given environment ("KELV_OUTPUT_DIR", "KELV_BSP_OUTPUT_DIR",
  // "KELV_NO_SEPARATE_BSP_OUTPUT_DIR"; a variable set to the empty text is set).
  explicit OutFiles1(const platform::Environment& env);

  const std::optional<std::string>& envOutOrNull() const { return envOutOrNull_; }
  const std::optional<std::string>& envBspOutOrNull() const { return envBspOutOrNull_; }
  std::string_view defaultOut() const { return "out"; }
  std::string_view defaultBspOut() const { return ".bsp/kelv-bsp-out"; }
  bool mergeBspOut() const { return mergeBspOut_; }
  // The regular output folder, exactly as set (callers resolve it against the
  // working folder).
  const std::string& out() const { return out_; }
  // The BSP output folder; the regular one when the folders are merged.
  const std::string& bspOut() const { return bspOut_; }
  std::string_view kelvBuild() const { return "kelv-build"; }
  std::string_view kelvChromeProfile() const { return "kelv-chrome-profile.json"; }
  std::string_view kelvProfile() const { return "kelv-profile.json"; }
  std::string_view kelvRunnerState() const { return "kelv-runner-state.json"; }
  std::string_view kelvDaemon() const { return "kelv-daemon"; }
  std::string_view kelvNoDaemon() const { return "kelv-no-daemon"; }
  std::string_view kelvOutLock() const { return "kelv-out-lock"; }
  std::string_view kelvActiveCommand() const { return "kelv-active-command"; }
  std::string_view kelvSelectiveExecution() const { return "kelv-selective-execution.json"; }
  std::string_view kelvDependencyTree() const { return "kelv-dependency-tree.json"; }
  std::string_view kelvInvalidationTree() const { return "kelv-invalidation-tree.json"; }
  std::string_view kelvJavaHome() const { return "kelv-java-home"; }

  // The output folder of a mode: `out` for REGULAR, `bspOut` for BSP.
  const std::string& outFor(OutFolderMode mode) const;

  std::string toString() const;

 private:
  std::optional<std::string> envOutOrNull_;
  std::optional<std::string> envBspOutOrNull_;
  bool mergeBspOut_;
  std::string out_;
  std::string bspOut_;
};

// The process's layout, made from the process environment on first use and fixed
// afterwards. Thread-safe.
const OutFiles1& OutFiles();

}  // namespace OutFiles
}  // namespace kelv::constants
