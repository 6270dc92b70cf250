/*
 * Chooses the start mode from command-line text alone.
 */
#include "app/module/startup_mode.h"

#include "upgrade/installer_launch.h"

StartupMode ModeOf(const std::wstring& commandLine) {
  const auto has = [&](const wchar_t* option) {
    return commandLine.find(option) != std::wstring::npos;
  };
  // "/setupsucc" is not part of "/uninstallsucc", so an uninstall start reaches the second test;
  // with both present, the install notification wins.
  if (has(L"/setupsucc")) return StartupMode::InstallNotification;
  if (has(L"/uninstallsucc")) return StartupMode::UninstallNotification;
  if (has(L"/ShowDeskTop")) return StartupMode::ShowDesktop;
  return StartupMode::Normal;
}

bool IsVerifyingStart(const std::vector<std::string>& args) {
  return args.size() >= 2 && args[1] == upgrade::kVerifyInstallerSwitch;
}
