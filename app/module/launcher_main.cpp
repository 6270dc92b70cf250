/*
 * Turns the process arguments into one of two runs and passes back its exit code. A verifying
 * start ends before a desktop exists. Otherwise the mode shapes the desktop's options, and the
 * module borrows the desktop's keys and machine facts through plain pointers.
 */
#include "app/module/launcher_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/module/global_module.h"
#include "app/module/startup_mode.h"
#include "app/paths.h"
#include "platform/program_arguments.h"
#include "upgrade/installer_launch.h"
#include "upgrade/signed_installer.h"

int RunLauncher(int argc, char** argv,
                const std::function<void(platform::Desktop&)>& onDesktopOpen) {
  platform::ProgramArguments arguments = platform::ReadProgramArguments(argc, argv);
  const std::vector<std::string>& args = arguments.args;
  if (IsVerifyingStart(args)) {
    // IsVerifyingStart has ensured at least two arguments, so begin() + 2 is valid; with exactly
    // two, the list passed is empty.
    const int code =
        upgrade::RunVerifyingMode({args.begin() + 2, args.end()}, upgrade::PublisherPublicKeyPem());
    if (code != upgrade::kVerifyStarted) {
      std::fprintf(stderr, "launcher: the installer was not started (%d)\n", code);
    }
    return code;
  }

  const StartupMode mode = ModeOf(arguments.commandLine);

  // Only the normal mode shows pages; the others just need a window to
  // receive messages, which works without a display too.
  platform::DesktopOptions options;
  options.headlessFallback = mode != StartupMode::Normal;
  if (mode == StartupMode::Normal) options.webDataFolder = app::GetDataFolder() + L"webdata/";
  // Declared before the module and so destroyed after it, which keeps the module's pointers into
  // the desktop valid through its destructor.
  const std::unique_ptr<platform::Desktop> desktop = platform::OpenDesktop(&argc, &argv, options);
  if (!desktop) {
    std::fputs("launcher: cannot open the display\n", stderr);
    return 1;
  }
  if (onDesktopOpen) onDesktopOpen(*desktop);

  ModuleEnvironment environment;
  environment.commandLine = std::move(arguments.commandLine);
  environment.systemKeys = &desktop->Keys();
  environment.machineInfo = &desktop->Machine();
  CGlobalModule module(std::move(environment));
  return module.Start();
}
