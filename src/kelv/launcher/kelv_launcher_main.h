// The launcher's process entry.
#pragma once

namespace kelv::launcher {

// Runs the launcher with the process arguments (without the program name) and
// returns the process exit status.
int KelvLauncherMain(int argc, char** argv);

}  // namespace kelv::launcher
