// Process-wide switches the location code and its neighbours share: creating a folder
// tree that may already be there, whether progress output may use ANSI control
// sequences, and whether the Windows native bridge is used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::paths {

class Util {
 public:
  Util() = delete;

  // Creates the folder and every missing parent with default permissions. A folder, or a
  // symbolic link to one, already at a place counts as created (so concurrent creators
  // all succeed); anything else there raises platform::IoError "<path>: File exists".
  // Other failures raise platform::IoError naming the folder.
  static void createDirectories(const std::filesystem::path& path);
  // How many folder creations (mkdir calls) createDirectories has asked of the system in
  // this process, failed ones included: for tests and diagnostics.
  [[nodiscard]] static std::size_t folderCreations() noexcept;

  // The ANSI decision, computed by computeUseAnsiOutput on the first call and kept for
  // the process. Thread-safe; concurrent first calls agree.
  [[nodiscard]] static bool useAnsiOutput();
  // The ANSI decision afresh, for this process's standard error and environment.
  [[nodiscard]] static bool computeUseAnsiOutput();
  // The ANSI decision: false without a console on standard error (where progress is
  // drawn), or with "INSIDE_EMACS" or "CI" set to anything; then "DAREZEVA_PROGRESS"
  // decides when it is "true", "enable" or "1" (true) or "false", "disable" or "0"
  // (false) in any letter case, untrimmed; else false when "DAREZEVA_NO_TERM" is set;
  // else true.
  [[nodiscard]] static bool computeUseAnsiOutput(bool consoleOnStandardError,
                                                 const platform::Environment& env);

  // The native-bridge decision of this process: computed from the live environment and
  // the global properties, probing the bridge by reading the user variable "PATH", on
  // the first call that ends normally, then kept. Raises as computeUseJni does.
  [[nodiscard]] static bool useJni();
  // The native-bridge decision: false unless "os.name" contains "windows" in any letter
  // case; else by the mode ("DAREZEVA_JNI" when set and not empty, else "darezeva.jni",
  // else empty): "force" is true and "false" is false (any letter case, no probe); any
  // other mode runs `probe`, true when it returns. A probe that raises gives false, or,
  // when "darezeva.jni.check.throw" is "true" in any letter case, raises
  // std::runtime_error "The Windows native bridge cannot be used: <reason>" with the
  // probe's failure nested.
  [[nodiscard]] static bool computeUseJni(const platform::Environment& env,
                                          const platform::SystemProperties& props,
                                          const std::function<void()>& probe);
};

}  // namespace darezeva::paths
