// The terminal size of the launcher as the build tool's processes read it: the
// "terminfo" file of their run folders, kept current by measuring every 100 ms.
//
// The size text is "<columns> <lines>" (no line feed), "0 0" without a console or when
// a measurement fails, and "78 24" for a console that neither the terminal library nor
// "tput" can measure. One size text of the latest check is kept per process
// (memoizedTerminalDims); a folder's "terminfo" is rewritten only when a check yields a
// different text, and it is replaced atomically, so a reader never sees a partial text.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kelv::launcher {

// What the size checks depend on in this process.
struct TermInfoSettings {
  // Whether the launcher has a console (kelv::constants::Util::hasConsole).
  bool hasConsole = false;
  // The terminal library's size query; raises when it cannot measure.
  std::function<platform::TerminalSize()> sizeQuery;
  // The executable search path "tput" is looked up on.
  std::string searchPath;
  // The launcher's standard error, which receives "tput" errors during the checks.
  int errorFd = 2;
};

// The launcher's terminal-size state, shared by every run folder it prepares.
// Thread-safe; run-folder threads keep the state alive after the object is gone.
class TermInfo {
 public:
  // The static set-up: no size text yet; canUseNativeTerminal is whether the console
  // exists and the size query answers once (any failure counts as no). Never raises.
  explicit TermInfo(TermInfoSettings settings);
  TermInfo(const TermInfo&) = delete;
  TermInfo& operator=(const TermInfo&) = delete;

  // The process's state, set up on the first call: installs the terminal native library
  // and, with a console, loads it (a failure only leaves the terminal library unusable:
  // the size then comes from "tput" or the fixed texts), and measures with it, on the
  // launcher's own console flag, "PATH" and standard error. Later calls return the same
  // object.
  static TermInfo& process(bool hasConsole);

  bool canUseNativeTerminal() const;
  // The size text of the latest check in this process, whatever the run folder.
  std::optional<std::string> memoizedTerminalDims() const;

  // Prepares `runFolder` for a build-tool process: deletes its "terminfo", creates its
  // "sandbox" folder (and every folder above it), probes "tput" (only where its answer
  // is read: a console without a working native size query), writes "terminfo", and
  // starts the daemon thread "TermInfoPropagatorThread", which repeats the check every
  // 100 ms until a check raises (e.g. once the folder is gone), then ends silently.
  // Without a console no thread is started: its checks could only repeat "0 0".
  // Raises the errors of the file operations (a sandbox that is not a real folder
  // included, see KelvProcessLauncher::createSandbox) and of the first write.
  void prepareKelvRunFolder(const std::filesystem::path& runFolder);

  // Whether "tput" reports both "cols" and "lines" (its error output discarded).
  // Never raises an ordinary error.
  bool checkTputExists() const;
  // The number "tput <dimension>" prints, its error output going to the launcher's
  // standard error when `passErrors`. Raises std::runtime_error "tput failed" on a
  // non-zero exit, platform::IoError when it cannot start, std::invalid_argument when
  // the output is not a 32-bit decimal integer.
  int getTerminalDim(std::string_view dimension, bool passErrors) const;
  // One check: measures the size text and writes "terminfo" of `runFolder` when it
  // differs from the previous check's. Raises only errors of writing the file.
  void writeTerminalDims(bool tputExists, const std::filesystem::path& runFolder) const;

 private:
  struct State;
  // Whether the checks can fall back to "tput": a console without the native query.
  bool checksMayUseTput() const;
  bool hasConsole() const;
  explicit TermInfo(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The name of the thread that keeps one run folder's "terminfo" current.
inline constexpr std::string_view kTermInfoPropagatorThreadName = "TermInfoPropagatorThread";

}  // namespace kelv::launcher
