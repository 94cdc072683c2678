#include <cstdio>
#include <cstdlib>

#include "kelv/launcher/kelv_launcher_main.h"

int main(int argc, char** argv) {
  const int status = kelv::launcher::KelvLauncherMain(argc - 1, argv + 1);
  std::fflush(nullptr);
  // End without unwinding static destructors under running threads.
  std::_Exit(status);
}
