#include "kelv/launcher/kelv_launcher_main.h"

#include <cstdio>

namespace kelv::launcher {

int KelvLauncherMain(int /*argc*/, char** /*argv*/) {
  // The run modes, the resolver client and the daemon client are not wired in yet.
  std::fputs("kelv: the launcher is not available yet in this build\n", stderr);
  return 1;
}

}  // namespace kelv::launcher
