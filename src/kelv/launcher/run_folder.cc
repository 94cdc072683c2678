// Preparing a run folder and the thread that keeps its "terminfo" current.
#include <chrono>
#include <system_error>
#include <thread>

#include "kelv/launcher/build_tool_process.h"
#include "kelv/launcher/term_info.h"
#include "platform/thread_name.h"

namespace kelv::launcher {

namespace fs = std::filesystem;

namespace {
constexpr std::chrono::milliseconds kCheckInterval{100};
}  // namespace

void TermInfo::prepareKelvRunFolder(const fs::path& runFolder) {
  fs::remove(runFolder / "terminfo");
  (void)KelvProcessLauncher::createSandbox(runFolder);
  // Elsewhere the probe's answer is never read, and its two "tput" processes would be
  // most of the cost of a warm launch.
  const bool tputExists = checksMayUseTput() && checkTputExists();
  writeTerminalDims(tputExists, runFolder);
  // Without a console every check yields "0 0", the text just written, so the thread would
  // never write nor end: it is not started (a thread start is a good part of a warm
  // launch's cost).
  if (!hasConsole()) return;

  // The thread owns a share of the state, so it may outlive this object; it is detached
  // (it never keeps the process alive) and ends only when a check raises.
  std::thread([state = state_, tputExists, runFolder] {
    platform::setCurrentThreadName(std::string(kTermInfoPropagatorThreadName));
    TermInfo self(state);
    try {
      while (true) {
        self.writeTerminalDims(tputExists, runFolder);
        std::this_thread::sleep_for(kCheckInterval);
      }
    } catch (...) {
      // A failed check (typically the run folder is gone) ends the thread silently.
    }
  }).detach();
}

}  // namespace kelv::launcher
