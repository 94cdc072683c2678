// Test helper: the launcher's terminal-size set-up in a process of its own, so that it
// can run on a pseudo-terminal with its own environment. Prepares the run folder given
// as the only argument with the process's state (the console is standard input and
// output being terminals), reports "ready native=<0|1>" on standard output, then waits
// until it is killed.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "kelv/launcher/term_info.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: run_folder_probe <run folder>\n");
    return 2;
  }
  try {
    const bool console = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    kelv::launcher::TermInfo& info = kelv::launcher::TermInfo::process(console);
    info.prepareKelvRunFolder(argv[1]);
    std::printf("ready native=%d\n", info.canUseNativeTerminal() ? 1 : 0);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "run_folder_probe: %s\n", e.what());
    return 1;
  }
  while (true) ::pause();
}
