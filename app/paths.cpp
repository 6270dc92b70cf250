/*
 * Builds the launcher's paths from two roots, the user's data folder and a private temporary
 * folder. Asking for a path can create folders: both upgrade paths go through GetUpgradeFolder,
 * which itself needs the data folder. Text is wide here and narrowed for platform calls.
 */
#include "app/paths.h"

#include <mutex>
#include <string>

#include "app/text.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace app {

namespace {

std::wstring ComputeDataFolder() {
  const std::wstring base = AnsiToWide(platform::UserDataFolder());
  std::wstring folder = EnsureTrailingBackslash(base) + L"Orlo游戏/kdrs/";
  CreateFolderPath(folder);
  return folder;
}

std::wstring ComputeTempFolder() {
  const std::string folder = platform::PrivateTempFolder("quenmoor");
  // Passed on as empty text, which GetTempFolder takes as a failure.
  if (folder.empty()) return {};
  return EnsureTrailingBackslash(AnsiToWide(folder));
}

}  // namespace

bool CreateFolderPath(const std::wstring& path) {
  return platform::CreateFolderPath(WideToAnsi(path));
}

std::wstring GetDataFolder() {
  static const std::wstring folder = ComputeDataFolder();
  return folder;
}

std::wstring GetSettingsIniPath() { return GetDataFolder() + L"Ferrel.ini"; }

std::wstring GetUpgradeFolder() {
  std::wstring folder = GetDataFolder() + L"Upgrade/";
  CreateFolderPath(folder);
  return folder;
}

std::wstring GetLastUpgradeIniPath() { return GetUpgradeFolder() + L"LastUpgrade.ini"; }

std::wstring GetUpgradeInstallerPath() { return GetUpgradeFolder() + L"ZentoFerrelUpgrade.exe"; }

std::wstring GetTempFolder() {
  static std::mutex lock;
  static std::wstring kept;
  // Held during the search, so two threads' first calls cannot each make a folder. A static
  // initialiser would keep a failed, empty result for good.
  const std::lock_guard guard(lock);
  if (kept.empty()) kept = ComputeTempFolder();
  return kept;
}

}  // namespace app
