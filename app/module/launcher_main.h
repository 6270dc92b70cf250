// The launcher's whole run for one command line: the verifying mode, or the
// desktop opened and the application module run on it.
#pragma once

#include <functional>

#include "platform/desktop.h"

// Runs the launcher and returns its exit code. `onDesktopOpen`, when given,
// is called once the desktop is open and before the module starts; a test
// program installs a page engine of its own there.
int RunLauncher(int argc, char** argv,
                const std::function<void(platform::Desktop&)>& onDesktopOpen = {});
