// The launcher's entry point: reads the command line, opens the desktop
// platform, builds the application module and runs it. The verifying mode
// needs neither: it checks and starts an installer and ends.
#include "app/module/launcher_main.h"

int main(int argc, char** argv) { return RunLauncher(argc, argv); }
