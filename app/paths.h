// Where the launcher keeps its files.
//
//   data folder      $XDG_DATA_HOME (default ~/.local/share) + "Orlo游戏/kdrs/"
//   settings file    data folder + "Ferrel.ini"
//   upgrade folder   data folder + "Upgrade/", with "LastUpgrade.ini" and
//                    "ZentoFerrelUpgrade.exe" in it
//   temporary folder a private folder (mode 0700, owned by this user) under
//                    $XDG_RUNTIME_DIR, else under $TMPDIR or /tmp
//
// Every folder text ends with '/'. Folders are created with mode 0700.
#pragma once

#include <string>

namespace app {

// Computed and created on the first call, then kept for the process.
std::wstring GetDataFolder();
std::wstring GetSettingsIniPath();

// The upgrade folder, created on every call (outcome ignored).
std::wstring GetUpgradeFolder();
std::wstring GetLastUpgradeIniPath();
std::wstring GetUpgradeInstallerPath();

// The private temporary folder. Kept once found; an existing folder is used
// only when it is a real directory (not a link) owned by this user, and is
// made mode 0700. If the usual name is taken by someone else, a fresh folder
// with a random name is made instead. Empty only when no folder can be made;
// the next call then tries again.
std::wstring GetTempFolder();

// Creates every missing folder along `path`; false when one could not be
// created or a component exists and is not a folder.
bool CreateFolderPath(const std::wstring& path);

}  // namespace app
