/*
 * Hands the arguments after the program name to the launcher's entry point.
 */
#include "kelv/launcher/kelv_launcher_main.h"

int main(int argc, char** argv) { kelv::launcher::KelvLauncherMain::main(argc - 1, argv + 1); }
