#include "app/module/startup_mode.h"

StartupMode ModeOf(const std::wstring& commandLine) {
  const auto has = [&](const wchar_t* option) {
    return commandLine.find(option) != std::wstring::npos;
  };
  if (has(L"/setupsucc")) return StartupMode::InstallNotification;
  if (has(L"/uninstallsucc")) return StartupMode::UninstallNotification;
  if (has(L"/ShowDeskTop")) return StartupMode::ShowDesktop;
  return StartupMode::Normal;
}
